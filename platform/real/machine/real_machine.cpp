// The real machine: the DOS/BIOS services of the system on a Linux terminal and file system,
// put together from its parts (memory image, terminal, renderer, keyboard and mouse, clock, file
// view, files and EXEC).
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Cp437.h"
#include "platform/LaunchCommand.h"
#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "platform/ShortString.h"
#include "platform/real/hostfs/Exclusions.h"
#include "platform/real/input/TerminalInput.h"
#include "platform/real/machine/HostDosMachine.h"
#include "platform/real/machine/LauncherReport.h"
#include "platform/real/machine/RealMachine.h"
#include "platform/real/process/Clock.h"
#include "platform/real/process/HostProcess.h"
#include "platform/real/process/MemoryImage.h"
#include "platform/real/video/Renderer.h"
#include "platform/real/video/Terminal.h"

namespace platform {

namespace {

constexpr std::uint8_t PrivateVideoMode = 3;
constexpr std::uint8_t PrivateRows = 25;
// Presents from the keyboard check come at most this often (a burst of keys is drawn in steps);
// waits, the idle sleep and the end always present.
constexpr std::uint64_t PresentInterval_ms = 10;
// An idle pass of the dialog sleeps on the terminal for up to this long.
constexpr std::int64_t IdleSleep_us = 10000;
// After a resize or a return from suspension the screen is painted again at once and once more
// this much later: a launcher that switches screens on the same signal may clear what the first
// repaint drew.
constexpr std::uint64_t SecondRepaint_ms = 100;
// A terminal that does not tell its size is taken to be as large as the BIOS says.
constexpr unsigned UnknownRows = 256;
constexpr int DefaultEscDelay_ms = 25;

std::string joinArguments(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

ColourDepth colourDepth() {
    const char* c = std::getenv("COLORTERM");
    const std::string_view v = c ? c : "";
    return v == "truecolor" || v == "24bit" ? ColourDepth::trueColour : ColourDepth::ansi16;
}

// The terminal speaks the user's locale. The locale is taken only for this look: the system
// runs in the C locale it was built for, whatever the user's is.
TerminalCodeset localeCodeset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    // A locale that is set but not installed leaves the C locale, and so ASCII: the choice
    // ncurses makes too.
    std::setlocale(LC_CTYPE, "");
    const char* name = ::nl_langinfo(CODESET);
    const TerminalCodeset codeset = terminalCodeset(name ? name : "");
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
}

int escDelay_ms() {
    const char* v = std::getenv("ESCDELAY");
    if (!v || !*v) return DefaultEscDelay_ms;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 60000) return DefaultEscDelay_ms;
    return static_cast<int>(ms);
}

class RealMachine final : public HostDosMachine {
public:
    RealMachine(MemoryImage image, bool freshImage, std::unique_ptr<Terminal> terminal,
                std::string tail, TerminalCodeset codeset)
        : image_(std::move(image)),
          terminal_(std::move(terminal)),
          renderer_(terminal_->launcher() ? RenderMode::launcher : RenderMode::banner,
                    colourDepth(), codeset),
          tail_(std::move(tail)) {
        setImage(image_.bytes());
        if (freshImage) initBiosDataArea(PrivateVideoMode, PrivateRows);
        InputSettings settings;
        settings.eraseChar = terminal_->eraseChar();
        settings.escDelay_ms = escDelay_ms();
        settings.mouseInstalled = peekDword(Bda::mouseVector) != 0;
        settings.codeset = codeset;
        input_ = std::make_unique<TerminalInput>(*this, settings);
        updateTerminalSize();
        if (!terminal_->launcher()) renderer_.setBaseline(memory());
    }

    // ---- INT 16h ------------------------------------------------------------------------------
    bool checkKeystroke() override {
        // The search checks the keyboard once per entry and once per block read: thousands of
        // times a second. What the terminal sent within the last millisecond answers them
        // without a poll of its own (the clock is read without a system call).
        const std::uint64_t now = clock_.now_ms();
        if (!polled_ || now != lastPoll_ms_) {
            feed(0);
            polled_ = true;
            lastPoll_ms_ = now;
        }
        if (presentDue(now)) present();
        return input_->checkKeystroke();
    }
    std::uint16_t readKeystroke() override { return input_->readKeystroke(); }

    // ---- INT 33h ------------------------------------------------------------------------------
    std::uint16_t mouseReset() override { return input_->mouseReset(); }
    void mouseShowPointer() override { input_->mouseShowPointer(); }
    void mouseHidePointer() override { input_->mouseHidePointer(); }
    MouseStatus mouseGetStatus() override { return input_->mouseGetStatus(clock_.ticks()); }
    void mouseSetPosition(std::uint16_t x, std::uint16_t y) override {
        input_->mouseSetPosition(x, y);
    }
    void mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) override {
        input_->mouseSetHorizontalRange(min, max);
    }
    void mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) override {
        input_->mouseSetVerticalRange(min, max);
    }

    // ---- timer and idle -----------------------------------------------------------------------
    std::uint32_t readTickCount() override {
        const std::uint32_t ticks = clock_.ticks();
        pokeDword(Bda::tickCount, ticks);
        return ticks;
    }

    void releaseTimeSlice() override {
        // The pass that handled a key changed the screen after the keyboard check's present: it
        // is shown now, not after the sleep. (Nothing changed costs one comparison.)
        present();
        settleDrive();
        std::int64_t sleep_us = IdleSleep_us;
        const int pending_ms = input_->pendingTimeout_ms(clock_.now_ms());
        if (pending_ms >= 0) sleep_us = std::min<std::int64_t>(sleep_us, pending_ms * 1000LL);
        feed(sleep_us);
    }

    void biosWait(std::uint32_t microseconds) override {
        present();
        const std::uint64_t start_ms = clock_.now_ms();
        const std::uint64_t length_ms = (microseconds + 999u) / 1000u;
        std::int64_t left_us = microseconds;
        // Input that arrives wakes the poll; the wait goes on for the rest of its time.
        while (left_us > 0) {
            feed(left_us);
            const std::uint64_t spent_ms = clock_.now_ms() - start_ms;
            if (spent_ms >= length_ms) break;
            left_us = static_cast<std::int64_t>(length_ms - spent_ms) * 1000;
        }
    }

    // ---- INT 21h ------------------------------------------------------------------------------
    std::string commandTail() override { return tail_; }
    std::uint16_t exec(std::string_view program, std::string_view tail) override {
        present();  // the screen is complete while the child runs
        return files().exec(program, tail);
    }
    // The run-time hands back the interrupt vectors it took over around EXEC. Here a child
    // starts with the default signal actions anyway (execve resets every handler), and the tty
    // modes stay as they are: the sound player does not use the terminal.
    void swapVectors() override {}

    void writeError(std::string_view text) override { writeAll(STDERR_FILENO, text); }

    [[noreturn]] void terminate(std::uint8_t exitCode) override {
        // A launch refused before anything was shown ends without a byte on the terminal.
        if (!terminal_->launcher() || terminal_->taken()) present();
        terminal_->restore();
        // For the launcher, which says it once the terminal is back and prints the chosen file.
        // The banner leaves a launcher's memory alone, and so does a refused launch: it has
        // listed nothing, and it ends with a code other than 0, after which the launcher takes
        // no result.
        if (terminal_->launcher()) {
            ReportContents report{view().leftOut(), std::nullopt};
            if (exitCode == 0) report.choice = chosenFile();
            if (report.leftOut.tooDeep > 0 || report.choice)
                writeLauncherReport(image_.bytes(), report);
        }
        // Nothing is buffered (no stdio in the system), and the image must stay as it is for the
        // launcher: the process ends here, without running destructors.
        ::_exit(exitCode);
    }

private:
    // The file the result text names in this machine's own view, whose aliases are the ones the
    // program listed: a fresh view of the launcher's might give the row's alias to a name
    // created since. Nothing when the launcher's result text is empty or cannot be reached.
    std::optional<ReportedChoice> chosenFile() {
        FarPointer address;
        if (parseFarAddress(commandWord(tail_, FinderArgument::resultText), address) !=
                AddressFault::none ||
            address.isNull())
            return std::nullopt;
        const std::uint8_t* text = farBytes(address, sizeof(HostText));
        if (text == nullptr || text[0] == 0) return std::nullopt;
        ReportedChoice choice;
        choice.dosPath.assign(reinterpret_cast<const char*>(text + 1), text[0]);
        choice.found = view().resolve(choice.dosPath, choice.hostPath) == DosError::none;
        if (!choice.found) choice.hostPath.clear();
        return choice;
    }

    void updateTerminalSize() {
        unsigned rows = UnknownRows, columns = Renderer::Columns;
        terminal_->size(rows, columns);
        renderer_.setTerminalSize(rows, columns);
    }

    // Waits up to timeout_us for bytes from the terminal and hands what came to the keyboard and
    // mouse, with the time it came.
    void feed(std::int64_t timeout_us) {
        takeTerminal();
        buffer_.clear();
        const Terminal::Input got = terminal_->read(timeout_us, buffer_);
        const std::uint64_t now = clock_.now_ms();
        if (got == Terminal::Input::bytes) {
            input_->receive(
                std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()),
                now);
        } else if (got == Terminal::Input::hangup) {
            hangup();
        }
        input_->update(now);
    }

    // The terminal is gone. The kernel's SIGHUP may not come (the terminal was not ours to
    // control); the end is the same as by it. A program told to ignore SIGHUP still ends: an
    // idle dialog on a dead terminal would spin on its poll for ever.
    [[noreturn]] void hangup() {
        ::raise(SIGHUP);
        terminal_->restore();
        ::_exit(2);
    }

    // now: the clock as the keyboard check read it, a moment ago (the search checks thousands of
    // times a second; one read of the clock a check is enough).
    bool presentDue(std::uint64_t now) const {
        return !presented_ || now - lastPresent_ms_ >= PresentInterval_ms;
    }

    // The terminal is taken at the first call that draws or reads the keyboard, not when the
    // machine is made: the program's launch check comes first, and a refused launch leaves the
    // terminal untouched.
    void takeTerminal() {
        if (!terminal_->take()) hangup();
    }

    void present() {
        takeTerminal();
        const std::uint64_t now = clock_.now_ms();
        if (terminal_->takeRepaintRequest()) {
            updateTerminalSize();
            renderer_.invalidate();
            secondRepaintAt_ms_ = now + SecondRepaint_ms;
        } else if (secondRepaintAt_ms_ != 0 && now >= secondRepaintAt_ms_) {
            renderer_.invalidate();
            secondRepaintAt_ms_ = 0;
        }
        const PointerCell pointer{input_->pointerShown(), input_->pointerColumn(),
                                  input_->pointerRow()};
        output_.clear();
        renderer_.present(memory(), pointer, output_);
        if (!output_.empty()) terminal_->write(output_);
        // The mouse reports that come are made against what the terminal shows now.
        const ScreenWindow& window = renderer_.window();
        if (window.rows().screen > 0)
            input_->setPointerWindow(
                {static_cast<int>(window.columns().origin) -
                     static_cast<int>(window.columns().margin),
                 static_cast<int>(window.rows().origin) - static_cast<int>(window.rows().margin),
                 static_cast<std::uint16_t>(window.columns().screen),
                 static_cast<std::uint16_t>(window.rows().screen)});
        lastPresent_ms_ = now;
        presented_ = true;
    }

    MemoryImage image_;
    Clock clock_;
    std::unique_ptr<Terminal> terminal_;
    Renderer renderer_;
    std::string tail_;
    std::unique_ptr<TerminalInput> input_;
    std::string buffer_;
    std::string output_;
    std::uint64_t lastPresent_ms_ = 0;
    std::uint64_t lastPoll_ms_ = 0;  // the millisecond of the keyboard check's last poll
    bool polled_ = false;
    bool presented_ = false;
    std::uint64_t secondRepaintAt_ms_ = 0;
};

}  // namespace

namespace {

// What the launcher leaves out of the file view, before the view lists anything. A list that
// does not hold together is refused: the walk would show what the user excluded.
bool takeLauncherExclusions(std::string& error) {
    const char* excluded = std::getenv(listing::ExclusionsVariable);
    if (excluded == nullptr) return true;
    const std::optional<std::vector<std::string>> globs = listing::decodeExclusions(excluded);
    if (!globs) {
        error = std::string("launch refused: ") + listing::ExclusionsVariable +
                " is not a list of globs";
        return false;
    }
    listing::setExclusions(listing::makeExclusions(*globs));
    return true;
}

// The launcher's memory on fd 3, or a private image when there is no launcher. shared tells
// which.
std::optional<MemoryImage> takeImage(bool tokenGiven, bool& shared, std::string& error) {
    MemoryImage image;
    const MemoryImage::Attach attached = MemoryImage::attach(MemoryImage::LauncherFd, image, error);
    if (attached == MemoryImage::Attach::refused) return std::nullopt;
    shared = attached == MemoryImage::Attach::mapped;
    if (shared) return image;
    if (tokenGiven) {
        // With the token the finder would go on to address the launcher's records, which are
        // not there: an image of zeros would be edited and the result lost.
        error =
            "launch refused: no launcher memory on fd " + std::to_string(MemoryImage::LauncherFd);
        return std::nullopt;
    }
    return MemoryImage::createPrivate(error);
}

// The terminal the machine draws on: taken over in launcher mode, only written to for the
// banner.
std::unique_ptr<Terminal> openTerminalOf(bool launcher, std::span<const std::uint8_t> bytes,
                                         std::string& error) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!launcher) {
        if (tty >= 0) return Terminal::openBanner(tty);
        return Terminal::openBanner(::isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1);
    }
    if (tty < 0) {
        error = std::string("no terminal to draw on: /dev/tty: ") + std::strerror(errno);
        return nullptr;
    }
    TerminalModes modes;
    const std::uint32_t vector = static_cast<std::uint32_t>(bytes[Bda::mouseVector]) |
                                 static_cast<std::uint32_t>(bytes[Bda::mouseVector + 1]) << 8 |
                                 static_cast<std::uint32_t>(bytes[Bda::mouseVector + 2]) << 16 |
                                 static_cast<std::uint32_t>(bytes[Bda::mouseVector + 3]) << 24;
    // Without a mouse driver the terminal keeps its own mouse (selection, scrolling).
    modes.mouse = vector != 0;
    return Terminal::openLauncher(tty, modes, error);
}

}  // namespace

std::unique_ptr<Machine> createRealMachine(int argc, char** argv, std::string& error) {
    const bool tokenGiven = argc > 1 && std::string_view(argv[1]) == FinderLaunchToken;
    if (!takeLauncherExclusions(error)) return nullptr;
    bool shared = false;
    std::optional<MemoryImage> image = takeImage(tokenGiven, shared, error);
    if (!image) return nullptr;
    // Launcher mode, the one that takes the terminal over, needs both the launcher's memory and
    // its token. The token is all the machine can see of the launch check the program will make
    // (it is the check's first step; a bad address after it is refused before anything is
    // drawn): with the memory but another first argument the program shows its banner, and
    // the banner must leave the terminal as it is.
    const bool launcher = shared && tokenGiven;
    std::unique_ptr<Terminal> terminal = openTerminalOf(launcher, image->bytes(), error);
    if (!terminal) return nullptr;
    return std::make_unique<RealMachine>(std::move(*image), !shared, std::move(terminal),
                                         joinArguments(argc, argv), localeCodeset());
}

}  // namespace platform
