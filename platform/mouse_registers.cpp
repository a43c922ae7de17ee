// INT 33h's state and the calls on it.
#include "platform/MouseRegisters.h"

#include <algorithm>
#include <climits>

namespace platform {

void MouseRegisters::reset(std::uint8_t rows) {
    // Counting zero rows as one keeps height - 1 from wrapping to 65535.
    const unsigned height = std::max<unsigned>(rows, 1u) * PixelsPerCell;
    hideCount_ = -1;
    minX_ = 0, maxX_ = ScreenColumns * PixelsPerCell - 1;
    minY_ = 0, maxY_ = static_cast<std::uint16_t>(height - 1);
    x_ = static_cast<std::uint16_t>((maxX_ + 1u) / 2u);
    y_ = static_cast<std::uint16_t>(height / 2u);
    buttons_ = 0;
}

void MouseRegisters::showPointer() {
    // The count stops at 0, so surplus shows are not saved up: after a reset, two shows and one
    // hide leave -1.
    if (hideCount_ < 0) ++hideCount_;
}

void MouseRegisters::hidePointer() {
    // The floor keeps endless hides from overflowing the signed count.
    if (hideCount_ > INT_MIN / 2) --hideCount_;
}

void MouseRegisters::setPosition(std::uint16_t x, std::uint16_t y) {
    x_ = std::clamp(x, minX_, maxX_);
    y_ = std::clamp(y, minY_, maxY_);
}

void MouseRegisters::setHorizontalRange(std::uint16_t min, std::uint16_t max) {
    // Bounds may come in either order; std::clamp is undefined when the lower exceeds the upper.
    minX_ = std::min(min, max);
    maxX_ = std::max(min, max);
    x_ = std::clamp(x_, minX_, maxX_);
}

void MouseRegisters::setVerticalRange(std::uint16_t min, std::uint16_t max) {
    minY_ = std::min(min, max);
    maxY_ = std::max(min, max);
    // A position outside the new range moves to its nearest edge at once: 150 becomes 99 under
    // 0..99.
    y_ = std::clamp(y_, minY_, maxY_);
}

void MouseRegisters::move(std::uint16_t x, std::uint16_t y, std::uint16_t buttons) {
    setPosition(x, y);
    buttons_ = buttons;
}

}  // namespace platform
