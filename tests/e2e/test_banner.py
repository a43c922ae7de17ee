"""FINDER.EXE started from a shell: the two banner lines over what the terminal shows, nothing
else touched; and the launches it refuses."""
import os
import unittest

from harness import FINDER, Tmux, require_binaries

TITLE = "\u25ba The Tolvo's File's Finder 2.1"
USED_BY = "  This program is used by The Tolvo's Commander 2.1"
# What the shell shows before: five full rows of letters.
SHELL_ROWS = [chr(ord("a") + i) * 79 for i in range(5)]
SHELL_TEXT = "printf '%s\\n' " + " ".join(SHELL_ROWS)


class BannerTest(unittest.TestCase):
    def setUp(self):
        require_binaries(FINDER)

    def test_banner_over_text(self):
        # (environment, the two lines' foreground colours as the pane reports them)
        cases = [
            ({}, (9, 15)),
            ({"COLORTERM": "truecolor"}, ((0x55, 0x55, 0xFF), (0xFF, 0xFF, 0xFF))),
        ]
        for env, (title_fg, used_by_fg) in cases:
            with self.subTest(env=env), Tmux() as t:
                t.run(f"{SHELL_TEXT}; {FINDER}", env=env)
                self.assertEqual(t.wait_exit(), 0)
                screen = t.screen()
                self.assertEqual(screen[0], (TITLE + SHELL_ROWS[0][len(TITLE):]).ljust(80))
                self.assertEqual(screen[1], (USED_BY + SHELL_ROWS[1][len(USED_BY):]).ljust(80))
                self.assertEqual(screen[2:5], [r.ljust(80) for r in SHELL_ROWS[2:5]])
                self.assertEqual(t.cursor(), (1, 3, True))

                cells = t.cells()
                black = 0 if not env else (0, 0, 0)
                for col, text, fg, row in ((0, TITLE, title_fg, 0), (0, USED_BY, used_by_fg, 1)):
                    for i in range(len(text)):
                        c = cells[row][col + i]
                        self.assertEqual((c.fg, c.bg), (fg, black), f"row {row + 1} col {i + 1}")
                # The rest of the row keeps the shell's own colours.
                self.assertEqual((cells[0][40].fg, cells[0][40].bg), (None, None))
                modes = t.pane_modes()
                self.assertFalse(modes["mouse_any"] or modes["mouse_standard"])
                self.assertTrue(modes["wrap"])

    def test_refused_launches_write_one_line_and_exit_2(self):
        # A launch that cannot be served: nothing is drawn, one line on standard error.
        cases = [
            ("token without the launcher's memory", f"{FINDER} Tf 1 2 3 4"),
            ("a file of the wrong size on fd 3", f"{FINDER} Tf 1 2 3 4 3<small"),
            ("the wrong size, even without the token", f"{FINDER} 3<small"),
        ]
        for name, command in cases:
            with self.subTest(name), Tmux() as t:
                with open(t.path("small"), "w") as f:
                    f.write("not the machine's memory\n")
                command = command.replace("small", t.path("small"))
                err = t.path("err")
                t.run(f"{SHELL_TEXT}; {command} 2>{err}")
                self.assertEqual(t.wait_exit(), 2)
                with open(err) as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("FINDER.EXE: "), lines)
                self.assertEqual(t.screen()[:5], [r.ljust(80) for r in SHELL_ROWS])
                self.assertEqual(t.cursor()[:2], (1, 6))

    def test_a_pipe_on_fd_3_is_no_launcher_memory(self):
        with Tmux() as t:
            t.run(f"{SHELL_TEXT}; true | {FINDER} 3<&0")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.screen()[0][: len(TITLE)], TITLE)


if __name__ == "__main__":
    unittest.main()
