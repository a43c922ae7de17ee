// keyprobe: the real machine's keyboard BIOS and mouse driver on this terminal, printing one
// numbered line per event:
//   0001 K 48E0        a key taken from the BIOS buffer
//   0002 M 1 72 32     a new mouse state: buttons, x, y (virtual pixels)
//   0003 F 80          the keyboard flags at 0040:0017 changed (Insert toggled)
// Ctrl-Q ends it. The terminal is driven the way the finder's machine drives it (raw mode,
// mouse modes, bracketed paste), so what it prints is what the dialog would see.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fake/FakeMachine.h"
#include "platform/real/input/TerminalInput.h"
#include "platform/real/process/Clock.h"
#include "platform/real/video/Terminal.h"

namespace {

constexpr std::uint16_t QuitKey = 0x1011;  // Ctrl-Q
constexpr std::int64_t Poll_us = 10000;
constexpr int DefaultEscDelay_ms = 25;

int escDelay_ms() {
    const char* v = std::getenv("ESCDELAY");
    if (!v || !*v) return DefaultEscDelay_ms;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    return *end == '\0' && ms >= 0 && ms <= 60000 ? static_cast<int>(ms) : DefaultEscDelay_ms;
}

class Probe {
public:
    explicit Probe(platform::Terminal& terminal) : terminal_(terminal) {}

    void line(const char* kind, const std::string& text) {
        char head[16];
        std::snprintf(head, sizeof head, "%04u %s ", ++count_, kind);
        terminal_.write(std::string(head) + text + "\r\n");
    }

private:
    platform::Terminal& terminal_;
    unsigned count_ = 0;
};

std::string hex(unsigned value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

}  // namespace

int main() {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string error;
    std::unique_ptr<platform::Terminal> terminal =
        platform::Terminal::openLauncher(tty, platform::TerminalModes{}, error);
    if (!terminal || !terminal->take()) {
        std::fprintf(stderr, "keyprobe: %s\n",
                     terminal ? "not the terminal's foreground job" : error.c_str());
        return 2;
    }

    platform::FakeMachine machine;  // only its memory: the keyboard flags and the screen rows
    platform::InputSettings settings;
    settings.eraseChar = terminal->eraseChar();
    settings.escDelay_ms = escDelay_ms();
    platform::TerminalInput input(machine, settings);
    const platform::Clock clock;
    input.mouseReset();
    input.mouseShowPointer();

    Probe probe(*terminal);
    terminal->write("keyprobe ready\r\n");
    platform::MouseStatus last = input.mouseGetStatus(clock.ticks());
    std::uint8_t flags = machine.peekByte(platform::Bda::keyboardFlags);
    std::string bytes;
    for (;;) {
        std::int64_t timeout_us = Poll_us;
        const int pending_ms = input.pendingTimeout_ms(clock.now_ms());
        if (pending_ms >= 0 && pending_ms * 1000LL < timeout_us) timeout_us = pending_ms * 1000LL;
        bytes.clear();
        const platform::Terminal::Input got = terminal->read(timeout_us, bytes);
        if (got == platform::Terminal::Input::hangup) break;
        if (got == platform::Terminal::Input::bytes) {
            input.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                          clock.now_ms());
        }
        input.update(clock.now_ms());

        if (const std::uint8_t now = machine.peekByte(platform::Bda::keyboardFlags); now != flags) {
            flags = now;
            probe.line("F", hex(flags, 2));
        }
        while (input.checkKeystroke()) {
            const std::uint16_t key = input.readKeystroke();
            if (key == QuitKey) return 0;
            probe.line("K", hex(key, 4));
        }
        const platform::MouseStatus status = input.mouseGetStatus(clock.ticks());
        if (status.buttons != last.buttons || status.x != last.x || status.y != last.y) {
            last = status;
            probe.line("M", std::to_string(status.buttons) + " " + std::to_string(status.x) + " " +
                                std::to_string(status.y));
        }
    }
    return 0;
}
