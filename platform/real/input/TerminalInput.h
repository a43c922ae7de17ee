#pragma once
// The keyboard BIOS and the mouse driver of the real machine, fed with the bytes the terminal
// sends. Pure: no system calls; time comes in as arguments.
//
// Behind it: InputDecoder (bytes to key codes and mouse reports), the 15-key BIOS buffer
// (KeyBuffer, the fake machine's too), and MouseDriver (INT 33h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/Cp437.h"
#include "platform/KeyBuffer.h"
#include "platform/Machine.h"

namespace platform {

struct InputSettings {
    std::uint8_t eraseChar = 0x7F;  // the tty's VERASE: this byte is Backspace, the other Ctrl-BS
    int escDelay_ms = 25;           // a lone Esc after this much idle (ESCDELAY overrides)
    bool mouseInstalled = true;     // from the mouse vector at 0000:00CC
    TerminalCodeset codeset = TerminalCodeset::utf8;  // how typed text is encoded
};

// Where the terminal shows the DOS screen: the screen's cell of a report is the terminal's cell
// plus the shift, and a report from outside the screen (the surround) lands on its edge. Until
// the screen has been shown (0 columns), reports are taken as they come.
struct PointerWindow {
    int columnShift = 0;
    int rowShift = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
};

class TerminalInput {
public:
    // machine: for the keyboard flags at 0040:0017 (the Insert key toggles bit 7) and the
    // screen height at 0040:0084 (a mouse reset limits the pointer to the screen).
    TerminalInput(Machine& machine, InputSettings settings);
    ~TerminalInput();

    // The window the terminal shows now: the reports that come are made against it.
    void setPointerWindow(PointerWindow window);

    // Bytes read from the terminal at now_ms.
    void receive(std::span<const std::uint8_t> bytes, std::uint64_t now_ms);
    // Gives up what has waited too long (a lone Esc, an unfinished sequence).
    void update(std::uint64_t now_ms);
    // Milliseconds until update must run for what is pending; -1 when nothing is.
    int pendingTimeout_ms(std::uint64_t now_ms) const;

    // The BIOS buffer holds this many keys. Nothing the terminal sent is lost: pasted text, and
    // keys that find the buffer full, wait in front of it and move in, in order, as room is
    // made (KeyBuffer).
    static constexpr std::size_t KeyBufferSize = KeyBuffer::Size;

    // INT 16h AH=11h and AH=10h on the 15-key buffer. readKeystroke on an empty buffer gives 0
    // (the BIOS would wait; the machine only reads after a check).
    bool checkKeystroke();
    std::uint16_t readKeystroke();

    // INT 33h. ticks: the tick count now (a button state is held for two checks and one tick).
    std::uint16_t mouseReset();
    void mouseShowPointer();
    void mouseHidePointer();
    MouseStatus mouseGetStatus(std::uint32_t ticks);
    void mouseSetPosition(std::uint16_t x, std::uint16_t y);
    void mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max);
    void mouseSetVerticalRange(std::uint16_t min, std::uint16_t max);

    // What the renderer draws: the pointer's cell (0-based) while the hide count shows it.
    bool pointerShown() const;
    std::uint8_t pointerColumn() const;
    std::uint8_t pointerRow() const;
    int mouseHideCount() const;  // 0 shown, below 0 hidden

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
