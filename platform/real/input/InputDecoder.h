#pragma once
// Terminal input bytes to BIOS key codes (scan code * 256 + character) and mouse reports.
// Pure: no system calls; the time of each read comes in as an argument. Every sequence family
// is decoded whatever TERM says (xterm and VTE, tmux and screen, rxvt, the Linux console,
// kitty's CSI u), since the terminal a user runs us in rarely matches its terminfo entry.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Cp437.h"

namespace platform {

enum class MouseAction : std::uint8_t { press, release, motion };
enum class MouseButton : std::uint8_t { left, middle, right, none };

// One mouse report as the terminal sent it, the cell 1-based.
struct MouseReport {
    MouseAction action = MouseAction::motion;
    MouseButton button = MouseButton::none;
    std::uint16_t column = 1;
    std::uint16_t row = 1;

    bool operator==(const MouseReport&) const = default;
};

struct InputEvent {
    enum class Kind : std::uint8_t { key, mouse };
    Kind kind = Kind::key;
    std::uint16_t key = 0;
    bool pasted = false;  // part of a bracketed paste: text, not a command
    MouseReport mouse{};

    bool operator==(const InputEvent&) const = default;
};

class InputDecoder {
public:
    // An unfinished CSI / SS3 sequence, string sequence (OSC, DCS, APC, PM, SOS) or UTF-8
    // character is given up after this much idle.
    static constexpr int SequenceTimeout_ms = 100;
    // The longest unfinished input kept; a longer sequence is skipped to its final byte, so a
    // stream of parameter bytes cannot grow the buffer.
    static constexpr std::size_t MaxPending_bytes = 64;

    // eraseChar: the tty's VERASE; 0x08 makes 0x08 Backspace and 0x7F Ctrl-Backspace, any other
    // value the reverse (the common case, 0x7F). codeset: a Latin-1 terminal types a character
    // of U+00A0..U+00FF as its one byte; every other terminal is read as UTF-8 (an ASCII one
    // sends no byte above 0x7F, and a UTF-8 terminal under a C locale is common).
    explicit InputDecoder(std::uint8_t eraseChar = 0x7F, int escDelay_ms = 25,
                          TerminalCodeset codeset = TerminalCodeset::utf8);

    // Bytes read at now_ms; what they complete is appended to out. Gives up what has timed out
    // before the new bytes are looked at.
    void receive(std::span<const std::uint8_t> bytes, std::uint64_t now_ms,
                 std::vector<InputEvent>& out);
    // Gives up what has waited too long: a lone Esc becomes the Esc key, an unfinished sequence
    // is dropped without its characters leaking out as typed keys.
    void update(std::uint64_t now_ms, std::vector<InputEvent>& out);
    // Milliseconds until update must run for what is pending; -1 when nothing is.
    int pendingTimeout_ms(std::uint64_t now_ms) const;

    std::size_t pendingSize_bytes() const { return pendingSize_; }
    bool inPaste() const { return inPaste_; }

private:
    enum class Parse : std::uint8_t { incomplete, done };
    // Inside a string sequence: its body, or an Esc in it that may begin its ST.
    enum class InString : std::uint8_t { no, body, escape };
    struct Result {
        Parse parse = Parse::incomplete;
        std::size_t consumed = 0;
    };

    void feed(std::uint8_t byte, std::vector<InputEvent>& out);
    void startString(std::uint8_t introducer);
    bool takeStringByte(std::uint8_t byte, std::vector<InputEvent>& out);
    void drain(std::vector<InputEvent>& out);
    void giveUp(std::vector<InputEvent>& out);
    int timeout_ms() const;

    std::span<const std::uint8_t> pending() const { return {pending_.data(), pendingSize_}; }
    Result parse(std::span<const std::uint8_t> p, std::vector<InputEvent>& out);
    Result parsePaste(std::span<const std::uint8_t> p, std::vector<InputEvent>& out);
    Result parseEscape(std::span<const std::uint8_t> p, std::vector<InputEvent>& out);
    Result parseSequence(std::span<const std::uint8_t> p, std::size_t start, bool csi, bool alt,
                         std::vector<InputEvent>& out);
    Result parseX10Mouse(std::span<const std::uint8_t> p, std::size_t start, bool alt,
                         std::vector<InputEvent>& out) const;
    Result parseConsoleFunctionKey(std::span<const std::uint8_t> p, std::size_t start,
                                   unsigned altMod, std::vector<InputEvent>& out) const;
    Result parseUtf8(std::span<const std::uint8_t> p, bool pasted, std::vector<InputEvent>& out);
    Result parseText(std::span<const std::uint8_t> p, bool pasted, std::vector<InputEvent>& out);

    void emitKey(std::uint16_t key, std::vector<InputEvent>& out, bool pasted = false) const;
    std::uint16_t controlKey(std::uint8_t byte) const;

    std::uint8_t eraseChar_;
    int escDelay_ms_;
    bool latin1_ = false;
    std::array<std::uint8_t, MaxPending_bytes> pending_{};
    std::size_t pendingSize_ = 0;
    bool skipping_ = false;  // inside an over-long sequence, up to its final byte
    InString inString_ = InString::no;
    std::uint8_t stringUtf8Left_ = 0;  // continuation bytes still due in the string's text
    // The 7-bit introducer's letter while nothing has followed it (Alt with the letter, when
    // nothing does), else 0.
    std::uint8_t stringIntroducer_ = 0;
    bool inPaste_ = false;
    std::size_t pasteEndSeen_ = 0;  // bytes of a paste's end marker taken before a timeout
    bool pasteEnd8Bit_ = false;     // ... of its 8-bit form
    std::uint64_t lastByte_ms_ = 0;
};

}  // namespace platform
