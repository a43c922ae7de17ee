#include "platform/real/video/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/real/process/HostProcess.h"

namespace platform {

namespace {

constexpr std::string_view MouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view MouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view PasteOn = "\x1b[?2004h";
constexpr std::string_view PasteOff = "\x1b[?2004l";
constexpr std::string_view AutoWrapOff = "\x1b[?7l";
constexpr std::string_view AutoWrapOn = "\x1b[?7h";
constexpr std::string_view CursorVisible = "\x1b[?25h";
constexpr std::string_view MetaSendsEscapeOn = "\x1b[?1036h";
constexpr std::string_view MetaSendsEscapeOff = "\x1b[?1036l";
constexpr std::string_view PenOff = "\x1b[0m";
// G0 back to ASCII: outside UTF-8 the renderer draws lines from the DEC line-drawing set, and an
// end in the middle of a present could leave the terminal in it.
constexpr std::string_view AsciiSet = "\x1b(B";
// The keypad stays in numeric mode (no DECKPAM): in it every terminal tried sends the cursor
// keys' sequences with NumLock off and the digits with it on, where application mode has urxvt,
// mlterm, st and the Linux console send the digits' SS3 codes for the cursor functions.
//
// The launcher's part of the screen (it entered the alternate screen), written here only when the
// launcher is gone; cleared first, for a terminal without one, where the dialog would stay.
constexpr std::string_view LeaveAlternateScreen = "\x1b[H\x1b[2J\x1b[?1049l";
// Primary device attributes: every terminal answers it (st, for one, has no status report), and
// after everything it sent before.
constexpr std::string_view StatusRequest = "\x1b[c";

// How long the drain waits for the terminal's answer (a slow remote link) before it gives up.
constexpr long DrainLimit_ms = 500;

constexpr std::array FatalSignals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                                     SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
// A program that was started with these ignored (nohup, a background job) keeps them ignored.
constexpr std::array IgnorableSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP};

// What the signal handlers need, prepared before any of them can run. Only one terminal is in
// launcher mode at a time (the program's).
struct SignalState {
    volatile sig_atomic_t active = 0;  // a launcher-mode terminal has been taken
    volatile sig_atomic_t raw = 0;     // its raw mode and modes are on
    volatile sig_atomic_t repaint = 0;
    int fd = -1;
    pid_t launcher = 0;  // the parent that started the program (and owns the screen)
    termios saved{};
    termios rawTermios{};
    std::array<char, 128> reset{};
    std::size_t resetSize = 0;
    std::array<char, 128> enable{};
    std::size_t enableSize = 0;
};
SignalState State;

struct SavedAction {
    int signal = 0;
    struct sigaction action {};
};
std::array<SavedAction, FatalSignals.size() + 3> SavedActions{};
std::size_t SavedCount = 0;

// A stack for the crash handlers, so that a stack overflow still restores the terminal.
alignas(16) std::array<char, 64 * 1024> AlternateStack{};

// ---- async-signal-safe helpers ------------------------------------------------------------------

long monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Reads what the terminal sends, a buffer at a time, until take says the answer it waits for has
// come, the drain's time limit has passed, or the terminal sends nothing more. Async-signal-safe
// where take is.
template <typename Take>
void readFromTerminal(int fd, Take take) {
    const long deadline = monotonic_ms() + DrainLimit_ms;
    std::array<char, 256> buffer{};
    for (;;) {
        const long left = deadline - monotonic_ms();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) return;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) return;
        if (take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return;
    }
}

// Reads and drops what the terminal still sends (a mouse report on its way when the modes went
// off) until the answer to a status request shows that nothing older is left.
void drainInput(int fd) {
    writeAll(fd, StatusRequest);
    enum class Scan { idle, escape, bracket, digits } scan = Scan::idle;  // ESC [ ? [0-9;]* c
    readFromTerminal(fd, [&scan](std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\x1b') {
                scan = Scan::escape;
            } else if (scan == Scan::escape) {
                scan = c == '[' ? Scan::bracket : Scan::idle;
            } else if (scan == Scan::bracket && c == '?') {
                scan = Scan::digits;
            } else if (scan == Scan::digits && ((c >= '0' && c <= '9') || c == ';')) {
                scan = Scan::digits;
            } else if (scan == Scan::digits && c == 'c') {
                return true;
            } else {
                scan = Scan::idle;
            }
        }
        return false;
    });
}

// The saved termios, from the foreground only. SIGTTOU is blocked so that a handler never stops
// here if the shell takes the terminal between the check and the call.
void setSavedTermios(int fd) {
    if (!inForeground(fd)) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(fd, TCSAFLUSH, &State.saved);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void restoreFromAnywhere() {
    if (!State.raw) return;
    State.raw = 0;
    writeAll(State.fd, std::string_view(State.reset.data(), State.resetSize));
    // A killed launcher can give nothing back: the screen it took is left here. Its shell takes
    // the terminal back at any moment, so nothing is asked (the answer would be typed into the
    // shell).
    const bool launcherGone = ::getppid() != State.launcher;
    if (launcherGone) writeAll(State.fd, LeaveAlternateScreen);
    // In the background the input is the shell's: it is neither asked for nor read.
    if (!launcherGone && inForeground(State.fd)) drainInput(State.fd);
    setSavedTermios(State.fd);
}

// Asks the terminal the questions (raw mode on, nothing switched yet) and reads until DA1 is
// answered, or the drain's time limit has passed; what was read, the user's keys included.
std::string askTerminal(int fd) {
    writeAll(fd, TerminalQuestions);
    std::string got;
    readFromTerminal(fd, [&got](std::string_view bytes) {
        got += bytes;
        return readAnswers(got).complete;
    });
    return got;
}

// Raw mode and the modes, once the job is in the foreground.
void enterRaw() {
    if (!awaitForeground(State.fd)) return;
    tcsetattr(State.fd, TCSANOW, &State.rawTermios);
    writeAll(State.fd, std::string_view(State.enable.data(), State.enableSize));
    State.raw = 1;
}

void unblockAndRaise(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// ---- the handlers -------------------------------------------------------------------------------

// Every end by a signal: the terminal back as it was, then the signal's own default action, so
// that whoever waits for the program sees how it ended.
void onFatal(int sig) {
    restoreFromAnywhere();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    unblockAndRaise(sig);
}

void onStop(int) {
    const int savedErrno = errno;
    restoreFromAnywhere();
    struct sigaction dfl {};
    struct sigaction ours {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    unblockAndRaise(SIGTSTP);  // stops here; SIGCONT goes on
    sigaction(SIGTSTP, &ours, nullptr);
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    // Also after a SIGSTOP, which left the modes on: a shell may have reset the termios and
    // written over the screen meanwhile, so the modes are set again either way. Continued in
    // the background (bg, kill -CONT), the process stops again in enterRaw until fg.
    if (State.active) enterRaw();
    State.repaint = 1;
    errno = savedErrno;
}

void onResize(int) { State.repaint = 1; }

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    for (int ignorable : IgnorableSignals) {
        if (sig == ignorable && old.sa_handler == SIG_IGN) return;
    }
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    // While one handler restores the terminal no other may start doing the same, nor switch
    // the modes on again behind its reset string (SIGCONT: it waits until a stop has returned).
    for (int s : FatalSignals) sigaddset(&act.sa_mask, s);
    sigaddset(&act.sa_mask, SIGTSTP);
    sigaddset(&act.sa_mask, SIGCONT);
    act.sa_flags = flags;
    sigaction(sig, &act, nullptr);
    SavedActions[SavedCount++] = {sig, old};
}

void installHandlers() {
    stack_t st{};
    st.ss_sp = AlternateStack.data();
    st.ss_size = AlternateStack.size();
    sigaltstack(&st, nullptr);
    SavedCount = 0;
    for (int sig : FatalSignals) install(sig, onFatal, SA_ONSTACK);
    install(SIGTSTP, onStop, SA_RESTART);
    install(SIGCONT, onContinue, SA_RESTART);
    install(SIGWINCH, onResize, SA_RESTART);
}

void uninstallHandlers() {
    for (std::size_t i = 0; i < SavedCount; ++i) {
        sigaction(SavedActions[i].signal, &SavedActions[i].action, nullptr);
    }
    SavedCount = 0;
}

termios rawFrom(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl-C interrupts and Ctrl-Z suspends, as the user expects
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

template <std::size_t N>
std::size_t store(std::array<char, N>& to, std::string_view from) {
    const std::size_t n = std::min(from.size(), N);
    std::memcpy(to.data(), from.data(), n);
    return n;
}

}  // namespace

std::string enableSequence(TerminalModes modes) {
    std::string s(AutoWrapOff);
    if (modes.mouse) s += MouseOn;
    s += PasteOn;
    if (modes.metaSendsEscape) s += MetaSendsEscapeOn;
    return s;
}

std::string resetSequence(TerminalModes modes) {
    std::string s;
    if (modes.mouse) s += MouseOff;
    s += PasteOff;
    if (modes.metaSendsEscape) s += MetaSendsEscapeOff;
    s += AutoWrapOn;
    s += CursorVisible;
    switch (modes.cursor) {
    case CursorRestore::leave: break;
    case CursorRestore::terminalDefault: s += "\x1b[0 q"; break;
    case CursorRestore::steadyBlock: s += "\x1b[2 q"; break;
    case CursorRestore::exact: s += "\x1b[" + std::to_string(modes.cursorStyle) + " q"; break;
    }
    s += PenOff;
    s += AsciiSet;
    return s;
}

namespace {

// The number after prefix in bytes, up to one of the finals; -1 when none is there.
int numberAfter(std::string_view bytes, std::string_view prefix, std::string_view finals) {
    for (std::size_t at = bytes.find(prefix); at != std::string_view::npos;
         at = bytes.find(prefix, at + 1)) {
        std::size_t i = at + prefix.size();
        int value = 0;
        bool digits = false;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && value < 100000) {
            value = value * 10 + (bytes[i++] - '0');
            digits = true;
        }
        if (digits && i < bytes.size() && finals.find(bytes[i]) != std::string_view::npos)
            return value;
    }
    return -1;
}

}  // namespace

TerminalAnswers readAnswers(std::string_view bytes) {
    TerminalAnswers a;
    a.metaSendsEscape = numberAfter(bytes, "\x1b[?1036;", "$");
    // DECRQSS: 1 $ r, the setting as it would be sent (2 SP q), ST.
    a.cursorStyle = numberAfter(bytes, "\x1bP1$r", " ");
    a.identity = numberAfter(bytes, "\x1b[>", ";c");
    // DA1: CSI ? numbers c (a DA2 answer has '>' where this has '?').
    for (std::size_t at = bytes.find("\x1b[?"); at != std::string_view::npos;
         at = bytes.find("\x1b[?", at + 1)) {
        std::size_t i = at + 3;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
        if (i < bytes.size() && bytes[i] == 'c') a.complete = true;
    }
    return a;
}

TerminalModes adaptModes(TerminalModes modes, const TerminalAnswers& answers) {
    modes.metaSendsEscape = answers.metaSendsEscape == 2;
    // GNU screen holds a lone Esc back until the next key while a program tracks the mouse: Esc
    // must cancel, so there the dialog goes without the mouse.
    if (answers.identity == 83) modes.mouse = false;
    if (answers.cursorStyle >= 0 && answers.cursorStyle <= 6) {
        modes.cursor = CursorRestore::exact;
        modes.cursorStyle = static_cast<std::uint8_t>(answers.cursorStyle);
    } else if (answers.identity == 85) {
        // rxvt-unicode, which cannot be asked, takes 0 for a blinking block; its own is steady.
        modes.cursor = CursorRestore::steadyBlock;
    } else {
        modes.cursor = CursorRestore::terminalDefault;
    }
    return modes;
}

std::unique_ptr<Terminal> Terminal::openLauncher(int fd, TerminalModes modes, std::string& error) {
    termios saved{};
    if (fd < 0 || tcgetattr(fd, &saved) != 0) {
        error = std::string("no terminal to draw on: ") + std::strerror(fd < 0 ? EBADF : errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Terminal> t(new Terminal());
    t->fd_ = fd;
    t->launcher_ = true;
    t->readable_ = true;
    t->eraseChar_ = saved.c_cc[VERASE] ? static_cast<std::uint8_t>(saved.c_cc[VERASE]) : 0x7F;
    t->modes_ = modes;

    State.fd = fd;
    State.launcher = ::getppid();
    State.saved = saved;
    State.rawTermios = rawFrom(saved);
    State.resetSize = store(State.reset, resetSequence(modes));
    State.enableSize = store(State.enable, enableSequence(modes));
    State.repaint = 0;
    State.active = 0;
    State.raw = 0;
    installHandlers();
    return t;
}

bool Terminal::take() {
    if (!launcher_ || taken_) return true;
    taken_ = true;
    // Waiting in the background (started with &, or a bg before the first draw) leaves every
    // signal free: kill %1 must still end the job.
    if (!awaitForeground(fd_)) return false;
    // The handlers must not act on half a take: they wait until it is done.
    sigset_t all, old;
    sigfillset(&all);
    sigdelset(&all, SIGTTOU);
    sigprocmask(SIG_BLOCK, &all, &old);
    // The termios as the shell has set it for the job, now that the job has the terminal.
    termios saved{};
    if (tcgetattr(fd_, &saved) == 0) {
        State.saved = saved;
        State.rawTermios = rawFrom(saved);
    }
    State.active = 1;
    // The modes follow what the terminal says of itself: asked in raw mode, before anything is
    // switched on; the keys typed meanwhile are the dialog's first.
    if (awaitForeground(fd_)) {
        tcsetattr(fd_, TCSANOW, &State.rawTermios);
        early_ = askTerminal(fd_);
        modes_ = adaptModes(modes_, readAnswers(early_));
        State.resetSize = store(State.reset, resetSequence(modes_));
        State.enableSize = store(State.enable, enableSequence(modes_));
    }
    enterRaw();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return State.raw != 0;
}

std::unique_ptr<Terminal> Terminal::openBanner(int fd) {
    std::unique_ptr<Terminal> t(new Terminal());
    t->fd_ = fd;
    return t;
}

Terminal::~Terminal() {
    restore();
    if (launcher_) {
        State.active = 0;
        uninstallHandlers();
    }
    if (fd_ > 2) ::close(fd_);
}

bool Terminal::size(unsigned& rows, unsigned& columns) const {
    winsize ws{};
    if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
        return false;
    }
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

void Terminal::write(std::string_view bytes) {
    // In launcher mode only a terminal that is ours (its modes on) is drawn on.
    if (launcher_ && !State.raw) return;
    if (fd_ >= 0) writeAll(fd_, bytes);
}

Terminal::Input Terminal::read(std::int64_t timeout_us, std::string& out) {
    if (timeout_us < 0) timeout_us = 0;
    const timespec timeout{static_cast<time_t>(timeout_us / 1000000),
                           static_cast<long>((timeout_us % 1000000) * 1000)};
    if (!early_.empty()) {
        out += early_;
        early_.clear();
        return Input::bytes;
    }
    if (!readable_) {
        if (timeout_us > 0) ::ppoll(nullptr, 0, &timeout, nullptr);
        return Input::none;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &timeout, nullptr);
    if (ready <= 0) return Input::none;  // nothing, or a signal (the caller comes back)
    bool got = false;
    if (p.revents & POLLIN) {
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buffer.data(), static_cast<std::size_t>(n));
            got = true;
            if (static_cast<std::size_t>(n) < buffer.size()) break;
        }
    }
    if (got) return Input::bytes;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Input::hangup;
    // Readable, yet nothing to read: the terminal's end is gone (EOF) or failing.
    return (p.revents & POLLIN) ? Input::hangup : Input::none;
}

bool Terminal::takeRepaintRequest() {
    if (!launcher_ || !State.repaint) return false;
    State.repaint = 0;
    return true;
}

void Terminal::restore() {
    if (!launcher_) return;
    // A signal in the middle would find the work half done and skip the rest: they wait until
    // the terminal is back, and then take their course.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    State.active = 0;  // a later SIGCONT must not switch the modes on again
    restoreFromAnywhere();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace platform
