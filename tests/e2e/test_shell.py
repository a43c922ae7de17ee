"""The shell integration end to end: an interactive bash, zsh and fish in tmux source the key
bindings and completions as installed (cmake --install into a temporary prefix), and Ctrl-T and
Alt-C run the installed tfind. A shell that is not installed is skipped (scripts/setup.sh installs
them)."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import unittest

from harness import InstalledTree, Tmux, make_tree

INSTALLED = None

# The pick: a name with a blank and a quote, the only *.TXT in the tree.
TREE = {"sub/it's a b.txt": "pick me\n", "other.md": "not me\n"}
PICK = "sub/it's a b.txt"
OPTS = "-w '*.TXT'"  # quoted on purpose: the variables are split with the shell's quotes

# Paths a stand-in for tfind hands back: each must come back exactly through the shell's parser.
NASTY_PATHS = [
    "it's a b.txt",
    "-starts-with-dash",
    "~tilde",
    "=equals",
    "a$HOME`id`$(id)b",
    "back\\slash\\",
    "\"dq\" *?[x]{a,b}!x#;&|<>()",
    "new\nline",
    "ends in newline\n",
    "/abs/dir with blank/é ü",
]

# Options the bindings cannot work with, and what they say instead of running tfind with them
# (one line of their own, naming the variable); the line is left as it was and no dialog opens.
REFUSED = [
    ("--version", "--help and --version pick no file"),  # it printed the version, which landed on the line
    ("-q --he", "--help and --version pick no file"),  # the help, through a prefix
    ("--mono 'x", "a quote is not closed"),  # bash showed xargs' own words, which name its -0
    ('-w "*.TXT', "a quote is not closed"),
]

FAKE_TFIND = """#!/bin/sh
# Stands in for tfind: records its arguments, prints the path in $0.path as tfind would.
: > "$0.args"
for a do printf '%s\\0' "$a" >> "$0.args"; done
end='\\n'
for a do [ "$a" = --print0 ] && end='\\0'; done
cat "$0.path"
printf "$end"
"""


def setUpModule():
    global INSTALLED
    INSTALLED = InstalledTree()


def tearDownModule():
    INSTALLED.remove()


def installed(*parts):
    """The installed file under PREFIX/share; a * in it stands for the one folder there."""
    path = INSTALLED.share(*parts)
    found = glob.glob(path)
    return found[0] if len(found) == 1 else path


class ShellCases:
    """What every shell must do with the bindings; a subclass says how its shell is started."""

    shell = ""  # the executable
    quoted_pick = r"sub/it\'s\ a\ b.txt"  # how PICK lands on the command line
    history_command = ""  # writes what must show that the directory change was recorded
    vi_keys = ""  # the command line that switches the line editor to vi's keys

    def setUp(self):
        if not shutil.which(self.shell):
            self.skipTest(f"{self.shell} is not installed (scripts/setup.sh installs it)")
        self.t = Tmux()
        self.tree = self.t.path("tree")
        make_tree(self.tree, TREE)
        self.markers = 0

    def tearDown(self):
        self.t.close()

    # ---- driving the shell ------------------------------------------------------------------------
    def start(self, **env):
        """Starts the shell in the tree with the bindings sourced; waits for its prompt."""
        base = {
            "PATH": INSTALLED.bin() + os.pathsep + os.environ.get("PATH", ""),
            "LANG": "C.UTF-8",
            "TFIND_CTRL_T_OPTS": OPTS,
            "TFIND_ALT_C_OPTS": OPTS,
        }
        self.t.run(self.command(), env={**base, **self.environment(), **env}, cwd=self.tree)
        self.wait_prompt("tree")
        self.source(installed("tfind", self.bindings))
        self.wait_prompt("tree")

    def source(self, path):
        self.run_line(f"source '{path}'")

    @staticmethod
    def prompt(directory):
        return f"[{directory}]$ "

    def wait_prompt(self, directory):
        """Waits for a fresh prompt, nothing typed yet, on the last line the shell wrote."""
        prompt = self.prompt(directory)

        def ready(screen):
            lines = [l.rstrip() for l in screen.split("\n") if l.strip()]
            return bool(lines) and lines[-1] == prompt.rstrip() and self.t.cursor()[0] == len(prompt) + 1

        self.t.wait_for(ready)

    def wait_cursor(self, directory, offset):
        """Waits for the cursor at that offset into the edited line; returns the cursor's row."""
        column = len(self.prompt(directory)) + offset + 1
        self.t.wait_for(lambda s: self.t.cursor()[0] == column)
        return self.t.cursor()[1]

    def type_line(self, line, back=0, directory="tree"):
        """Types a line and moves the cursor back by `back`; returns the row once it shows."""
        self.t.type(line)
        if back:
            self.t.send_keys(*["Left"] * back)
        return self.wait_cursor(directory, len(line) - back)

    def line_at(self, row):
        return self.t.screen()[row - 1].rstrip()

    def run_line(self, line):
        """Types and runs a line; waits for the marker it echoes last (quoted apart on the line)."""
        self.markers += 1
        self.t.type(f"{line}; echo /do''ne{self.markers}/")
        self.t.send_keys("Enter")
        self.t.wait_for(f"/done{self.markers}/")

    def pick_in_dialog(self):
        self.t.wait_for("Files found")
        self.t.wait_for("*.TXT")
        self.t.send_keys("Enter")  # the wildcard line has the focus: search
        self.t.wait_for("SUB\\")
        self.t.send_keys("Enter")  # the list has the focus on the one file found: choose

    def wait_back_from_dialog(self, predicate):
        self.t.wait_for(lambda s: not self.t.pane_modes()["alternate"] and predicate(s))

    def assign(self, name, value):
        """The command line that sets the shell variable to the value, as it is."""
        return f"{name}={shlex.quote(value)}"

    def fake_tfind(self, path):
        """A stand-in for tfind that records its arguments and hands back path."""
        fake = self.t.path("fake-tfind")
        with open(fake, "w") as f:
            f.write(FAKE_TFIND)
        os.chmod(fake, 0o755)
        with open(fake + ".path", "w") as f:
            f.write(path)
        return fake

    def fake_arguments(self):
        """What the stand-in was given, less what the bindings add themselves."""
        return [a for a in self.read("fake-tfind.args").split("\0")[:-1] if a not in ("--print0", "--left-out")]

    def read(self, name):
        with open(self.t.path(name), "rb") as f:
            return f.read().decode()

    # ---- the cases -----------------------------------------------------------------------------------
    def test_ctrl_t_puts_the_quoted_pick_at_the_cursor(self):
        self.start()
        head, tail = "printf '<%s>\\n' ", f" >{self.t.path('out')}"
        row = self.type_line(head + tail, back=len(tail))
        self.t.send_keys("C-t")
        self.pick_in_dialog()
        expected = self.prompt("tree") + head + self.quoted_pick + tail
        self.wait_back_from_dialog(lambda s: self.line_at(row) == expected)
        self.assertEqual(self.wait_cursor("tree", len(head) + len(self.quoted_pick)), row)
        self.t.send_keys("Enter")
        self.wait_prompt("tree")
        self.assertEqual(self.read("out"), f"<{PICK}>\n")

    def test_ctrl_t_can_search_at_once(self):
        # -s in the variable: the list fills without a key, and Enter picks.
        self.start(TFIND_CTRL_T_OPTS=OPTS + " -s")
        row = self.type_line("echo ")
        self.t.send_keys("C-t")
        # The search over (Ok and Cancel back): Enter then chooses rather than stops.
        self.t.wait_for(lambda s: "SUB\\" in s and "Cancel" in s and "Stop!" not in s)
        self.t.send_keys("Enter")
        self.wait_back_from_dialog(lambda s: self.line_at(row) == self.prompt("tree") + "echo " + self.quoted_pick)

    def test_picked_paths_read_back_exactly(self):
        fake = self.fake_tfind("")
        # Quotes group and nothing is run: $(touch PWNED) must not make the file.
        self.start(TFIND_COMMAND=fake, TFIND_CTRL_T_OPTS="--rows 25 -w 'a b' -t \"c d\" $(touch PWNED)")
        for path in NASTY_PATHS:
            with open(fake + ".path", "w") as f:
                f.write(path)
            head = "printf '%s\\0' "
            row = self.type_line(head)
            self.t.send_keys("C-t")
            self.t.wait_for(lambda s: self.t.cursor()[:2] != (len(self.prompt("tree") + head) + 1, row))
            self.run_line(f" >>{self.t.path('out')}")
        self.assertEqual(self.read("out").split("\0")[:-1], NASTY_PATHS)
        self.assertEqual(self.fake_arguments()[:6], ["--rows", "25", "-w", "a b", "-t", "c d"])
        self.assertFalse(os.path.exists(os.path.join(self.tree, "PWNED")), "the options were run")

    def test_escape_leaves_the_line_and_the_screen_as_they_were(self):
        self.start()
        self.type_line("echo abc def", back=4)
        for key, leave in (("C-t", "Escape"), ("M-c", "Escape"), ("C-t", "C-c")):
            with self.subTest(key=key, leave=leave):
                self.escape_from(key, leave)

    def escape_from(self, key, leave="Escape"):
        before = (self.t.text(), self.t.cursor())
        self.t.send_keys(key)
        self.t.wait_for("Files found")
        self.t.send_keys(leave)
        self.wait_back_from_dialog(lambda s: (s, self.t.cursor()) == before)

    def test_a_failing_tfind_leaves_the_line_and_is_heard(self):
        self.start(TFIND_CTRL_T_OPTS="--rows 7")
        row = self.type_line("echo abc def", back=4)
        line, column = self.line_at(row), self.t.cursor()[0]
        self.t.send_keys("C-t")
        # Its message shows, and the line (perhaps redrawn lower) is whole, the cursor in place.
        self.t.wait_for(lambda s: "--rows takes 25, 43 or 50" in s and self.t.cursor()[0] == column
                        and self.line_at(self.t.cursor()[1]) == line)

    def test_options_that_cannot_work_are_refused(self):
        self.start()
        for opts, why in REFUSED:
            with self.subTest(opts=opts):
                self.run_line(f"{self.assign('TFIND_CTRL_T_OPTS', opts)}; clear")
                self.wait_prompt("tree")
                row = self.type_line("echo abc def", back=4)
                line, column = self.line_at(row), self.t.cursor()[0]
                self.t.send_keys("C-t")
                said = f"tfind key bindings: TFIND_CTRL_T_OPTS: {why}"
                self.t.wait_for(lambda s: said in s and self.t.cursor()[0] == column
                                and self.line_at(self.t.cursor()[1]) == line)
                self.assertFalse(self.t.pane_modes()["alternate"])
                self.t.send_keys("C-c")
                self.wait_prompt("tree")
        # A -0 changes nothing: the bindings read the path NUL-ended anyway.
        self.run_line(f"{self.assign('TFIND_CTRL_T_OPTS', '-0 ' + OPTS)}; clear")
        self.wait_prompt("tree")
        row = self.type_line("echo ")
        self.t.send_keys("C-t")
        self.pick_in_dialog()
        self.wait_back_from_dialog(lambda s: self.line_at(row) == self.prompt("tree") + "echo " + self.quoted_pick)

    def test_vi_command_mode(self):
        """Ctrl-T and Alt-C after Esc in vi mode, where the keys mean other things: the path goes
        after the character under the cursor, as vi's a and p put text (vim Esc Ctrl-T gives
        vim PATH), and the cursor rests on its last character."""
        self.start()
        self.run_line(self.vi_keys)
        self.wait_prompt("tree")
        head = f"printf '<%s>\\n' >{self.t.path('out')} "
        self.type_line(head)
        self.t.send_keys("Escape")
        row = self.wait_cursor("tree", len(head) - 1)  # back on the last character: command mode
        self.t.send_keys("C-t")
        self.pick_in_dialog()
        self.wait_back_from_dialog(lambda s: self.line_at(row) == self.prompt("tree") + head + self.quoted_pick)
        self.assertEqual(self.wait_cursor("tree", len(head) + len(self.quoted_pick) - 1), row)
        self.t.send_keys("Enter")
        self.wait_prompt("tree")
        self.assertEqual(self.read("out"), f"<{PICK}>\n")

        pwd_line = f"pwd >{self.t.path('pwd')}"
        self.type_line(pwd_line)
        self.t.send_keys("Escape")
        self.wait_cursor("tree", len(pwd_line) - 1)
        self.t.send_keys("M-c")
        self.pick_in_dialog()
        self.wait_back_from_dialog(lambda s: self.prompt("sub") + pwd_line in s)
        self.t.send_keys("Enter")
        self.wait_prompt("sub")
        self.assertEqual(self.read("pwd"), os.path.join(self.tree, "sub") + "\n")

    def test_alt_c_changes_to_the_picked_files_directory(self):
        # A sub in CDPATH too: cd must not take a relative name from there.
        decoy = self.t.path("decoy")
        os.makedirs(os.path.join(decoy, "sub"))
        self.start(CDPATH=decoy)
        pwd_line = f"pwd >{self.t.path('pwd')}"
        self.type_line(pwd_line, back=3)
        self.t.send_keys("M-c")
        self.pick_in_dialog()
        # A fresh prompt in the new directory, with the line as it was typed and the cursor in it.
        self.wait_back_from_dialog(lambda s: self.prompt("sub") + pwd_line in s)
        self.wait_cursor("sub", len(pwd_line) - 3)
        self.t.send_keys("Enter")
        self.wait_prompt("sub")
        self.assertEqual(self.read("pwd"), os.path.join(self.tree, "sub") + "\n")
        self.run_line(f"{self.history_command} >{self.t.path('history')}")
        self.assert_directory_change_recorded(self.read("history"))
        # Once more, cancelled: the line is left alone, not run.
        self.wait_prompt("sub")
        self.type_line("echo abc def", back=4, directory="sub")
        self.escape_from("M-c")

    def assert_directory_change_recorded(self, history):
        self.assertIn(f"builtin cd -- {self.tree}/sub\n", history)

    def test_completion(self):
        for script in self.scripts:
            r = subprocess.run([self.shell, self.parse_only, installed(*script)], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{script}: {r.stderr}")
        self.complete()


class BashTest(ShellCases, unittest.TestCase):
    shell = "bash"
    bindings = "key-bindings.bash"
    parse_only = "-n"
    scripts = [("tfind", "key-bindings.bash"), ("tfind", "completion.bash"),
               ("bash-completion", "completions", "tfind")]
    history_command = "history"
    vi_keys = "set -o vi"

    def command(self):
        return "bash --norc --noprofile -i"

    def environment(self):
        return {"PS1": self.prompt(r"\W"), "HISTFILE": self.t.path("bash_history")}

    def assert_directory_change_recorded(self, history):
        self.assertRegex(history, rf"\d+  builtin cd -- {re.escape(self.tree)}/sub\n")

    def complete(self):
        self.start()
        self.source(installed("bash-completion", "completions", "tfind"))
        self.wait_prompt("tree")
        self.t.type("tfind --ro")
        self.t.send_keys("Tab")
        self.t.wait_for("tfind --rows ")
        self.t.send_keys("Tab", "Tab")
        self.t.wait_for(lambda s: re.search(r"^25 +43 +50 *$", s, re.M))
        self.t.type("4")
        self.t.send_keys("Tab")
        self.t.type("s")  # the wildcard: file names
        self.t.send_keys("Tab")
        self.t.wait_for("tfind --rows 43 sub/")


    # The line up to the cursor, as readline splits it into words (COMP_WORDBREAKS holds "="), and
    # what the completion offers there. The tree: TREE and a name that starts with a dash.
    COMPLETIONS = [
        ("tfind --ro", ["--rows"]),
        ("tfind --le", ["--left-out"]),
        ("tfind --rows ", ["25", "43", "50"]),
        ("tfind --rows = 4", ["43"]),
        ("tfind s", ["sub"]),
        ("tfind -q -0 --rows 25 s", ["sub"]),
        ("tfind -t x s", ["sub"]),  # -t gave the text; the first word is still the wildcard
        ("tfind -E x -s s", ["sub"]),  # -E takes a value and gives no word
        ("tfind -- -", ["-dash.txt"]),  # offered the options before
        ("tfind -q -- -", ["-dash.txt"]),
        ("tfind -- x -", []),  # after "--" too, the second word is the text
        ("tfind -w x ", []),  # offered file names as a second wildcard before
        ("tfind -w x s", []),
        ("tfind -0wx s", []),
        ("tfind --wild = x s", []),
        ("tfind x s", []),  # the text
        ("tfind -w ", ["-dash.txt", "other.md", "sub"]),
        ("tfind -t ", []),
    ]

    def test_completion_table(self):
        make_tree(self.tree, {"-dash.txt": ""})
        script = [f"source {shlex.quote(installed('bash-completion', 'completions', 'tfind'))}",
                  "compopt() { :; }"]  # a builtin that works only under readline's completion
        for line, _ in self.COMPLETIONS:
            words = line.split(" ")
            script.append(f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}")
            script.append("_tfind; printf '%s\\n' \"${COMPREPLY[*]}\"")
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(script)], capture_output=True,
                           text=True, cwd=self.tree)
        self.assertEqual(r.stderr, "")
        got = r.stdout.split("\n")[:-1]
        for (line, offered), out in zip(self.COMPLETIONS, got, strict=True):
            with self.subTest(line=line):
                self.assertEqual(sorted(out.split()), offered)


class ZshTest(ShellCases, unittest.TestCase):
    shell = "zsh"
    bindings = "key-bindings.zsh"
    parse_only = "-n"
    scripts = [("tfind", "key-bindings.zsh"), ("tfind", "_tfind"), ("zsh", "*", "_tfind")]
    history_command = "fc -ln 1"
    vi_keys = "bindkey -v"

    def command(self):
        return "zsh -f -i"

    def environment(self):
        return {"PS1": self.prompt("%1~")}

    def complete(self):
        self.start()
        # -D: no dump file in $HOME.
        # Where the build's prefix puts it (vendor-completions under /usr, site-functions elsewhere).
        folder = os.path.dirname(installed("zsh", "*", "_tfind"))
        self.run_line(f"fpath=('{folder}' $fpath); autoload -Uz compinit; compinit -u -D")
        self.wait_prompt("tree")
        self.t.type("tfind --ro")
        self.t.send_keys("Tab")
        self.t.wait_for("tfind --rows=")
        self.t.send_keys("Tab")
        self.t.wait_for(lambda s: re.search(r"^25 +43 +50 *$", s, re.M))
        self.t.type("43 s")  # the wildcard: file names
        self.t.send_keys("Tab")
        self.t.wait_for("tfind --rows=43 sub/")


class FishTest(ShellCases, unittest.TestCase):
    shell = "fish"
    bindings = "key-bindings.fish"
    parse_only = "--no-execute"
    scripts = [("tfind", "key-bindings.fish"), ("tfind", "tfind.fish"),
               ("fish", "vendor_completions.d", "tfind.fish")]
    history_command = "echo $dirprev[-1]"
    vi_keys = "fish_vi_key_bindings"

    def assign(self, name, value):
        quoted = value.replace("\\", "\\\\").replace("'", "\\'")
        return f"set -g {name} '{quoted}'"

    def test_a_list_of_options_is_taken_as_it_is(self):
        """A list holds its words already: -t 'a b' stays two words, not three."""
        fake = self.fake_tfind("x")
        self.start(TFIND_COMMAND=fake)
        self.run_line("set -gx TFIND_CTRL_T_OPTS --rows 25 -t 'a b' -w \"c d\"")
        self.wait_prompt("tree")
        row = self.type_line("echo ")
        self.t.send_keys("C-t")
        self.t.wait_for(lambda s: self.line_at(row) == self.prompt("tree") + "echo x")
        self.assertEqual(self.fake_arguments(), ["--rows", "25", "-t", "a b", "-w", "c d"])

    def command(self):
        return "fish -i"

    def environment(self):
        # A private home for fish: its own config, no history or man page scan in the user's.
        config, data = self.t.path("config"), self.t.path("data")
        os.makedirs(os.path.join(config, "fish"), exist_ok=True)
        os.makedirs(os.path.join(data, "fish", "generated_completions"), exist_ok=True)
        with open(os.path.join(config, "fish", "config.fish"), "w") as f:
            f.write("set -g fish_greeting\nset -g fish_autosuggestion_enabled 0\n"
                    "function fish_prompt; printf '[%s]$ ' (path basename -- $PWD); end\n"
                    # No [I] or [N] before the prompt in vi mode.
                    "function fish_mode_prompt; end\n")
        return {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": data, "XDG_DATA_DIRS": installed()}

    def assert_directory_change_recorded(self, history):
        # fish records no cd in its command history; its cd keeps the directory history instead.
        self.assertEqual(history, self.tree + "\n")

    def complete(self):
        # Loaded by itself from share/fish/vendor_completions.d (XDG_DATA_DIRS is the prefix's).
        env = {**os.environ, "PATH": INSTALLED.bin() + os.pathsep + os.environ.get("PATH", ""),
               **self.environment()}
        r = subprocess.run(["fish", "-c", "complete -C 'tfind --ro'; complete -C 'tfind --rows '; complete -C 'tfind s'"],
                           capture_output=True, text=True, env=env, cwd=self.tree)
        self.assertEqual([l.split("\t")[0] for l in r.stdout.splitlines()], ["--rows", "25", "43", "50", "sub/"],
                         r.stderr)


if __name__ == "__main__":
    unittest.main()
