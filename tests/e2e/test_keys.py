"""The real keyboard BIOS and mouse driver in a real terminal: keyprobe runs in tmux, and the
keys tmux types and the mouse reports it is sent reach it as the BIOS codes and driver states."""
import os
import re
import subprocess
import tempfile
import unittest

from harness import BUILD_DIR, FINDER, TFIND, Tmux, make_tree, require_binaries

KEYPROBE = os.path.join(BUILD_DIR, "tests", "keyprobe")

# (what is sent, the probe's lines it must give). Keys are tmux key names; bytes go as they are.
KEY_CASES = [
    (["Up"], ["K 48E0"]), (["Down"], ["K 50E0"]), (["Left"], ["K 4BE0"]), (["Right"], ["K 4DE0"]),
    (["Home"], ["K 47E0"]), (["End"], ["K 4FE0"]), (["PPage"], ["K 49E0"]), (["NPage"], ["K 51E0"]),
    (["DC"], ["K 53E0"]),
    (["C-Left"], ["K 73E0"]), (["C-Right"], ["K 74E0"]),
    (["Tab"], ["K 0F09"]), (["BTab"], ["K 0F00"]), (["Enter"], ["K 1C0D"]),
    (["BSpace"], ["K 0E08"]),
    (["Escape"], ["K 011B"]),
    (["M-o"], ["K 1800"]), (["M-s"], ["K 1F00"]), (["M-w"], ["K 1100"]),
    (["C-a"], ["K 1E01"]),
    (["F1"], ["K 3B00"]), (["F5"], ["K 3F00"]), (["F12"], ["K 8600"]),
    (["IC"], ["F 80", "K 52E0"]), (["IC"], ["F 00", "K 52E0"]),
]

MOUSE_CASES = [
    # A quick click whose press and release come in one read: a press, then a release.
    (b"\x1b[<0;10;5M\x1b[<0;10;5m", ["M 1 72 32", "M 0 72 32"]),
    (b"\x1b[<35;20;10M", ["M 0 152 72"]),
    (b"\x1b[<2;3;4M\x1b[<2;3;4m", ["M 2 16 24", "M 0 16 24"]),
    (b"\x1b[<64;30;12M\x1b[<35;30;12M", ["M 0 232 88"]),  # the wheel report changes nothing
    (b"\x1b[M !!\x1b[M#!!", ["M 1 0 0", "M 0 0 0"]),  # X10 form
]


class KeyProbe:
    """The probe's numbered lines, in order, as the screen shows them."""

    def __init__(self, tmux):
        self.t = tmux
        self.count = 0

    def expect(self, lines):
        numbered = []
        for text in lines:
            self.count += 1
            numbered.append(f"{self.count:04d} {text}")
        last = numbered[-1]
        screen = self.t.wait_for(lambda s: last[:5] in s)
        shown = [l.strip() for l in screen.split("\n") if re.match(r"\d{4} ", l)]
        got = [l for l in shown if int(l[:4]) > self.count - len(lines)]
        return got, numbered


class KeysTest(unittest.TestCase):
    def setUp(self):
        require_binaries(KEYPROBE)
        self.t = Tmux()
        self.t.run(KEYPROBE)
        self.t.wait_for("keyprobe ready")
        self.probe = KeyProbe(self.t)

    def tearDown(self):
        self.t.close()

    def check(self, what, lines):
        got, expected = self.probe.expect(lines)
        self.assertEqual(got, expected, f"sent {what!r}")

    def test_keys_reach_the_bios_buffer_as_their_codes(self):
        for keys, lines in KEY_CASES:
            with self.subTest(keys=keys):
                self.t.send_keys(*keys)
                self.check(keys, lines)

    def test_typed_text(self):
        self.t.type("aYN")
        self.check("aYN", ["K 1E61", "K 1559", "K 314E"])
        self.t.type("\u00e9")
        self.check("e acute", ["K 0082"])

    def test_bracketed_paste_gives_the_characters_without_line_breaks(self):
        self.t.send_bytes(b"\x1b[200~ab\r\ncd\x1b[201~")
        self.check("paste", ["K 1E61", "K 3062", "K 2E63", "K 2064"])

    def test_terminal_replies_are_not_typed(self):
        # OSC, DCS, APC, PM and SOS strings, 7-bit and 8-bit, then one key: only the key comes.
        self.t.send_bytes(b"\x1b]11;rgb:0000/0000/0000\x1b\\" b"\x1b]10;rgb:ffff/ffff/ffff\x07"
                          b"\x1bP1$r0;1m\x1b\\" b"\x1b_Gi=1;OK\x1b\\" b"\x1b^pm\x1b\\" b"\x1bXsos\x1b\\"
                          b"\x9d11;rgb:0/0/0\x9c" b"\x90" b"1$r0m\x9c" b"\x9b0n" b"a")
        self.check("replies", ["K 1E61"])

    def test_mouse_reports_reach_the_driver_in_order(self):
        for report, lines in MOUSE_CASES:
            with self.subTest(report=report):
                self.t.send_bytes(report)
                self.check(report, lines)

    def test_ctrl_q_ends_the_probe_and_restores_the_terminal(self):
        self.t.send_keys("C-q")
        self.assertEqual(self.t.wait_exit(), 0)
        modes = self.t.pane_modes()
        self.assertFalse(modes["mouse_any"] or modes["mouse_sgr"] or modes["mouse_button"])


class KeypadInTheDialogTest(unittest.TestCase):
    """The keypad: in application keypad mode (the SS3 bytes sent as they are, as a terminal
    that keeps the mode may send them) the digits and operators type into the wildcard line and
    keypad Enter starts the search; in tmux's own numeric keypad, the mode the dialog leaves on,
    keypad Enter comes as LF and is Enter too."""

    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.mkdtemp(prefix="tfind-keypad-")
        make_tree(self.tree, {"12.txt": "", "1a.txt": "", "b.txt": "", "sub/13.md": ""})
        self.t = Tmux()

    def tearDown(self):
        self.t.close()
        subprocess.run(["rm", "-rf", self.tree])

    def test_keypad_types_and_keypad_enter_searches(self):
        self.t.run(f"{TFIND} > {self.t.path('out')}", cwd=self.tree)
        self.t.wait_for("Files found")
        self.t.send_bytes(b"\x1bOq\x1bOj\x1bOn\x1bOj")  # keypad 1 * . *
        self.t.wait_for("1*.*")
        self.t.send_bytes(b"\x1bOM")  # keypad Enter: Ok, as the wildcard line has the focus
        # Found, and the search over: Ok and Cancel are back in place of Stop!.
        screen = self.t.wait_for(lambda s: "SUB\\13.MD" in s and "Cancel" in s and "Stop!" not in s)
        rows = self.t.screen()
        self.assertIn(" 12.TXT", rows[3], screen)
        self.assertIn(" 1A.TXT", rows[4], screen)
        self.assertNotIn("B.TXT", screen)
        self.t.send_keys("Up", "Up")  # the selection from the last row found to the first
        self.t.send_bytes(b"\x1bOM")  # keypad Enter chooses it
        self.assertEqual(self.t.wait_exit(), 0, self.t.text())
        with open(self.t.path("out"), "rb") as f:
            self.assertEqual(f.read(), b"12.txt\n")

    def test_keypad_enter_of_tmux_searches_and_chooses(self):
        self.t.run(f"{TFIND} -w '1*.*' > {self.t.path('out')}", cwd=self.tree)
        self.t.wait_for("1*.*")
        self.assertFalse(self.t.pane_modes()["keypad"])
        self.t.send_keys("KPEnter")  # LF: Ok, as the wildcard line has the focus
        self.t.wait_for(lambda s: "SUB\\13.MD" in s and "Stop!" not in s)
        self.t.send_keys("KPEnter")  # chooses the last row found
        self.assertEqual(self.t.wait_exit(), 0, self.t.text())
        with open(self.t.path("out"), "rb") as f:
            self.assertEqual(f.read(), b"sub/13.md\n")


if __name__ == "__main__":
    unittest.main()
