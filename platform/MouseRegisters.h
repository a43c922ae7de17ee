#pragma once
// What the mouse driver (INT 33h) keeps between calls, and the rules of the calls on it: the
// same on every machine, so that the fake's pointer obeys the driver the real machine has. Only
// where the moves come from differs: the terminal's reports there, the script here.
#include <cstdint>

#include "platform/Machine.h"

namespace platform {

namespace MouseBits {
inline constexpr std::uint16_t left = 0x01;
inline constexpr std::uint16_t right = 0x02;
inline constexpr std::uint16_t middle = 0x04;
}  // namespace MouseBits

class MouseRegisters {
public:
    static constexpr std::uint16_t PixelsPerCell = 8;
    static constexpr std::uint16_t ScreenColumns = 80;

    // AX=0: the pointer hidden (hide count -1) in the middle of a screen of `rows` rows, limited
    // to it, no button held.
    void reset(std::uint8_t rows);
    // AX=1: the hide count goes up by one, never above 0 (shown).
    void showPointer();
    // AX=2: down by one. Its floor lies far below any nesting a program makes, so that a count
    // run down for ever cannot wrap round to shown.
    void hidePointer();
    // AX=3.
    MouseStatus status() const { return {buttons_, x_, y_}; }
    // AX=4: within the limits.
    void setPosition(std::uint16_t x, std::uint16_t y);
    // AX=7 and AX=8: either order of the bounds; the pointer is brought inside.
    void setHorizontalRange(std::uint16_t min, std::uint16_t max);
    void setVerticalRange(std::uint16_t min, std::uint16_t max);

    // The mouse itself moved or its buttons changed: the driver keeps the pointer within its
    // limits.
    void move(std::uint16_t x, std::uint16_t y, std::uint16_t buttons);

    int hideCount() const { return hideCount_; }
    bool shown() const { return hideCount_ == 0; }
    std::uint16_t minX() const { return minX_; }
    std::uint16_t maxX() const { return maxX_; }
    std::uint16_t minY() const { return minY_; }
    std::uint16_t maxY() const { return maxY_; }

private:
    int hideCount_ = -1;
    std::uint16_t x_ = 0, y_ = 0, buttons_ = 0;
    std::uint16_t minX_ = 0, maxX_ = ScreenColumns * PixelsPerCell - 1;
    std::uint16_t minY_ = 0, maxY_ = 25 * PixelsPerCell - 1;
};

}  // namespace platform
