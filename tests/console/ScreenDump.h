#pragma once
// Golden screens: a small region of the fake machine's screen as two strings, one of characters
// and one of attributes, one text line per screen row. The line-drawing and block characters
// of the code page are shown as ASCII look-alikes so that a golden can be read in the source.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/fake/FakeMachine.h"

namespace screendump {

struct Region {
    unsigned col, row, width, height;  // 1-based
};

inline char glyph(std::uint8_t ch) {
    switch (ch) {
    case 0xB3: return '|';
    case 0xC4: return '-';
    case 0xC0: return 'L';
    case 0xD9: return 'J';
    case 0xBA: return 'H';
    case 0xCD: return '=';
    case 0xC8: return '[';
    case 0xBC: return ']';
    case 0xDC: return '_';  // lower half block
    case 0xDF: return '^';  // upper half block
    default: return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
    }
}

inline std::string chars(const platform::FakeMachine& m, Region r) {
    std::string out;
    for (unsigned y = r.row; y < r.row + r.height; ++y) {
        for (unsigned x = r.col; x < r.col + r.width; ++x) out.push_back(glyph(m.charAt(x, y)));
        out.push_back('\n');
    }
    return out;
}

// Each attribute is shown by the letter its legend gives it; one not in the legend as '?'.
using Legend = std::initializer_list<std::pair<std::uint8_t, char>>;
inline std::string attrs(const platform::FakeMachine& m, Region r, Legend legend) {
    std::string out;
    for (unsigned y = r.row; y < r.row + r.height; ++y) {
        for (unsigned x = r.col; x < r.col + r.width; ++x) {
            char shown = '?';
            for (const auto& [attr, letter] : legend) {
                if (attr == m.attrAt(x, y)) shown = letter;
            }
            out.push_back(shown);
        }
        out.push_back('\n');
    }
    return out;
}

// The whole text video memory of the fake's screen, byte for byte.
inline std::string videoBytes(const platform::FakeMachine& m) {
    const unsigned rows = m.peekByte(platform::Bda::lastRow) + 1u;
    std::string out;
    for (unsigned i = 0; i < rows * 160u; ++i) {
        out.push_back(static_cast<char>(m.peekByte(m.videoBase() + i)));
    }
    return out;
}

}  // namespace screendump
