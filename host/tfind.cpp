// tfind: sets up the machine (the memory image with its BIOS data area, the four records and a
// backdrop), runs FINDER.EXE on the terminal, gives the terminal back, and prints the host path
// of the file the user chose.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/DefaultOptions.h"
#include "host/Launcher.h"
#include "host/StateFile.h"
#include "platform/Machine.h"
#include "platform/real/dos/DosFileView.h"
#include "platform/real/hostfs/Exclusions.h"
#include "platform/real/machine/HostDrive.h"
#include "platform/real/machine/LauncherReport.h"
#include "platform/real/process/HostProcess.h"
#include "platform/real/process/MemoryImage.h"
#include "platform/real/video/ScreenWindow.h"
#include "platform/real/video/Terminal.h"

#ifndef TFIND_VERSION
#define TFIND_VERSION "dev"
#endif

// The DOS directory as installed: the way from the installed tfind to it (bin/ to libexec/tfind/
// under the same prefix), and where the configured prefix puts it.
#ifndef TFIND_DOS_DIR_RELATIVE
#define TFIND_DOS_DIR_RELATIVE "../libexec/tfind"
#endif
#ifndef TFIND_DOS_DIR_INSTALLED
#define TFIND_DOS_DIR_INSTALLED "/usr/local/libexec/tfind"
#endif

namespace {

constexpr int ExitChosen = 0;
constexpr int ExitNothing = 1;
constexpr int ExitError = 2;
constexpr int ExitInterrupted = 130;

constexpr std::string_view EnterSequence = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr std::string_view AlternateScreenOn = "\x1b[?1049h";
// Cleared before it is left: a terminal without an alternate screen (GNU screen's default, the
// Linux console) would keep the dialog on its one screen, the shell's next line printed into it.
constexpr std::string_view AlternateScreenOff = "\x1b[H\x1b[2J\x1b[?1049l";

int TtyFd = -1;
termios SavedTermios{};
bool HaveTermios = false;
volatile sig_atomic_t ChildPid = 0;
volatile sig_atomic_t ForwardedSignal = 0;

// Gives the terminal back as tfind found it; from the foreground only: a job that was killed
// while stopped has left the screen already, and the termios are the shell's.
void restoreTerminal() {
    if (TtyFd < 0 || !platform::inForeground(TtyFd)) return;
    // What tfind switched on is the alternate screen; the finder switches its own modes off, and
    // the same reset string, every mode on, covers a finder that died without doing so. The
    // cursor's style is the finder's to put back: only it knows what the terminal had.
    platform::TerminalModes modes;
    modes.cursor = platform::CursorRestore::leave;
    platform::writeAll(TtyFd, platform::resetSequence(modes));
    platform::writeAll(TtyFd, AlternateScreenOff);
    if (HaveTermios) tcsetattr(TtyFd, TCSAFLUSH, &SavedTermios);
}

void forwardSignal(int sig) {
    ForwardedSignal = sig;
    if (ChildPid > 0) kill(static_cast<pid_t>(ChildPid), sig);
}

// Hands the terminal from the group `from` on to `to`, only while `from` has it: a job that has
// lost the terminal to its shell (stopped, sent to the background, killed) must not take it
// back. tfind's own group may do so from the background (the finder's group is tfind's to give
// and take), so SIGTTOU must not stop it for asking.
void passTerminal(pid_t from, pid_t to) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (tcgetpgrp(TtyFd) == from) tcsetpgrp(TtyFd, to);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Returns once tfind's job is the terminal's foreground job (stopped by the kernel until fg);
// false when that wait cannot end, also when a signal came to end tfind.
bool awaitForeground() { return platform::awaitForeground(TtyFd, &ForwardedSignal); }

// Stops tfind here with SIGTSTP's default action (the handler's mask of SIGTSTP lifted), until
// a SIGCONT.
void stopHere() {
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &old);
    // The whole of tfind's job stops, not tfind alone: in `x=$(tfind)` of a script the script's
    // shell would go on waiting for tfind, and the shell that started the script would never see
    // the job stop (the terminal back, nobody reading it). A job of tfind alone: the same as a
    // raise. (An orphaned group's stop signals the kernel discards, as before.)
    kill(0, SIGTSTP);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void onStop(int);

// The finder runs as a job of its own, in the terminal's foreground, so that Ctrl-Z stops it
// alone and the shell's SIGCONT on fg reaches tfind alone: tfind is back on the alternate screen
// before it lets the finder go on and paint. (Both continued at once, the finder could paint
// on the shell's screen before the switch, and leave the alternate screen blank.)
//
// The finder stopped (and gave the terminal back as it found it): the shell's screen and the
// terminal go back to tfind's job, tfind stops, and the shell takes over. Continued by fg, tfind
// takes the screen again and lets the finder go on; continued in the background (bg, kill
// -CONT) it stops again until fg; continued to be ended (kill %1: SIGTERM, then SIGCONT), it
// lets the finder take the signal without the terminal.
void suspendWithFinder(pid_t child) {
    passTerminal(child, getpgrp());
    if (platform::inForeground(TtyFd)) platform::writeAll(TtyFd, AlternateScreenOff);
    stopHere();
    signal(SIGTSTP, onStop);
    if (!awaitForeground()) {
        // Never to be the foreground again: the terminal is lost to tfind, as by a hangup.
        if (!ForwardedSignal) forwardSignal(SIGHUP);
        kill(-child, SIGCONT);
        return;
    }
    platform::writeAll(TtyFd, AlternateScreenOn);
    passTerminal(getpgrp(), child);
    kill(-child, SIGCONT);
}

// A SIGTSTP sent to tfind itself: the finder stops first (it gives its modes back itself), the
// wait in main does the rest.
void onStop(int) {
    const int saved = errno;
    if (ChildPid > 0) kill(-static_cast<pid_t>(ChildPid), SIGTSTP);
    errno = saved;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tfind: %s\n", message.c_str());
    return ExitError;
}

bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Where the DOS directory (FINDER.EXE and its siblings) may be, in the order tried: TFIND_DOS_DIR
// alone when it is set; else beside the executable as installed (so that an installed tree works
// wherever it was put, cmake --install --prefix anywhere) or as built (../dos); else where the
// configured prefix installs it, for a tfind that was copied elsewhere.
std::vector<std::string> dosDirectoryCandidates() {
    if (const char* env = std::getenv("TFIND_DOS_DIR"); env && *env) return {env};
    const std::filesystem::path self = platform::ownExecutable();
    const std::filesystem::path dir = self.has_parent_path() ? self.parent_path() : ".";
    return {(dir / TFIND_DOS_DIR_RELATIVE).lexically_normal().string(),
            (dir / "../dos").lexically_normal().string(), TFIND_DOS_DIR_INSTALLED};
}

std::string signalName(int sig) {
    const char* name = sigabbrev_np(sig);
    return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// Copies what the finder wrote on its standard error, once the terminal is back.
void replayErrors(int fd) {
    if (fd < 0) return;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;  // a signal to tfind: the rest is still there
        if (n <= 0) return;
        platform::writeAll(STDERR_FILENO, std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

// A resolution of a DOS path in a view of tfind's own: only for a finder whose machine said
// nothing about its result.
bool resolveAfresh(std::string_view dosPath, std::string& hostPath) {
    platform::HostDrive drive;
    return drive.view().resolve(dosPath, hostPath) == platform::DosError::none;
}

// Gone only when the path is known to name nothing: a path the system cannot check (too long
// for it, a directory on the way that may not be searched) is printed as the finder's machine
// found it.
bool hostPathExists(const std::string& hostPath) {
    struct stat st {};
    return stat(hostPath.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string workingDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// Leaves fd open across the exec as `target`. dup2 clears close-on-exec on the new descriptor,
// but a dup2 onto itself does nothing at all: then the flag is cleared by hand.
void inheritAs(int fd, int target) {
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// A standard descriptor the caller closed would be taken by the next open: the terminal, the
// machine's memory (then fd 3 is no longer handed on) or the finder's error file, and the path
// would be printed into it. Each gap is filled with /dev/null, standard input and output
// read-only, so that printing the path fails as it would have on the closed descriptor.
void occupyStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// ---- the steps of a run ---------------------------------------------------------------------

// The command line. Nothing when tfind ends here: a usage error (said), --help or --version
// (printed); exitCode is then what it ends with.
std::optional<host::Options> readOptions(int argc, char** argv, int& exitCode) {
    std::string error;
    const char* noColor = std::getenv("NO_COLOR");
    const std::string defaultsVariable(host::DefaultOptionsVariable);
    std::optional<host::Options> options = host::readOptions(
        std::getenv(defaultsVariable.c_str()), std::span<char* const>(argv + 1, argv + argc),
        noColor && *noColor, error);
    if (!options) {
        std::fprintf(stderr, "tfind: %s\n%s", error.c_str(), "Try 'tfind --help'.\n");
        exitCode = ExitError;
        return std::nullopt;
    }
    if (options->help) {
        std::fputs(host::usageText().c_str(), stdout);
        exitCode = ExitChosen;
        return std::nullopt;
    }
    if (options->version) {
        std::printf("tfind %s\n", TFIND_VERSION);
        exitCode = ExitChosen;
        return std::nullopt;
    }
    return options;
}

// The DOS name of the entry a DOS path names, in a view of tfind's own: the alias the finder's
// view gives it too, since both take it from the same names.
std::optional<std::string> dosNameOf(std::string_view dosPath) {
    platform::HostDrive drive;
    platform::DosFileView& view = drive.view();
    std::string hostPath;
    if (view.resolve(dosPath, hostPath) != platform::DosError::none) return std::nullopt;
    const std::string dos = view.toDosPath(hostPath);
    const std::size_t slash = dos.rfind('\\');
    if (dos.empty() || slash == std::string::npos) return std::nullopt;
    return dos.substr(slash + 1);
}

// What the view leaves out, the same in tfind's own view (the full names it hands over, the
// choice it converts) and in the finder's, which takes them from the environment: the finder's
// command line is fixed. An exclusion inherited from tfind's caller is none of this run's.
void excludeFromView(const host::Options& options) {
    std::vector<std::string> globs = options.excludes;
    if (options.noHidden) globs.emplace_back(".*");
    platform::listing::setExclusions(platform::listing::makeExclusions(globs));
    if (globs.empty()) {
        unsetenv(platform::listing::ExclusionsVariable);
    } else {
        setenv(platform::listing::ExclusionsVariable,
               platform::listing::encodeExclusions(globs).c_str(), 1);
    }
}

// The fields the dialog starts with: the command line's; the ones the last run left when it
// gives neither wildcard nor text (and --fresh does not say to forget them); else the defaults.
// A wildcard typed as a long name in full is handed over as the entry's DOS name.
void chooseFields(host::Options& options, const std::string& statePath) {
    if (!options.fresh && !options.wildcardGiven && !options.textGiven) {
        if (const std::optional<host::Fields> kept = host::readFields(statePath)) {
            options.wildcard = kept->wildcard;
            options.text = kept->text;
        }
        return;
    }
    options.wildcard = host::wildcardWithDosName(options.wildcard, dosNameOf);
}

// The fields as the finder left them, for the next run. What cannot be kept is said: the run
// itself went as it went.
void keepFields(const host::Options& options, const std::string& statePath,
                std::span<const std::uint8_t> image) {
    if (options.fresh || statePath.empty()) return;
    std::string error;
    if (!host::writeFields(
            statePath,
            {.wildcard = host::wildcardText(image), .text = host::searchTextRecord(image)},
            error)) {
        fail("cannot keep the fields for the next run: " + host::printable(error));
    }
}

// Opens /dev/tty (TtyFd) and checks that it can show the dialog: the screen rows to use, or 0
// when it cannot (said). Nothing is written to it.
int openTerminal(const host::Options& options) {
    const char* term = std::getenv("TERM");
    if (term && std::string_view(term) == "dumb") {
        fail("TERM=dumb: the terminal cannot show the dialog");
        return 0;
    }
    TtyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (TtyFd < 0) {
        fail(std::string("no terminal (/dev/tty): ") + std::strerror(errno));
        return 0;
    }
    winsize ws{};
    if (ioctl(TtyFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        ws.ws_col = 80;
        ws.ws_row = 25;
    }
    // A terminal smaller than the DOS screen shows a window onto it; one smaller than the
    // smallest window cannot show a whole box or widget.
    using platform::ScreenWindow;
    if (ws.ws_col < ScreenWindow::LeastColumns || ws.ws_row < ScreenWindow::LeastRows) {
        fail("the terminal is " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
             "; tfind needs at least " + std::to_string(ScreenWindow::LeastColumns) + "x" +
             std::to_string(ScreenWindow::LeastRows) +
             " (a terminal smaller than the 80x25 screen shows the part of it that holds the "
             "cursor, the selected row or an open box)");
        return 0;
    }
    return host::chooseRows(options.rows, ws.ws_row);
}

// FINDER.EXE as found in the first DOS directory that has it; empty when none has (said, with
// the places looked at).
std::string locateFinder() {
    const std::vector<std::string> candidates = dosDirectoryCandidates();
    std::string looked;
    for (const std::string& dir : candidates) {
        const std::string finder = dir + "/FINDER.EXE";
        if (isExecutable(finder)) return finder;
        looked += (looked.empty() ? "" : ", ") + finder;
    }
    fail("cannot find FINDER.EXE (looked for " + looked + ")");
    return {};
}

// The machine's memory, laid out for the finder, which gets it as MemoryImage::LauncherFd.
std::optional<platform::MemoryImage> prepareMemory(const host::Options& options, int rows) {
    std::string error;
    std::optional<platform::MemoryImage> memory = platform::MemoryImage::createShared(error);
    if (!memory) {
        fail(error);
        return std::nullopt;
    }
    host::layOutImage(memory->bytes(), options, rows);
    return memory;
}

// Started in the background (tfind &), tfind must not take the screen yet: it waits here,
// before the first escape byte, until fg. Then it keeps the terminal's modes to give back and
// the group that has the terminal now, which gets it back at the end. False when the wait
// cannot end (said).
bool awaitTerminal(pid_t& terminalOwner) {
    if (!awaitForeground()) {
        fail("not the terminal's foreground job");
        return false;
    }
    HaveTermios = tcgetattr(TtyFd, &SavedTermios) == 0;
    terminalOwner = getpgrp();
    return true;
}

// The signals that end tfind's run: the finder gets each one and ends by it, and tfind, once
// the terminal is back, ends with 128 + its number. Ctrl-C typed in the dialog never comes here
// (the finder's job has the terminal); a SIGINT sent to tfind itself (timeout -s INT, a
// supervising script) must end the run as surely as a SIGTERM does.
constexpr std::array ForwardedSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void installSignalHandlers() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction forward {};
    forward.sa_handler = forwardSignal;
    sigemptyset(&forward.sa_mask);
    for (const int sig : ForwardedSignals) sigaction(sig, &forward, nullptr);
    signal(SIGTSTP, onStop);
    // An ignored SIGCHLD, inherited through the exec from tfind's caller, would have the kernel
    // reap the finder: the wait would fail and a finder that died would look like one that
    // chose nothing. The finder inherits the default too, for its own children.
    signal(SIGCHLD, SIG_DFL);
}

// The finder's command line: its path, the launch token and the far addresses of the records.
struct FinderCommand {
    std::string path;
    std::array<std::string, 5> arguments = host::finderArguments();
};

// The child's side of the start: the finder's own job in the terminal's foreground, with the
// machine's memory, /dev/null as standard output and the error file as standard error.
[[noreturn]] void execFinder(const FinderCommand& command, const platform::MemoryImage& memory,
                             int errFd, pid_t launcher, pid_t terminalOwner, const sigset_t& mask) {
    // A killed tfind can neither print the path nor give the terminal back: the finder must not
    // stay behind it, drawing over the shell. It ends as by a hangup, which restores the
    // terminal's modes.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != launcher) _exit(ExitError);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    setpgid(0, 0);
    passTerminal(terminalOwner, getpid());
    inheritAs(memory.fd(), platform::MemoryImage::LauncherFd);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, 1);  // standard output carries only tfind's result
    if (errFd >= 0) dup2(errFd, 2);
    // The finder and its own children get 0 to 3 and nothing else of tfind's caller.
    if (close_range(4, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // A kernel before 5.11: each descriptor that may be open, one by one.
        for (long fd = 4, end = sysconf(_SC_OPEN_MAX); fd < end; ++fd)
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    // A signal held back since the fork is taken now, by the default action: the finder ends
    // before it starts, as it would have just after.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    const auto& a = command.arguments;
    const char* args[] = {command.path.c_str(), a[0].c_str(), a[1].c_str(), a[2].c_str(),
                          a[3].c_str(),         a[4].c_str(), nullptr};
    execv(command.path.c_str(), const_cast<char* const*>(args));
    _exit(127);
}

// Takes the screen and starts the finder with the terminal handed to it: its pid, or -1 when it
// cannot be started (said, the screen given back).
pid_t startFinder(const std::string& finder, const platform::MemoryImage& memory, int errFd,
                  pid_t terminalOwner) {
    platform::writeAll(TtyFd, EnterSequence);
    const FinderCommand command{.path = finder};
    const pid_t launcher = getpid();
    // From the fork until the finder's pid is known (and, in the child, until the default actions
    // are back), the signals that tfind forwards or stops on are held back: a SIGTERM in between
    // would reach only a handler with no finder to tell, or the child's copy of it.
    sigset_t held, mask;
    sigemptyset(&held);
    for (const int sig : ForwardedSignals) sigaddset(&held, sig);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, &mask);
    const pid_t child = fork();
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        restoreTerminal();
        fail(std::string("cannot start the finder: ") + std::strerror(errno));
        return -1;
    }
    if (child == 0) execFinder(command, memory, errFd, launcher, terminalOwner, mask);
    setpgid(child, child);  // also here: whichever runs first, the group exists before the wait
    passTerminal(terminalOwner, child);
    ChildPid = child;
    // A signal to end that came before the fork; one held back since is forwarded by its handler
    // as the mask comes back.
    if (ForwardedSignal) kill(child, ForwardedSignal);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return child;
}

// A job-control shell hands the terminal to tfind's job from both sides of its fork, and its
// own side asks who has the terminal before it hands it over: when the shell is slow, that
// hand-over lands after tfind has handed the terminal on to the finder. The finder, in the
// background then, stops for the first read or change of modes it makes, while the terminal is
// tfind's: nobody suspended the job, and the terminal goes back to the finder, which goes on.
// False when the stop is the job's own (Ctrl-Z, or continued in the background).
bool resumeFinderAfterHandOver(pid_t child, int stopSignal) {
    if (stopSignal != SIGTTIN && stopSignal != SIGTTOU) return false;
    if (!platform::inForeground(TtyFd)) return false;
    passTerminal(getpgrp(), child);
    if (tcgetpgrp(TtyFd) != child) return false;
    kill(-child, SIGCONT);
    return true;
}

// Waits until the finder has ended, following it through its stops: how it ended.
int waitForFinder(pid_t child) {
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!WIFSTOPPED(status)) break;
        if (resumeFinderAfterHandOver(child, WSTOPSIG(status))) continue;
        suspendWithFinder(child);
    }
    ChildPid = 0;
    return status;
}

// The terminal back to the group that had it, in the modes it had, and then what the finder
// said on its standard error.
void giveTerminalBack(pid_t child, pid_t terminalOwner, int errFd) {
    passTerminal(child, terminalOwner);
    restoreTerminal();
    replayErrors(errFd);
}

// What DOS could not show: the directories the search left out as too deep for DOS paths, as
// the finder's machine reported them. Standard error only, and only to a person there unless
// asked (host::tellsLeftOut).
void reportLeftOut(const std::optional<platform::ReportContents>& report,
                   std::span<const std::uint8_t> image, const host::Options& options) {
    if (!report || !host::tellsLeftOut(options, isatty(STDERR_FILENO) == 1)) return;
    const platform::DosFileView::LeftOut& leftOut = report->leftOut;
    const std::string message = host::leftOutMessage(leftOut.tooDeep, leftOut.firstParentHostPath,
                                                     host::wildcardText(image), workingDirectory());
    if (!message.empty()) std::fprintf(stderr, "tfind: %s\n", message.c_str());
}

// What the finder's machine said about the result text, in the choice's terms.
std::optional<host::MachineChoice> machineChoice(
    const std::optional<platform::ReportContents>& report) {
    if (!report || !report->choice) return std::nullopt;
    host::MachineChoice choice{.dosPath = report->choice->dosPath, .hostPath = std::nullopt};
    if (report->choice->found) choice.hostPath = report->choice->hostPath;
    return choice;
}

// What tfind ends with for how the finder ended, with the chosen path printed.
int reportResult(int status, const std::string& finder, std::span<const std::uint8_t> image,
                 const std::optional<platform::ReportContents>& report,
                 const host::Options& options) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGINT) return ExitInterrupted;
        if (ForwardedSignal && sig == ForwardedSignal) return 128 + sig;
        return fail("the finder was ended by " + signalName(sig));
    }
    const int code = WEXITSTATUS(status);
    if (code == 203) return fail("the finder ran out of memory (runtime error 203)");
    if (code == 127) return fail("cannot run " + finder);
    if (code != 0) return fail("the finder failed (exit status " + std::to_string(code) + ")");

    const std::string chosen = host::resultText(image);
    if (chosen.empty()) return ExitNothing;
    std::string printed = chosen;
    if (!options.dosPath) {
        const std::optional<std::string> path =
            host::chosenPath(chosen, machineChoice(report), workingDirectory(),
                             {.resolve = resolveAfresh, .exists = hostPathExists});
        if (!path)
            return fail("the chosen file " + host::printableDos(chosen) + " is no longer there");
        printed = *path;
    }
    printed.push_back(options.print0 ? '\0' : '\n');
    // A path that did not reach its reader is no success.
    if (!platform::writeAll(1, printed))
        return fail(std::string("cannot write the path: ") + std::strerror(errno));
    return ExitChosen;
}

}  // namespace

int main(int argc, char** argv) {
    occupyStandardDescriptors();
    int exitCode = ExitError;
    std::optional<host::Options> options = readOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    const std::string statePath =
        host::stateFilePath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    excludeFromView(*options);
    chooseFields(*options, statePath);

    // Everything that can refuse the run is checked before a single escape byte is written.
    const int rows = openTerminal(*options);
    if (rows == 0) return ExitError;
    const std::string finder = locateFinder();
    if (finder.empty()) return ExitError;
    const std::optional<platform::MemoryImage> memory = prepareMemory(*options, rows);
    if (!memory) return ExitError;
    // The finder's standard error is kept until the terminal is back: in memory, so that no
    // file is ever left behind, and close-on-exec, so that the finder gets it once, as fd 2.
    const int errFd = memfd_create("tfind-stderr", MFD_CLOEXEC);

    pid_t terminalOwner = 0;
    if (!awaitTerminal(terminalOwner)) return ExitError;
    installSignalHandlers();
    const pid_t child = startFinder(finder, *memory, errFd, terminalOwner);
    if (child < 0) return ExitError;
    const int status = waitForFinder(child);
    giveTerminalBack(child, terminalOwner, errFd);
    const std::optional<platform::ReportContents> report =
        platform::readLauncherReport(memory->bytes());
    reportLeftOut(report, memory->bytes(), *options);
    const int result = reportResult(status, finder, memory->bytes(), report, *options);
    keepFields(*options, statePath, memory->bytes());
    return result;
}
