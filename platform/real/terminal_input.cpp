// The keyboard BIOS and mouse driver of the real machine: decoded terminal input into the BIOS
// key buffer and the mouse driver's report queue.
#include "platform/real/TerminalInput.h"

#include <array>
#include <deque>
#include <vector>

#include "platform/real/InputDecoder.h"
#include "platform/real/MouseDriver.h"

namespace platform {

namespace {
constexpr std::uint16_t InsertKey = 0x5200;      // keypad Insert
constexpr std::uint16_t GreyInsertKey = 0x52E0;  // the cursor block's Insert
}  // namespace

struct TerminalInput::State {
    State(Machine& m, const InputSettings& s)
        : machine(m), decoder(s.eraseChar, s.escDelay_ms), mouse(s.mouseInstalled) {}

    void dispatch();
    void storeKey(std::uint16_t key);
    void refill();

    Machine& machine;
    InputDecoder decoder;
    MouseDriver mouse;
    std::vector<InputEvent> events;  // scratch, reused
    // The BIOS buffer: a ring of 15 keys.
    std::array<std::uint16_t, KeyBufferSize> ring{};
    std::size_t head = 0;
    std::size_t count = 0;
    std::deque<std::uint16_t> waiting;  // pasted text, and keys typed behind it
};

void TerminalInput::State::dispatch() {
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::mouse) {
            mouse.report(e.mouse);
            continue;
        }
        // The BIOS toggles the Insert state when the key goes down, before it buffers the key.
        if (e.key == InsertKey || e.key == GreyInsertKey) {
            machine.pokeByte(Bda::keyboardFlags,
                             machine.peekByte(Bda::keyboardFlags) ^ KeyboardFlags::insert);
        }
        // A keyboard whose buffer is full loses the key, but a terminal has sent it already and
        // will not send it again: a key that finds the buffer full (a fast burst of typing, a
        // paste without brackets) waits behind it, in order, instead of being lost.
        if (e.pasted || !waiting.empty() || count == KeyBufferSize) {
            if (waiting.size() < MaxWaitingKeys) waiting.push_back(e.key);
        } else {
            storeKey(e.key);
        }
    }
    events.clear();
    refill();
}

void TerminalInput::State::storeKey(std::uint16_t key) {
    if (count == KeyBufferSize) return;  // refill never overfills; a full buffer keeps its keys
    ring[(head + count) % KeyBufferSize] = key;
    ++count;
}

void TerminalInput::State::refill() {
    while (!waiting.empty() && count < KeyBufferSize) {
        storeKey(waiting.front());
        waiting.pop_front();
    }
}

TerminalInput::TerminalInput(Machine& machine, InputSettings settings)
    : state_(std::make_unique<State>(machine, settings)) {}

TerminalInput::~TerminalInput() = default;

void TerminalInput::receive(std::span<const std::uint8_t> bytes, std::uint64_t now_ms) {
    state_->decoder.receive(bytes, now_ms, state_->events);
    state_->dispatch();
}

void TerminalInput::update(std::uint64_t now_ms) {
    state_->decoder.update(now_ms, state_->events);
    state_->dispatch();
}

int TerminalInput::pendingTimeout_ms(std::uint64_t now_ms) const {
    return state_->decoder.pendingTimeout_ms(now_ms);
}

bool TerminalInput::checkKeystroke() {
    state_->refill();
    return state_->count > 0;
}

std::uint16_t TerminalInput::readKeystroke() {
    State& s = *state_;
    s.refill();
    if (s.count == 0) return 0;
    const std::uint16_t key = s.ring[s.head];
    s.head = (s.head + 1) % KeyBufferSize;
    --s.count;
    s.refill();
    return key;
}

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
