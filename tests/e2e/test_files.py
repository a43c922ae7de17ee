"""The DOS file view under the finder: a wildcard typed with '/', and files that change while
their content is scanned."""
import os
import shutil
import tempfile
import unittest

from harness import FAULTS, FINDER, TFIND, Tmux, make_tree, require_binaries


def counter(screen):
    return screen.splitlines()[2][24:29].strip()


def rows(screen):
    """The paths the list shows, one a line, as far as it has rows."""
    listed = []
    for line in screen.splitlines()[3:17]:
        path = line[10:49].strip()
        if not path:
            break
        listed.append(path)
    return listed


def search_done(screen):
    return "Cancel" in screen and "Stop!" not in screen


class FilesTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        # A short name: the rows show the whole absolute path.
        self.tree = tempfile.mkdtemp(prefix="tf")
        self.t = Tmux()
        self.out = self.t.path("out")

    def tearDown(self):
        self.t.close()
        shutil.rmtree(self.tree, ignore_errors=True)

    def output(self):
        with open(self.out, "rb") as f:
            return f.read()

    # Regression: the rows showed the files of a/ under bare names, and Enter printed the start
    # directory's readme.txt (a file only a/ holds: "no longer there", exit 2).
    # Regression: a wildcard through a link to a directory found nothing ("Files found: 0"); the
    # search goes through the link's name, and so does the printed path.
    def test_a_wildcard_typed_with_slashes(self):
        make_tree(self.tree, {"readme.txt": "top\n", "a/readme.txt": "below\n"})
        os.symlink("a", os.path.join(self.tree, "linkdir"))
        os.symlink(os.path.join(self.tree, "a"), os.path.join(self.tree, "My Link"))
        dos_tree = "\\" + "\\".join(p.upper() for p in self.tree.strip("/").split("/"))
        cases = (
            ("a/*.txt", "A\\README.TXT", b"a/readme.txt\n"),
            # A host path typed the Linux way is a DOS path from the root of C:.
            (f"{self.tree}/a/*.txt", f"{dos_tree}\\A\\README.TXT",
             os.path.join(self.tree, "a", "readme.txt").encode() + b"\n"),
            ("linkdir/*.txt", "LINKDIR\\README.TXT", b"linkdir/readme.txt\n"),
            ("my link/*.txt", "MY LINK\\README.TXT", b"My Link/readme.txt\n"),
        )
        for typed, row, printed in cases:
            with self.subTest(typed=typed):
                self.t.close()
                self.t = Tmux()
                self.out = self.t.path("out")
                self.t.run(f"{TFIND} -w ZZZ > {self.out}", cwd=self.tree)
                self.t.wait_for("ZZZ")
                self.t.type(typed)  # the first key replaces the field; letters go upper case
                self.t.wait_for(typed.upper())
                self.t.send_keys("Enter")
                screen = self.t.wait_for(lambda s: search_done(s) and counter(s) == "1")
                self.assertEqual(rows(screen), [row], screen)
                self.t.send_keys("Enter")  # the list has the focus on the row found
                self.assertEqual(self.t.wait_exit(), 0, self.t.text())
                self.assertEqual(self.output(), printed)

    # Regression: tfind resolved the chosen DOS path again in a fresh view of its own, in which a
    # name created meanwhile could take the alias of the row: LONGNA~1.TXT was longname_b.txt
    # when listed, longname_a.txt (earlier in byte order) once it existed, and tfind printed a
    # file never listed. A file removed meanwhile is no longer there, even when a newcomer
    # would have taken its alias.
    # Regressions: so it was past 16,384 directories searched (the view's memory of the aliases
    # given forgot the oldest), and in a folder replaced by a rebuilt copy (the memory went by
    # the directory's inode, and the copy's names were dealt afresh).
    def test_the_printed_file_is_the_one_listed(self):
        tree = self.tree

        def add(rel):
            return lambda: make_tree(tree, {rel: "OTHER\n"})

        def remove(rel):
            return lambda: os.remove(os.path.join(tree, rel))

        def rebuild_sub(*names):
            """The usual atomic update of a folder: a copy made beside it, then moved over."""
            def rebuild():
                sub, new = os.path.join(tree, "sub"), os.path.join(tree, "new")
                os.mkdir(new)
                for name in names:
                    if os.path.exists(os.path.join(sub, name)):
                        shutil.copy2(os.path.join(sub, name), new)
                    else:
                        make_tree(new, {name: "OTHER\n"})
                os.rename(sub, os.path.join(tree, "old"))
                os.rename(new, sub)
            return rebuild

        many = [f"d{i}/" for i in range(17_000)]
        cases = (
            # (the tree, the wildcard, the row, what happens while the list shows, printed)
            (["longname_b.txt"], "LONGNA*.TXT", "LONGNA~1.TXT", [add("longname_a.txt")],
             b"longname_b.txt\n"),
            # A fitting name: README.TXT, earlier in byte order, takes the fitting form afresh.
            (["readme.txt"], "READ*.TXT", "README.TXT", [add("README.TXT")], b"readme.txt\n"),
            (["longname_b.txt"], "LONGNA*.TXT", "LONGNA~1.TXT",
             [remove("longname_b.txt"), add("longname_a.txt")], None),
            (["longname_b.txt"] + many, "*.TXT", "LONGNA~1.TXT", [add("longname_a.txt")],
             b"longname_b.txt\n"),
            (["sub/longname_b.txt"], "*.TXT", "SUB\\LONGNA~1.TXT",
             [rebuild_sub("longname_b.txt", "longname_a.txt")], b"sub/longname_b.txt\n"),
            (["sub/longname_b.txt"], "*.TXT", "SUB\\LONGNA~1.TXT",
             [rebuild_sub("longname_a.txt")], None),
        )
        for names, wildcard, row, changes, printed in cases:
            with self.subTest(names=names[:2], wildcard=wildcard, printed=printed):
                self.t.close()
                shutil.rmtree(tree, ignore_errors=True)
                os.mkdir(tree)
                for name in names:
                    if name.endswith("/"):
                        os.makedirs(os.path.join(tree, name))
                    else:
                        make_tree(tree, {name: name + "\n"})
                self.t = Tmux()
                self.out = self.t.path("out")
                err = self.t.path("err")
                self.t.run(f"{TFIND} -w '{wildcard}' > {self.out} 2> {err}", cwd=tree)
                self.t.wait_for("Files found")
                self.t.send_keys("Enter")
                screen = self.t.wait_for(lambda s: search_done(s) and counter(s) == "1")
                self.assertEqual(rows(screen), [row], screen)
                for change in changes:
                    change()
                self.t.send_keys("Enter")  # the list has the focus on the row found
                status = self.t.wait_exit()
                with open(err) as f:
                    said = f.read()
                if printed is None:
                    self.assertEqual((status, self.output()), (2, b""), said)
                    self.assertEqual(said, f"tfind: the chosen file {row} is no longer there\n")
                else:
                    self.assertEqual((status, self.output(), said), (0, printed, ""))

    # Regression: a file truncated while its content was scanned held the search at 100% CPU:
    # the size frozen at open stayed ahead of a position that reads no longer moved.
    def test_a_file_that_shrinks_during_the_scan(self):
        make_tree(self.tree, {"a.txt": "needle\n", "z.txt": "a needle too\n"})
        big = os.path.join(self.tree, "big.bin")
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse: seconds of scanning, no disk
        self.t.run(f"{TFIND} -w '*.*' -t needle > {self.out}", cwd=self.tree)
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        # A.TXT is listed: the walk has gone on to BIG.BIN, which it scans for seconds.
        screen = self.t.wait_for(lambda s: counter(s) == "1")
        self.assertIn("Stop!", screen)
        os.truncate(big, 1 << 20)
        screen = self.t.wait_for(lambda s: search_done(s) and counter(s) == "2")
        self.assertEqual(rows(screen), ["A.TXT", "Z.TXT"])
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"z.txt\n")

    # Regression: a failed close kept its DOS handle; after 15 of them every open gave 4, and
    # the files after them were never scanned, silently once the first box had been answered.
    def test_failed_closes_make_no_file_vanish(self):
        require_binaries(FAULTS)
        failing = [f"f{i:02}.txt" for i in range(1, 17)]  # the shim holds 16 faults
        clean = ["g1.txt", "g2.txt", "g3.txt"]
        make_tree(self.tree, {name: "needle\n" for name in failing + clean})
        faults = ";".join(f"{os.path.join(self.tree, name)}:close:EIO" for name in failing)
        self.t.run(f"{TFIND} -w '*.TXT' -t needle > {self.out}", cwd=self.tree,
                   env={"LD_PRELOAD": FAULTS, "TFIND_FAULTS": faults})
        self.t.wait_for("Files found")
        self.t.send_keys("Enter")
        self.t.wait_for("Hardware error")  # the first failed close asks; No: no more boxes
        self.t.type("n")
        screen = self.t.wait_for(lambda s: search_done(s) and "Hardware error" not in s)
        self.assertEqual(counter(screen), str(len(failing) + len(clean)), screen)
        self.t.send_keys("Enter")
        self.assertEqual(self.t.wait_exit(), 0)
        self.assertEqual(self.output(), b"g3.txt\n")


if __name__ == "__main__":
    unittest.main()
