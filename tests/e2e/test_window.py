"""The terminal as a window onto the DOS screen: at 80x24 and 60x20 a part of the 25-row screen
that follows what the user works on, at 132x43 the 43-row screen centred; at each size a search,
a row picked with the mouse (its report mapped through the window) and chosen with Enter."""
import re
import shutil
import tempfile
import unittest

from harness import FINDER, TFIND, Tmux, make_tree, require_binaries


class WindowTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-window-")
        make_tree(self.tree, {"a.txt": "", "b.txt": "", "c.txt": ""})

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def test_pick_with_the_mouse_at_every_size(self):
        for width, height in [(80, 24), (60, 20), (132, 43)]:
            with self.subTest(size=f"{width}x{height}"), Tmux(width=width, height=height) as t:
                out = t.path("out")
                t.run(f"{TFIND} -w '*.TXT' > {out}", cwd=self.tree)
                t.wait_for("*.TXT")
                t.send_keys("Enter")
                screen = t.wait_for(lambda s: "C.TXT" in s and "Cancel" in s)
                lines = screen.split("\n")
                self.assertIn("A.TXT", screen)
                # A click on the time of B's row, its right end: unmapped, the click would land
                # on another row (a window that starts lower) or beside the list (the screen
                # centred in a wider terminal), and Enter would choose C, the row selected.
                b = next(i for i, l in enumerate(lines) if "B.TXT" in l)
                end = re.search(r"\d:\d\d", lines[b]).end()
                t.click(end, b + 1)
                t.send_keys("Enter")
                self.assertEqual(t.wait_exit(), 0, t.text())
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"b.txt\n")

    def test_the_window_follows_the_focus(self):
        # The smallest window: the wildcard field where the cursor is, then the buttons as the
        # focus comes to them.
        with Tmux(width=40, height=8) as t:
            t.run(f"{TFIND} -w '*.TXT'", cwd=self.tree)
            t.wait_for("*.TXT")
            self.assertNotIn("Ok", t.text())
            t.send_keys("Tab", "Tab")  # the Text line, then Ok
            t.wait_for("Ok")  # the window moved down as far as shows it
            t.send_keys("Tab", "Enter")  # Cancel

            self.assertEqual(t.wait_exit(), 1, t.text())


class NoAlternateScreenTest(unittest.TestCase):
    """A terminal without an alternate screen (tmux told so, as GNU screen is by default and the
    Linux console is): the end leaves a clean screen, the cursor at the start of a line."""

    def setUp(self):
        require_binaries(TFIND, FINDER)

    def test_the_end_leaves_a_clean_screen(self):
        for end, status in (("Escape", 1), ("C-c", 130)):
            with self.subTest(end=end), Tmux() as t:
                with open(t.config, "a") as f:
                    f.write("set -g alternate-screen off\n")
                t.run(f"echo before; {TFIND}; echo status=$?")
                t.wait_for("Files found")
                t.send_keys(end)
                screen = t.wait_for(f"status={status}")
                self.assertNotIn("Files found", screen)
                self.assertNotIn("before", screen)
                self.assertEqual(screen.split("\n")[0].rstrip(), f"status={status}", screen)


if __name__ == "__main__":
    unittest.main()
