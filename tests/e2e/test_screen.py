"""The finder's screen in a real terminal: every row painted in the launcher's colours, the
monochrome adapter's looks, and the whole screen painted again after the terminal was resized."""
import tempfile
import unittest

from harness import FINDER, TFIND, Tmux, parse_sgr_lines, require_binaries

TITLE = "\u25ba The Tolvo's File's Finder 2.1"


def screen_cells(t):
    """The pane's cells. capture-pane -e sets a colour once and carries it on into the next rows,
    so the rows are read as one stream (each is 80 cells: trailing blanks are kept)."""
    out = t.tmux("capture-pane", "-p", "-e", "-N", "-t", t.session)
    stream = "".join(out.split("\n")[: t.height])
    cells = parse_sgr_lines([stream], t.width * t.height)[0]
    return [cells[r * t.width:(r + 1) * t.width] for r in range(t.height)]


def wait_painted(t):
    """Waits until the whole first present is shown: it paints the rows in order and puts the
    cursor in the wildcard field last, so row 22 shown with the cursor back on row 20 means
    tmux has taken all of it in (a present is more than one read of the pane)."""
    t.wait_for(lambda s: "Files found" in s and "Cancel" in s and t.cursor() == (11, 20, True))


class ScreenTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.TemporaryDirectory(prefix="tfind-screen-")

    def tearDown(self):
        self.tree.cleanup()

    def test_every_cell_is_painted_in_colour(self):
        with Tmux() as t:
            t.run(f"{TFIND} --rows 25", cwd=self.tree.name)
            t.wait_for(TITLE)
            wait_painted(t)
            cells = screen_cells(t)
            unpainted = [(c + 1, r + 1) for r in range(25) for c in range(80)
                         if cells[r][c].fg is None or cells[r][c].bg is None]
            self.assertEqual(unpainted, [], "cells left in the terminal's own colours")
            # The frame is drawn with the code page's line glyphs, not their bytes.
            self.assertTrue(any("\u2502" in row for row in t.screen()))
            t.send_keys("Escape")
            self.assertEqual(t.wait_exit(), 1)

    def test_monochrome_uses_the_adapters_looks_only(self):
        with Tmux() as t:
            t.run(f"{TFIND} --mono --rows 25", cwd=self.tree.name)
            wait_painted(t)
            cells = [c for row in screen_cells(t) for c in row]
            self.assertEqual([c for c in cells if c.fg is not None or c.bg is not None], [],
                             "no colour in monochrome")
            self.assertTrue(any(c.reverse for c in cells), "reverse video (0x70) is shown")
            self.assertTrue(any(c.bold for c in cells), "intense (0x0F) is shown")
            t.send_keys("Escape")
            self.assertEqual(t.wait_exit(), 1)

    def test_resize_paints_the_whole_screen_again(self):
        with Tmux() as t:
            t.run(f"{TFIND} --rows 25", cwd=self.tree.name)
            t.wait_for(TITLE)
            wait_painted(t)
            full = t.screen()
            # A narrower, shorter window loses what lies outside it; back at full size, every row
            # must be shown again, which only a repaint of the whole screen can bring back.
            t.tmux("resize-window", "-t", t.session, "-x", "50", "-y", "15")
            t.wait_for(lambda s: "Wildcard" in s and "Files found" not in s)
            t.tmux("resize-window", "-t", t.session, "-x", "80", "-y", "25")
            t.wait_for(lambda s: s.split("\n") == full, timeout=5)
            t.send_keys("Escape")
            self.assertEqual(t.wait_exit(), 1)


if __name__ == "__main__":
    unittest.main()
