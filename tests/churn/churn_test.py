"""The finder's search (bench's search_driver: the real file view, no terminal) while another
process creates, deletes, renames and swaps (RENAME_EXCHANGE) files and directories of the tree
it walks. Every run is checked against what the churning process did:

- no row is listed twice, and no two rows hand back the same file;
- no file that existed throughout (and, with a text, held it throughout) is missing;
- no path is listed that never existed (or, with a text, never held it);
- a row picked once the churn has stopped hands back the file it was listed for, or is no
  longer there (never another file).

Names that fit 8.3 are their own aliases, so a row names its host path exactly. Long names get
aliases from the set of long names beside them: every directory the churn moves holds one of two
fixed sets, and keep/ holds two long names for good while two more come and go, so the test
knows which names a row of a long name can stand for.

    python3 churn_test.py            (TFIND_BUILD_DIR: the build with bin/search_driver)
"""
import ctypes
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = os.environ.get("TFIND_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/test"))
DRIVER = os.path.join(BUILD_DIR, "bin", "search_driver")
FAULTS = os.path.join(BUILD_DIR, "tests", "libtfind_faults.so")
NEEDLE = "needle"
# Runs of each kind of search, on one processor and on all this process may use.
RUNS = int(os.environ.get("TFIND_CHURN_RUNS", "3"))
# Files in each stable directory among the churned ones that the wildcard does not match: they
# make the walk take long enough for the churn to change much while it goes on.
FILLER = 1000
# The churned files are read whole by a search with a text (the text, if any, at the end).
CHURNED_SIZE = 16384

# The long names and the sets a directory can hold. Their aliases all share LONGNA and TXT, and
# are numbered in the byte order of the set.
LONG = {n: f"longname_{n}.txt" for n in "abcd"}
KIND_SETS = ({"a", "b"}, {"b", "c"})  # a churned directory's long names: one set or the other
LONG_NEEDLE = {"a", "c"}              # in churned directories: which of them hold the text
KEEP_LONG = {"b", "d"}                # keep/: for good, both with the text
KEEP_LONG_CHURNED = {"a", "c"}        # keep/: come and go, without the text
KEEP_SETS = [KEEP_LONG | extra for extra in (set(), {"a"}, {"c"}, {"a", "c"})]

AT_FDCWD = -100
RENAME_EXCHANGE = 2
LIBC = ctypes.CDLL(None, use_errno=True)


def exchange(a, b):
    if LIBC.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err), f"{a} <-> {b}")


def content(needle, size=0):
    body = "x" * size
    return (body + " a " + NEEDLE + " in it\n") if needle else (body + " only hay\n")


def alias(names, n):
    """The alias of long name n among the long names of one directory."""
    return f"LONGNA~{sorted(names).index(n) + 1}.TXT"


# ---- the tree --------------------------------------------------------------------------------

def stable_directory(rel):
    """keep/ and what lies below it, and the directories of churn/ whose names end with h: the
    churn changes keep/'s entries but never these directories themselves."""
    return rel == "keep" or rel.startswith("keep/") or (rel.startswith("churn/") and rel.split("/")[1].endswith("h"))


def make_tree(root):
    """The stable part and the churned part; returns nothing, the churner reads the tree."""
    files = {"top.txt": True}
    for d in ["keep"] + [f"keep/d{i}" for i in range(4)]:
        for i in range(20):
            files[f"{d}/k{i:03}.txt"] = i % 2 == 0
    for n in KEEP_LONG:
        files[f"keep/{LONG[n]}"] = True
    # Among the churned directories in the walk's order (C00, C00H, C01, ...), stable ones that
    # take the walk a while: most of the walk goes on while the churn changes what lies beside.
    for i in range(10):
        d = f"churn/c{i:02}h"
        for j in range(10):
            files[f"{d}/k{j:03}.txt"] = j % 2 == 0
        for j in range(FILLER):  # the walk lists them, the wildcard does not match them
            files[f"{d}/x{j:04}.dat"] = False
    rng = random.Random(1)
    for i in range(10):
        for d in [f"churn/c{i:02}"] + [f"churn/c{i:02}/s{j:02}" for j in range(2)]:
            for n in KIND_SETS[rng.randrange(2)]:
                files[f"{d}/{LONG[n]}"] = n in LONG_NEEDLE
            for j in range(8):
                files[f"{d}/f{j:02}.txt"] = rng.random() < 0.5
    for rel, needle in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            churned = rel.startswith("churn/") and not stable_directory(os.path.dirname(rel))
            f.write(content(needle, CHURNED_SIZE if churned else 64))


# ---- the churning process ----------------------------------------------------------------------

class Churner:
    """Changes the tree at random and notes what existed: every file path that ever existed, the
    paths that ever held the text, and the paths it touched (so the others existed throughout,
    unchanged)."""

    def __init__(self, root, seed):
        self.root = root
        self.rng = random.Random(seed)
        self.files = {}  # rel path -> holds the text
        self.dirs = set()  # the churned directories: churn/cNN and churn/cNN/sNN
        for parent, dirs, names in os.walk(root):
            rel = os.path.relpath(parent, root)
            rel = "" if rel == "." else rel
            if rel.startswith("churn/") and not stable_directory(rel):
                self.dirs.add(rel)
            for name in names:
                if not name.endswith(".txt"):
                    continue  # the filler of the stable directories: never changed, never listed
                path = os.path.join(rel, name) if rel else name
                with open(os.path.join(root, path)) as f:
                    self.files[path] = NEEDLE in f.read()
        self.initial = dict(self.files)
        self.ever = set(self.files)
        self.ever_needle = {p for p, n in self.files.items() if n}
        self.touched = set()
        self.ops = 0
        self.ops_before_search = 0
        self.stop = False

    def abs(self, rel):
        return os.path.join(self.root, rel)

    def note(self, paths):
        for p in paths:
            self.touched.add(p)
            if p in self.files:
                self.ever.add(p)
                if self.files[p]:
                    self.ever_needle.add(p)

    def below(self, d):
        return [p for p in self.files if p.startswith(d + "/")]

    def short_files(self):
        """The 8.3 files of the churned directories: the only files the churn moves one by one."""
        return sorted(p for p in self.files if os.path.dirname(p) in self.dirs and os.path.basename(p)[0] == "f")

    def write(self, path, needle):
        with open(self.abs(path), "w") as f:
            f.write(content(needle, CHURNED_SIZE))
        self.files[path] = needle

    def fresh(self, d, prefix):
        while True:
            name = f"{prefix}{self.rng.randrange(100):02}"
            if not any(p == f"{d}/{name}" or p.startswith(f"{d}/{name}") for p in list(self.files) + list(self.dirs)):
                return name

    # One change of each kind; each returns False when the tree has nothing to do it with.
    def create_file(self):
        d = self.rng.choice(sorted(self.dirs))
        path = f"{d}/{self.fresh(d, 'f')}.txt"
        self.write(path, self.rng.random() < 0.5)
        self.note([path])
        return True

    def delete_file(self):
        choices = self.short_files()
        if not choices:
            return False
        path = self.rng.choice(choices)
        os.unlink(self.abs(path))
        del self.files[path]
        self.note([path])
        return True

    def rename_file(self):
        choices = self.short_files()
        if not choices:
            return False
        old = self.rng.choice(choices)
        d = self.rng.choice(sorted(self.dirs))
        new = f"{d}/{self.fresh(d, 'f')}.txt"
        os.rename(self.abs(old), self.abs(new))
        self.files[new] = self.files.pop(old)
        self.note([old, new])
        return True

    def swap_files(self):
        choices = self.short_files()
        if len(choices) < 2:
            return False
        a, b = self.rng.sample(choices, 2)
        exchange(self.abs(a), self.abs(b))
        self.files[a], self.files[b] = self.files[b], self.files[a]
        self.note([a, b])
        return True

    def move_tree(self, moves):
        """The files below each directory old go below new (all moves at once, as a swap does)."""
        moved = {}
        for old, new in moves:
            for p in self.below(old):
                moved[new + p[len(old):]] = self.files[p]
                self.note([p])
        for old, _ in moves:
            for p in self.below(old):
                del self.files[p]
        dirs = set()
        for d in self.dirs:
            for old, new in moves:
                if d == old or d.startswith(old + "/"):
                    dirs.add(new + d[len(old):])
                    break
            else:
                dirs.add(d)
        self.dirs = dirs
        self.files.update(moved)
        self.note(moved)

    def swap_dirs(self):
        # Of the same depth, so that no directory ever gets deeper than the tree began.
        a = self.rng.choice(sorted(self.dirs))
        choices = sorted(d for d in self.dirs if d.count("/") == a.count("/") and d != a)
        if not choices:
            return False
        b = self.rng.choice(choices)
        if a.startswith(b + "/") or b.startswith(a + "/"):
            return False
        exchange(self.abs(a), self.abs(b))
        self.move_tree([(a, b), (b, a)])
        return True

    def rename_dir(self):
        old = self.rng.choice(sorted(self.dirs))
        parent = os.path.dirname(old)
        new = f"{parent}/{self.fresh(parent, os.path.basename(old)[0])}"
        os.rename(self.abs(old), self.abs(new))
        self.move_tree([(old, new)])
        return True

    def make_dir(self):
        if len(self.dirs) >= 30:
            return False
        d = f"churn/{self.fresh('churn', 'c')}"
        os.mkdir(self.abs(d))
        self.dirs.add(d)
        made = []
        for n in KIND_SETS[self.rng.randrange(2)]:
            made.append((f"{d}/{LONG[n]}", n in LONG_NEEDLE))
        for _ in range(3):
            made.append((f"{d}/{self.fresh(d, 'f')}.txt", self.rng.random() < 0.5))
            self.files[made[-1][0]] = made[-1][1]  # so that fresh() does not give it twice
        for path, needle in made:
            self.write(path, needle)
        self.note([p for p, _ in made])
        return True

    def remove_dir(self):
        tops = sorted(d for d in self.dirs if d.count("/") == 1)
        if len(tops) <= 3:
            return False
        d = self.rng.choice(tops)
        gone = self.below(d)
        shutil.rmtree(self.abs(d))
        self.note(gone)
        for p in gone:
            del self.files[p]
        self.dirs = {x for x in self.dirs if x != d and not x.startswith(d + "/")}
        return True

    def keep_churn(self):
        """keep/: a temporary 8.3 file or a long name without the text, made or removed."""
        if self.rng.random() < 0.5:
            path = f"keep/{LONG[self.rng.choice(sorted(KEEP_LONG_CHURNED))]}"
            needle = False
        else:
            path = f"keep/t{self.rng.randrange(20):02}.txt"
            needle = self.rng.random() < 0.5
        if path in self.files:
            os.unlink(self.abs(path))
            self.note([path])
            del self.files[path]
        else:
            self.write(path, needle)
            self.note([path])
        return True

    def step(self):
        changes = [self.create_file, self.delete_file, self.rename_file, self.swap_files, self.swap_files,
                   self.swap_dirs, self.swap_dirs, self.rename_dir, self.make_dir, self.remove_dir,
                   self.keep_churn, self.keep_churn]
        if self.rng.choice(changes)():
            self.ops += 1

    def report(self):
        return {"ever": sorted(self.ever), "ever_needle": sorted(self.ever_needle),
                "throughout": sorted(set(self.initial) - self.touched),
                "throughout_needle": sorted(p for p, n in self.initial.items() if n and p not in self.touched),
                "ops_while_searched": self.ops - self.ops_before_search}


def churn_main(root, seed):
    churner = Churner(root, int(seed))

    def stop(*_):
        churner.stop = True

    signal.signal(signal.SIGTERM, stop)
    for _ in range(20):
        churner.step()
    churner.ops_before_search = churner.ops
    print("ready", flush=True)
    while not churner.stop:
        churner.step()
    json.dump(churner.report(), sys.stdout)
    sys.stdout.flush()


# ---- the test ----------------------------------------------------------------------------------

def dos_row_to_rel(row, prefix):
    """A row of the finder (a DOS path below the root) as a path below the root, with the long
    name's alias kept as it stands."""
    assert row.startswith(prefix), row
    parts = row[len(prefix):].split("\\")
    return "/".join(p if "~" in p else p.lower() for p in parts)


def search_then_pick(cwd, args, between, prefix=()):
    """search_driver --pick with args from cwd (under the command prefix): the rows once the
    search has ended, then between() runs, then the picks."""
    # The files are read ahead from the first one, cached or not: the churn meets the threads.
    env = {**os.environ, "SEARCH_DRIVER_FILES_AHEAD": "1"}
    driver = subprocess.Popen([*prefix, DRIVER, "--answer", "no", "--pick"] + args, cwd=cwd, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        rows = []
        for line in driver.stdout:
            if line == "\n":
                break
            rows.append(line.rstrip("\n"))
        between()
        out, err = driver.communicate("\n", timeout=60)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
    if driver.returncode != 0:
        raise AssertionError(f"search_driver ended with {driver.returncode}: {err}")
    return rows, out.split("\n")[:-1], err


def replaced_directory_gives_another_file(parent):
    """Whether the view hands back another file for a row of a long name once its directory was
    swapped for one with other long names: c1's LONGNA~2.TXT is longname_c.txt, which holds the
    text; after the swap c1 holds longname_a.txt and longname_b.txt, and the row must be no longer
    there."""
    fixture = tempfile.mkdtemp(prefix="", dir=parent)
    try:
        for rel, text in (("c1/longname_b.txt", "hay"), ("c1/longname_c.txt", NEEDLE),
                          ("c2/longname_a.txt", NEEDLE), ("c2/longname_b.txt", "hay")):
            os.makedirs(os.path.dirname(os.path.join(fixture, rel)), exist_ok=True)
            with open(os.path.join(fixture, rel), "w") as f:
                f.write(text)
        name = os.path.basename(fixture)
        rows, picks, _ = search_then_pick(
            parent, [f"{name}/c1", "*.TXT", NEEDLE],
            lambda: exchange(os.path.join(fixture, "c1"), os.path.join(fixture, "c2")))
        if rows != [f"{name.upper()}\\C1\\LONGNA~2.TXT"]:
            raise AssertionError(f"the fixture lists {rows}")
        return picks != [""]
    finally:
        shutil.rmtree(fixture, ignore_errors=True)


def long_candidates(rel_dir, alias_name, with_text):
    """The long names a row of alias_name in rel_dir can stand for."""
    if rel_dir == "keep":
        sets, needle = KEEP_SETS, KEEP_LONG
    elif rel_dir.startswith("churn/"):
        sets, needle = KIND_SETS, LONG_NEEDLE
    else:
        return set()
    return {n for s in sets for n in s if alias(s, n) == alias_name and (not with_text or n in needle)}


class ChurnTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in (DRIVER, FAULTS) if not os.path.exists(p)]
        if missing:
            raise AssertionError(f"not built: {missing}")
        # An 8.3 name, so that the rows start with it as it stands.
        cls.parent = tempfile.mkdtemp(prefix="tfind-churn-")
        cls.root = tempfile.mkdtemp(prefix="", dir=cls.parent)
        cls.name = os.path.basename(cls.root)
        make_tree(cls.root)
        # The read-ahead trusts only listings of directories whose times have settled (2 s):
        # the stable part is read ahead, the churned part never is.
        time.sleep(2.2)
        cls.processors = sorted(os.sched_getaffinity(0))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent, ignore_errors=True)

    def search(self, with_text, one_processor, seed):
        """One search under churn: the rows, the picks once the churn has stopped, and what the
        churning process did."""
        churner = subprocess.Popen([sys.executable, __file__, "--churn", self.root, str(seed)],
                                   stdout=subprocess.PIPE, text=True)
        done = {}

        def stop_churn():
            churner.send_signal(signal.SIGTERM)
            done.update(json.loads(churner.stdout.read()))

        try:
            self.assertEqual(churner.stdout.readline(), "ready\n")
            args = [self.name, "*.TXT"] + ([NEEDLE] if with_text else [])
            prefix = ["taskset", "-c", str(self.processors[0])] if one_processor else []
            rows, picks, err = search_then_pick(self.parent, args, stop_churn, prefix)
            self.assertEqual(churner.wait(), 0)
        finally:
            if churner.poll() is None:
                churner.kill()
                churner.wait()
            churner.stdout.close()
        self.assertEqual(len(picks), len(rows))
        return rows, picks, done, err

    def check(self, rows, picks, done, with_text):
        prefix = self.name.upper() + "\\"
        here = lambda rel: f"{self.name}/{rel}"
        exists = lambda rel: os.path.isfile(os.path.join(self.root, rel))
        ever = set(done["ever_needle" if with_text else "ever"])
        throughout = done["throughout_needle" if with_text else "throughout"]

        self.assertEqual(len(rows), len(set(rows)), "a row listed twice")
        handed = [p for p in picks if p]
        self.assertEqual(len(handed), len(set(handed)), "two rows hand back the same file")
        for row, pick in zip(rows, picks):
            rel = dos_row_to_rel(row, prefix)
            name = os.path.basename(rel)
            if "~" not in name:
                self.assertIn(rel, ever, f"{row} was never there")
                # The row's own file, or none.
                self.assertEqual(pick, here(rel) if exists(rel) else "", f"the pick of {row}")
                continue
            directory = os.path.dirname(rel)
            candidates = {f"{directory}/{LONG[n]}" for n in long_candidates(directory, name, with_text)}
            self.assertTrue(candidates & ever, f"{row} stands for no name that was ever there")
            if pick:
                picked = pick[len(self.name) + 1:]
                self.assertIn(picked, candidates & ever, f"the pick of {row} is a file it was never listed for")
                self.assertTrue(exists(picked))
            else:
                self.assertFalse(all(exists(c) for c in candidates),
                                 f"{row} is no longer there, but every file it can stand for is")
        listed = set(picks)
        missing = [rel for rel in throughout if rel.endswith(".txt") and here(rel) not in listed]
        self.assertEqual(missing, [], "files that were there throughout are missing")
        if with_text:
            # What never held the text is never listed (the stable part, where it is known).
            for rel in done["throughout"]:
                if rel.endswith(".txt") and rel not in done["throughout_needle"]:
                    self.assertNotIn(here(rel), listed)

    def churn_runs(self, with_text):
        for one in (True, False):
            for run in range(RUNS):
                with self.subTest(one_processor=one, run=run):
                    rows, picks, done, err = self.search(with_text, one, seed=run * 2 + one)
                    self.check(rows, picks, done, with_text)
                    # The churn went on while the search ran: nothing here checks a quiet tree.
                    self.assertGreater(done["ops_while_searched"], 0)

    # A row's alias was dealt afresh in the directory swapped in at its path, and the pick handed
    # back another long name of it.
    def test_a_replaced_directory_hands_back_no_other_file(self):
        self.assertFalse(replaced_directory_gives_another_file(self.parent))

    def test_names_under_churn(self):
        self.churn_runs(with_text=False)

    def test_text_under_churn(self):
        self.churn_runs(with_text=True)

    def test_boxes_end_the_driver_or_are_answered(self):
        # Without --answer a box ends the driver, which says what the box said; with it, the box
        # is answered and the search goes on (an information box has its one button only).
        bad = os.path.join(self.root, "keep", "k000.txt")
        env = {**os.environ, "LD_PRELOAD": FAULTS, "TFIND_FAULTS": f"{bad}:open:EACCES"}
        for answer, code in (([], 4), (["--answer", "no"], 0), (["--answer", "yes"], 0)):
            with self.subTest(answer=answer):
                command = [DRIVER] + answer + [os.path.join(self.name, "keep"), "K00*.TXT", NEEDLE]
                r = subprocess.run(command, cwd=self.parent, env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn("Access Denied: go away !", r.stderr)
                # Without --pick, the host paths of the rows, one a line.
                found = r.stdout.split("\n")
                self.assertNotIn(bad, found)
                if code == 0:
                    self.assertIn(os.path.join(self.root, "keep", "k002.txt"), found)
        # A confirmation box: its own exit code, or Yes to read again.
        env["TFIND_FAULTS"] = f"{bad}:read:EIO:1"
        for answer, code, listed in (([], 5, False), (["--answer", "yes"], 0, True), (["--answer", "no"], 0, False)):
            with self.subTest(answer=answer, fault="read"):
                command = [DRIVER] + answer + [os.path.join(self.name, "keep"), "K000.TXT", NEEDLE]
                r = subprocess.run(command, cwd=self.parent, env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn("Error while reading peripheral", r.stderr)
                self.assertEqual(bad in r.stdout.split("\n"), listed, r.stdout)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--churn":
        churn_main(sys.argv[2], sys.argv[3])
    else:
        unittest.main()
