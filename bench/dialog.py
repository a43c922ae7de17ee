#!/usr/bin/env python3
"""The search in the real dialog against the headless driver, on the same warm tree:

    bench/dialog.py DIR PATTERN [TEXT]

Runs tfind on a terminal of its own (a pseudo-terminal of 80x25, TERM=xterm-256color) in DIR's
parent with the wildcard NAME/PATTERN (NAME = DIR's last component) and the text, presses Enter,
and times from the key to the bytes that show the search ended (the Ok button back in place of
Stop!); each run of the dialog is followed by a run of bench's search_driver on the same search,
from the same directory with the same relative wildcard.
Prints the best and the median of RUNS runs of each and their ratios. Goal: at most 1.15.

The time from Enter holds the Ok button's press: it keeps its pressed look until the next timer
tick, 0 to 55 ms, before the search begins (Enter is pressed at a random phase of the tick). The
time from the moment Stop! shows (the search's first keyboard check, which presents at once
after that wait) to the end is printed beside it.

The terminal is this script's own, not tmux's: it reads what tfind writes as it comes and keeps
the screen from it, so that the end is seen when the bytes arrive instead of at the next poll of
a pane (a process started for every look, a few milliseconds each, and a search shorter than one
look never showed its Stop! button).
"""
import os
import pty
import random
import re
import select
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Made absolute: the runs start in DIR's parent.
BUILD_DIR = os.path.abspath(
    os.environ.get("TFIND_BUILD_DIR", os.path.join(HERE, "..", "build", "test")))
TFIND = os.path.join(BUILD_DIR, "bin", "tfind")
DRIVER = os.path.join(BUILD_DIR, "bin", "search_driver")
RUNS = int(os.environ.get("RUNS", "5"))
TICK_S = 65536 / 1193182
ROWS, COLUMNS = 25, 80
BUTTON_ROW = ROWS - 4  # 0-based: the row of Ok, Cancel and Stop!
COUNTER_ROW = 2

# What the renderer writes: CSI sequences (cursor position, colours, modes), a few two-byte
# escapes, and text.
TOKEN = re.compile(r"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b[^\[]|[^\x1b]+")


class Screen:
    def __init__(self):
        self.rows = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.pending = ""

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        end = 0
        for m in TOKEN.finditer(text):
            if m.start() != end:
                break
            end = m.end()
            token = m.group(0)
            if token[0] != "\x1b":
                line = self.rows[min(self.row, ROWS - 1)]
                for ch in token:
                    if self.column < COLUMNS:
                        line[self.column] = ch
                    self.column += 1
            elif m.group(2) == "H":
                parts = (m.group(1) or "").split(";")
                self.row = int(parts[0] or 1) - 1
                self.column = int(parts[1] or 1) - 1 if len(parts) > 1 else 0
        self.pending = text[end:]  # an escape sequence cut by the read

    def line(self, row):
        return "".join(self.rows[row])


class Dialog:
    def __init__(self, cwd, args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            env = dict(os.environ, TERM="xterm-256color")
            env.pop("COLORTERM", None)
            # The same run whatever the caller's defaults, and the caller's remembered fields
            # left alone.
            env.pop("TFIND_DEFAULT_OPTS", None)
            os.execve(TFIND, [TFIND, "--fresh"] + args, env)
        self.screen = Screen()
        self.decoder = __import__("codecs").getincrementaldecoder("utf-8")("replace")

    def until(self, predicate, timeout=30):
        """Reads until the screen satisfies predicate; the time the satisfying bytes came."""
        deadline = time.monotonic() + timeout
        while not predicate(self.screen):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("timed out; the screen shows:\n" +
                                     "\n".join(self.screen.line(r) for r in range(ROWS)))
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:
                data = b""
            if not data:
                raise AssertionError("tfind ended early")
            came = time.monotonic()
            self.screen.feed(self.decoder.decode(data))
        return came if "came" in locals() else time.monotonic()

    def key(self, data):
        os.write(self.fd, data)
        return time.monotonic()

    def close(self):
        try:
            os.write(self.fd, b"\x1b")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                    break
                if select.select([self.fd], [], [], 0.05)[0]:
                    try:
                        os.read(self.fd, 1 << 16)
                    except OSError:
                        pass
            else:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
        finally:
            os.close(self.fd)


def dialog_once(tree, pattern, text):
    parent, name = os.path.split(os.path.realpath(tree))
    args = ["-w", f"{name}/{pattern}"] + (["-t", text] if text else [])
    d = Dialog(parent, args)
    try:
        buttons = lambda s: s.line(BUTTON_ROW)
        d.until(lambda s: "Files found" in s.line(COUNTER_ROW) and " Ok " in buttons(s))
        # Enter at a random phase of the timer tick, as a user presses it: pressed right after the
        # first screen, it would come at the same phase every run (the finder's clock starts
        # with it), and every run would wait the same part of a tick.
        time.sleep(random.uniform(0, TICK_S))
        start = d.key(b"\r")
        # The Stop! button stands while the walk runs; the Ok button comes back at its end.
        started = d.until(lambda s: "Stop!" in buttons(s))
        end = d.until(lambda s: "Stop!" not in buttons(s) and " Ok " in buttons(s))
        counter = d.screen.line(COUNTER_ROW)[24:29].strip()
    finally:
        d.close()
    return end - start, end - started, counter


def driver_once(tree, pattern, text):
    # From the same directory with the same relative wildcard as the dialog: both resolve every
    # path of the search from the working directory.
    parent, name = os.path.split(os.path.realpath(tree))
    args = [DRIVER, name, pattern] + ([text] if text else [])
    start = time.monotonic()
    out = subprocess.run(args, check=True, capture_output=True, text=True, cwd=parent).stdout
    return time.monotonic() - start, str(len(out.splitlines()))


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    tree, pattern = sys.argv[1], sys.argv[2]
    text = sys.argv[3] if len(sys.argv) == 4 else ""
    driver_once(tree, pattern, text)  # warm the tree
    dialog, driver = [], []
    for _ in range(RUNS):
        dialog.append(dialog_once(tree, pattern, text))
        driver.append(driver_once(tree, pattern, text))
    found_dialog = {c for _, _, c in dialog}
    found_driver = {c for _, c in driver}
    print(f"tree {tree}, pattern {pattern}, text {text!r}: dialog counter "
          f"{','.join(sorted(found_dialog))}, driver {','.join(sorted(found_driver))} files")
    for what, pick in (("best", min), ("median", statistics.median)):
        a, b = pick(t for t, _, _ in dialog), pick(t for t, _ in driver)
        walk = pick(w for _, w, _ in dialog)
        print(f"{what}: dialog {a:.3f} s, driver {b:.3f} s, ratio {a / b:.2f} (goal <= 1.15); "
              f"from Stop! {walk:.3f} s, ratio {walk / b:.2f}")
    return 0 if found_dialog == found_driver and len(found_dialog) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
