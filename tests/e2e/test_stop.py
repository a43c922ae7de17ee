"""Stopping a running search: Alt-S and a click on Stop! end the walk; the rows found so far stay
listed and can be chosen."""
import os
import shutil
import tempfile
import unittest

from harness import FINDER, TFIND, Tmux, make_tree, require_binaries

# Sparse: they read as zeros and take no disk. Many of a modest size rather than a few huge ones:
# a click on Stop! is seen between files (the scan of one file polls the keys only), and one file
# of 1 GiB took 6.5 s to scan on two busy processors, past the wait for the stop.
BIG_FILES = 384
BIG_SIZE = 1 << 26


def counter(screen):
    return screen.splitlines()[2][24:29].strip()


class StopTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-stop-")
        # zz.txt would be the third row: a walk that was not stopped lists it.
        make_tree(self.tree, {"a.txt": "needle\n", "b.txt": "a needle too\n", "sub/zz.txt": "needle\n"})
        # The walk lists the start directory first, then spends seconds scanning these.
        for i in range(BIG_FILES):
            with open(os.path.join(self.tree, "sub", f"big{i:03}.txt"), "wb") as f:
                f.truncate(BIG_SIZE)
        self.t = Tmux()
        self.out = self.t.path("out")

    def tearDown(self):
        self.t.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def search(self):
        self.t.run(f"{TFIND} -w '*.TXT' -t needle > {self.out}", cwd=self.tree)
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        screen = self.t.wait_for(lambda s: counter(s) == "2")
        self.assertIn("Stop!", screen)  # the walk is still running, in sub\

    def finish_and_pick(self):
        screen = self.t.wait_for(lambda s: "Cancel" in s and "Stop!" not in s, timeout=5)
        self.assertEqual(counter(screen), "2")
        self.t.send_keys("Enter")  # the list has the focus on the last row found
        self.assertEqual(self.t.wait_exit(), 0)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"b.txt\n")

    def test_alt_s_stops(self):
        self.search()
        self.t.send_keys("M-s")
        self.finish_and_pick()

    def test_click_on_stop(self):
        self.search()
        self.t.click(30, 22)  # the Stop! button: columns 22 to 53 of row 22
        self.finish_and_pick()


if __name__ == "__main__":
    unittest.main()
