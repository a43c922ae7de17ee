"""tfind's arguments in a locale that is not UTF-8: read in the locale's character set, as the user
typed them (LC_ALL=en_US.ISO-8859-1 tfind -t $'caf\\xe9'), the text searched for as the bytes it
was given, so that it finds the files written in that locale."""
import os
import subprocess
import tempfile
import unittest

from harness import FINDER, TFIND, Tmux, make_tree, require_binaries
from test_locale import latin1_locale

LATIN1 = "en_US.ISO-8859-1"
TREE = {"latin1.txt": b"un caf\xe9 au lait\n", "utf8.txt": "un café au lait\n".encode(), "plain.txt": b"cafe\n"}


def system_has(locale):
    """Whether the system's locales have it (scripts/setup.sh makes this one)."""
    r = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    wanted = locale.lower().replace("-", "")
    return any(l.lower().replace("-", "") == wanted for l in r.stdout.split())


class Latin1ArgumentsTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.tree = tempfile.TemporaryDirectory(prefix="tfind-args-")
        make_tree(self.tree.name, TREE)
        self.locales = tempfile.TemporaryDirectory(prefix="tfind-locales-")
        if system_has(LATIN1):
            self.env = {"LC_ALL": LATIN1}
        else:
            name = latin1_locale(self.locales.name)
            if name is None:
                self.skipTest("no ISO 8859-1 locale and none could be built (localedef)")
            self.env = {"LOCPATH": self.locales.name, "LC_ALL": name}

    def tearDown(self):
        self.tree.cleanup()
        self.locales.cleanup()

    def test_a_latin1_text_finds_the_latin1_file(self):
        # It was refused: "-t: not valid UTF-8 at byte 4 (0xE9)", exit 2.
        with Tmux() as t:
            out, err = t.path("out"), t.path("err")
            t.run(f"{TFIND} -w '*.TXT' -t \"$(printf 'caf\\351')\" > {out} 2> {err}", env=self.env, cwd=self.tree.name)
            # The dialog, or the end of a tfind that refused the text.
            t.wait_for(lambda s: "Files found" in s or os.path.exists(t.path("status")))
            with open(err) as f:
                self.assertEqual(f.read(), "")
            t.send_keys("Enter")  # search from the wildcard field
            screen = t.wait_for("LATIN1.TXT")
            t.wait_for("Ok")  # the search has ended
            screen = t.text()
            self.assertNotIn("UTF8.TXT", screen)
            self.assertNotIn("PLAIN.TXT", screen)
            t.send_keys("Enter")
            self.assertEqual(t.wait_exit(), 0)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"latin1.txt\n")

    def test_a_character_the_code_page_lacks_is_named(self):
        with Tmux() as t:
            err = t.path("err")
            t.run(f"{TFIND} -w \"$(printf '\\300')*.*\" 2> {err}", env=self.env, cwd=self.tree.name)
            self.assertEqual(t.wait_exit(), 2)
            with open(err) as f:
                self.assertEqual(f.read(), "tfind: -w: U+00C0 has no character in the DOS code page\n"
                                           "Try 'tfind --help'.\n")


if __name__ == "__main__":
    unittest.main()
