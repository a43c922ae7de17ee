"""tfind run the ways users run it, with the awkward corners those runs reach."""
import os
import subprocess
import tempfile
import unittest

from harness import Tmux, TFIND, FINDER, make_tree, require_binaries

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

if __name__ == "__main__":
    unittest.main()
