"""tfind run the ways users run it, with the awkward corners those runs reach."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import Tmux, TFIND, FINDER, descendants, make_tree, process_name, process_state, require_binaries

TREE = {"plain.txt": "plain\n", "sub/other.txt": "other\n"}


class ExploreTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-explore-")
        make_tree(self.tree, TREE)
        self.t = Tmux()

    def tearDown(self):
        self.t.close()
        subprocess.run(["rm", "-rf", self.tree])

    def wait_stopped(self, name, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in descendants(self.t.pane_pid()):
                if process_name(pid) == name and process_state(pid) == "T":
                    return
            time.sleep(0.02)
        raise AssertionError(f"{name} did not stop; the screen shows:\n{self.t.text()}")

    def read(self, name):
        with open(self.t.path(name), "rb") as f:
            return f.read()

    def test_closed_standard_descriptors(self):
        # A closed descriptor must neither cost the finder its memory (fd 3) nor swallow the path.
        cases = [
            # (how the descriptors are set up, exit status, stdout, what stderr holds)
            ("<&- >{out} 2>{err}", 0, b"plain.txt\n", b""),
            (">{out} 2>&-", 0, b"plain.txt\n", None),
            (">&- 2>{err}", 2, None, b"tfind: cannot write the path: Bad file descriptor\n"),
        ]
        for redirections, status, stdout, stderr in cases:
            with self.subTest(redirections=redirections):
                self.t.close()
                self.t = Tmux()
                where = redirections.format(out=self.t.path("out"), err=self.t.path("err"))
                self.t.run(f"{TFIND} -w PLAIN.TXT {where}", cwd=self.tree)
                self.t.wait_for("Files found")
                self.t.send_keys("Enter")
                self.t.wait_for("Files found:      1")
                self.t.send_keys("Enter")
                self.assertEqual(self.t.wait_exit(), status, self.t.text())
                if stdout is not None:
                    self.assertEqual(self.read("out"), stdout)
                if stderr is not None:
                    self.assertEqual(self.read("err"), stderr)

    def test_started_in_the_background_waits_for_fg_before_taking_the_screen(self):
        out = self.t.path("out")
        self.t.run("PS1='$ ' bash --norc --noprofile -i", cwd=self.tree)
        self.t.wait_for("$ ")
        self.t.type(f"{TFIND} -w PLAIN.TXT > {out} &")
        self.t.send_keys("Enter")
        self.wait_stopped("tfind")
        self.t.send_keys("Enter")  # the shell tells of the stopped job at its next prompt
        self.t.wait_for("Stopped")
        self.assertFalse(self.t.pane_modes()["alternate"], "the screen was taken by a stopped job")
        self.assertNotIn("Files found", self.t.text())
        self.t.type("fg")
        self.t.send_keys("Enter")
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        self.t.wait_for("Files found:      1")
        self.t.send_keys("Enter")
        self.t.wait_gone("Files found")
        self.t.type("echo status=$?")
        self.t.send_keys("Enter")
        self.t.wait_for("status=0")
        self.assertFalse(self.t.pane_modes()["alternate"])
        self.assertEqual(self.read("out"), b"plain.txt\n")


    def test_the_finder_does_not_outlive_a_killed_tfind(self):
        self.t.run(f"{TFIND}", cwd=self.tree)
        self.t.wait_for("Files found")
        tfind = next(p for p in descendants(self.t.pane_pid()) if process_name(p) == "tfind")
        finder = next(p for p in descendants(tfind) if process_name(p) == "FINDER.EXE")
        os.kill(tfind, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while process_state(finder) not in ("", "Z") and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIn(process_state(finder), ("", "Z"), "the finder still runs")
        # Its modes went back on its way out; tmux may take a moment to read that.
        given_back = lambda m: not (m["mouse_any"] or m["mouse_sgr"]) and m["cursor"]
        while not given_back(self.t.pane_modes()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(given_back(self.t.pane_modes()), self.t.pane_modes())

if __name__ == "__main__":
    unittest.main()
