"""tfind as a job of an interactive shell: stopped, continued in the fore- and background, killed.
Whatever happens to the job, the shell keeps (or gets back) the terminal, its screen and its
modes, and runs the next command exactly as typed."""
import os
import signal
import time
import unittest

from harness import Tmux, TFIND, FINDER, process_state, require_binaries


class Shell:
    """An interactive bash in a tmux pane, with tfind as its job."""

    def __init__(self, t):
        self.t = t
        self.commands = 0
        t.run("PS1='$ ' bash --norc --noprofile -i")
        t.wait_for("$ ")
        # set -b: the shell tells of a job's new state at once, not at its next prompt.
        self.command(f"set -b; stty -g > {t.path('before')}")

    def command(self, text):
        self.t.type(text)
        self.t.send_keys("Enter")

    def start_tfind(self):
        # tfind alone on its line: bash goes on with the rest of a list when a command in it
        # stops, so the status is fg's own, the job's end after it came back.
        self.command(f"{TFIND} -w '*.NONE' > {self.t.path('out')}")
        self.wait_dialog()
        self.tfind = self.process("tfind")
        self.finder = self.process("FINDER.EXE")

    def process(self, name):
        return self.t.process(name)

    def wait_dialog(self):
        self.t.wait_for("Files found")
        self.t.wait_for("Cancel")

    def wait_state(self, pid, states, timeout=10.0):
        deadline = time.monotonic() + timeout
        while process_state(pid) not in states and time.monotonic() < deadline:
            time.sleep(0.02)
        self.t_assert(process_state(pid) in states, f"process {pid} is {process_state(pid)!r}, not in {states}")

    def t_assert(self, condition, message):
        if not condition:
            raise AssertionError(f"{message}; the screen shows:\n{self.t.text()}")

    def suspend(self):
        self.t.send_keys("C-z")
        self.t.wait_for("Stopped")
        self.wait_state(self.tfind, ("T",))
        self.wait_state(self.finder, ("T",))

    def assert_shell_has_the_terminal(self):
        """The shell's screen and modes, and the next command run exactly as typed."""
        self.commands += 1
        expected = f"ran-{6 * self.commands}"
        self.command(f"echo ran-$((6*{self.commands}))")
        screen = self.t.wait_for(expected)
        self.t_assert("command not found" not in screen, "the command was not run as typed")
        self.t_assert("Files found" not in screen, "the dialog is on the shell's screen")
        modes = self.t.pane_modes()
        self.t_assert(not modes["alternate"], "still in the alternate screen")
        self.t_assert(not (modes["mouse_any"] or modes["mouse_button"] or modes["mouse_standard"]
                           or modes["mouse_sgr"]), f"a mouse mode is on: {modes}")
        self.t_assert(modes["cursor"] and modes["wrap"] and not modes["keypad"], f"modes: {modes}")
        self.command(f"stty -g > {self.t.path('after')}; echo saved-$((7*{self.commands}))")
        self.t.wait_for(f"saved-{7 * self.commands}")
        with open(self.t.path("before")) as b, open(self.t.path("after")) as a:
            self.t_assert(b.read() == a.read(), "the shell's termios changed")

    def finish_dialog(self):
        """fg: the dialog back whole; Esc ends it with status 1 and gives the shell its screen."""
        self.command("fg; echo status=$?.")
        self.wait_dialog()
        self.t_assert(self.t.pane_modes()["alternate"], "the dialog is not on the alternate screen")
        self.t.send_keys("Escape")
        self.t.wait_for("status=1.")
        self.assert_shell_has_the_terminal()


class JobControlTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.t = Tmux()
        self.shell = Shell(self.t)

    def tearDown(self):
        self.t.close()

    def test_ctrl_z_fg_twice(self):
        s = self.shell
        s.start_tfind()
        s.suspend()
        s.assert_shell_has_the_terminal()
        s.command("fg")
        s.wait_dialog()
        s.suspend()
        s.assert_shell_has_the_terminal()
        s.finish_dialog()

    def test_continued_in_the_background_it_waits_for_fg(self):
        # bg, kill -CONT of the job, and kill -CONT of the finder alone: the job stops again
        # (on SIGTTOU, as any full-screen program) without taking the terminal or the screen.
        for how in ("bg", "kill -CONT %1", "kill -CONT {finder}"):
            with self.subTest(how=how):
                self.t.close()
                self.t = Tmux()
                self.shell = s = Shell(self.t)
                s.start_tfind()
                s.suspend()
                stops = self.t.text().count("Stopped")
                s.command(how.format(finder=s.finder))
                if how != "kill -CONT {finder}":
                    # The shell saw the job go on and stop again.
                    self.t.wait_for(lambda screen: screen.count("Stopped") > stops)
                s.wait_state(s.tfind, ("T",))
                s.wait_state(s.finder, ("T",))
                s.assert_shell_has_the_terminal()
                s.finish_dialog()

    def test_kill_of_the_stopped_job_ends_it_cleanly(self):
        s = self.shell
        s.start_tfind()
        s.suspend()
        s.command("kill %1")
        s.wait_state(s.tfind, ("", "Z"))
        s.wait_state(s.finder, ("", "Z"))
        s.assert_shell_has_the_terminal()
        self.t.wait_for("Exit 143")  # bash tells of the job's end with its status

    def test_ctrl_z_in_a_scripts_command_substitution_stops_the_script(self):
        # x=$(tfind) in a script: Ctrl-Z stops the whole job, the script's shell with tfind, so
        # that the interactive shell sees it stop and takes the terminal back (tfind stopping
        # alone left the script's shell waiting and nobody reading the terminal).
        s = self.shell
        script = self.t.path("pick.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nx=$({TFIND} -w '*.NONE')\necho \"[picked $x $?]\"\n")
        os.chmod(script, 0o755)
        s.command(script)
        s.wait_dialog()
        s.tfind = s.process("tfind")
        s.finder = s.process("FINDER.EXE")
        s.suspend()
        s.assert_shell_has_the_terminal()
        s.command("fg")
        s.wait_dialog()
        self.t.send_keys("Escape")
        self.t.wait_for("[picked  1]")
        s.assert_shell_has_the_terminal()

    def test_sigkill_of_tfind_leaves_the_shell_clean(self):
        # The finder cleans up behind its killed launcher: the alternate screen and its modes
        # off, and no question to the terminal whose answer would be typed into the shell.
        s = self.shell
        s.start_tfind()
        os.kill(s.tfind, signal.SIGKILL)
        s.wait_state(s.finder, ("", "Z"))
        # The shell's "Killed" races with the finder's way out, and may land on either screen.
        deadline = time.monotonic() + 10
        while self.t.pane_modes()["alternate"] and time.monotonic() < deadline:
            time.sleep(0.02)
        s.assert_shell_has_the_terminal()
        self.assertNotIn("[0n", self.t.text())


if __name__ == "__main__":
    unittest.main()
