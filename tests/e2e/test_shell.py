"""The shell integration end to end: an interactive bash, zsh and fish in tmux source the key
bindings and completions as installed (cmake --install into a temporary prefix), and Ctrl-T and
Alt-C run the installed tfind. A shell that is not installed is skipped (scripts/setup.sh installs
them)."""
import os
import re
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
    return INSTALLED.share(*parts)


class ShellCases:
    """What every shell must do with the bindings; a subclass says how its shell is started."""

    shell = ""  # the executable
    quoted_pick = r"sub/it\'s\ a\ b.txt"  # how PICK lands on the command line
    history_command = ""  # writes what must show that the directory change was recorded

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
        fake = self.t.path("fake-tfind")
        with open(fake, "w") as f:
            f.write(FAKE_TFIND)
        os.chmod(fake, 0o755)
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
        args = [a for a in self.read("fake-tfind.args").split("\0") if a != "--print0"]
        self.assertEqual(args[:6], ["--rows", "25", "-w", "a b", "-t", "c d"])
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

    def command(self):
        return "bash --norc --noprofile -i"

    def environment(self):
        return {"PS1": self.prompt(r"\W"), "HISTFILE": self.t.path("bash_history")}

    def assert_directory_change_recorded(self, history):
        self.assertRegex(history, rf"\d+  builtin cd -- {re.escape(self.tree)}/sub\n")

    def test_options_with_an_open_quote_are_an_error(self):
        self.start(TFIND_CTRL_T_OPTS="--mono 'x")
        row = self.type_line("echo abc def", back=4)
        line, column = self.line_at(row), self.t.cursor()[0]
        self.t.send_keys("C-t")
        # xargs says why; tfind is not run with what came before the quote (it would hold the line).
        self.t.wait_for(lambda s: "unmatched single quote" in s and self.t.cursor()[0] == column
                        and self.line_at(self.t.cursor()[1]) == line and not self.t.pane_modes()["alternate"])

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


class ZshTest(ShellCases, unittest.TestCase):
    shell = "zsh"
    bindings = "key-bindings.zsh"
    parse_only = "-n"
    scripts = [("tfind", "key-bindings.zsh"), ("tfind", "_tfind"), ("zsh", "site-functions", "_tfind")]
    history_command = "fc -ln 1"

    def command(self):
        return "zsh -f -i"

    def environment(self):
        return {"PS1": self.prompt("%1~")}

    def complete(self):
        self.start()
        # -D: no dump file in $HOME.
        self.run_line(f"fpath=('{installed('zsh', 'site-functions')}' $fpath); autoload -Uz compinit; compinit -u -D")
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

    def command(self):
        return "fish -i"

    def environment(self):
        # A private home for fish: its own config, no history or man page scan in the user's.
        config, data = self.t.path("config"), self.t.path("data")
        os.makedirs(os.path.join(config, "fish"), exist_ok=True)
        os.makedirs(os.path.join(data, "fish", "generated_completions"), exist_ok=True)
        with open(os.path.join(config, "fish", "config.fish"), "w") as f:
            f.write("set -g fish_greeting\nset -g fish_autosuggestion_enabled 0\n"
                    "function fish_prompt; printf '[%s]$ ' (path basename -- $PWD); end\n")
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
