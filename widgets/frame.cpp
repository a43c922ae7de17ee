// Frames and pop-up windows.
#include "widgets/Frame.h"

#include "console/Console.h"
#include "platform/Machine.h"
#include "platform/ShortString.h"
#include "widgets/Glyphs.h"

namespace {
constexpr std::uint8_t ShadowAttr = 0x08;  // dark grey on black
constexpr std::uint16_t RowBytes = 160;
constexpr std::size_t PopupTitleMax = 40;

// Styles are numbered from 1. A style the table does not hold is drawn as style 1 rather than
// read from beside the table.
const FrameStyle& frameStyle(std::uint8_t style) {
    return style == 2 ? FrameChars[1] : FrameChars[0];
}

void setShadow(unsigned col, unsigned row) {
    pokeVideo(static_cast<std::uint16_t>(cellOffset(col, row) + 1), ShadowAttr);
}

void putChar(unsigned col, unsigned row, std::uint8_t attr, std::uint8_t ch) {
    fillCells(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row), 1, attr, ch);
}
}  // namespace

void drawFrame(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
               std::uint8_t bodyAttr, std::uint8_t titleAttr, std::string_view title,
               std::uint8_t style) {
    const ShortString<80> cutTitle(title);
    const FrameStyle& chars = frameStyle(style);
    // The borders take the title bar's background as their colour, on the interior's background.
    const auto frameAttr = static_cast<std::uint8_t>((bodyAttr & 0xF0) | ((titleAttr & 0xF0) >> 4));
    const unsigned right = x + width;
    const unsigned bottom = y + height;

    fillCells(x, y, static_cast<std::uint16_t>(width + 1), titleAttr, Glyph::blank);
    fillCells(x, static_cast<std::uint16_t>(bottom), width, frameAttr, chars.horizontal);

    ShortString<81> bar(" ");
    bar.append(cutTitle.view());
    writeText(x, y, titleAttr, bar.view());

    for (unsigned r = y + 1u; r + 1u <= bottom; ++r) {
        putChar(x, r, frameAttr, chars.side);
        putChar(right, r, frameAttr, chars.side);
    }
    putChar(x, bottom, frameAttr, chars.bottomLeft);
    putChar(right, bottom, frameAttr, chars.bottomRight);

    // The shadow changes only attributes: what lies under it stays readable, greyed.
    for (unsigned r = y + 1u; r <= bottom + 1u; ++r) setShadow(right + 1u, r);
    for (unsigned c = x + 1u; c <= right + 1u; ++c) setShadow(c, bottom + 1u);

    clearRegion(static_cast<std::uint8_t>(x + 1), static_cast<std::uint8_t>(y + 1),
                static_cast<std::uint8_t>(width - 1), static_cast<std::uint8_t>(height - 1),
                bodyAttr);
}

PopupWindow* openPopup(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
                       std::uint8_t bodyAttr, std::uint8_t titleAttr, std::string_view title,
                       std::uint8_t style, PopupWindow* storage) {
    const ShortString<PopupTitleMax> cutTitle(title);
    platform::Heap& heap = platform::machine().heap();
    PopupWindow* window = storage ? storage : heap.tryCreate<PopupWindow>();
    if (!window) return nullptr;

    window->col = x;
    window->width = width;
    window->row = y;
    window->height = height;
    window->titleAttr = titleAttr;
    window->savedSize = static_cast<std::uint16_t>((height + 2) * RowBytes);
    // Not tested by the callers: a heap that cannot give the block ends the program (203).
    window->saved = static_cast<std::uint8_t*>(heap.allocate(window->savedSize));

    // Whole rows, full width: the box, its shadow row and whatever stands beside them.
    const auto start = static_cast<std::uint16_t>((y - 1) * RowBytes);
    for (std::uint16_t i = 0; i < window->savedSize; ++i) {
        window->saved[i] = peekVideo(static_cast<std::uint16_t>(start + i));
    }

    drawFrame(x, y, width, height, bodyAttr, titleAttr, cutTitle.view(), style);
    return window;
}

void closePopup(PopupWindow* window, bool release) {
    if (!window) return;
    platform::Heap& heap = platform::machine().heap();
    if (window->saved) {
        const auto start = static_cast<std::uint16_t>((window->row - 1) * RowBytes);
        for (std::uint16_t i = 0; i < window->savedSize; ++i) {
            pokeVideo(static_cast<std::uint16_t>(start + i), window->saved[i]);
        }
        heap.release(window->saved, window->savedSize);
        window->saved = nullptr;
    }
    if (release) heap.destroy(window);
}
