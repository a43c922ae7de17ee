#pragma once
// Golden screens: a region of a text screen as two strings, one of characters and one of
// attributes, a text line per screen row, so that a golden can be read in the source. Works on
// anything with charAt(col, row) and attrAt(col, row), 1-based: the fake machine, or a screen a
// test captured while a box waited for its answer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/fake/FakeMachine.h"

namespace picture {

// The code page's drawing characters the system puts on screen, each shown as one ASCII
// character, no two alike. Printable ASCII shows as itself, so a stand-in is a character that no
// golden holds as text ("2^ option" and "WhoCaReS!" are texts of the boxes, hence '~' and '$'),
// with one exception: '-' reads too well as a line to give up, though the list's rows hold it.
struct StandIn {
    std::uint8_t code;
    char shown;
};
inline constexpr std::array<StandIn, 16> StandIns = {{
    {0xB3, '|'},  // single vertical line
    {0xC4, '-'},  // single horizontal line
    {0xC0, '['},  // single bottom left corner
    {0xD9, ']'},  // single bottom right corner
    {0xBA, '"'},  // double vertical line
    {0xCD, '='},  // double horizontal line
    {0xC8, '{'},  // double bottom left corner
    {0xBC, '}'},  // double bottom right corner
    {0xDC, '_'},  // lower half block: the widgets' shadow beside them
    {0xDF, '~'},  // upper half block: the widgets' shadow below them
    {0xDB, '#'},  // full block: the list's shadow column
    {0xFE, '@'},  // small square: the information box's title
    {0x13, '$'},  // double exclamation mark: the confirmation box's title
    {0x10, '>'},  // right-pointing triangle: the dialog's title
    {0x11, '<'},  // left-pointing triangle, the right one's mirror
    {0x00, ';'},  // NUL: a result row's padding between its path and its stamp
}};
// Any other code outside printable ASCII.
inline constexpr char Unknown = '?';

constexpr bool standInsAreDistinct() {
    for (std::size_t i = 0; i < StandIns.size(); ++i) {
        const char c = StandIns[i].shown;
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (c == Unknown || c == ' ' || c == '.' || alnum) return false;
        for (std::size_t j = i + 1; j < StandIns.size(); ++j) {
            if (StandIns[j].shown == c || StandIns[j].code == StandIns[i].code) return false;
        }
    }
    return true;
}
static_assert(standInsAreDistinct(), "two cells would look the same in a picture");

constexpr char glyph(std::uint8_t code) {
    for (const StandIn& s : StandIns) {
        if (s.code == code) return s.shown;
    }
    return code >= 0x20 && code < 0x7F ? static_cast<char>(code) : Unknown;
}

// Each attribute is shown by the letter its legend gives it; one not in the legend as '?'.
struct LegendEntry {
    std::uint8_t attr;
    char letter;
};
using Legend = std::vector<LegendEntry>;

inline char attrLetter(const Legend& legend, std::uint8_t attr) {
    for (const LegendEntry& e : legend) {
        if (e.attr == attr) return e.letter;
    }
    return '?';
}

// Two roles given one colour, or two colours one letter, could be swapped on screen unseen.
inline void expectLegendOneToOne(const Legend& legend) {
    for (std::size_t i = 0; i < legend.size(); ++i) {
        for (std::size_t j = i + 1; j < legend.size(); ++j) {
            EXPECT_NE(legend[i].attr, legend[j].attr)
                << "letters " << legend[i].letter << " and " << legend[j].letter
                << " of the legend stand for the same attribute";
            EXPECT_NE(legend[i].letter, legend[j].letter)
                << "attributes " << int{legend[i].attr} << " and " << int{legend[j].attr}
                << " of the legend have the same letter";
        }
    }
}

// One row from (col, row), width cells, without a line end.
template <class Screen>
std::string charRow(const Screen& s, unsigned col, unsigned row, unsigned width) {
    std::string out;
    for (unsigned x = col; x < col + width; ++x) out.push_back(glyph(s.charAt(x, row)));
    return out;
}
template <class Screen>
std::string attrRow(const Screen& s, const Legend& legend, unsigned col, unsigned row,
                    unsigned width) {
    expectLegendOneToOne(legend);
    std::string out;
    for (unsigned x = col; x < col + width; ++x)
        out.push_back(attrLetter(legend, s.attrAt(x, row)));
    return out;
}

struct Region {
    unsigned col, row, width, height;  // 1-based
};

// The rows of a region, each ended by a line end.
template <class Screen>
std::string chars(const Screen& s, Region r) {
    std::string out;
    for (unsigned y = r.row; y < r.row + r.height; ++y) out += charRow(s, r.col, y, r.width) + "\n";
    return out;
}
template <class Screen>
std::string attrs(const Screen& s, Region r, const Legend& legend) {
    std::string out;
    for (unsigned y = r.row; y < r.row + r.height; ++y) {
        out += attrRow(s, legend, r.col, y, r.width) + "\n";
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

}  // namespace picture
