#!/usr/bin/env python3
"""The trees and the timing behind bench/shapes.sh (run that one; this file has no table of its own).

  shapes.py make ROOT                  makes the trees that are missing under ROOT
  shapes.py row OPTIONS                times one row and prints it as a line of the table

A tree is made under ROOT/.NAME.part and renamed to ROOT/NAME when complete, with a stamp
ROOT/.NAME.made that names its recipe: a tree whose stamp matches is kept as it is, so that a
second run spends no minutes making trees again; a leftover .part is ours and made anew.
"""
import argparse
import fnmatch
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

TIME = "/usr/bin/time"  # GNU time, for the peers' peak resident set
RECIPE = 1  # raise it when a tree's recipe changes: trees of an older recipe are refused

# Words of the generated texts: none holds "the" or the needle, in any case, so that a search
# finds exactly the files a recipe put its word in.
WORDS = ("int static return struct void if for while unsigned long char const break case switch "
         "goto sizeof NULL err ret dev buf len priv data size flags mask lock irq page node list "
         "0 1 2 ; { } ( ) = + - * & |").split()
NEEDLE = "quokka"
assert all("the" not in w.lower() and NEEDLE not in w.lower() for w in WORDS)


def text_of(rng, size_bytes, line_bytes=72):
    out, line = [], []
    total = 0
    while total < size_bytes:
        w = rng.choice(WORDS)
        line.append(w)
        total += len(w) + 1
        if sum(len(x) + 1 for x in line) >= line_bytes:
            out.append(" ".join(line))
            line = []
    out.append(" ".join(line))
    return ("\n".join(out) + "\n")[:size_bytes]


def put(path, content=b""):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    if content:
        os.write(fd, content)
    os.close(fd)


def needles(rng, count, slots):
    """count distinct places out of slots, in a fixed order."""
    return set(rng.sample(range(slots), count))


# ---- the recipes: each fills the directory it is given ----------------------------------------

def make_m1(top, rng):
    # dNN/eNNN/ with 100 files a folder, one in ten a 2 KB .txt: 1,000,000 files; 40 .c among them.
    c_files = needles(rng, 40, 100 * 100)
    text = [text_of(rng, 2048).encode() for _ in range(16)]
    for d in range(100):
        for e in range(100):
            folder = os.path.join(top, f"d{d:02}", f"e{e:03}")
            os.makedirs(folder)
            c_at = rng.randrange(100) if d * 100 + e in c_files else -1
            for f in range(100):
                if f % 10 == 0:
                    put(os.path.join(folder, f"f{f:02}.txt"), text[(d + e + f) % 16])
                elif f == c_at:
                    put(os.path.join(folder, f"f{f:02}.c"))
                else:
                    put(os.path.join(folder, f"f{f:02}"))


def make_big(top, rng):
    # One folder of 200,000 entries; one in ten a tiny .txt (30 of them with the needle), 20 .c.
    c_files = needles(rng, 20, 200_000)
    hits = needles(rng, 30, 20_000)
    for k in range(200_000):
        if k % 10 == 0:
            words = text_of(rng, 30).replace("\n", " ").strip()
            if k // 10 in hits:
                words = f"{NEEDLE} {words}"[:30]
            put(os.path.join(top, f"f{k:06}.txt"), (words + "\n").encode())
        elif k in c_files:
            put(os.path.join(top, f"f{k:06}.c"))
        else:
            put(os.path.join(top, f"f{k:06}"))


def level_files(folder, rng, level, c_levels):
    for f in range(3000):
        name = f"f{f:04}.txt" if f % 10 == 0 else f"f{f:04}"
        if level in c_levels and f == 7:
            name = f"f{f:04}.c"
        put(os.path.join(folder, name))


def make_chain(top, rng):
    # 30 levels, one below the other (a\a\...: the deepest folder's DOS path is 60 characters from
    # the tree), 3,000 files a level: 90,000 files, 10 .c.
    c_levels = needles(rng, 10, 30)
    folder = top
    for level in range(30):
        if level:
            folder = os.path.join(folder, "a")
            os.mkdir(folder)
        level_files(folder, rng, level, c_levels)


def make_siblings(top, rng):
    # The chain's 90,000 files as 30 sibling folders.
    c_levels = needles(rng, 10, 30)
    for level in range(30):
        folder = os.path.join(top, f"{level:02}")
        os.mkdir(folder)
        level_files(folder, rng, level, c_levels)


def make_tiny(top, rng):
    # 100,000 .txt of 25 bytes, dNN/eNNN/ with 100 a folder; 50 hold the needle.
    hits = needles(rng, 50, 100_000)
    for d in range(10):
        for e in range(100):
            folder = os.path.join(top, f"d{d:02}", f"e{e:03}")
            os.makedirs(folder)
            for f in range(100):
                words = text_of(rng, 40).replace("\n", " ")
                if (d * 100 + e) * 100 + f in hits:
                    words = f"{NEEDLE} {words}"
                put(os.path.join(folder, f"f{f:02}.txt"), (words[:24] + "\n").encode())


def make_c704(top, rng):
    # 704 .c files of 2-40 KB in 16 folders, "the" once in each, in a comment of its first lines,
    # where a source file has its header.
    for d in range(16):
        folder = os.path.join(top, f"d{d:02}")
        os.mkdir(folder)
        for f in range(44):
            lines = text_of(rng, rng.randrange(2048, 40 * 1024)).split("\n")
            at = rng.randrange(min(20, len(lines)))
            lines.insert(at, "/* see the note above */")
            put(os.path.join(folder, f"f{f:02}.c"), "\n".join(lines).encode())


def make_empty(top, rng):
    pass


RECIPES = {"m1": make_m1, "big": make_big, "ch": make_chain, "sib": make_siblings,
           "tiny": make_tiny, "c704": make_c704, "empty": make_empty}


def make(root):
    os.makedirs(root, exist_ok=True)
    made_any = False
    for name, recipe in RECIPES.items():
        top = os.path.join(root, name)
        stamp = os.path.join(root, f".{name}.made")
        want = f"{name} recipe {RECIPE}\n"
        if os.path.isdir(top):
            if os.path.exists(stamp) and open(stamp).read() == want:
                continue
            sys.exit(f"shapes: {top} exists but is no tree of this recipe: remove it first")
        part = os.path.join(root, f".{name}.part")
        shutil.rmtree(part, ignore_errors=True)
        os.mkdir(part)
        start = time.monotonic()
        recipe(part, random.Random(f"shapes-{name}"))
        os.rename(part, top)
        with open(stamp, "w") as out:
            out.write(want)
        print(f"shapes: made {top} in {time.monotonic() - start:.0f} s", file=sys.stderr)
        made_any = True
    if made_any:
        # A listing made within 2 s of its directory's last change is not kept by the file view:
        # the first timed runs would pay for that.
        time.sleep(2.5)


# ---- the same-files check ----------------------------------------------------------------------

ALIAS_KEPT = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")
DEVICES = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
           "CLOCK$"}


def alias_length(name):
    """The length of a host name's 8.3 alias, taking ~1 for a name that does not fit (a ~10 only
    shortens a base that is already cut, so the length is right but for short lossy bases)."""
    lossy = False
    conv = []
    for ch in name:
        if ch == " ":
            continue
        up = ch.upper() if "a" <= ch <= "z" else ch
        if up == "." or up in ALIAS_KEPT:
            conv.append(up)
        else:
            conv.append("_")
            lossy = True
    text = "".join(conv)
    cut = text.rfind(".")
    if cut <= 0:
        base, ext = text, ""
    else:
        base, ext = text[:cut], text[cut + 1:]
    dots = text.count(".") - (1 if text.startswith(".") and cut != 0 else 0)
    base = base.replace(".", "")
    fits = 1 <= len(base) <= 8 and len(ext) <= 3 and dots <= 1 and not lossy and base not in DEVICES
    if fits:
        return len(base) + (1 + len(ext) if ext else 0)
    base = base or "_"
    return min(len(base), 6) + 2 + (1 + min(len(ext), 3) if ext else 0)


def dos_dir_length(rel_path):
    """The length of the DOS path of a file's directory as the walk writes it, from the tree."""
    parts = [p for p in os.path.dirname(rel_path).split("/") if p not in ("", ".")]
    return sum(alias_length(p) + 1 for p in parts)


def compare(ours, theirs, peer, pattern, text):
    """A cell of the table and the notes that explain it."""
    only_ours = sorted(ours - theirs)
    only_theirs = sorted(theirs - ours)
    notes = []
    # A link to a file is shown as that file; grep -r and rg do not follow links in the walk.
    links = [p for p in only_ours if os.path.islink(p)] if text is not None else []
    names = [p for p in only_ours if p not in links and
             not fnmatch.fnmatch(os.path.basename(p).lower(), pattern.lower())]
    deep = [p for p in only_theirs if dos_dir_length(os.path.relpath(p)) > 67]
    rest_ours = [p for p in only_ours if p not in links and p not in names]
    rest_theirs = [p for p in only_theirs if p not in deep]
    explained = []
    if deep:
        explained.append(f"{len(deep)} beyond 67 chars")
    if names:
        explained.append(f"{len(names)} by 8.3 names")
    if links:
        explained.append(f"{len(links)} links")
    if rest_ours or rest_theirs:
        cell = f"**differs from {peer}**: {len(rest_ours)} only tfind, {len(rest_theirs)} only {peer}"
        for p in rest_ours[:10]:
            notes.append(f"only tfind: {p}")
        for p in rest_theirs[:10]:
            notes.append(f"only {peer}: {p}")
    else:
        cell = "same" if not explained else "same but " + ", ".join(explained)
    for p in (deep + names + links)[:3]:
        notes.append(f"explained ({peer}): {p}")
    return cell, notes


# ---- timing -------------------------------------------------------------------------------------

class Contender:
    def __init__(self, name, argv, env):
        self.name, self.argv, self.env = name, argv, env
        self.wall_ns, self.cpu_s, self.peak_kb, self.after_kb = [], [], [], []
        self.hwm_kb = []  # the finder's own peak, as it reports it after the search
        self.found = set()
        self.cut_short = False
        self.failed = None

    def spawn(self, stdout, stderr, measure_peak=False):
        actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                   (os.POSIX_SPAWN_OPEN, 2, stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
        start = time.perf_counter_ns()
        # A spawned child starts as a copy of this process, and the kernel counts that copy's
        # resident set in the child's peak, across its exec too: the run that measures the peak
        # is a child of GNU time, which is small.
        peak = os.path.join(os.path.dirname(stderr), "peak")
        argv = self.argv
        if measure_peak and os.access(TIME, os.X_OK):
            argv = [TIME, "-f", "%M", "-o", peak] + argv
        pid = os.posix_spawnp(argv[0], argv, self.env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        took = time.perf_counter_ns() - start
        if argv is not self.argv:
            with open(peak) as f:
                usage = int(f.read().split()[-1])
        return took, os.waitstatus_to_exitcode(status), usage

    def run(self, scratch, keep):
        out = os.path.join(scratch, "out") if keep else "/dev/null"
        err = os.path.join(scratch, "err")
        took, code, usage = self.spawn(out, err, measure_peak=keep)
        after = hwm = None
        with open(err, errors="replace") as f:
            for line in f:
                if line.startswith("search_driver: VmRSS:"):
                    after = int(line.split()[2])
                elif line.startswith("search_driver: VmHWM:"):
                    hwm = int(line.split()[2])
        if self.name == "tfind" and code == 3:
            self.cut_short = True
        elif code not in (0, 1):  # grep and rg say 1 for nothing found
            self.failed = f"{self.name} exited with {code}"
        if keep:
            with open(out, errors="surrogateescape") as f:
                self.found = {os.path.abspath(line.rstrip("\n")) for line in f if line.strip()}
            if self.name != "tfind":
                # The peers list what matches, directories too; the finder lists files, links to
                # files as the files.
                self.found = {p for p in self.found if os.path.isfile(p)}
            if isinstance(usage, int):
                self.peak_kb.append(usage)
            return
        self.wall_ns.append(took)
        self.cpu_s.append(usage.ru_utime + usage.ru_stime)
        if after is not None:
            self.after_kb.append(after)
        if hwm is not None:
            self.hwm_kb.append(hwm)


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def ms(ns):
    return ns / 1e6


def fmt_ms(value_ms):
    if value_ms >= 100:
        return f"{value_ms:.0f} ms"
    if value_ms >= 10:
        return f"{value_ms:.1f} ms"
    return f"{value_ms:.2f} ms"


def row(a):
    env = dict(os.environ, LC_ALL="C")
    env.pop("SEARCH_DRIVER_RSS", None)
    ours_env = dict(env, SEARCH_DRIVER_RSS="1")
    d, p, t = a.dir, a.pattern, a.text
    contenders = [Contender("tfind", [a.driver, d, p] + ([t] if t is not None else []), ours_env)]
    if t is None:
        contenders.append(Contender("find", ["find", d, "-iname", p], env))
        if a.fd:
            contenders.append(Contender("fd -j1", [a.fd, "-j1", "-uu", "-i", "-g", p, d], env))
    else:
        if a.rg:
            contenders.append(Contender("rg -j1", [a.rg, "-j1", "-uuu", "-ilF", "--iglob", p,
                                                   "--", t, d], env))
        contenders.append(Contender("grep", ["grep", "-rilF", f"--include={p}", "--", t, d], env))

    with tempfile.TemporaryDirectory(prefix="shapes-") as scratch:
        # The first round keeps every answer for the check and warms the caches; it is not counted.
        for c in contenders:
            if a.cold:
                drop_caches()
            c.run(scratch, keep=True)
        for i in range(a.runs):
            # Interleaved, each run starting with the next contender, so that a drift of the
            # machine's speed falls on all of them alike.
            for k in range(len(contenders)):
                c = contenders[(i + k) % len(contenders)]
                if a.cold:
                    drop_caches()
                c.run(scratch, keep=False)

    ours = contenders[0]
    notes = [f"{c.failed}: {' '.join(c.argv)}" for c in contenders if c.failed]
    med = {c.name: statistics.median(c.wall_ns) for c in contenders}
    peers = contenders[1:]
    t_cell = f"{fmt_ms(ms(med['tfind']))} (min {fmt_ms(ms(min(ours.wall_ns)))})"
    if ours.cut_short:
        t_cell += " **cut short at 801 rows**"
    peer_cell = ", ".join(f"{c.name} {fmt_ms(ms(med[c.name]))}" for c in peers)
    # A search cut short did less than its peers: no ratio.
    ratio_cell = "-" if ours.cut_short else ", ".join(
        f"{med['tfind'] / med[c.name]:.2f}" for c in peers)
    peak = statistics.median(ours.hwm_kb or ours.peak_kb) / 1024
    after = statistics.median(ours.after_kb) / 1024 if ours.after_kb else float("nan")
    peer_peak = ", ".join(f"{c.name} {statistics.median(c.peak_kb) / 1024:.1f}" if c.peak_kb
                          else f"{c.name} ?" for c in peers)
    rss_cell = f"{peak:.1f} / {after:.1f} MB ({peer_peak})"
    cpu_cell = f"{statistics.median(ours.cpu_s) * 1000:.0f} ms; " + ", ".join(
        f"{c.name} {statistics.median(c.cpu_s) * 1000:.0f}" for c in peers)
    cpu_ratio = ", ".join(
        f"{statistics.median(ours.cpu_s) / max(statistics.median(c.cpu_s), 1e-4):.1f}"
        for c in peers)
    if ours.cut_short:
        same_cell = f"not compared ({len(ours.found)} rows, list full)"
    else:
        cells = []
        for c in peers:
            cell, more = compare(ours.found, c.found, c.name, p, t)
            cells.append(cell if cell.startswith("**") else f"{cell}")
            notes += [f"{a.work}: {n}" for n in more]
        if all(x == cells[0] for x in cells):
            same_cell = f"{cells[0]} ({len(ours.found)})"
        else:
            same_cell = "; ".join(f"{c.name}: {x}" for c, x in zip(peers, cells)) + \
                f" ({len(ours.found)})"
    print(f"| {a.work} | {t_cell} | {peer_cell} | {ratio_cell} | {cpu_cell} ({cpu_ratio}x) "
          f"| {rss_cell} | {same_cell} |", flush=True)
    if notes and a.notes:
        with open(a.notes, "a") as f:
            f.write("".join(n + "\n" for n in notes))
    differs = any(c.failed for c in contenders) or "**differs" in same_cell
    return 1 if differs else 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    m = sub.add_parser("make")
    m.add_argument("root")
    r = sub.add_parser("row")
    r.add_argument("--work", required=True)
    r.add_argument("--driver", required=True)
    r.add_argument("--dir", required=True)
    r.add_argument("--pattern", required=True)
    r.add_argument("--text")
    r.add_argument("--runs", type=int, default=7)
    r.add_argument("--cold", action="store_true")
    r.add_argument("--fd")
    r.add_argument("--rg")
    r.add_argument("--notes")
    a = parser.parse_args()
    if a.what == "make":
        make(a.root)
    else:
        sys.exit(row(a))


if __name__ == "__main__":
    main()
