#!/usr/bin/env python3
"""The search in the real dialog against the headless driver, on the same warm tree:

    bench/dialog.py DIR PATTERN [TEXT]

Runs tfind in a tmux pane (80x25, xterm-256color) in DIR's parent with the wildcard
NAME/PATTERN (NAME = DIR's last component) and the text, presses Enter, and times from the
key to the moment the pane shows the search ended (the Ok button back in place of Stop!);
then times bench's search_driver on the same search. Prints the best of RUNS runs of each and
the ratio. Goal: at most 1.15. The pane is read every 2 ms, so the dialog's figure carries a
few milliseconds of reading on top.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def dialog_once(tree, pattern, text):
    parent, name = os.path.split(os.path.realpath(tree))
    with harness.Tmux() as t:
        args = f"-w {harness.shlex.quote(name + '/' + pattern)}"
        if text:
            args += f" -t {harness.shlex.quote(text)}"
        t.run(f"{t.tfind} {args} > /dev/null", cwd=parent)
        t.wait_for(lambda s: "Files found" in s and " Ok " in s, timeout=20)
        start = time.monotonic()
        t.send_keys("Enter")
        # The Stop! button stands while the walk runs; the Ok button comes back at its end.
        t.wait_for(lambda s: "Stop!" in s, timeout=20)
        while True:
            lines = t.screen()
            if "Stop!" not in lines[21] and " Ok " in lines[21]:
                break
            time.sleep(0.002)
        took = time.monotonic() - start
        counter = lines[2][24:29].strip()
        t.send_keys("Escape")
        t.wait_exit(timeout=20)
        return took, counter


def driver_once(tree, pattern, text):
    driver = os.path.join(harness.BUILD_DIR, "bin", "search_driver")
    args = [driver, tree, pattern] + ([text] if text else [])
    start = time.monotonic()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return time.monotonic() - start, str(len(out.splitlines()))


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    tree, pattern = sys.argv[1], sys.argv[2]
    text = sys.argv[3] if len(sys.argv) == 4 else ""
    driver_once(tree, pattern, text)  # warm the tree
    dialog = [dialog_once(tree, pattern, text) for _ in range(RUNS)]
    driver = [driver_once(tree, pattern, text) for _ in range(RUNS)]
    best_dialog, found_dialog = min(dialog)
    best_driver, found_driver = min(driver)
    print(f"tree {tree}, pattern {pattern}, text {text!r}: dialog counter {found_dialog}, "
          f"driver {found_driver} files")
    print(f"dialog {best_dialog:.3f} s, driver {best_driver:.3f} s, "
          f"ratio {best_dialog / best_driver:.2f} (goal <= 1.15)")
    return 0 if found_dialog == found_driver else 1


if __name__ == "__main__":
    sys.exit(main())
