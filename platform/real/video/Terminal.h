#pragma once
// The terminal of the real machine: the tty, its modes, and leaving it as it was found.
//
// Launcher mode owns /dev/tty once it has taken it: raw mode (no echo, no canonical mode, no flow
// control, no CR translation, VMIN 0; ISIG stays on), auto-wrap off, the mouse modes, bracketed
// paste and, where the terminal has it off, metaSendsEscape on; first it asks the terminal how it
// is set, so that each of these goes back to what it was. It takes the terminal only while its job
// is the terminal's foreground job: continued in the background it stops again (SIGTTOU) until fg,
// as any full-screen program does. Whatever ends the program (its normal end, a runtime error, an
// interrupt, a crash signal) puts the terminal back with a reset string built in advance and the
// saved termios, written with async-signal-safe calls only, after draining the input that is
// still on its way; in the background, or once its launcher is gone, it asks the terminal
// nothing, and a program whose launcher is gone also leaves the launcher's alternate screen.
//
// Banner mode changes nothing on the terminal: it only writes (to /dev/tty, else to standard
// output when that is a terminal, else nowhere).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// How the cursor's style (DECSCUSR) is put back at the end.
enum class CursorRestore : std::uint8_t {
    leave,            // not touched: someone else puts it back
    terminalDefault,  // CSI 0 SP q: the terminal's own style where 0 means that
    steadyBlock,      // CSI 2 SP q: for a terminal whose 0 is a blinking block
    exact,            // the style the terminal said it had
};

// The modes launcher mode switches on, and the string that switches exactly those off again
// (the mouse modes in reverse order, bracketed paste, metaSendsEscape, auto-wrap back on, the
// cursor visible in the style it had, SGR 0, G0 the ASCII set).
struct TerminalModes {
    bool mouse = true;  // ?1000h ?1002h ?1003h ?1006h: only when a mouse driver is installed
    // ?1036h: xterm's and mlterm's Meta sets the eighth bit by default (Alt-S arrives as 'ó');
    // with it Alt+letter comes as ESC letter. Only where the terminal said it was off.
    bool metaSendsEscape = false;
    CursorRestore cursor = CursorRestore::terminalDefault;
    std::uint8_t cursorStyle = 0;  // CursorRestore::exact: the DECSCUSR number
};
std::string enableSequence(TerminalModes modes);
std::string resetSequence(TerminalModes modes);

// What the terminal answered to the questions launcher mode asks before it switches anything
// on: its metaSendsEscape mode (DECRQM), its cursor style (DECRQSS), which terminal it is (DA2),
// and the primary device attributes (DA1), which every terminal answers last.
struct TerminalAnswers {
    int metaSendsEscape = -1;  // DECRPM's value: 1 set, 2 reset, 0 unknown mode; -1 no answer
    int cursorStyle = -1;      // -1: no answer
    int identity = -1;         // DA2's first number (83 GNU screen, 84 tmux, 85 rxvt-unicode)
    bool complete = false;     // the answer to DA1 has come: nothing more will
};
inline constexpr std::string_view TerminalQuestions = "\x1b[?1036$p\x1bP$q q\x1b\\\x1b[>c\x1b[c";
TerminalAnswers readAnswers(std::string_view bytes);
// The modes for a terminal that answered so.
TerminalModes adaptModes(TerminalModes modes, const TerminalAnswers& answers);

class Terminal {
public:
    // Launcher mode on the terminal open on fd (the caller's /dev/tty; the terminal takes it
    // over) and the signal handlers that restore it. Nothing is written or changed yet: take()
    // does that. Nothing with a one-line reason when fd is no terminal.
    static std::unique_ptr<Terminal> openLauncher(int fd, TerminalModes modes, std::string& error);
    // Banner mode: writes to fd (-1: nowhere); nothing is switched or saved.
    static std::unique_ptr<Terminal> openBanner(int fd);

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();  // restore(), then the descriptor is closed

    bool launcher() const { return launcher_; }
    // Launcher mode: waits until the job is in the foreground, saves the termios, enters raw mode
    // and switches the modes on. Once; true at once in banner mode. False when the terminal cannot
    // become the program's (an orphaned job in the background, SIGTTOU ignored there).
    bool take();
    bool taken() const { return taken_; }
    int fd() const { return fd_; }
    // The tty's erase character (VERASE) as it was before raw mode; 0x7F when unknown.
    std::uint8_t eraseChar() const { return eraseChar_; }
    // The terminal's size; false when it cannot tell.
    bool size(unsigned& rows, unsigned& columns) const;

    // All of bytes, retrying short writes and interrupts. Launcher mode writes only while its
    // modes are on: not before take(), after restore() or while the job is in the background.
    void write(std::string_view bytes);

    enum class Input { none, bytes, hangup };
    // Waits for input up to timeout_us (0: only looks) and appends what has arrived to out.
    // Without a readable terminal, just sleeps that long. hangup when the terminal is gone. What
    // the user typed while take() waited for the terminal's answers comes first.
    Input read(std::int64_t timeout_us, std::string& out);

    // True once after a resize (SIGWINCH) or a return from suspension (SIGCONT): the screen must
    // be repainted in full.
    bool takeRepaintRequest();

    // Puts the terminal back (reset string, drain, saved termios). Idempotent; also what every
    // signal handler does. After it the terminal is in banner mode.
    void restore();

private:
    Terminal() = default;

    int fd_ = -1;
    bool launcher_ = false;
    bool readable_ = false;
    bool taken_ = false;
    std::uint8_t eraseChar_ = 0x7F;
    TerminalModes modes_;
    std::string early_;  // read while take() waited for the answers
};

}  // namespace platform
