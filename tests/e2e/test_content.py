"""tfind with a search text: the content filter, read errors in the system's own boxes, and the
sound cue's command line."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import FAULTS, FINDER, TFIND, Tmux, make_tree, require_binaries

BLOCK = 16384


def tree():
    # "needle" split 4/6 across the first block boundary of a larger file.
    boundary = b"x" * (BLOCK - 4) + b"NeED" + b"le" + b"y" * 100
    return {
        "has.txt": "a haystack with a NEEDLE in it\n",
        "hasnot.txt": "only hay\n",
        "sub/boundary.txt": boundary,
        "sub/short.txt": "need",
        "sub/unreadable.txt": "needle\n",
    }


def wait_settled(root, age=2.2, timeout=10.0):
    """Waits until every entry of the tree was last changed age seconds ago or more: the file view
    trusts what it reads ahead of its walk only for files whose time stamps have settled."""
    newest = 0.0
    for parent, dirs, files in os.walk(root):
        for name in dirs + files + ["."]:
            st = os.lstat(os.path.join(parent, name))
            newest = max(newest, st.st_mtime, st.st_ctime)
    deadline = time.monotonic() + timeout
    while time.time() < newest + age:
        if time.monotonic() >= deadline:
            raise AssertionError(f"{root} did not settle")
        time.sleep(0.05)


def wait_for_file(path, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() >= deadline:
            raise AssertionError(f"{path} was not written")
        time.sleep(0.02)


class ContentTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-content-")
        make_tree(self.tree, tree())
        self.t = Tmux()
        self.out = self.t.path("out")

    def tearDown(self):
        self.t.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def run_tfind(self, args, env=None):
        self.t.run(f"{TFIND} {args} > {self.out}", cwd=self.tree, env=env)
        self.t.wait_for("Files found")

    def test_only_files_with_the_text(self):
        self.run_tfind("-w '*.TXT' -t needle")
        self.t.send_keys("Enter")
        self.t.wait_for(lambda s: s.splitlines()[2][24:29].strip() == "3")
        rows = "\n".join(self.t.screen()[3:17])
        self.assertIn("HAS.TXT", rows)
        self.assertIn("SUB\\BOUNDARY.TXT", rows)  # the match across the block boundary
        self.assertIn("SUB\\UNREAD~1.TXT", rows)
        self.assertNotIn("HASNOT.TXT", rows)
        self.assertNotIn("SHORT.TXT", rows)
        self.t.send_keys("Escape")
        self.assertEqual(self.t.wait_exit(), 1)

    def test_read_error_asks_and_yes_retries(self):
        require_binaries(FAULTS)
        bad = os.path.join(self.tree, "sub", "unreadable.txt")
        for answer, listed in (("y", True), ("n", False)):
            with self.subTest(answer=answer):
                self.t.close()
                self.t = Tmux()
                self.out = self.t.path("out")
                env = {"LD_PRELOAD": FAULTS, "TFIND_FAULTS": f"{bad}:read:EIO:1"}
                self.run_tfind("-w '*.TXT' -t needle", env=env)
                self.t.send_keys("Enter")
                screen = self.t.wait_for("Error while reading peripheral")
                self.assertIn("Try again ? Maybe you'll be more lucky", screen)
                self.assertIn("Confirmation", screen)
                self.t.type(answer)
                self.t.wait_gone("Error while reading peripheral")
                expected = "3" if listed else "2"
                self.t.wait_for(lambda s: s.splitlines()[2][24:29].strip() == expected)
                self.assertEqual("UNREAD~1.TXT" in self.t.text(), listed)
                self.t.send_keys("Escape")
                self.assertEqual(self.t.wait_exit(), 1)

    # Regression: the threads that read files ahead of the walk used up the counts of the shim's
    # faults, so that the walk's own calls met fewer of them and boxes went missing. Whether
    # files are read ahead or not (with one processor nothing is), the same boxes come in the
    # same order, and the same files are listed.
    def test_faults_give_the_same_boxes_with_files_read_ahead(self):
        require_binaries(FAULTS)
        ahead = os.path.join(self.tree, "ahead")
        make_tree(ahead, {f"f{i:02}.txt": "a needle\n" for i in range(1, 13)})
        make_tree(ahead, {"sub/x.txt": "needle\n"})
        path = lambda name: os.path.join(ahead, name)
        faults = ";".join([
            f"{path('f03.txt')}:open:ENXIO:1",   # Drive not ready; Yes opens it again
            f"{path('f05.txt')}:read:EIO:1",     # a read error; Yes reads again
            f"{path('f06.txt')}:read:EAGAIN:1",  # Drive not ready once more
            f"{path('f07.txt')}:close:EIO:1",    # Hardware error; the close is released anyway
            f"{path('f09.txt')}:open:EACCES",    # Access Denied: the last box of the run
            f"{path('f11.txt')}:read:EIO",       # silent now: not listed
        ])
        boxes = [("Drive not ready", "y"), ("Error while reading peripheral", "y"),
                 ("Drive not ready", "y"), ("Hardware error", "y"), ("Access Denied", None)]
        wait_settled(self.tree)
        for prefix in ("", "taskset -c 0 "):
            with self.subTest(read_ahead=not prefix):
                self.t.close()
                self.t = Tmux()
                self.out = self.t.path("out")
                self.t.run(f"{prefix}{TFIND} -w 'AHEAD\\*.TXT' -t needle > {self.out}",
                           cwd=self.tree, env={"LD_PRELOAD": FAULTS, "TFIND_FAULTS": faults})
                self.t.wait_for("Files found")
                self.t.send_keys("Enter")
                for text, answer in boxes:
                    self.t.wait_for(text)
                    if answer:
                        self.t.type(answer)
                    else:
                        self.t.send_keys("Enter")
                    self.t.wait_gone(text)
                screen = self.t.wait_for(lambda s: "Stop!" not in s and "Cancel" in s)
                self.assertEqual(screen.splitlines()[2][24:29].strip(), "11", screen)
                self.assertNotIn("F09.TXT", screen)
                self.assertNotIn("F11.TXT", screen)
                self.t.send_keys("Escape")
                self.assertEqual(self.t.wait_exit(), 1)

    def test_sound_cue_command_tail(self):
        require_binaries(FAULTS)
        # An 8.3 name: its alias cannot shift while other tests add entries to the temp directory.
        dos = tempfile.mkdtemp(prefix="")
        try:
            shutil.copy(FINDER, os.path.join(dos, "FINDER.EXE"))
            args = os.path.join(dos, "args")
            player = os.path.join(dos, "SNDPLAY.EXE")
            with open(player, "w") as f:
                f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > {args}.tmp && mv {args}.tmp {args}\n")
            os.chmod(player, 0o755)
            bad = os.path.join(self.tree, "has.txt")
            env = {"LD_PRELOAD": FAULTS, "TFIND_FAULTS": f"{bad}:open:EACCES", "TFIND_DOS_DIR": dos}
            self.run_tfind("--sound -w '*.TXT' -t needle", env=env)
            self.t.send_keys("Enter")
            self.t.wait_for("Access Denied: go away !")
            # The box is on the screen before its cue plays: the player's words come after it.
            wait_for_file(args)
            with open(args) as f:
                words = f.read().split("\n")[:3]
            self.assertEqual(words[0], "Ts")
            self.assertTrue(words[1].startswith("C:\\") and words[1].endswith("\\ERROR_QX.WAV"), words)
            self.assertEqual(words[2], str(0x90100000 - (1 << 32)))  # the settings record's address
            self.t.send_keys("Enter")
            self.t.wait_gone("Access Denied")
            self.t.send_keys("Escape")
            self.assertEqual(self.t.wait_exit(), 1)
        finally:
            shutil.rmtree(dos, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
