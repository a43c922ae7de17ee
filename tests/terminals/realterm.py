#!/usr/bin/python3
"""tfind in real terminal emulators on a virtual X display, driven by xdotool with keys as the
keyboard sends them. Each check starts a fresh terminal with its default settings and looks at
the outcome: the printed path, the exit status, and the terminal's modes after the end (asked of
the terminal itself, before and after, by a probe). What the dialog shows is read from a log of
tfind's output (through `script`), rendered by pyte: every wait is on that screen or on a file.

    realterm.py [--build DIR] [--matrix] TERMINAL...    (xterm urxvt st mlterm kitty alacritty
                                                         screen urxvt-noext)
Exit status 0 when every check of every terminal is ok (--matrix: always 0, prints the table).
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 20.0  # generous: a loaded two-processor machine starts a terminal slowly

# How each terminal runs a command, with its defaults; kitty and alacritty draw with OpenGL,
# in software here.
TERMINALS = {
    "xterm": ["xterm", "-geometry", "80x25", "-e"],
    "urxvt": ["urxvt", "-geometry", "80x25", "-e"],
    # urxvt without Debian's scrollback search, which takes Alt-S for itself.
    "urxvt-noext": ["urxvt", "-pe", "-searchable-scrollback", "-geometry", "80x25", "-e"],
    "st": ["stterm", "-g", "80x25", "-e"],
    "mlterm": ["mlterm", "-g", "80x25", "-e"],
    "kitty": ["kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c"],
    "alacritty": ["alacritty", "-o", "window.dimensions.columns=80", "-o",
                  "window.dimensions.lines=25", "-e"],
    # GNU screen 4.9 with its defaults inside xterm.
    "screen": ["xterm", "-geometry", "80x25", "-e", "screen"],
}

# The keypad's keys by their key codes (X's evdev numbering): what they give depends on NumLock,
# as on a real keyboard; a key sym would have xdotool press Shift or NumLock itself.
KEYPAD = {"Home": ["79"], "Down": ["88"], "Enter": ["104"], "1": ["87"], "2": ["88"], ".": ["91"]}

CHECKS = ["alt-s stops a search", "keypad, NumLock off", "keypad, NumLock on",
          "é typed, esc cancels", "terminal as before"]

PROBE = r'''
import os, re, sys, termios, time, select
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
raw = termios.tcgetattr(fd)
raw[3] &= ~(termios.ECHO | termios.ICANON)
termios.tcsetattr(fd, termios.TCSANOW, raw)
modes = [1, 7, 25, 66, 1000, 1002, 1003, 1006, 1036, 1049, 2004]
q = "".join("\x1b[?%d$p" % m for m in modes) + "\x1bP$q q\x1b\\" + "\x1b[c"
os.write(fd, q.encode())
got = b""
deadline = time.monotonic() + 3
while time.monotonic() < deadline:
    r, _, _ = select.select([fd], [], [], 0.1)
    if r:
        got += os.read(fd, 4096)
        if re.search(rb"\x1b\[\?[0-9;]*c", got):
            break
termios.tcsetattr(fd, termios.TCSANOW, saved)
with open(sys.argv[1], "wb") as f:
    f.write(got)
'''


class Display:
    def __init__(self):
        self.proc = None
        for n in range(300 + os.getpid() % 300, 1000):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            self.name = f":{n}"
            self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24",
                                          "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env=self.env(), capture_output=True).returncode == 0:
                    return
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
            self.close()
        raise RuntimeError("no X display could be started")

    def env(self, extra=None):
        e = {**os.environ, "DISPLAY": self.name, "LIBGL_ALWAYS_SOFTWARE": "1", "LANG": "C.UTF-8",
             "LC_ALL": "C.UTF-8"}
        e.pop("COLORTERM", None)
        e.pop("TMUX", None)
        e.pop("STY", None)
        e.pop("TERM", None)
        return {**e, **(extra or {})}

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                              text=True).stdout.strip()

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def wait_until(what, predicate, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.03)
    raise AssertionError(f"timed out waiting for {what}")


class Session:
    """One terminal window running one tfind between two probes of the terminal's modes."""

    def __init__(self, display, terminal, build, tfind_args, cwd):
        self.display, self.dir = display, tempfile.mkdtemp(prefix="tfind-term-")
        self.log = self.path("log")
        tfind = os.path.join(build, "bin", "tfind")
        probe = self.path("probe.py")
        with open(probe, "w") as f:
            f.write(PROBE)
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            f.write(f"cd {shlex.quote(cwd)}\n")
            f.write(f"/usr/bin/python3 {probe} {self.path('before')}\n")
            f.write(f"stty size > {self.path('size')}\n")
            f.write(f"touch {self.path('ready')}\n")
            command = f"{shlex.quote(tfind)} {tfind_args} > {self.path('out')}; echo $? > {self.path('rc')}"
            # script passes everything on to the terminal and keeps a copy of it to read.
            f.write(f"script -qfec {shlex.quote(command)} {self.log}\n")
            f.write(f"/usr/bin/python3 {probe} {self.path('after')}\n")
            f.write(f"touch {self.path('done')}\n")
            f.write("exec sleep 1000\n")
        os.chmod(script, 0o755)
        # Now and then (about one start in eight on a loaded two-processor machine) rxvt-unicode
        # shows no window at all; the terminal is then started once more, with what the first one
        # may have run put away.
        for attempt in (1, 2):
            self.proc = subprocess.Popen(TERMINALS[terminal] + [script], env=display.env(),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)
            try:
                self.window = wait_until("the terminal's window", self.find_window)
                break
            except AssertionError:
                ran = self.proc.poll() is None
                try:
                    os.killpg(self.proc.pid, signal.SIGTERM)  # the terminal and what it runs
                except ProcessLookupError:
                    pass
                self.proc.wait()
                if attempt == 2:
                    raise
                print(f"{terminal}: no window came (the terminal "
                      f"{'ran' if ran else f'ended with {self.proc.returncode}'}); started again",
                      file=sys.stderr)
                for name in ("before", "size", "ready", "out", "rc", "after", "done", "log"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
        # Focused once the terminal runs its command: a window focused while it starts up can
        # miss the state of the modifiers (alacritty then sends Alt-S as a plain s).
        wait_until("the terminal to start", lambda: os.path.exists(self.path("ready")))
        wait_until("the window's focus", self.focus)

    def path(self, name):
        return os.path.join(self.dir, name)

    def find_window(self):
        # The terminal's own window, by its process (GNU screen's is xterm's, the same process).
        found = self.display.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split()
        return found[-1] if found else None

    def focus(self):
        self.display.xdotool("windowmove", self.window, "0", "0")
        self.display.xdotool("mousemove", "--window", self.window, "5", "5")
        self.display.xdotool("windowfocus", self.window)
        return self.display.xdotool("getwindowfocus") == self.window

    def keys(self, *names):
        for k in names:
            self.display.xdotool("key", "--delay", "40", k)

    def type(self, text):
        self.display.xdotool("type", "--delay", "40", text)

    def numlock(self, on):
        subprocess.run(["numlockx", "on" if on else "off"], env=self.display.env())
        wait_until("NumLock", lambda: ("Num Lock:    on" if on else "Num Lock:    off") in
                   subprocess.run(["xset", "q"], env=self.display.env(), capture_output=True,
                                  text=True).stdout)

    def screen(self):
        with open(self.path("size")) as f:
            rows, columns = (int(v) for v in f.read().split())
        s = pyte.Screen(columns, rows)
        stream = pyte.ByteStream(s)
        try:
            with open(self.log, "rb") as f:
                stream.feed(f.read())
        except FileNotFoundError:
            pass
        return "\n".join(s.display)

    def wait_screen(self, what, predicate):
        return wait_until(what, lambda: predicate(self.screen()) and self.screen())

    def finish(self):
        wait_until("the end of tfind and of the probe", lambda: os.path.exists(self.path("done")))
        with open(self.path("rc")) as f:
            rc = int(f.read().strip())
        with open(self.path("out"), "rb") as f:
            out = f.read()
        with open(self.path("before"), "rb") as b, open(self.path("after"), "rb") as a:
            before, after = b.read(), a.read()
        return rc, out, before, after

    def close(self):
        try:
            os.killpg(self.proc.pid, 15)
        except ProcessLookupError:
            pass
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def counter(screen):
    """The hit counter, wherever the terminal shows the screen."""
    m = re.search(r"Files found:\s*(\d+)", screen)
    return m.group(1) if m else ""


def make_files(root, files):
    for rel, content in files.items():
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(content)


def run_terminal(display, terminal, build):
    """The checks on one terminal: {check: (ok, detail)}."""
    results = {}
    states = []
    tree = tempfile.mkdtemp(prefix="tfind-term-tree-")
    try:
        make_files(tree, {"a.txt": "needle\n", "b.txt": "a needle too\n", "c.txt": "x\n",
                          "12.dat": "x\n", "sub/zz.txt": "needle\n"})
        # Sparse files of zeros (no disk): their scan takes the search tens of seconds, so it is
        # still running when Alt-S comes.
        for i in range(16):
            with open(os.path.join(tree, "sub", f"big{i:02}.txt"), "wb") as f:
                f.truncate(1 << 40)

        def check(name, args, steps, want_rc, want_out):
            s = Session(display, terminal, build, args, tree)
            try:
                s.wait_screen("the dialog", lambda t: "Files found" in t and "Cancel" in t)
                steps(s)
                rc, out, before, after = s.finish()
                states.append((before, after))
                ok = rc == want_rc and out == want_out
                results[name] = (ok, "" if ok else f"exit {rc}, printed {out!r}")
            except AssertionError as e:
                results[name] = (False, f"{e}; the screen shows:\n{s.screen()}")
            finally:
                s.close()

        def alt_s(s):
            s.keys("Return")
            s.wait_screen("two found, the walk in sub", lambda t: counter(t) == "2" and "Stop!" in t)
            s.keys("alt+s")
            s.wait_screen("the search stopped", lambda t: "Cancel" in t and "Stop!" not in t)
            s.keys("Return")

        def keypad_off(s):
            s.numlock(False)
            s.keys("Return")
            s.wait_screen("three found", lambda t: counter(t) == "3" and "Stop!" not in t)
            s.keys(*KEYPAD["Home"], *KEYPAD["Down"], *KEYPAD["Enter"])

        def keypad_on(s):
            s.numlock(True)
            # The first key replaces the wildcard: keypad 1, 2, '.', then the rest typed.
            s.keys(*KEYPAD["1"], *KEYPAD["2"], *KEYPAD["."])
            s.type("DAT")
            s.wait_screen("the wildcard typed", lambda t: "12.DAT" in t)
            s.keys(*KEYPAD["Enter"])
            s.wait_screen("one found", lambda t: counter(t) == "1" and "Stop!" not in t)
            s.keys(*KEYPAD["Enter"])

        def esc(s):
            # An accented letter typed is still a letter (metaSendsEscape changes only Alt).
            s.keys("eacute")
            s.wait_screen("the letter typed", lambda t: "\u00e9" in t)
            s.keys("Escape")

        check("alt-s stops a search", "-w '*.TXT' -t needle", alt_s, 0, b"b.txt\n")
        check("keypad, NumLock off", "-w '?.TXT'", keypad_off, 0, b"b.txt\n")
        check("keypad, NumLock on", "", keypad_on, 0, b"12.dat\n")
        check("é typed, esc cancels", "", esc, 1, b"")
        changed = [(b, a) for b, a in states if b != a]
        results["terminal as before"] = (
            bool(states) and not changed,
            "" if not changed else f"before {changed[0][0]!r}\nafter  {changed[0][1]!r}")
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("TFIND_BUILD_DIR",
                                                      os.path.join(HERE, "../../build/test")))
    ap.add_argument("--matrix", action="store_true")
    ap.add_argument("terminals", nargs="+", choices=sorted(TERMINALS))
    a = ap.parse_args()
    display = Display()
    table = {}
    try:
        for t in a.terminals:
            table[t] = run_terminal(display, t, a.build)
            if not a.matrix:
                for check, (ok, detail) in table[t].items():
                    print(f"{t:12} {check:22} {'ok' if ok else 'broken'}")
                    if detail and not ok:
                        print("    " + detail.replace("\n", "\n    "))
    finally:
        display.close()
    if a.matrix:
        width = max(len(t) for t in table) + 2
        print(" " * width + " | ".join(CHECKS))
        for t, results in table.items():
            cells = [("ok" if results[c][0] else "broken").ljust(len(c)) for c in CHECKS]
            print(t.ljust(width) + " | ".join(cells))
        return 0
    failed = [t for t, r in table.items() if not all(ok for ok, _ in r.values())]
    print(f"{sum(len(r) for r in table.values()) - sum(1 for r in table.values() for ok, _ in r.values() if not ok)} passed, "
          f"{sum(1 for r in table.values() for ok, _ in r.values() if not ok)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
