"""The editor and file manager hooks end to end, as installed (cmake --install into a temporary
prefix): :TFind in vim and in neovim, and the user-menu entries in Midnight Commander. A program
that is not installed is skipped (scripts/setup.sh installs them)."""
import os
import shutil
import unittest

from harness import InstalledTree, Tmux, descendants, make_tree, process_name

INSTALLED = None
TREE = {"a.txt": "alpha here\n", "sub/b.txt": "bravo here\n", "-dash.md": "dash here\n"}


def setUpModule():
    global INSTALLED
    INSTALLED = InstalledTree()


def tearDownModule():
    INSTALLED.remove()


def installed(name):
    return INSTALLED.share("tfind", name)


class Hook:
    """Starts a program in a pane over the tree, with the installed tfind first in PATH."""

    program = ""
    height = 25

    def setUp(self):
        if not shutil.which(self.program):
            self.skipTest(f"{self.program} is not installed (scripts/setup.sh installs it)")
        self.t = Tmux(height=self.height)
        self.tree = self.t.path("tree")
        make_tree(self.tree, TREE)
        self.home = self.t.path("home")
        os.makedirs(self.home)

    def tearDown(self):
        self.t.close()

    def run_program(self, command):
        env = {"PATH": INSTALLED.bin() + os.pathsep + os.environ.get("PATH", ""),
               "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_DATA_HOME": os.path.join(self.home, ".local", "share")}
        self.t.run(command, env=env, cwd=self.tree)

    def wait_listed(self, text):
        """Until a row of the dialog's list shows text (not the wildcard field)."""
        self.t.wait_for(lambda s: any(r.startswith("       │  " + text) for r in self.t.screen()[3:17]))
        # The search over (Ok and Cancel back): Enter then chooses rather than stops.
        self.t.wait_for(lambda s: "Cancel" in s and "Stop!" not in s)

    def pick(self, wildcard, last_row):
        """In the dialog: a wildcard typed, the search, and the last row found (where the list
        has the focus) chosen once it shows."""
        self.t.wait_for("Files found")
        self.t.type(wildcard)
        self.t.send_keys("Enter")
        self.wait_listed(last_row)
        self.t.send_keys("Enter")


class EditorCases(Hook):
    """:TFind in vim and neovim; a subclass says how its editor starts."""

    def start(self, options=""):
        rc = os.path.join(self.home, "rc.vim")
        with open(rc, "w") as f:
            f.write(f"source {installed('tfind.vim')}\n")  # the README's one line
            f.write("set nocompatible shortmess+=I\n")
            if options:
                f.write(f"let g:tfind_options = '{options}'\n")
        self.run_program(f"{self.program} -u {rc} -i NONE -n")
        self.t.wait_for(lambda s: self.t.cursor()[:2] == (1, 1))

    def command(self, line):
        self.t.send_keys("Escape")
        self.t.type(":" + line)
        self.t.send_keys("Enter")

    def edited(self):
        """The name of the buffer the editor shows, asked of the editor once tfind has gone (keys
        typed while it gives the terminal back are flushed with its input)."""
        self.t.wait_for(lambda s: not any(process_name(p) == "tfind" for p in descendants(self.t.pane_pid())))
        name = self.t.path("name")
        if os.path.exists(name):
            os.remove(name)
        # Written beside and renamed: the file appears whole (its creation comes before its line,
        # and a read in between saw an empty name).
        self.command(f"call writefile([expand('%')], '{name}.part') | call rename('{name}.part', '{name}')")
        self.t.wait_for(lambda s: os.path.exists(name))
        with open(name) as f:
            return f.read().rstrip("\n")

    def test_tfind_opens_the_file_picked(self):
        self.start()
        self.command("TFind")
        self.pick("*.txt", "SUB\\B.TXT")
        self.t.wait_for("bravo here")
        self.assertEqual(self.edited(), "sub/b.txt")

    def test_arguments_and_options_reach_tfind(self):
        # The wildcard and text of :TFind, the options of g:tfind_options (a search at once).
        self.start(options="--search")
        self.command("TFind *.TXT bravo")
        self.wait_listed("SUB\\B.TXT")
        self.t.send_keys("Enter")
        self.t.wait_for("bravo here")
        self.assertEqual(self.edited(), "sub/b.txt")
        # A name that starts with a dash is a file, not an option, for tfind and the editor.
        self.command("TFind -DASH.MD")
        self.wait_listed("-DASH.MD")
        self.t.send_keys("Enter")
        self.t.wait_for("dash here")
        self.assertEqual(self.edited(), "-dash.md")

    def test_nothing_picked_leaves_the_window_alone(self):
        self.start()
        self.command("edit a.txt")
        self.t.wait_for("alpha here")
        self.command("TFind")
        self.t.wait_for("Files found")
        self.t.send_keys("Escape")
        self.t.wait_for("alpha here")
        self.assertEqual(self.edited(), "a.txt")
        self.assertNotIn("E", self.t.screen()[-1][:2], "an error was shown")


class VimTest(EditorCases, unittest.TestCase):
    program = "vim"


class NeovimTest(EditorCases, unittest.TestCase):
    program = "nvim"
    # The terminal buffer's tab has a tab line, a status line and the command line around it.
    height = 30


class MidnightCommanderTest(Hook, unittest.TestCase):
    program = "mc"

    def start(self):
        menu = os.path.join(self.home, ".config", "mc", "menu")
        os.makedirs(os.path.dirname(menu))
        shutil.copy(installed("mc.menu"), menu)
        # -u: no subshell of the user's shell; --nocolor: the dialog's colours are tfind's.
        self.run_program("mc -u")
        self.t.wait_for(lambda s: "sub" in s and "a.txt" in s)

    def menu_entry(self, key, title):
        self.t.send_keys("F2")
        self.t.wait_for(title)
        self.t.type(key)

    def test_view_the_file_picked(self):
        self.start()
        self.menu_entry("f", "tfind: view the file picked")
        self.pick("*.txt", "SUB\\B.TXT")
        # mc's viewer: the file's path in its title line, its text below.
        self.t.wait_for(lambda s: "sub/b.txt" in s.split("\n")[0] and "bravo here" in s)

    def test_edit_the_file_picked(self):
        self.start()
        self.menu_entry("e", "tfind: edit the file picked")
        self.pick("*.md", "-DASH.MD")  # no option for mcedit
        self.t.wait_for(lambda s: "-dash.md" in s.split("\n")[0] and "dash here" in s)

    def test_nothing_picked_opens_nothing(self):
        self.start()
        self.menu_entry("f", "tfind: view the file picked")
        self.t.wait_for("Files found")
        self.t.send_keys("Escape")
        self.t.wait_for(lambda s: "Files found" not in s and "a.txt" in s)
        self.assertNotIn("Cannot open", self.t.text())


if __name__ == "__main__":
    unittest.main()
