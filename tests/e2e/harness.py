"""End-to-end harness: runs a program in a real terminal (a tmux pane of fixed size and TERM) and
reads what the screen shows. Tests wait for what the screen must show, never for a fixed time.

    with Tmux() as t:
        t.run(f"{t.tfind} -w '*.TXT' > {t.path('out')}")
        t.wait_for("Files found")
        t.send_keys("Enter")
        t.wait_exit()
"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("TFIND_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/test"))
DOS_DIR = os.path.join(BUILD_DIR, "dos")
FINDER = os.path.join(DOS_DIR, "FINDER.EXE")
TFIND = os.path.join(BUILD_DIR, "bin", "tfind")
FAULTS = os.path.join(BUILD_DIR, "tests", "libtfind_faults.so")

TERM = "xterm-256color"

# The 16 BIOS colours as tmux reports them through SGR: 30-37 / 90-97 are ANSI order (red bit
# first), the BIOS order has blue first.
ANSI_TO_BIOS = [0, 4, 2, 6, 1, 5, 3, 7]


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "reverse", "underline")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False, reverse=False, underline=False):
        self.ch, self.fg, self.bg = ch, fg, bg
        self.bold, self.reverse, self.underline = bold, reverse, underline

    def __repr__(self):
        return f"Cell({self.ch!r}, fg={self.fg}, bg={self.bg})"


def _sgr_colour(params, i):
    """Parses 38;5;n / 38;2;r;g;b at params[i]; returns (colour, next index)."""
    if i + 1 < len(params) and params[i + 1] == 5 and i + 2 < len(params):
        n = params[i + 2]
        return (n if n >= 16 else _ansi16_to_bios(n)), i + 3
    if i + 1 < len(params) and params[i + 1] == 2 and i + 4 < len(params):
        return tuple(params[i + 2:i + 5]), i + 5
    return None, i + 1


def _ansi16_to_bios(n):
    return ANSI_TO_BIOS[n & 7] | (8 if n >= 8 else 0)


def parse_sgr_lines(lines, width):
    """Turns capture-pane -e output into rows of Cells (BIOS colour numbers where 16-colour)."""
    rows = []
    # capture-pane -e carries the colours of one line over into the next: the state runs on.
    fg = bg = None
    bold = reverse = underline = False
    for line in lines:
        cells = []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] if m.group(1) else [0]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p == 0:
                        fg = bg = None
                        bold = reverse = underline = False
                    elif p == 1:
                        bold = True
                    elif p == 4:
                        underline = True
                    elif p == 7:
                        reverse = True
                    elif p == 22:
                        bold = False
                    elif p == 24:
                        underline = False
                    elif p == 27:
                        reverse = False
                    elif 30 <= p <= 37:
                        fg = ANSI_TO_BIOS[p - 30]
                    elif 90 <= p <= 97:
                        fg = ANSI_TO_BIOS[p - 90] | 8
                    elif 40 <= p <= 47:
                        bg = ANSI_TO_BIOS[p - 40]
                    elif 100 <= p <= 107:
                        bg = ANSI_TO_BIOS[p - 100] | 8
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    elif p in (38, 48):
                        colour, j = _sgr_colour(params, j)
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour
                        continue
                    j += 1
                i += m.end()
                continue
            m = re.match(r"\x1b[^a-zA-Z]*[a-zA-Z]", line[i:])
            if m:  # another sequence: skip
                i += m.end()
                continue
            cells.append(Cell(line[i], fg, bg, bold, reverse, underline))
            i += 1
        while len(cells) < width:
            cells.append(Cell(" ", fg, bg))
        rows.append(cells[:width])
    return rows


class Tmux:
    END_TITLE = "tfind-e2e-command-ended"

    def __init__(self, width=80, height=25, term=TERM):
        self.width, self.height, self.term = width, height, term
        self.dir = tempfile.mkdtemp(prefix="tfind-e2e-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.session = "e2e"
        self.started = False
        self.config = os.path.join(self.dir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g escape-time 0\nset -g status off\nset -g remain-on-exit off\n")
            f.write("set -g history-limit 0\nset -g default-size %dx%d\n" % (width, height))
        self.finder, self.tfind, self.faults = FINDER, TFIND, FAULTS

    # ---- lifecycle ------------------------------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.started:
            subprocess.run(self._tmux("kill-server"), capture_output=True)
            self.started = False
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def _tmux(self, *args):
        return ["tmux", "-S", self.socket, "-f", self.config, *args]

    def tmux(self, *args, check=True):
        r = subprocess.run(self._tmux(*args), capture_output=True, text=True)
        if check and r.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def run(self, command, env=None, cwd=None):
        """Starts the command in a fresh pane through sh; its exit status goes to a file, and the
        pane stays as the command left it (a sleeping shell holds it open)."""
        status = self.path("status")
        script = self.path("run.sh")
        exports = "".join(f"export {k}={shlex.quote(v)}\n" for k, v in (env or {}).items())
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            # Ctrl-C goes to the whole foreground group: the script itself must outlive it to
            # write the status (the programs under test set their own signal actions).
            f.write("trap '' INT QUIT\n")
            f.write(f"export TERM={shlex.quote(self.term)}\n")
            # Each pane remembers the fields of its own runs only, and no defaults of the caller's
            # reach it (a test that wants them says so in env).
            f.write(f"export XDG_STATE_HOME={shlex.quote(self.path('state'))}\n")
            f.write("unset TFIND_DEFAULT_OPTS\n")
            f.write(exports)
            if cwd:
                f.write(f"cd {shlex.quote(cwd)} || exit 99\n")
            f.write(f"( {command}\n)\n")
            # The end marked in the pane's output stream, as a title (no cell or cursor changes):
            # once tmux shows the title, it has taken in all the command wrote before it.
            f.write("s=$?\n")
            f.write(f"printf '\\033]2;%s\\033\\\\' {shlex.quote(self.END_TITLE)}\n")
            f.write(f"echo $s > {shlex.quote(status)}.tmp && mv {shlex.quote(status)}.tmp {shlex.quote(status)}\n")
            f.write("exec sleep 100000\n")
        os.chmod(script, 0o755)
        self.tmux("new-session", "-d", "-s", self.session, "-x", str(self.width), "-y", str(self.height),
                  "sh " + shlex.quote(script))
        self.started = True

    # ---- reading the screen ---------------------------------------------------------------------
    def screen(self):
        out = self.tmux("capture-pane", "-p", "-t", self.session)
        lines = out.split("\n")[: self.height]
        while len(lines) < self.height:
            lines.append("")
        return [l.ljust(self.width) for l in lines]

    def text(self):
        return "\n".join(self.screen())

    def cells(self):
        out = self.tmux("capture-pane", "-p", "-e", "-N", "-t", self.session)
        return parse_sgr_lines(out.split("\n")[: self.height], self.width)

    def cursor(self):
        """(column, row), 1-based, and whether the cursor is shown."""
        out = self.tmux("display-message", "-p", "-t", self.session, "#{cursor_x} #{cursor_y} #{cursor_flag}")
        x, y, flag = out.split()
        return int(x) + 1, int(y) + 1, flag == "1"

    def pane_modes(self):
        """The modes the program left on in the pane (mouse, alternate screen, ...)."""
        fmt = "#{alternate_on} #{mouse_any_flag} #{mouse_button_flag} #{mouse_standard_flag} #{mouse_sgr_flag} #{cursor_flag} #{wrap_flag} #{keypad_flag}"
        out = self.tmux("display-message", "-p", "-t", self.session, fmt).split()
        keys = ["alternate", "mouse_any", "mouse_button", "mouse_standard", "mouse_sgr", "cursor", "wrap", "keypad"]
        return dict(zip(keys, (v == "1" for v in out)))

    def wait_for(self, predicate, timeout=10.0):
        """Waits until the screen shows the text (or the predicate on the screen text is true)."""
        deadline = time.monotonic() + timeout
        check = (lambda s: predicate in s) if isinstance(predicate, str) else predicate
        last = ""
        while time.monotonic() < deadline:
            last = self.text()
            if check(last):
                return last
            time.sleep(0.02)
        raise AssertionError(f"timed out waiting for {predicate!r}; the screen shows:\n{last}")

    def wait_for_cells(self, predicate, timeout=10.0):
        """Waits until the predicate on the rows of Cells (colours and all) is true; returns them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            cells = self.cells()
            if predicate(cells):
                return cells
            time.sleep(0.02)
        raise AssertionError(f"timed out waiting for the cells; the screen shows:\n{self.text()}")

    def wait_gone(self, text, timeout=10.0):
        return self.wait_for(lambda s: text not in s, timeout)

    # ---- input ----------------------------------------------------------------------------------
    def send_keys(self, *keys):
        """tmux key names: 'Enter', 'Escape', 'Tab', 'BTab', 'Down', 'M-o', 'C-c', ..."""
        self.tmux("send-keys", "-t", self.session, *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", self.session, "-l", text)

    def send_bytes(self, data):
        """Raw bytes as the terminal would send them (an SGR mouse report, say)."""
        self.tmux("send-keys", "-t", self.session, "-H", *(f"{b:02x}" for b in data))

    def click(self, col, row, button=0):
        """A left click (press and release) at the 1-based cell, as SGR mouse reports."""
        self.send_bytes(f"\x1b[<{button};{col};{row}M".encode())
        self.send_bytes(f"\x1b[<{button};{col};{row}m".encode())

    # ---- the end --------------------------------------------------------------------------------
    def wait_exit(self, timeout=10.0):
        """The command's exit status, once the screen shows all the command wrote."""
        status = self.path("status")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(status) and self.pane_title() == self.END_TITLE:
                with open(status) as f:
                    return int(f.read().strip())
            time.sleep(0.02)
        raise AssertionError(f"the command did not end; the screen shows:\n{self.text()}")

    def pane_title(self):
        return self.tmux("display-message", "-p", "-t", self.session, "#{pane_title}").strip()

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", self.session, "#{pane_pid}").strip())

    def process(self, name):
        """The pid of a process of that name below the pane; a test fails without one."""
        found = [p for p in descendants(self.pane_pid()) if process_name(p) == name]
        if not found:
            raise AssertionError(f"no {name} process; the screen shows:\n{self.text()}")
        return found[0]


class InstalledTree:
    """The build tree as cmake --install puts it into a temporary prefix, for tests of what a
    user sources or loads from share/:  PREFIX = InstalledTree() in setUpModule, .remove() in
    tearDownModule."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="tfind-prefix-")
        r = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{r.stdout}{r.stderr}")

    def share(self, *parts):
        return os.path.join(self.prefix, "share", *parts)

    def bin(self):
        return os.path.join(self.prefix, "bin")

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)


def require_binaries(*paths):
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        # A missing binary is a failed build, never a skipped test.
        raise AssertionError(f"not built: {missing}")


def pids_named(name):
    r = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True)
    return [int(p) for p in r.stdout.split()]


def make_tree(root, files):
    """files: {relative path: content (str or bytes)}; directories are created as needed."""
    for rel, content in files.items():
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(p, mode) as f:
            f.write(content)


def descendants(pid):
    """Every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(c)
            todo.append(c)
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def process_state(pid):
    """The state letter of /proc/PID/stat (R, S, T, Z, ...); empty once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""
