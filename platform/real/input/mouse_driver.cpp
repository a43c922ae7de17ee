// INT 33h on the terminal's mouse reports.
#include "platform/real/input/MouseDriver.h"

#include <algorithm>

namespace platform {

namespace {

std::uint16_t buttonBit(MouseButton b) {
    switch (b) {
    case MouseButton::left: return MouseBits::left;
    case MouseButton::middle: return MouseBits::middle;
    case MouseButton::right: return MouseBits::right;
    case MouseButton::none: break;
    }
    return 0;
}

// The buttons held after the report, from those held before it.
std::uint16_t buttonsAfter(const MouseReport& r, std::uint16_t before) {
    const std::uint16_t bit = buttonBit(r.button);
    switch (r.action) {
    case MouseAction::press: return static_cast<std::uint16_t>(before | bit);
    // X10 does not say which button was released: all of them are up then.
    case MouseAction::release:
        return bit == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(before & ~bit);
    // A move names one held button, or none; "none" also repairs a release the terminal lost.
    case MouseAction::motion:
        return bit == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(before | bit);
    }
    return before;
}

// The registers keep the pointer within their limits; a cell far beyond them stays beyond.
std::uint16_t pixelOf(std::uint16_t cell) {
    const std::uint32_t pixel =
        (static_cast<std::uint32_t>(cell) - 1u) * MouseDriver::PixelsPerCell;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(pixel, 0xFFFF));
}

}  // namespace

std::uint16_t MouseDriver::reset(std::uint8_t rows) {
    if (!installed_) return 0;
    registers_.reset(rows);
    queue_.clear();
    holding_ = false;
    checksSinceChange_ = HoldChecks;
    return 0xFFFF;
}

void MouseDriver::showPointer() {
    if (installed_) registers_.showPointer();
}

void MouseDriver::hidePointer() {
    if (installed_) registers_.hidePointer();
}

MouseStatus MouseDriver::status(std::uint32_t ticks) {
    if (!installed_) return {};
    pump(true, ticks);
    if (checksSinceChange_ < HoldChecks) ++checksSinceChange_;
    return registers_.status();
}

void MouseDriver::setPosition(std::uint16_t x, std::uint16_t y) {
    if (!installed_) return;
    placed_ = true;
    registers_.setPosition(x, y);
}

void MouseDriver::setHorizontalRange(std::uint16_t min, std::uint16_t max) {
    if (installed_) registers_.setHorizontalRange(min, max);
}

void MouseDriver::setVerticalRange(std::uint16_t min, std::uint16_t max) {
    if (installed_) registers_.setVerticalRange(min, max);
}

void MouseDriver::report(const MouseReport& r) {
    if (!installed_) return;
    placed_ = true;
    const std::uint16_t buttons = registers_.status().buttons;
    const std::uint16_t before = queue_.empty() ? buttons : queue_.back().buttons;
    const State s{buttonsAfter(r, before), r.column, r.row};
    if (s.buttons == before && !queue_.empty()) {
        // A move after a move: only the latest place matters.
        const std::uint16_t beforeTail =
            queue_.size() >= 2 ? queue_[queue_.size() - 2].buttons : buttons;
        if (beforeTail == before) {
            queue_.back() = s;
            pump(false, 0);
            return;
        }
    }
    if (queue_.size() == MaxQueued) {
        apply(queue_.front());
        queue_.pop_front();
        holding_ = false;
        checksSinceChange_ = HoldChecks;
    }
    queue_.push_back(s);
    pump(false, 0);
}

void MouseDriver::apply(const State& s) {
    registers_.move(pixelOf(s.column), pixelOf(s.row), s.buttons);
}

bool MouseDriver::holdDone(std::uint32_t ticks) const {
    return !holding_ || (checksSinceChange_ >= HoldChecks && ticks - changeTick_ >= HoldTicks);
}

void MouseDriver::pump(bool check, std::uint32_t ticks) {
    while (!queue_.empty()) {
        const State s = queue_.front();
        if (s.buttons != registers_.status().buttons) {
            // A new button state needs a check to start its hold (the tick comes with it).
            if (!check || !holdDone(ticks)) return;
            apply(s);
            queue_.pop_front();
            holding_ = true;
            checksSinceChange_ = 0;
            changeTick_ = ticks;
            return;  // this check sees the new state where it happened
        }
        // A move keeps the buttons; it waits until the place of a new state has been seen.
        if (holding_ && checksSinceChange_ == 0) return;
        apply(s);
        queue_.pop_front();
    }
}

}  // namespace platform
