// Text screen output: straight stores into text video memory, and the video BIOS for the cursor
// and the rectangle scroll.
#include <string>

#include "console/Console.h"
#include "platform/Machine.h"

using platform::machine;

std::uint16_t VideoSegment = 0;
std::uint8_t MousePresent = 0;
std::uint16_t EventCode = 0;

void resetConsoleGlobals() {
    VideoSegment = 0;
    MousePresent = 0;
    EventCode = 0;
}

namespace {
constexpr std::size_t MaxTextLength = 255;

std::uint32_t videoLinear(std::uint16_t offset) {
    return static_cast<std::uint32_t>(VideoSegment) * 16u + offset;
}
}  // namespace

std::uint8_t peekVideo(std::uint16_t offset) { return machine().peekByte(videoLinear(offset)); }

void pokeVideo(std::uint16_t offset, std::uint8_t value) {
    machine().pokeByte(videoLinear(offset), value);
}

void pokeVideoCell(std::uint16_t offset, std::uint8_t ch, std::uint8_t attr) {
    // One 16-bit store of attribute * 256 + character; the offset wraps inside the segment.
    pokeVideo(offset, ch);
    pokeVideo(static_cast<std::uint16_t>(offset + 1), attr);
}

std::uint8_t lastScreenRow() { return machine().peekByte(platform::Bda::lastRow); }

std::uint8_t screenRows() { return static_cast<std::uint8_t>(lastScreenRow() + 1); }

void consoleInit() {
    const std::uint8_t mode = machine().peekByte(platform::Bda::videoMode);
    VideoSegment = mode == 7 ? 0xB000 : 0xB800;
    // The reset answers AX = 0xFFFF with a driver, 0 without; its low byte is the flag.
    MousePresent = static_cast<std::uint8_t>(machine().mouseReset());
}

void writeText(std::uint16_t col, std::uint16_t row, std::uint8_t attr, std::string_view text) {
    // The text is a length-prefixed one of at most 255 characters: a longer view is cut. No
    // clipping to the screen: past column 80 it goes on at column 1 of the next row (the buffer
    // is linear).
    auto offset = static_cast<std::uint16_t>((row - 1) * 160 + (col - 1) * 2);
    for (char c : text.substr(0, MaxTextLength)) {
        pokeVideoCell(offset, static_cast<std::uint8_t>(c), attr);
        offset = static_cast<std::uint16_t>(offset + 2);
    }
}

void fillCells(std::uint16_t col, std::uint16_t row, std::uint16_t count, std::uint8_t attr,
               std::uint8_t ch) {
    auto offset = static_cast<std::uint16_t>((row - 1) * 160 + (col - 1) * 2);
    for (std::uint16_t i = 0; i < count; ++i) {
        pokeVideoCell(offset, ch, attr);
        offset = static_cast<std::uint16_t>(offset + 2);
    }
}

void writeNumber(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t attr,
                 std::uint16_t value) {
    const std::size_t field = width > 6 ? 6 : width;
    std::string digits = std::to_string(value);
    if (digits.size() < field) digits.insert(0, field - digits.size(), ' ');
    writeText(col, row, attr, digits);
}

void setCursor(std::uint8_t col, std::uint8_t row) {
    machine().setCursorPosition(0, static_cast<std::uint8_t>(row - 1),
                                static_cast<std::uint8_t>(col - 1));
}

void setCursorShape(std::uint8_t start, std::uint8_t end) { machine().setCursorShape(start, end); }

void showCursor(std::uint8_t flag) {
    // Start line 20 lies below the last scan line of every text cell: neither shape shows a
    // cursor. Only an input line's own shape makes it visible.
    machine().setCursorShape(0x14, static_cast<std::uint8_t>(0x13 + 2 * flag));
}

void clearRegion(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height,
                 std::uint8_t attr) {
    machine().scrollWindowUp(
        0, attr, static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(col - 1),
        static_cast<std::uint8_t>(row + height - 2), static_cast<std::uint8_t>(col + width - 2));
}

void scrollRegion(std::uint8_t direction, std::uint8_t col, std::uint8_t row, std::uint8_t width,
                  std::uint8_t height, std::uint8_t attr, std::uint8_t lines) {
    const auto top = static_cast<std::uint8_t>(row - 1);
    const auto left = static_cast<std::uint8_t>(col - 1);
    const auto bottom = static_cast<std::uint8_t>(row + height - 2);
    const auto right = static_cast<std::uint8_t>(col + width - 2);
    // INT 10h function 6 + direction.
    if (direction == 0) {
        machine().scrollWindowUp(lines, attr, top, left, bottom, right);
    } else if (direction == 1) {
        machine().scrollWindowDown(lines, attr, top, left, bottom, right);
    }
}
