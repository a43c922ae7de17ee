"""What makes tfind a picker end to end: the fields kept from one run to the next, the defaults
of TFIND_DEFAULT_OPTS, a search started at once, and a long name typed in full."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import Tmux, TFIND, FINDER, make_tree, require_binaries

TREE = {
    "a.txt": "alpha\n",
    "notes.md": "notes\n",
    "CMakeLists.txt": "project(x)\n",
    "sub/b.txt": "bravo\n",
    "sub/configuration.json": "{}\n",
}


class PickerTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-tree-")
        make_tree(self.tree, TREE)
        # The state of every run of a test, whichever pane runs it.
        self.state_home = tempfile.mkdtemp(prefix="tfind-state-")
        self.state = os.path.join(self.state_home, "tfind", "fields")
        self.t = None

    def tearDown(self):
        if self.t:
            self.t.close()
        shutil.rmtree(self.tree, ignore_errors=True)
        shutil.rmtree(self.state_home, ignore_errors=True)

    def start(self, args="", env=None):
        """A run of tfind in a fresh pane; its standard output and error go to files."""
        if self.t:
            self.t.close()
        self.t = Tmux()
        self.out, self.err = self.t.path("out"), self.t.path("err")
        self.t.run(f"{TFIND} {args} >{self.out} 2>{self.err}", cwd=self.tree,
                   env={"XDG_STATE_HOME": self.state_home, **(env or {})})

    def output(self):
        with open(self.out, "rb") as f:
            return f.read()

    def errors(self):
        with open(self.err) as f:
            return f.read()

    def fields(self):
        """The wildcard and the text fields as the dialog shows them."""
        row = self.t.screen()[19]
        return row[10:43].rstrip(), row[46:65].rstrip()

    def wait_fields(self, wildcard, text):
        self.t.wait_for(lambda s: self.fields() == (wildcard, text))

    def opens_with(self, args, wildcard, text, env=None):
        """Starts tfind and waits for its dialog with the fields as given."""
        self.start(args, env)
        self.t.wait_for("Files found")
        self.wait_fields(wildcard, text)

    def cancel(self):
        self.t.send_keys("Escape")
        self.assertEqual(self.t.wait_exit(), 1)

    def put_state(self, contents):
        os.makedirs(os.path.dirname(self.state))
        with open(self.state, "wb") as f:
            f.write(contents)

    def wait_search_done(self, shown):
        """Until the screen shows that and the search has ended (Ok and Cancel back): Enter
        then chooses rather than stops."""
        self.t.wait_for(lambda s: shown in s and "Cancel" in s and "Stop!" not in s)

    def kept(self):
        with open(self.state, "rb") as f:
            return f.read()

    # ---- the fields kept between runs ---------------------------------------------------------
    def test_the_next_run_starts_with_the_fields_the_last_one_left(self):
        self.opens_with("", "*.*", "")
        self.t.type("*.md")
        self.t.send_keys("Tab")
        self.t.type("notes")
        self.wait_fields("*.MD", "notes")
        self.cancel()  # cancelled: kept all the same
        self.assertEqual(stat.S_IMODE(os.stat(self.state).st_mode), 0o600)

        self.opens_with("", "*.MD", "notes")
        self.t.send_keys("Enter")
        self.wait_search_done("NOTES.MD")
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"notes.md\n")

    def test_the_command_line_wins_and_fresh_leaves_the_file_alone(self):
        self.put_state(b"tfind fields 1\nwildcard *.MD\ntext notes\n")
        # A wildcard given: the text starts empty too, not from the file.
        self.opens_with("'*.TXT'", "*.TXT", "")
        self.cancel()
        self.assertEqual(self.kept(), b"tfind fields 1\nwildcard *.TXT\ntext \n")

        self.opens_with("-t bravo", "*.*", "bravo")
        self.cancel()

        kept = self.kept()
        self.opens_with("--fresh", "*.*", "")
        self.t.type("*.c")
        self.wait_fields("*.C", "")
        self.cancel()
        self.assertEqual(self.kept(), kept, "--fresh wrote the file")

    def test_kept_whatever_the_run_ended_with(self):
        # An interrupt ends the finder by a signal: what it had typed is in the records still.
        self.opens_with("", "*.*", "")
        self.t.type("*.md")
        self.wait_fields("*.MD", "")
        self.t.send_keys("C-c")
        self.assertEqual(self.t.wait_exit(), 130)
        self.assertEqual(self.kept(), b"tfind fields 1\nwildcard *.MD\ntext \n")

    def test_a_corrupt_file_gives_the_defaults_and_is_replaced(self):
        self.put_state(b"tfind fields 1\nwildcard \x00\x01garbage")
        self.opens_with("", "*.*", "")
        self.cancel()
        self.assertEqual(self.kept(), b"tfind fields 1\nwildcard *.*\ntext \n")
        self.assertEqual(self.errors(), "")

    def test_a_state_that_cannot_be_written_is_said_and_changes_nothing_else(self):
        # A file where the state directory should be: as a read-only one, nothing can be made
        # there (which a test run as root cannot have otherwise).
        blocker = os.path.join(self.state_home, "blocked")
        with open(blocker, "w") as f:
            f.write("x")
        self.start("-s -w '*.MD'", env={"XDG_STATE_HOME": blocker})
        self.wait_search_done("NOTES.MD")
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"notes.md\n")
        self.assertEqual(self.errors(),
                         f"tfind: cannot keep the fields for the next run: {blocker}/tfind: Not a directory\n")

    # ---- TFIND_DEFAULT_OPTS -------------------------------------------------------------------
    def test_default_options_come_before_the_command_lines(self):
        # Quotes group; the command line's wildcard replaces the defaults' one.
        self.opens_with("-w '*.MD'", "*.MD", "not there", env={"TFIND_DEFAULT_OPTS": "--mono -t 'not there' -w '*.TXT'"})
        # --mono: no colour but the MDA's grey, black and white anywhere on the screen.
        cells = self.t.cells()
        self.assertTrue(all(c.bg in (None, 0, 7, 15) and c.fg in (None, 0, 7, 15) for row in cells for c in row),
                        self.t.text())
        self.cancel()

    def test_an_error_in_the_default_options_names_them(self):
        for value, message in (("--bogus", "TFIND_DEFAULT_OPTS: unrecognized option '--bogus'"),
                               ("-w '*.c", "TFIND_DEFAULT_OPTS: a ' is not closed"),
                               ("*.c", "TFIND_DEFAULT_OPTS: holds options only, not '*.c'")):
            with self.subTest(value=value):
                r = subprocess.run([TFIND], capture_output=True, text=True, cwd=self.tree,
                                   env={**os.environ, "TFIND_DEFAULT_OPTS": value, "XDG_STATE_HOME": self.state_home})
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr, f"tfind: {message}\nTry 'tfind --help'.\n")
                self.assertEqual(r.stdout, "")
        self.assertFalse(os.path.exists(self.state), "no finder ran: nothing to keep")

    # ---- exclusions ----------------------------------------------------------------------------
    def test_excluded_entries_are_neither_listed_nor_searched(self):
        make_tree(self.tree, {".git/HEAD.txt": "x\n", "build/gen.txt": "x\n", ".hidden.txt": "x\n",
                              "lib/build": "a file\n"})
        # The defaults' -E and the command line's add up; build/ leaves out directories only.
        self.start("-s --no-hidden -E 'build/' '*.*'", env={"TFIND_DEFAULT_OPTS": "-E '*.md' -E sub"})
        self.wait_search_done("Files found:      3")
        listed = [r[10:40].rstrip() for r in self.t.screen()[3:7]]
        self.assertEqual(listed, ["A.TXT", "CMAKEL~1.TXT", "LIB\\BUILD", ""], self.t.text())
        self.t.send_keys("Enter")  # the last row: the file the view still shows, printed
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"lib/build\n")

    # ---- a search at once, a name in full -----------------------------------------------------
    def test_search_at_once(self):
        self.start("-s '*.TXT'")
        # No key typed: the list fills, and has the focus on its last row.
        self.wait_search_done("SUB\\B.TXT")
        rows = self.t.screen()
        self.assertIn(" A.TXT", rows[3])
        self.assertIn(" CMAKEL~1.TXT", rows[4])
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"sub/b.txt\n")

    def test_a_long_name_in_full_is_found(self):
        for given, alias, listed, printed in (
                ("CMakeLists.txt", "CMAKEL~1.TXT", " CMAKEL~1.TXT", b"CMakeLists.txt\n"),
                ("sub/configuration.json", "sub\\CONFIG~1.JSO", " sub\\CONFIG~1.JSO", b"sub/configuration.json\n"),
                ("cmakelists.TXT", "CMAKEL~1.TXT", " CMAKEL~1.TXT", b"CMakeLists.txt\n")):
            with self.subTest(given=given):
                self.start(f"-s {given}")
                # Found without a key typed; the field teaches the alias.
                self.t.wait_for(lambda s: self.t.screen()[3].startswith("       │ " + listed))
                self.wait_search_done("Files found:      1")
                self.assertEqual(self.fields()[0], alias)
                self.t.send_keys("Enter")
                self.assertEqual(self.t.wait_exit(), 0)
                self.assertEqual(self.output(), printed)


if __name__ == "__main__":
    unittest.main()
