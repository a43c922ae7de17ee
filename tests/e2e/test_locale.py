"""tfind in a locale that is not UTF-8: the frame drawn from the terminal's line-drawing set, no
byte the terminal's codeset lacks in what the program writes, and the terminal left in its ASCII
set at every end."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import FINDER, TFIND, Tmux, require_binaries

SO, SI = "\x0e", "\x0f"  # how capture-pane -e marks cells drawn from the line-drawing set
ASCII_TITLE = "> The Tolvo's File's Finder 2.1"
# Printed after tfind has ended: in the line-drawing set it would be drawn as lines.
AFTER = "qxqx-after"


class Recorded:
    """A program in a pane whose output, every byte of it, is also written to a file: the pane
    waits on a FIFO until tmux's pipe is in place."""

    def __init__(self, t, command, env, cwd=None):
        self.t = t
        self.raw = t.path("raw")
        gate = t.path("gate")
        os.mkfifo(gate)
        t.run(f"read _ < {gate}; {command}; s=$?; printf '%s\\n' {AFTER}; exit $s", env=env, cwd=cwd)
        t.tmux("pipe-pane", "-t", t.session, "-O", f"cat >> {self.raw}")
        with open(gate, "w") as f:
            f.write("go\n")

    def bytes(self, timeout=10.0):
        """All the pane was sent, once the command has ended: the pipe's cat may still be writing
        when tmux shows the end, so this waits for the end's marker to reach the file."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.raw, "rb") as f:
                raw = f.read()
            if Tmux.END_TITLE.encode() in raw or time.monotonic() > deadline:
                return raw
            time.sleep(0.02)


def line_drawing_cells(t):
    """For each cell of the pane, whether tmux drew it from the line-drawing set. capture-pane -e
    marks a change of set with SO / SI once and carries the set on into the next rows, as it does
    the colours, so the rows are read as one stream (-N: each row is all its cells)."""
    out = t.tmux("capture-pane", "-p", "-e", "-N", "-t", t.session)
    rows = []
    drawing = False
    for line in out.split("\n")[: t.height]:
        cells = []
        for part in re.split(r"(\x1b\[[0-9;:]*[a-zA-Z]|[\x0e\x0f])", line):
            if part in (SO, SI):
                drawing = part == SO
            elif part and not part.startswith("\x1b"):
                cells.extend([drawing] * len(part))
        rows.append(cells)
    return rows


def latin1_locale(directory):
    """Builds an ISO 8859-1 locale in directory (for LOCPATH); its name, or None."""
    name = "en_US.ISO-8859-1"
    if shutil.which("localedef") is None:
        return None
    subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", os.path.join(directory, name)],
                   capture_output=True)
    return name if os.path.isdir(os.path.join(directory, name)) else None


class NonUtf8LocaleTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.TemporaryDirectory(prefix="tfind-locale-")

    def tearDown(self):
        self.tree.cleanup()

    def assert_ascii_after_the_end(self, t, raw):
        # The last switch to the line-drawing set has its switch back after it, and the shell's
        # text after the end is drawn as text.
        last_on = raw.rfind(b"\x1b(0")
        self.assertNotEqual(last_on, -1, "the frame was drawn from the line-drawing set")
        self.assertNotEqual(raw.find(b"\x1b(B", last_on), -1, "back to ASCII after it")
        screen = t.wait_for(AFTER).split("\n")
        row = next(i for i, r in enumerate(screen) if AFTER in r)
        self.assertFalse(any(line_drawing_cells(t)[row]), "the text after the end is text")

    def test_c_locale_draws_the_frame_as_lines_and_writes_ascii_only(self):
        for end in ("Escape", "SIGTERM"):
            with self.subTest(end=end), Tmux() as t:
                rec = Recorded(t, f"{TFIND} --rows 25", {"LC_ALL": "C"}, cwd=self.tree.name)
                t.wait_for(lambda s: ASCII_TITLE in s and "Cancel" in s and t.cursor() == (11, 20, True))
                screen = t.screen()
                # The bottom of the frame, its corners and sides, as the set's letters ...
                self.assertRegex(screen[23], r"^ {7}mq{59}j ")
                self.assertEqual((screen[5][7], screen[5][67]), ("x", "x"))
                # ... which tmux took from the line-drawing set.
                drawn = line_drawing_cells(t)
                self.assertEqual(drawn[23][7:68], [True] * 61)
                self.assertEqual((drawn[5][7], drawn[5][67]), (True, True))
                self.assertFalse(any(drawn[0]), "the key hints are text")
                self.assertIn(ASCII_TITLE, screen[1])
                self.assertFalse(any(drawn[1][8:40]), "the title is text")

                if end == "Escape":
                    t.send_keys("Escape")
                    self.assertEqual(t.wait_exit(), 1)
                else:
                    os.kill(t.process("tfind"), signal.SIGTERM)
                    self.assertEqual(t.wait_exit(), 143)
                raw = rec.bytes()
                self.assertEqual([b for b in raw if b >= 0x80], [], "only ASCII is written")
                self.assert_ascii_after_the_end(t, raw)

    def test_latin1_locale_shows_typed_accented_letters_as_latin1(self):
        locales = tempfile.TemporaryDirectory(prefix="tfind-locales-")
        self.addCleanup(locales.cleanup)
        name = latin1_locale(locales.name)
        if name is None:
            self.skipTest("no ISO 8859-1 locale can be built here (localedef, the locales package)")
        env = {"LOCPATH": locales.name, "LC_ALL": name}
        with Tmux() as t:
            rec = Recorded(t, f"{TFIND} --rows 25", env, cwd=self.tree.name)
            t.wait_for(lambda s: ASCII_TITLE in s and t.cursor() == (11, 20, True))
            # The field's "*.*" away, then e acute and u diaeresis as a Latin-1 terminal types them.
            t.send_keys("BSpace", "BSpace", "BSpace")
            t.send_bytes(b"\xe9\xfc")
            t.wait_for(lambda s: t.cursor() == (13, 20, True))
            t.send_keys("Escape")
            self.assertEqual(t.wait_exit(), 1)
            raw = rec.bytes()
            tail = raw[raw.rfind(b"\x1b[20;11H"):]
            self.assertRegex(tail, rb"^\x1b\[20;11H(\x1b[\[(][0-9;]*[mB])*\xe9\xfc",
                             "the letters go out as their Latin-1 bytes")
            self.assertEqual([b for b in raw if 0x80 <= b < 0xA0], [], "no C1 control")
            self.assertNotIn(b"\xc3", raw, "no UTF-8")
            self.assert_ascii_after_the_end(t, raw)

    def test_banner_in_the_c_locale(self):
        with Tmux() as t:
            rec = Recorded(t, FINDER, {"LC_ALL": "C"})
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.screen()[0][: len(ASCII_TITLE)], ASCII_TITLE)
            raw = rec.bytes()
            self.assertEqual([b for b in raw if b >= 0x80], [], "only ASCII is written")
            t.wait_for(AFTER)


if __name__ == "__main__":
    unittest.main()
