#pragma once
// Frames and pop-up windows: a solid title bar, single-line sides and bottom, a cleared interior
// and a shadow one cell to the right and one row below. A pop-up window saves the whole screen
// rows it will cover and puts them back when it closes.
#include <cstdint>
#include <string_view>

// Style 1 single lines, style 2 double lines; each: side, horizontal, bottom-left, bottom-right.
struct FrameStyle {
    std::uint8_t side, horizontal, bottomLeft, bottomRight;
};
inline constexpr FrameStyle FrameChars[2] = {
    {0xB3, 0xC4, 0xC0, 0xD9},
    {0xBA, 0xCD, 0xC8, 0xBC},
};

// Draws the box over columns x to x + width and rows y to y + height, with its shadow.
void drawFrame(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
               std::uint8_t bodyAttr, std::uint8_t titleAttr, std::string_view title,
               std::uint8_t style);

struct PopupWindow {
    std::uint8_t col = 0;
    std::uint8_t width = 0;
    std::uint8_t row = 0;
    std::uint8_t height = 0;
    std::uint8_t titleAttr = 0;
    std::uint8_t* saved = nullptr;  // the saved screen rows, owned by the window
    std::uint16_t savedSize = 0;    // (height + 2) * 160
};

// Saves rows y to y + height + 1 and draws the frame. With storage the window lives there (the
// caller's own); without, it is taken from the heap. No window when that fails.
PopupWindow* openPopup(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
                       std::uint8_t bodyAttr, std::uint8_t titleAttr, std::string_view title,
                       std::uint8_t style, PopupWindow* storage = nullptr);
// Restores the saved rows and frees them; with release, frees the heap window too.
void closePopup(PopupWindow* window, bool release);
