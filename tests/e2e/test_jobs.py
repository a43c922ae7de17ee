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


# A job-control shell as bash is one: it starts the job in a group of its own and hands it the
# terminal from both sides of the fork. Its own side asks who has the terminal and then hands it
# over, in two steps: when it is slow, the job has started meanwhile, and the hand-over lands
# after tfind has handed the terminal on to the finder. Here that side waits for SIGUSR1.
LATE_SHELL = """\
import os, signal, sys
tfind, out, handed = sys.argv[1], sys.argv[2], sys.argv[3]
tty = os.open("/dev/tty", os.O_RDWR)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.setpgid(0, 0)
os.tcsetpgrp(tty, os.getpgrp())
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])
job = os.fork()
if job == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(tty, os.getpid())
    for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGUSR1])
    os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
    os.execv(tfind, [tfind, "-w", "*.NONE"])
try:
    os.setpgid(job, job)
except PermissionError:
    pass  # the job has run its exec already, in the group it made itself
signal.sigwait([signal.SIGUSR1])
os.tcsetpgrp(tty, job)
open(handed, "w").close()
_, status = os.waitpid(job, os.WUNTRACED)
os.tcsetpgrp(tty, os.getpgrp())
print("job stopped" if os.WIFSTOPPED(status) else f"job ended {os.waitstatus_to_exitcode(status)}", flush=True)
if os.WIFSTOPPED(status):
    os.killpg(job, signal.SIGKILL)
"""


class LateHandOverTest(unittest.TestCase):
    def setUp(self):
        require_binaries(TFIND, FINDER)
        self.t = Tmux()

    def tearDown(self):
        self.t.close()

    def test_a_shell_that_hands_over_the_terminal_late_leaves_the_dialog_running(self):
        # Regression: the finder, in the background now, stopped at its next read of the
        # terminal, and tfind took that for a suspend: the job stopped, nobody had pressed
        # Ctrl-Z (1 in 40 end-to-end runs on two busy processors).
        shell = self.t.path("late_shell.py")
        with open(shell, "w") as f:
            f.write(LATE_SHELL)
        handed = self.t.path("handed")
        self.t.run(f"python3 {shell} {TFIND} {self.t.path('out')} {handed}")
        self.t.wait_for("Files found")
        self.t.wait_for("Cancel")
        os.kill(self.t.process("python3"), signal.SIGUSR1)
        deadline = time.monotonic() + 10
        while not os.path.exists(handed) and time.monotonic() < deadline:
            time.sleep(0.02)
        # The hand-over done, the dialog still takes keys: a wildcard typed, then Esc.
        self.t.type("x")
        screen = self.t.wait_for(lambda s: "*.NONE" not in s or "job" in s)
        self.assertNotIn("job", screen)
        self.t.send_keys("Escape")
        self.t.wait_for("job ended 1")
        self.assertFalse(self.t.pane_modes()["alternate"])


if __name__ == "__main__":
    unittest.main()
