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

    // 1-based position of the next typed character, 1 to length + 1. Wider than a byte: a
    // launcher's text may hold 255 characters, and the place after its last one is 256.
    std::uint16_t caret = 0;
    std::uint8_t col = 0;  // first column of the text area (the creation column + 1)
    std::uint8_t row = 0;
    std::uint8_t width = 0;  // text cells
    std::uint8_t attr = 0;
    std::uint8_t underAttr = 0;  // the dialog surface under the field: label and shadow colour
    std::uint8_t focusNumber = 0;
    HostText* text = nullptr;  // the launcher's text, never freed here
    std::uint8_t upperCase = 0;
    std::uint8_t fresh = 0;  // while set, the first typed character replaces the whole text
    ShortString<255> shownText;
    std::uint8_t accepted[32] = {};  // code n is bit n mod 8 of byte n div 8
    std::uint16_t key = 0;

    bool accepts(std::uint8_t ch) const { return (accepted[ch / 8] >> (ch % 8) & 1) != 0; }
};

// The characters every line accepts: printable ASCII and the accented letters of code page 437
// up to 0x97.
inline constexpr std::uint8_t FirstPrintable = 0x20, LastPrintable = 0x7E;
inline constexpr std::uint8_t FirstAccented = 0x80, LastAccented = 0x97;

// Creates, registers and draws the line; nullptr, with nothing registered or drawn, when the heap
// cannot give its storage.
InputLine* createInputLine(std::uint8_t col, std::uint8_t row, std::uint8_t width,
                           std::uint8_t attr, std::uint8_t hotAttr, std::string_view label,
                           HostText* text, std::uint8_t upperCase, std::uint8_t shadow,
                           std::uint8_t fresh, std::uint16_t key);
void releaseInputLine(InputLine* line);
