#!/usr/bin/env python3
"""Writes seeds for the fuzz targets from the tests' case tables, so that a short fuzz run starts
where the tables end:

- input_decoder: every byte sequence of the decoder's tables (tests/platform_real/input/
  input_decoder_test.cpp), one seed each, behind the byte that seeds the target's split reads;
- dos_path: every path of the file view's cases (tests/support/FileViewCases.h);
- dos_match: every pattern of those cases, with the names of the cases' tree.

The tables are C++: the generator reads their string literals (escapes, adjacent literals, the
few helpers the rows are written with) and refuses to write anything when a table no longer reads
as it did. Seeds it wrote before (named table-*) are replaced, the hand-written ones left alone.
Run it again when the tables change:

    tests/fuzz/table_seeds.py            (from anywhere; writes into tests/fuzz/corpus/)
    tests/fuzz/table_seeds.py --check    (reads the tables only: what ctest runs, so that a
                                          table that no longer reads is found when it changes)
"""
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
DECODER_TABLES = os.path.join(TESTS, "platform_real", "input", "input_decoder_test.cpp")
FILE_VIEW_CASES = os.path.join(TESTS, "support", "FileViewCases.h")
PREFIX = "table-"

# How many rows each table held when this was written: a table that reads as far fewer has been
# written in a way this generator does not know, and its seeds would quietly go thin.
AT_LEAST = {"decoder rows": 250, "dos paths": 80, "dos patterns": 30}

# ---- C++ tokens ------------------------------------------------------------------------------

SIMPLE_ESCAPES = {"n": 10, "r": 13, "t": 9, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92, '"': 34, "'": 39, "?": 63}


def unescape(body):
    """The bytes of a C++ literal's body, as the compiler reads it (a hex escape takes every hex
    digit after it, an octal one up to three digits)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            value = int(m.group(0), 16)
            if value > 0xFF:
                raise ValueError(f"hex escape out of range: \\x{m.group(0)}")
            out.append(value)
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
        elif e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
        else:
            raise ValueError(f"unknown escape \\{e}")
    return bytes(out)


TOKEN = re.compile(r"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)+')
  | (?P<number>0[xX][0-9a-fA-F]+|\d+)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<punct>::|->|\+\+|.)
""", re.VERBOSE | re.DOTALL)


def tokens(source):
    """(kind, value) pairs; adjacent string literals come as one, as the compiler joins them."""
    out = []
    for m in TOKEN.finditer(source):
        kind = m.lastgroup
        text = m.group(kind)
        if kind == "space":
            continue
        if kind == "string":
            value = unescape(text[1:-1])
            if out and out[-1][0] == "string":
                out[-1] = ("string", out[-1][1] + value)
                continue
            out.append(("string", value))
        elif kind == "char":
            out.append(("char", unescape(text[1:-1])))
        elif kind == "number":
            out.append(("number", int(text, 0)))
        else:
            out.append((kind, text))
    return out


class Unknown(Exception):
    pass


def evaluate(toks, names):
    """A byte-string expression of the tables: literals, names bound earlier, joined by '+', and
    the helpers std::string(n, c), repeat(text, n) and raw(v) (a byte 32 + v, as the X10 mouse
    reports are written)."""
    value = b""
    i = 0
    while i < len(toks):
        kind, text = toks[i]
        if kind == "string":
            value += text
            i += 1
        elif toks[i:i + 4] == [("name", "std"), ("punct", "::"), ("name", "string"), ("punct", "(")]:
            if toks[i + 4][0] != "number" or toks[i + 6][0] != "char" or toks[i + 7] != ("punct", ")"):
                raise Unknown(toks[i:i + 8])
            value += toks[i + 6][1] * toks[i + 4][1]
            i += 8
        elif kind == "name" and text == "repeat" and toks[i + 1] == ("punct", "("):
            if toks[i + 2][0] != "string" or toks[i + 4][0] != "number":
                raise Unknown(toks[i:i + 6])
            value += toks[i + 2][1] * toks[i + 4][1]
            i += 6
        elif kind == "name" and text == "raw" and toks[i + 1] == ("punct", "(") and "raw" in names:
            if toks[i + 2][0] != "number":
                raise Unknown(toks[i:i + 4])
            value += bytes([32 + toks[i + 2][1]])
            i += 4
        elif kind == "name" and text in names and names[text] is not None:
            value += names[text]
            i += 1
        else:
            raise Unknown(toks[i:i + 3])
        if i < len(toks):
            if toks[i] != ("punct", "+"):
                raise Unknown(toks[i:i + 3])
            i += 1
    return value


def split_top(toks, start, close):
    """The comma-separated items from start up to the bracket that closes the level: (items,
    index of the closing bracket)."""
    depth = 0
    items, item = [], []
    i = start
    pairs = {"(": ")", "{": "}", "[": "]"}
    while True:
        kind, text = toks[i]
        if kind == "punct" and text in pairs:
            depth += 1
        elif kind == "punct" and text in ")}]":
            if depth == 0:
                if item:
                    items.append(item)
                return items, i
            depth -= 1
        if depth == 0 and toks[i] == ("punct", ","):
            items.append(item)
            item = []
        else:
            item.append(toks[i])
        i += 1


def bindings(toks):
    """const std::string NAME = EXPR; (and the raw lambda of the mouse tables) as values."""
    names = {}
    for i in range(len(toks) - 6):
        if toks[i:i + 4] == [("name", "const"), ("name", "std"), ("punct", "::"), ("name", "string")] \
                and toks[i + 4][0] == "name" and toks[i + 5] == ("punct", "="):
            end = i + 6
            while toks[end] != ("punct", ";"):
                end += 1
            try:
                names[toks[i + 4][1]] = evaluate(toks[i + 6:end], names)
            except Unknown:
                names[toks[i + 4][1]] = None
    return names


# ---- the tables ------------------------------------------------------------------------------

def decoder_rows(source):
    """Every row of every checkRows table: (family, name, bytes); and the other byte strings of
    the decoder's tests (the cases of the timeout, UTF-8 and Latin-1 tests), as (None, None,
    bytes)."""
    if "static_cast<char>(32 + v)" not in source:
        raise SystemExit("table_seeds: raw() of the mouse tables is no longer 32 + v")
    toks = tokens(source)
    names = bindings(toks)
    names["raw"] = None
    rows = []
    for i, tok in enumerate(toks):
        if tok != ("name", "checkRows") or toks[i + 1] != ("punct", "(") or toks[i + 2][0] != "string":
            continue  # not a call (the helper's own definition)
        family = toks[i + 2][1].decode()
        if toks[i + 3] != ("punct", ",") or toks[i + 4] != ("punct", "{"):
            raise SystemExit(f"table_seeds: checkRows({family}) is not a table of rows")
        entries, _ = split_top(toks, i + 5, "}")
        for entry in entries:
            if entry[0] != ("punct", "{"):
                raise SystemExit(f"table_seeds: a row of {family} is no braced row")
            fields, _ = split_top(entry, 1, "}")
            try:
                rows.append((family, fields[0][0][1].decode(), evaluate(fields[1], names)))
            except (Unknown, IndexError) as e:
                raise SystemExit(f"table_seeds: a row of {family} does not read: {e}")
    # Byte strings elsewhere in the file that hold control or 8-bit bytes: the other tests' cases.
    seen = {r[2] for r in rows}
    for kind, value in toks:
        if kind == "string" and value not in seen and any(b < 0x20 or b >= 0x7F for b in value):
            seen.add(value)
            rows.append((None, None, value))
    return rows


def file_view_paths(source):
    """The paths of listCases() and openCases(), their placeholders put in for a root of /tmp."""
    toks = tokens(source)
    names = bindings(toks)
    paths = []
    for function in ("listCases", "openCases"):
        at = toks.index(("name", function))
        cases = next(i for i in range(at, len(toks) - 2)
                     if toks[i] == ("name", "cases") and toks[i + 1] == ("punct", "=") and toks[i + 2] == ("punct", "{"))
        entries, _ = split_top(toks, cases + 3, "}")
        for entry in entries:
            fields, _ = split_top(entry, 1, "}")
            try:
                paths.append(evaluate(fields[0], names))
            except Unknown as e:
                raise SystemExit(f"table_seeds: a case of {function} does not read: {e}")
    placed = []
    for p in paths:
        p = p.replace(b"{root}", b"C:\\TMP").replace(b"{/root}", b"/tmp").replace(b"{name}", b"TMP")
        placed.append(p)
    return placed


def file_view_tree(source):
    toks = tokens(source)
    at = next(i for i in range(len(toks)) if toks[i] == ("name", "Tree") and toks[i + 1] == ("punct", "="))
    entries, _ = split_top(toks, at + 3, "}")
    return [e[0][1].decode() for e in entries]


# ---- the seeds ---------------------------------------------------------------------------------

def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")[:40] or "x"


def write(target, seeds):
    """seeds: (name, bytes); the target's generated seeds before are replaced."""
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.startswith(PREFIX):
            os.remove(os.path.join(directory, old))
    written = set()
    for name, data in seeds:
        if data in written:
            continue
        written.add(data)
        # A short hash keeps names apart whose slugs are alike.
        digest = hashlib.sha1(data).hexdigest()[:6]
        with open(os.path.join(directory, f"{PREFIX}{slug(name)}-{digest}"), "wb") as f:
            f.write(data)
    return len(written)


def main(check):
    with open(DECODER_TABLES, encoding="utf-8") as f:
        rows = decoder_rows(f.read())
    with open(FILE_VIEW_CASES, encoding="utf-8") as f:
        view_source = f.read()
    paths = file_view_paths(view_source)
    tree = file_view_tree(view_source)

    table_rows = sum(1 for r in rows if r[0] is not None)
    patterns = sorted({re.split(rb"[\\/]", p)[-1] for p in paths if re.split(rb"[\\/]", p)[-1]})
    for what, count in (("decoder rows", table_rows), ("dos paths", len(paths)), ("dos patterns", len(patterns))):
        if count < AT_LEAST[what]:
            raise SystemExit(f"table_seeds: only {count} {what} read (at least {AT_LEAST[what]} before)")
    if check:
        print(f"table_seeds: {table_rows} decoder rows, {len(paths)} paths, {len(patterns)} patterns read")
        return 0

    # The decoder target's first byte seeds its split reads: a different split for each row.
    decoder = []
    for i, (family, name, data) in enumerate(rows):
        label = f"{family}_{name}" if family else "case"
        decoder.append((label, bytes([1 + i % 255]) + data))
    n_decoder = write("input_decoder", decoder)

    n_path = write("dos_path", [(p.decode("latin-1"), p) for p in paths])

    # Each pattern with the names of the tree's root, and with those of its case twins.
    directories = {}
    for path in tree:
        parts = path.rstrip("/").split("/")
        for depth in range(len(parts)):
            names = directories.setdefault("/".join(parts[:depth]), [])
            if parts[depth] not in names:
                names.append(parts[depth])
    match = []
    for pattern in patterns:
        for parent in ("", "twins"):
            names = "\n".join(directories[parent]).encode()
            match.append((f"{pattern.decode('latin-1')}_{parent or 'root'}", pattern + b"\n" + names))
    n_match = write("dos_match", match)
    print(f"table_seeds: {n_decoder} input_decoder, {n_path} dos_path, {n_match} dos_match seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] == ["--check"]))
