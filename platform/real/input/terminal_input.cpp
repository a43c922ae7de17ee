// The keyboard BIOS and mouse driver of the real machine: decoded terminal input into the BIOS
// key buffer and the mouse driver's report queue.
#include "platform/real/input/TerminalInput.h"

#include <algorithm>
#include <vector>

#include "platform/KeyBuffer.h"
#include "platform/real/input/InputDecoder.h"
#include "platform/real/input/MouseDriver.h"

namespace platform {

// The constructor hands the machine to the key buffer too, and State keeps it by reference, so the
// machine must outlive this object. The decoder appends to events and dispatch empties it.
struct TerminalInput::State {
    State(Machine& m, const InputSettings& s)
        : machine(m),
          decoder(s.eraseChar, s.escDelay_ms, s.codeset),
          mouse(s.mouseInstalled),
          keys(m) {}

    void dispatch();

    Machine& machine;
    InputDecoder decoder;
    MouseDriver mouse;
    KeyBuffer keys;
    PointerWindow window;
    std::vector<InputEvent> events;  // scratch, reused
};

// Pasted text goes into the buffer like typed keys: a paste longer than the buffer waits in
// front of it (a key typed after the paste comes after the paste's text).
void TerminalInput::State::dispatch() {
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::mouse) {
            // A copy, since the event is const and the position may be moved below.
            MouseReport r = e.mouse;
            // Besides telling that a window is set, this keeps the clamps valid: std::clamp with
            // an upper bound of 0 under a lower bound of 1 is undefined.
            if (window.columns > 0 && window.rows > 0) {
                // The sum is an int, so a negative one survives until the clamp. With a shift of
                // -20 and 80 columns, terminal column 25 becomes 5, and column 10 gives -10 and
                // becomes 1.
                r.column = static_cast<std::uint16_t>(
                    std::clamp(r.column + window.columnShift, 1, static_cast<int>(window.columns)));
                r.row = static_cast<std::uint16_t>(
                    std::clamp(r.row + window.rowShift, 1, static_cast<int>(window.rows)));
            }
            mouse.report(r);
        } else {
            keys.keyDown(e.key);
        }
    }
    // Without this the next dispatch would deliver the same keys and reports again.
    events.clear();
}

TerminalInput::TerminalInput(Machine& machine, InputSettings settings)
    : state_(std::make_unique<State>(machine, settings)) {}

TerminalInput::~TerminalInput() = default;

// Reports already dispatched keep the position they were given; the new window holds from the next
// dispatch on.
void TerminalInput::setPointerWindow(PointerWindow window) { state_->window = window; }

void TerminalInput::receive(std::span<const std::uint8_t> bytes, std::uint64_t now_ms) {
    state_->decoder.receive(bytes, now_ms, state_->events);
    state_->dispatch();
}

// Lets the decoder act on time alone, when no bytes came. RealMachine::feed calls it after each
// read, also right after receive.
void TerminalInput::update(std::uint64_t now_ms) {
    state_->decoder.update(now_ms, state_->events);
    state_->dispatch();
}

// A negative result means nothing is pending: releaseTimeSlice shortens its sleep only for 0 or
// more, so 4 gives 4000 us in place of 10000.
int TerminalInput::pendingTimeout_ms(std::uint64_t now_ms) const {
    return state_->decoder.pendingTimeout_ms(now_ms);
}

bool TerminalInput::checkKeystroke() { return state_->keys.check(); }

std::uint16_t TerminalInput::readKeystroke() { return state_->keys.read(); }

// The BIOS data area holds the index of the last row, so 24 there means 25 rows. It is read at
// each reset, and so follows a change of the screen's height.
std::uint16_t TerminalInput::mouseReset() {
    return state_->mouse.reset(
        static_cast<std::uint8_t>(state_->machine.peekByte(Bda::lastRow) + 1));
}

void TerminalInput::mouseShowPointer() { state_->mouse.showPointer(); }
void TerminalInput::mouseHidePointer() { state_->mouse.hidePointer(); }

MouseStatus TerminalInput::mouseGetStatus(std::uint32_t ticks) {
    return state_->mouse.status(ticks);
}

void TerminalInput::mouseSetPosition(std::uint16_t x, std::uint16_t y) {
    state_->mouse.setPosition(x, y);
}

void TerminalInput::mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) {
    state_->mouse.setHorizontalRange(min, max);
}

void TerminalInput::mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) {
    state_->mouse.setVerticalRange(min, max);
}

bool TerminalInput::pointerShown() const { return state_->mouse.pointerShown(); }
std::uint8_t TerminalInput::pointerColumn() const { return state_->mouse.pointerColumn(); }
std::uint8_t TerminalInput::pointerRow() const { return state_->mouse.pointerRow(); }
int TerminalInput::mouseHideCount() const { return state_->mouse.hideCount(); }

}  // namespace platform
