// Keyboard poll, Insert state, timer-tick waits and the mouse driver.
#include <cmath>

#include "console/Console.h"
#include "platform/KeyCodes.h"
#include "platform/Machine.h"

using platform::machine;

void pollKey() {
    EventCode = 0;
    if (!machine().checkKeystroke()) return;         // INT 16h AH=11h
    std::uint16_t code = machine().readKeystroke();  // INT 16h AH=10h
    // Keypad Enter is the main Enter to the system.
    if (code == platform::Key::keypadEnter) code = platform::Key::enter;
    EventCode = code;
}

bool insertModeOn() {
    return (machine().peekByte(platform::Bda::keyboardFlags) & platform::KeyboardFlags::insert) !=
           0;
}

void setInsertMode(std::uint8_t flag) {
    std::uint8_t flags = machine().peekByte(platform::Bda::keyboardFlags);
    if (flag == 1) {
        flags = static_cast<std::uint8_t>(flags | platform::KeyboardFlags::insert);
    } else {
        flags = static_cast<std::uint8_t>(flags & ~platform::KeyboardFlags::insert);
    }
    machine().pokeByte(platform::Bda::keyboardFlags, flags);
}

void waitStep() { machine().biosWait(1000); }

void releaseTimeSlice() { machine().releaseTimeSlice(); }

void waitTicks(std::int32_t n) {
    // The elapsed count is taken as an unsigned difference, so that a count that starts again
    // from 0 cannot make the wait endless.
    const std::uint32_t start = machine().readTickCount();
    if (n <= 0) return;
    while (machine().readTickCount() - start < static_cast<std::uint32_t>(n)) waitStep();
}

std::uint8_t mouseColumn() {
    if (!MousePresent) return 0;
    return static_cast<std::uint8_t>(machine().mouseGetStatus().x / 8 + 1);
}

std::uint8_t mouseRow() {
    if (!MousePresent) return 0;
    return static_cast<std::uint8_t>(machine().mouseGetStatus().y / 8 + 1);
}

std::uint8_t mouseButtons() {
    if (!MousePresent) return 0;
    return static_cast<std::uint8_t>(machine().mouseGetStatus().buttons);
}

std::uint8_t mouseInBox(std::uint16_t col, std::uint16_t row, std::uint16_t width,
                        std::uint16_t height) {
    if (!MousePresent) return 246;
    const platform::MouseStatus s = machine().mouseGetStatus();
    const auto c = static_cast<std::uint16_t>(s.x / 8 + 1);
    const auto r = static_cast<std::uint16_t>(s.y / 8 + 1);
    const auto state = static_cast<std::uint8_t>(s.buttons);
    const bool inside = col <= c && c < static_cast<std::uint16_t>(col + width) && row <= r &&
                        r < static_cast<std::uint16_t>(row + height);
    return inside ? state : static_cast<std::uint8_t>(~state);
}

namespace {
// One phase of the double-click test: the expected button state must be seen within the limit
// (hundredths of a second) without the pointer leaving its cell.
bool clickPhase(std::uint8_t expected, long limit, std::uint8_t col, std::uint8_t row) {
    const std::uint32_t start = machine().readTickCount();
    long elapsed = 0;
    for (;;) {
        elapsed = std::lround(static_cast<double>(machine().readTickCount() - start) * 5.4945);
        if (mouseColumn() != col || mouseRow() != row) return false;
        if (elapsed <= limit && mouseButtons() != expected) {
            waitStep();
            continue;
        }
        break;
    }
    if (elapsed > limit) return false;
    if (mouseButtons() != expected) return false;
    return mouseColumn() == col && mouseRow() == row;
}
}  // namespace

bool isDoubleClick(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height) {
    if (!MousePresent) return false;
    if (mouseInBox(col, row, width, height) != 1) return false;
    const std::uint8_t r = mouseRow();
    const std::uint8_t c = mouseColumn();
    constexpr long limit = 30;
    return clickPhase(0, limit, c, r) && clickPhase(1, limit, c, r) && clickPhase(0, limit, c, r);
}

// Show and hide nest in the driver; they do not consult MousePresent (without a driver they do
// nothing).
void mouseShow() { machine().mouseShowPointer(); }

void mouseHide() { machine().mouseHidePointer(); }

void mouseMoveTo(std::uint8_t col, std::uint8_t row) {
    if (!MousePresent) return;
    machine().mouseSetPosition(static_cast<std::uint16_t>((col - 1) * 8),
                               static_cast<std::uint16_t>((row - 1) * 8));
}

void mouseLimit(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height) {
    if (!MousePresent) return;
    const auto x0 = static_cast<std::uint16_t>((col - 1) * 8);
    const auto y0 = static_cast<std::uint16_t>((row - 1) * 8);
    machine().mouseSetHorizontalRange(x0, static_cast<std::uint16_t>(x0 + width * 8 - 1));
    machine().mouseSetVerticalRange(y0, static_cast<std::uint16_t>(y0 + height * 8 - 1));
}
