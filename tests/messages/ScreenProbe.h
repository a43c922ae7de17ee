#pragma once
// Golden screens of the message boxes: a region of the fake's text screen as two strings per
// row, the characters (box-drawing glyphs shown as ASCII stand-ins) and the attributes (shown as
// the letters of a legend). The region is chosen one cell larger than the box on every side, so
// that the sentinel cells around it catch any overrun.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"

namespace probe {

inline char glyph(std::uint8_t c) {
    switch (c) {
        case 0xB3: return '|';
        case 0xC4: return '-';
        case 0xC0: return '<';
        case 0xD9: return '>';
        case 0xFE: return '#';
        case 0xDC: return '}';
        case 0xDF: return '{';
        case 0x13: return '~';
        default: return (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
}

struct LegendEntry {
    char symbol;
    std::uint8_t attr;
};
using Legend = std::vector<LegendEntry>;

inline char attrSymbol(const Legend& legend, std::uint8_t attr) {
    for (const LegendEntry& e : legend) {
        if (e.attr == attr) return e.symbol;
    }
    return '?';
}

inline std::string chars(const platform::FakeMachine& m, unsigned col, unsigned row,
                         unsigned width) {
    std::string s;
    for (unsigned c = col; c < col + width; ++c) s.push_back(glyph(m.charAt(c, row)));
    return s;
}

inline std::string attrs(const platform::FakeMachine& m, const Legend& legend, unsigned col,
                         unsigned row, unsigned width) {
    std::string s;
    for (unsigned c = col; c < col + width; ++c) s.push_back(attrSymbol(legend, m.attrAt(c, row)));
    return s;
}

// Rows of expected characters and attributes from (col, row) down.
inline void expectRegion(const platform::FakeMachine& m, const Legend& legend, unsigned col,
                         unsigned row, const std::vector<std::string>& expectedChars,
                         const std::vector<std::string>& expectedAttrs) {
    ASSERT_EQ(expectedChars.size(), expectedAttrs.size());
    for (std::size_t i = 0; i < expectedChars.size(); ++i) {
        const unsigned r = row + static_cast<unsigned>(i);
        const auto width = static_cast<unsigned>(expectedChars[i].size());
        SCOPED_TRACE("screen row " + std::to_string(r));
        EXPECT_EQ(chars(m, col, r, width), expectedChars[i]);
        EXPECT_EQ(attrs(m, legend, col, r, width), expectedAttrs[i]);
    }
}

inline std::vector<std::uint8_t> screenBytes(platform::FakeMachine& m, unsigned rows) {
    const auto image = m.memory();
    const auto base = m.videoBase();
    return {image.begin() + base, image.begin() + base + rows * 160};
}

}  // namespace probe
