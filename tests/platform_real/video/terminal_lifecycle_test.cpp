// Leaving the terminal as it was found, for every way the program can end. The machine runs in
// launcher mode on a pseudo-terminal, in a process group of its own in the foreground (as a shell
// starts a job, so that a suspension really stops it); the test is the terminal: it reads what
// the machine writes, answers its status requests, sends keys and signals, and looks at the
// termios.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Launch.h"
#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "platform/real/machine/RealMachine.h"
#include "platform/real/process/MemoryImage.h"
#include "platform/real/video/Terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal answers the machine's questions as xterm 379 does: metaSendsEscape is off, the
// cursor a steady block. Both are switched and put back at every end.
constexpr std::string_view XtermAnswers =
    "\x1b[?1036;2$y\x1bP1$r2 q\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
// A terminal that answers nothing gets the modes of one that cannot say.
platform::TerminalModes modesFor(bool answers) {
    return platform::adaptModes({}, platform::readAnswers(answers ? XtermAnswers : ""));
}
const std::string Enable = platform::enableSequence(modesFor(true));
const std::string Reset = platform::resetSequence(modesFor(true));
// Primary device attributes: what the machine asks last at the start and when it drains the
// input at the end; a VT102 answers it.
constexpr std::string_view StatusRequest = "\x1b[c";

enum class Ending { key, heapOverflow };

// The machine as the launcher starts it: its memory on fd 3 (a colour screen of letters, a mouse
// driver) and the launch token, then these arguments.
std::unique_ptr<platform::Machine> launchedMachine(std::vector<std::string> args) {
    std::string error;
    auto image = platform::MemoryImage::createShared(error);
    if (!image) _exit(90);
    auto bytes = image->bytes();
    bytes[platform::Bda::videoMode] = 3;
    bytes[platform::Bda::lastRow] = 24;
    bytes[platform::Bda::cursorStartLine] = 0x20;
    bytes[platform::Bda::mouseVector] = 0x10;
    for (unsigned i = 0; i < 80 * 25; ++i) {
        bytes[platform::ColourVideo + i * 2] = static_cast<std::uint8_t>('A' + i % 26);
        bytes[platform::ColourVideo + i * 2 + 1] = 0x1F;
    }
    if (dup2(image->fd(), platform::MemoryImage::LauncherFd) < 0) _exit(91);
    args.insert(args.begin(), {"FINDER.EXE", std::string(platform::FinderLaunchToken)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto machine = platform::createRealMachine(static_cast<int>(args.size()), argv.data(), error);
    if (!machine) _exit(92);
    // The mapping stays: the machine holds its own.
    return machine;
}

// The machine's life in the pseudo-terminal's foreground job: it idles until a key comes, then
// ends normally with code 7 ('x') or through runtime error 203 ('!').
[[noreturn]] void runMachine() {
    auto machine = launchedMachine({});
    for (;;) {
        if (machine->checkKeystroke()) {
            const std::uint8_t ch = static_cast<std::uint8_t>(machine->readKeystroke());
            if (ch == 'x') machine->terminate(7);
            if (ch == '!') machine->heap().allocate(1u << 30);
        }
        machine->releaseTimeSlice();
    }
}

class Session {
public:
    // job: the foreground job's life; it never returns.
    explicit Session(void (*job)() = runMachine) : job_(job) {
        int pids[2];
        if (pipe(pids) != 0) throw std::runtime_error("pipe");
        winsize ws{25, 80, 0, 0};
        leader_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (leader_ < 0) throw std::runtime_error("forkpty");
        if (leader_ == 0) lead(pids[1]);
        close(pids[1]);
        report_ = pids[0];
        if (read(report_, &before_, sizeof before_) != sizeof before_) before_ = {};
        if (read(report_, &finder_, sizeof finder_) != sizeof finder_) finder_ = -1;
    }
    ~Session() {
        if (leader_ > 0) {
            kill(finder_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
        close(master_);
        close(report_);
    }

    pid_t finder() const { return finder_; }
    const std::string& output() const { return output_; }
    termios termiosNow() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    const termios& termiosBefore() const { return before_; }
    void type(std::string_view bytes) {
        if (write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "write to the pty";
    }
    bool answerStatus = true;

    // Reads until the output after from holds text; false on timeout or end.
    bool waitFor(std::string_view text, std::size_t from = 0, int timeout_ms = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_.find(text, from) == std::string::npos) {
            if (Clock::now() >= deadline || !pump(20)) return false;
        }
        return true;
    }
    // Reads until the job has ended and returns its wait status.
    int finish() {
        while (pump(100)) {
        }
        int status = -1;
        if (read(report_, &status, sizeof status) != sizeof status) status = -1;
        waitpid(leader_, nullptr, 0);
        leader_ = -1;
        return status;
    }
    // The finder's state letter in /proc (T: stopped).
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(finder_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    }

private:
    // The session leader: the shell of this terminal. It starts the machine as the foreground
    // job, tells the test its pid and, once it has ended, how.
    [[noreturn]] void lead(int reportFd) {
        // The line discipline's settings as the job finds them.
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        if (write(reportFd, &before, sizeof before) != sizeof before) _exit(1);
        const pid_t job = fork();
        if (job == 0) {
            signal(SIGTTOU, SIG_IGN);
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
            signal(SIGTTOU, SIG_DFL);
            job_();
            _exit(93);
        }
        setpgid(job, job);
        if (write(reportFd, &job, sizeof job) != sizeof job) _exit(1);
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        if (write(reportFd, &status, sizeof status) != sizeof status) _exit(1);
        _exit(0);
    }

    // One read of the terminal's output (answering status requests); false once the job's end
    // has closed the terminal.
    bool pump(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        const std::size_t old = output_.size();
        output_.append(buffer, static_cast<std::size_t>(n));
        const std::string_view questions = platform::TerminalQuestions;
        const std::size_t asked =
            output_.find(questions, old >= questions.size() ? old - questions.size() + 1 : 0);
        const std::size_t request = output_.find(StatusRequest, old >= 3 ? old - 3 : 0);
        if (answerStatus && asked != std::string::npos) {
            type(XtermAnswers);
        } else if (answerStatus && request != std::string::npos) {
            type("\x1b[?6c");
        }
        return true;
    }

    void (*job_)();
    pid_t leader_ = -1;
    pid_t finder_ = -1;
    int master_ = -1;
    int report_ = -1;
    termios before_{};
    std::string output_;
};

bool rawMode(const termios& t) {
    return !(t.c_lflag & (ECHO | ICANON | IEXTEN)) && (t.c_lflag & ISIG) &&
           !(t.c_iflag & (IXON | ICRNL)) && t.c_cc[VMIN] == 0;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct EndCase {
    const char* name;
    int signal;         // sent to the job, or 0
    const char* keys;   // typed instead
    bool answerStatus;  // the terminal answers the drain's status request
    bool killedBySignal;
    int exitCode;
};

TEST(TerminalLifecycle, EveryEndRestoresTheTerminal) {
    const EndCase cases[] = {
        {"SIGTERM", SIGTERM, nullptr, true, true, 0},
        {"SIGINT", SIGINT, nullptr, true, true, 0},
        {"SIGHUP", SIGHUP, nullptr, true, true, 0},
        {"SIGQUIT", SIGQUIT, nullptr, true, true, 0},
        {"SIGPIPE", SIGPIPE, nullptr, true, true, 0},
        {"SIGSEGV", SIGSEGV, nullptr, true, true, 0},
        {"SIGABRT", SIGABRT, nullptr, true, true, 0},
        {"SIGTERM, no answer to the drain", SIGTERM, nullptr, false, true, 0},
        {"normal end", 0, "x", true, false, 7},
        {"runtime error 203", 0, "!", true, false, 203},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.answerStatus = c.answerStatus;
        const std::string enable = platform::enableSequence(modesFor(c.answerStatus));
        const std::string resetString = platform::resetSequence(modesFor(c.answerStatus));
        ASSERT_TRUE(s.waitFor(enable)) << "the modes are switched on";
        const std::size_t modesOn = s.output().find(enable) + enable.size();
        ASSERT_TRUE(s.waitFor("\x1b[25;1H", modesOn)) << "the first present paints all rows";
        EXPECT_TRUE(rawMode(s.termiosNow()));

        const auto start = Clock::now();
        if (c.signal) kill(s.finder(), c.signal);
        if (c.keys) s.type(c.keys);
        const int status = s.finish();
        const auto took = Clock::now() - start;

        if (c.killedBySignal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        const std::size_t reset = s.output().find(resetString, modesOn);
        EXPECT_NE(reset, std::string::npos) << "the reset string is written";
        EXPECT_NE(s.output().find(StatusRequest, reset), std::string::npos) << "and drained";
        EXPECT_TRUE(sameModes(s.termiosNow(), s.termiosBefore())) << "the termios is back";
        EXPECT_LT(took, std::chrono::seconds(2));
        if (c.exitCode == 203) {
            EXPECT_NE(s.output().find("Runtime error 203"), std::string::npos);
            EXPECT_LT(s.output().find("Runtime error 203"), reset)
                << "the dialog is left on screen: nothing is drawn after the message";
        }
    }
}

// A SIGCONT while an end by a signal is putting the terminal back (here: waiting for the drain's
// answer, which never comes) must not switch the modes on again behind the reset string.
TEST(TerminalLifecycle, ContinueDuringTheEndLeavesTheModesOff) {
    Session s;
    s.answerStatus = false;
    const std::string enable = platform::enableSequence(modesFor(false));
    ASSERT_TRUE(s.waitFor(enable));
    const std::size_t modesOn = s.output().find(enable) + enable.size();
    ASSERT_TRUE(s.waitFor("\x1b[25;1H", modesOn));

    kill(s.finder(), SIGTERM);
    ASSERT_TRUE(s.waitFor(StatusRequest, modesOn)) << "draining";
    kill(s.finder(), SIGCONT);
    const int status = s.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    const std::size_t reset = s.output().find(platform::resetSequence(modesFor(false)), modesOn);
    ASSERT_NE(reset, std::string::npos);
    EXPECT_EQ(s.output().find(enable, reset), std::string::npos) << "no modes after the reset";
    EXPECT_TRUE(sameModes(s.termiosNow(), s.termiosBefore()));
}

TEST(TerminalLifecycle, SuspendRestoresAndContinueRepaints) {
    Session s;
    ASSERT_TRUE(s.waitFor(Enable));
    ASSERT_TRUE(s.waitFor("\x1b[25;1H"));

    kill(s.finder(), SIGTSTP);
    ASSERT_TRUE(s.waitFor(Reset));
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (s.state() != 'T' && Clock::now() < deadline) s.waitFor("never", 0, 10);
    ASSERT_EQ(s.state(), 'T') << "stopped";
    EXPECT_TRUE(sameModes(s.termiosNow(), s.termiosBefore()));

    const std::size_t stopped = s.output().size();
    kill(s.finder(), SIGCONT);
    ASSERT_TRUE(s.waitFor(Enable, stopped)) << "the modes are on again";
    const std::size_t continued = s.output().find(Enable, stopped);
    ASSERT_TRUE(s.waitFor("\x1b[1;1H", continued)) << "and every row is painted again";
    ASSERT_TRUE(s.waitFor("\x1b[25;1H", continued));
    EXPECT_TRUE(rawMode(s.termiosNow()));

    kill(s.finder(), SIGTERM);
    const int status = s.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(sameModes(s.termiosNow(), s.termiosBefore()));
}

// A launch the program refuses (here: a null address) ends before the terminal is taken: the
// only bytes on the terminal are the refusal's line on standard error (the pty here).
TEST(TerminalLifecycle, ARefusedLaunchWritesOnlyItsLine) {
    Session s([] {
        auto machine = launchedMachine({"0", "1", "2", "3"});
        platform::installMachine(machine.get());
        checkLaunch();
    });
    const int status = s.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), RefusedLaunchExitCode);
    EXPECT_EQ(s.output(),
              "FINDER.EXE: launch refused: argument 2 (address of the wildcard text): null "
              "address\r\n");
    EXPECT_TRUE(sameModes(s.termiosNow(), s.termiosBefore()));
}

// A key handled in one pass changes the screen after that pass's keyboard check presented: the
// idle call that ends the pass shows it before it sleeps, not one sleep later. The job stops
// itself right after that call, so only what the call wrote can be on the terminal.
TEST(TerminalLifecycle, TheIdleCallShowsTheChangeBeforeItSleeps) {
    Session s([] {
        auto machine = launchedMachine({});
        for (;;) {
            if (machine->checkKeystroke()) {
                machine->readKeystroke();
                machine->pokeWord(platform::ColourVideo, 0x1F00 | '#');
                machine->releaseTimeSlice();
                raise(SIGSTOP);
            }
            machine->releaseTimeSlice();
        }
    });
    ASSERT_TRUE(s.waitFor("\x1b[25;1H")) << "the first present paints all rows";
    const std::size_t painted = s.output().size();
    s.type("k");
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (s.state() != 'T' && Clock::now() < deadline) s.waitFor("never", 0, 10);
    ASSERT_EQ(s.state(), 'T');
    EXPECT_TRUE(s.waitFor("#", painted, 500)) << "the changed cell is drawn by the idle call";
    kill(s.finder(), SIGKILL);
    kill(s.finder(), SIGCONT);
    s.finish();
}

}  // namespace
