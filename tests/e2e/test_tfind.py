"""tfind end to end: the dialog in a real terminal, the search, the choice, the printed path, and
the terminal given back as it was found."""
import os
import signal
import subprocess
import tempfile
import unittest

from harness import Tmux, TFIND, FINDER, make_tree, require_binaries

TREE = {
    "a.txt": "alpha\n",
    "notes.md": "notes\n",
    "sub/b.txt": "bravo\n",
    "sub/deeper/c.txt": "charlie\n",
    "sub/image.bin": b"\x00\x01\x02",
}


def inherited_descriptors(pid):
    """The descriptors of the process that are not close-on-exec."""
    fds = []
    for fd in sorted(os.listdir(f"/proc/{pid}/fd"), key=int):
        with open(f"/proc/{pid}/fdinfo/{fd}") as f:
            flags = next(int(l.split()[1], 8) for l in f if l.startswith("flags:"))
        if not flags & os.O_CLOEXEC:
            fds.append(int(fd))
    return fds


class TfindTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-tree-")
        make_tree(self.tree, TREE)
        self.t = Tmux()
        self.out = self.t.path("out")

    def tearDown(self):
        self.t.close()
        subprocess.run(["rm", "-rf", self.tree])

    def start(self, args="", width=80, height=25, cwd="."):
        # stty -g before and after: the terminal modes must come back exactly.
        self.t.run(
            f"stty -g > {self.t.path('before')}; {TFIND} {args} > {self.out}; s=$?; "
            f"stty -g > {self.t.path('after')}; exit $s",
            cwd=os.path.join(self.tree, cwd),
        )

    def output(self):
        with open(self.out, "rb") as f:
            return f.read()

    def assert_terminal_restored(self):
        with open(self.t.path("before")) as b, open(self.t.path("after")) as a:
            self.assertEqual(b.read(), a.read(), "stty -g changed")
        modes = self.t.pane_modes()
        self.assertFalse(modes["alternate"], "still in the alternate screen")
        self.assertFalse(modes["mouse_any"] or modes["mouse_button"] or modes["mouse_standard"] or modes["mouse_sgr"],
                         f"a mouse mode is still on: {modes}")
        self.assertTrue(modes["cursor"], "the cursor is hidden")
        self.assertFalse(modes["keypad"], "the keypad is still in application mode")

    def test_search_pick_prints_host_path(self):
        self.start("-w '*.TXT'")
        self.t.wait_for("Files found")
        self.t.wait_for("*.TXT")
        # Numeric keypad mode: the keypad navigates with NumLock off and types with it on.
        self.assertFalse(self.t.pane_modes()["keypad"], "application keypad mode is on")
        self.t.send_keys("Enter")  # the wildcard line has the focus: Enter is Ok
        screen = self.t.wait_for("SUB\\DEEPER\\C.TXT")
        rows = self.t.screen()
        self.assertIn(" A.TXT", rows[3])
        self.assertIn(" SUB\\B.TXT", rows[4])
        self.assertIn(" SUB\\DEEPER\\C.TXT", rows[5])
        self.assertEqual(rows[2][24:29], "    3", screen)  # the counter
        self.t.send_keys("Up")  # the list has the focus on its last row
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0, self.t.text())
        self.assertEqual(self.output(), b"sub/b.txt\n")
        self.assert_terminal_restored()

    def test_typed_wildcard_replaces_the_field(self):
        self.start()
        self.t.wait_for("Files found")
        self.t.type("*.md")  # the first key replaces the whole wildcard; typed letters go upper case
        self.t.wait_for("*.MD")
        self.t.send_keys("Enter")
        self.t.wait_for("NOTES.MD")
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"notes.md\n")

    def test_relative_wildcards_print_relative_paths(self):
        # A wildcard that climbed with .. printed an absolute path, every other relative one a
        # path relative to the working directory.
        for cwd, wildcard, listed, printed in (("sub", "..\\*.MD", "..\\NOTES.MD", b"../notes.md\n"),
                                               (".", "SUB\\..\\*.MD", "SUB\\..\\NOTES.MD", b"notes.md\n")):
            with self.subTest(cwd=cwd, wildcard=wildcard):
                self.t.close()
                self.t = Tmux()
                self.out = self.t.path("out")
                self.start(f"-w '{wildcard}'", cwd=cwd)
                self.t.wait_for("Files found")
                self.t.send_keys("Enter")
                self.t.wait_for(listed)
                self.t.send_keys("Enter")
                self.assertEqual(self.t.wait_exit(), 0, self.t.text())
                self.assertEqual(self.output(), printed)

    def test_escape_prints_nothing(self):
        self.start("-w '*.TXT'")
        self.t.wait_for("Files found")
        self.t.send_keys("Escape")
        self.assertEqual(self.t.wait_exit(), 1)
        self.assertEqual(self.output(), b"")
        self.assert_terminal_restored()

    def test_dos_and_print0(self):
        self.start("--dos -0 -w 'SUB\\*.BIN'")
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        self.t.wait_for("SUB\\IMAGE.BIN")
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"SUB\\IMAGE.BIN\0")

    def test_a_path_that_cannot_be_written_is_an_error(self):
        self.t.run(f"{TFIND} -w 'SUB\\*.BIN' > /dev/full 2> {self.t.path('err')}", cwd=self.tree)
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        self.t.wait_for("SUB\\IMAGE.BIN")
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 2)
        with open(self.t.path("err")) as f:
            self.assertIn("cannot write the path", f.read())

    def test_mouse_click_on_ok_and_on_a_row(self):
        self.start("-w '*.TXT'")
        self.t.wait_for("Files found")
        self.t.click(15, 22)  # the Ok button's label cells: columns 10 to 29 of row 22
        self.t.wait_for("SUB\\DEEPER\\C.TXT")
        # The selection bar sits on the last row found (the fourth list row is empty); Enter is
        # sent once the click has moved it to the first, since the finder may read a key that
        # came with a mouse report before the report.
        cells = self.t.wait_for_cells(lambda c: c[5][9].bg != c[6][9].bg)
        bar = cells[5][9].bg
        self.t.click(20, 4)  # the list's first line
        self.t.wait_for_cells(lambda c: c[3][9].bg == bar and c[5][9].bg != bar)
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0, self.t.text())
        self.assertEqual(self.output(), b"a.txt\n")

    def end_by_signals(self, process, cases):
        """For each (signal, exit code): a fresh dialog, the signal sent to the process of that
        name, then tfind's exit code, nothing printed and the terminal as it was."""
        for sig, expected in cases:
            with self.subTest(signal=sig.name):
                self.t.close()
                self.t = Tmux()
                self.out = self.t.path("out")
                self.start("-w '*.TXT'")
                self.t.wait_for("Files found")
                os.kill(self.t.process(process), sig)
                self.assertEqual(self.t.wait_exit(), expected, self.t.text())
                self.assertEqual(self.output(), b"")
                self.assert_terminal_restored()

    def test_signals_give_the_terminal_back(self):
        # A SIGKILL leaves the finder's modes on: tfind switches them off.
        self.end_by_signals("FINDER.EXE", ((signal.SIGTERM, 2), (signal.SIGINT, 130), (signal.SIGKILL, 2)))

    def test_a_killed_finder_is_an_error_also_with_sigchld_ignored(self):
        # An ignored SIGCHLD survives the exec: the finder was reaped by the kernel, the wait
        # failed, and a finder ended by a signal read as one that chose nothing (exit 1).
        ignoring = ("python3 -c 'import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
                    "os.execv(sys.argv[1], sys.argv[1:])'")
        self.t.run(f"{ignoring} {TFIND} -w '*.TXT' > {self.out} 2> {self.t.path('err')}", cwd=self.tree)
        self.t.wait_for("Files found")
        os.kill(self.t.process("FINDER.EXE"), signal.SIGTERM)
        self.assertEqual(self.t.wait_exit(), 2)
        with open(self.t.path("err")) as f:
            self.assertEqual(f.read(), "tfind: the finder was ended by SIGTERM\n")
        self.assertEqual(self.output(), b"")

    def test_signals_to_tfind_end_it_cleanly(self):
        # SIGINT was ignored: the dialog stayed, and a later Esc gave 1.
        self.end_by_signals("tfind", ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGQUIT, 131),
                                      (signal.SIGINT, 130)))

    def test_the_finder_gets_descriptors_0_to_3_only(self):
        # fd 7 is left open by the caller: neither it nor anything of tfind's reaches the finder.
        # What the finder opens itself is close-on-exec; what it inherited is not, and is handed
        # on to its own children.
        tmpdir = tempfile.mkdtemp(prefix="tfind-tmpdir-")
        try:
            self.t.run(f"{TFIND} -w '*.TXT' > {self.out} 7</dev/null", cwd=self.tree, env={"TMPDIR": tmpdir})
            self.t.wait_for("Files found")
            finder = self.t.process("FINDER.EXE")
            self.assertEqual(inherited_descriptors(finder), [0, 1, 2, 3])
            self.assertEqual(os.readlink(f"/proc/{finder}/fd/1"), "/dev/null")
            self.assertTrue(os.readlink(f"/proc/{finder}/fd/2").startswith("/memfd:"),
                            "the finder's errors are kept in memory, never in a file")
            self.t.send_keys("Escape")
            self.assertEqual(self.t.wait_exit(), 1)
            self.assertEqual(os.listdir(tmpdir), [])
        finally:
            os.rmdir(tmpdir)

    def test_ctrl_c_in_the_dialog(self):
        self.start("-w '*.TXT'")
        self.t.wait_for("Files found")
        self.t.send_keys("C-c")
        self.assertEqual(self.t.wait_exit(), 130)
        self.assertEqual(self.output(), b"")
        self.assert_terminal_restored()


# Eight levels of 8-character names: DEEPDIR8 and DEEPDIR9 would make DOS paths of 72 characters,
# past the 67 of DOS, so the file view does not list them and LOST.TXT below them is not found.
DEEP = "/".join(f"deepdir{i}" for i in range(1, 8))
DEEP_TREE = {"keep.txt": "keep\n", f"{DEEP}/deepdir8/lost.txt": "lost\n", f"{DEEP}/deepdir9/lost.txt": "lost\n"}


class TooDeepTest(unittest.TestCase):
    """What DOS could not show: tfind says on standard error how many directories were too deep to
    search, once the terminal is back, when standard error is a terminal (or when asked), and
    changes neither the printed path nor the exit status."""

    NOTICE = f"tfind: 2 directories were too deep for DOS paths and were not searched (the first below {DEEP})"

    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-deep-")
        make_tree(self.tree, DEEP_TREE)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.tree])

    def pick_the_one_file(self, t, options, err):
        """Runs tfind with its standard error to err (empty: the terminal); its status and output."""
        out = t.path("out")
        t.run(f"{TFIND} {options} -w '*.TXT' > {out}" + (f" 2> {err}" if err else ""), cwd=self.tree)
        t.wait_for("Files found")
        t.send_keys("Enter")
        screen = t.wait_for("KEEP.TXT")
        self.assertNotIn("LOST.TXT", screen)
        t.wait_for("Ok")  # the search has ended
        t.send_keys("Enter")
        status = t.wait_exit()
        with open(out, "rb") as f:
            return status, f.read()

    def test_said_on_a_terminal_or_when_asked(self):
        cases = [
            # (options, standard error to a file, said)
            ("", False, True),
            # A capture of standard error (vim's :r !tfind takes it too) had the notice beside the path.
            ("", True, False),
            ("--left-out", True, True),
            ("-q", False, False),
            ("-q", True, False),
        ]
        for options, to_file, said in cases:
            with self.subTest(options=options, to_file=to_file), Tmux() as t:
                err = t.path("err") if to_file else ""
                status, out = self.pick_the_one_file(t, options, err)
                self.assertEqual((status, out), (0, b"keep.txt\n"))
                if to_file:
                    with open(err) as e:
                        self.assertEqual(e.read(), self.NOTICE + "\n" if said else "")
                else:
                    # The pane's rows one after the other: the notice wraps at the last column.
                    self.assertEqual(self.NOTICE in "".join(t.screen()), said, t.text())


class SuspendTest(unittest.TestCase):
    """Ctrl-Z under an interactive shell: the job stops with the shell's screen back, fg brings
    the dialog back whole."""

    def setUp(self):
        require_binaries(TFIND, FINDER)

    def test_ctrl_z_and_fg(self):
        with Tmux() as t:
            out = t.path("out")
            t.run("PS1='$ ' bash --norc --noprofile -i")
            t.wait_for("$")
            # tfind alone on its line: bash goes on with the rest of a list when a command in it
            # stops, so the status is fg's own, the job's end after it came back.
            t.type(f"{TFIND} -w '*.NONE' > {out}")
            t.send_keys("Enter")
            t.wait_for("Files found")
            t.send_keys("C-z")
            screen = t.wait_for("Stopped")
            self.assertNotIn("Files found", screen)  # the shell's own screen, not the dialog
            self.assertNotIn("[0n", screen)  # no answer of the terminal leaked to the shell
            t.type("fg; echo status=$?.")
            t.send_keys("Enter")
            t.wait_for("Files found")
            t.wait_for("Cancel")
            self.assertTrue(t.pane_modes()["alternate"])
            t.send_keys("Escape")
            screen = t.wait_for("status=1.")
            self.assertFalse(t.pane_modes()["alternate"])
            # The dialog came back on the alternate screen only: the shell's screen is as it was.
            self.assertIn("Stopped", screen)
            self.assertNotIn("Files found", screen)


class RefusalTest(unittest.TestCase):
    """A terminal tfind cannot use: a clear message, exit 2, no escape bytes."""

    def setUp(self):
        require_binaries(TFIND, FINDER)

    def test_small_terminal(self):
        # Smaller than the least window in either direction; 80x24 and smaller ones are windows.
        for width, height in ((39, 25), (80, 7)):
            with self.subTest(size=f"{width}x{height}"), Tmux(width=width, height=height) as t:
                t.run(f"{TFIND} 2> {t.path('err')}")
                self.assertEqual(t.wait_exit(), 2)
                with open(t.path("err")) as f:
                    said = f.read()
                self.assertIn(f"the terminal is {width}x{height}; tfind needs at least 40x8", said)
                self.assertIn("shows the part of it that holds the cursor", said)
                self.assertNotIn("\x1b", said)
                self.assertFalse(t.pane_modes()["alternate"])

    def test_dumb_terminal_and_no_terminal(self):
        r = subprocess.run([TFIND], env={**os.environ, "TERM": "dumb"}, capture_output=True)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")
        self.assertNotIn(b"\x1b", r.stderr)
        r = subprocess.run([TFIND], capture_output=True, stdin=subprocess.DEVNULL, start_new_session=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"terminal", r.stderr)
        self.assertNotIn(b"\x1b", r.stdout + r.stderr)

    def test_text_the_code_page_cannot_hold(self):
        # The arrow has no code-page byte outside the control range: the whole wildcard went in
        # as its UTF-8 bytes. Refused now, as is a text that is no UTF-8, before the screen is
        # touched.
        for args, message in (
            ("-w \"$(printf '\\342\\226\\221\\342\\226\\222\\342\\206\\221')\"", "-w: '\u2191' (U+2191) has no character in the DOS code page"),
            ("-t \"$(printf 'bad\\377')\"", "-t: not valid UTF-8 at byte 4 (0xFF)"),
        ):
            with self.subTest(args=args), Tmux() as t:
                t.run(f"{TFIND} {args} > {t.path('out')} 2> {t.path('err')}")
                self.assertEqual(t.wait_exit(), 2)
                with open(t.path("err"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), f"tfind: {message}\nTry 'tfind --help'.\n")
                with open(t.path("out"), "rb") as f:
                    self.assertEqual(f.read(), b"")
                self.assertFalse(t.pane_modes()["alternate"])
                self.assertEqual(t.text().strip(), "")

    def test_usage_error(self):
        r = subprocess.run([TFIND, "--rows", "7"], capture_output=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"--rows", r.stderr)


if __name__ == "__main__":
    unittest.main()
