#pragma once
// The input line: a one-row editor of fixed width with a label above it, editing a text of the
// launcher in place. While it has the focus it shows the hardware cursor at its caret.
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

class InputLine {
public:
    InputLine() = default;
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;
    // The one virtual operation: one event pass of the line.
    virtual void handleEvent();

    std::uint8_t caret = 0;  // 1-based position of the next typed character
    std::uint8_t col = 0;    // first column of the text area (the creation column + 1)
    std::uint8_t row = 0;
    std::uint8_t width = 0;  // text cells
    std::uint8_t attr = 0;
    std::uint8_t underAttr = 0;
    std::uint8_t focusNumber = 0;
    HostText* text = nullptr;  // the launcher's text, never freed here
    std::uint8_t upperCase = 0;
    std::uint8_t fresh = 0;
    ShortString<255> shownText;
    std::uint8_t accepted[32] = {};  // code n is bit n mod 8 of byte n div 8
    std::uint16_t key = 0;
};

InputLine* createInputLine(std::uint8_t col, std::uint8_t row, std::uint8_t width,
                           std::uint8_t attr, std::uint8_t hotAttr, std::string_view label,
                           HostText* text, std::uint8_t upperCase, std::uint8_t shadow,
                           std::uint8_t fresh, std::uint16_t key);
void releaseInputLine(InputLine* line);
