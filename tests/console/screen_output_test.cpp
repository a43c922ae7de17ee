// Text screen output on the fake machine: what lands in video memory, what the video BIOS keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "tests/support/SystemFixture.h"

namespace {

// Calls the console's output functions and checks the fake's screen, cursor and video memory
// afterwards. Most tests start from a screen filled with this dot and attribute and list the cells
// they expect to change; expectScreen then compares all 2000 cells, so a stray write fails as
// surely as a missing one. A dot rather than a space lets a blanked cell be told from an untouched
// one. The scrolling test lays down its own pattern, and the video mode test restarts the machine
// for each mode.
constexpr std::uint8_t BackgroundChar = '.';
constexpr std::uint8_t BackgroundAttr = 0x07;

// One expected cell, with column and row counted from 1.
struct Cell {
    unsigned col, row;
    char ch;
    std::uint8_t attr;
};

class ScreenOutputTest : public SystemTest {
protected:
    // The base class is constructed before this body runs, so the fake can be filled here. A test
    // that draws several times has to fill it again itself.
    ScreenOutputTest() { fake().fillScreen(BackgroundChar, BackgroundAttr); }

    // Every cell of the screen is the background except the cells listed.
    void expectScreen(const std::vector<Cell>& changed) {
        for (unsigned row = 1; row <= 25; ++row) {
            for (unsigned col = 1; col <= 80; ++col) {
                char ch = static_cast<char>(BackgroundChar);
                std::uint8_t attr = BackgroundAttr;
                for (const Cell& c : changed) {
                    // The comma keeps both assignments under the if. When a cell is listed twice,
                    // the later entry wins.
                    if (c.col == col && c.row == row) ch = c.ch, attr = c.attr;
                }
                SCOPED_TRACE("cell " + std::to_string(col) + "," + std::to_string(row));
                // ASSERT stops at the first wrong cell instead of reporting up to 2000. It leaves
                // just this function, so a caller's loop goes on to its next case.
                ASSERT_EQ(static_cast<char>(fake().charAt(col, row)), ch);
                ASSERT_EQ(fake().attrAt(col, row), attr);
            }
        }
    }
};

struct StoreCase {
    const char* name;
    // Held as a function so that the drawing happens after the screen has been refilled, not while
    // the table is built.
    std::function<void()> draw;
    std::vector<Cell> changed;
};

TEST_F(ScreenOutputTest, TextAndCellsLandInConsecutiveCellsAndWrapIntoTheNextRow) {
    // Empty text and count 0 must leave the screen alone. Text that starts in column 78 puts three
    // characters in its row and the rest at the start of the next.
    const StoreCase cases[] = {
        {"empty text", [] { writeText(5, 3, 0x1E, ""); }, {}},
        {"text", [] { writeText(5, 3, 0x1E, "Hi"); }, {{5, 3, 'H', 0x1E}, {6, 3, 'i', 0x1E}}},
        {"text from column 78",
         [] { writeText(78, 1, 0x1E, "ABCDE"); },
         {{78, 1, 'A', 0x1E},
          {79, 1, 'B', 0x1E},
          {80, 1, 'C', 0x1E},
          {1, 2, 'D', 0x1E},
          {2, 2, 'E', 0x1E}}},
        {"count 0", [] { fillCells(10, 4, 0, 0x4F, '*'); }, {}},
        {"three cells",
         [] { fillCells(10, 4, 3, 0x4F, '*'); },
         {{10, 4, '*', 0x4F}, {11, 4, '*', 0x4F}, {12, 4, '*', 0x4F}}},
        {"cells from column 79",
         [] { fillCells(79, 24, 4, 0x4F, '*'); },
         {{79, 24, '*', 0x4F}, {80, 24, '*', 0x4F}, {1, 25, '*', 0x4F}, {2, 25, '*', 0x4F}}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous case's cells would still be there and count as stray writes.
        fake().fillScreen(BackgroundChar, BackgroundAttr);
        c.draw();
        expectScreen(c.changed);
    }
}

TEST_F(ScreenOutputTest, TextIsCutTo255Characters) {
    // A text holds at most 255 characters: a longer one stops after the 255th cell, which is
    // column 15 of the fourth row when it starts at the top-left cell.
    writeText(1, 1, 0x1E, std::string(300, 'x'));
    std::vector<Cell> changed;
    // Index 79 is column 80 of row 1 and index 80 is column 1 of row 2. The cell after index 254
    // must still be background.
    for (unsigned i = 0; i < 255; ++i) changed.push_back({i % 80 + 1, i / 80 + 1, 'x', 0x1E});
    expectScreen(changed);
}

TEST_F(ScreenOutputTest, NumbersAreRightAlignedInAFieldOfAtMostSix) {
    struct Case {
        std::uint8_t width;
        std::uint16_t value;
        std::string shown;
    };
    // The width is a minimum: 12345 in a field of 3 shows all five digits. Width 9 is cut to 6,
    // which leaves four spaces before 42. Zero still shows one digit.
    const Case cases[] = {
        {5, 42, "   42"},    {0, 42, "42"},        {3, 42, " 42"},
        {9, 42, "    42"},  // a field wider than 6 is 6
        {3, 12345, "12345"}, {6, 65535, " 65535"}, {1, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " value " + std::to_string(c.value));
        fake().fillScreen(BackgroundChar, BackgroundAttr);
        writeNumber(10, 2, c.width, 0x30, c.value);
        std::vector<Cell> changed;
        // The padding counts as changed cells too: its spaces replace the dots and carry the
        // number's attribute.
        for (unsigned i = 0; i < c.shown.size(); ++i)
            changed.push_back({10 + i, 2, c.shown[i], 0x30});
        expectScreen(changed);
    }
}

TEST_F(ScreenOutputTest, ClearingOneByOneBlanksExactlyOneCell) {
    // Taking the size as the distance to the far corner would blank two by two cells here.
    clearRegion(10, 5, 1, 1, 0x4F);
    expectScreen({{10, 5, ' ', 0x4F}});
}

TEST_F(ScreenOutputTest, ScrollingMovesOnlyTheRectangle) {
    // Every row holds its own letter: row 1 'A', row 2 'B', ...
    auto letterOf = [](unsigned row) { return static_cast<char>('A' + row - 1); };
    struct Case {
        const char* name;
        std::uint8_t direction, lines;
        std::string rows;  // the rectangle's rows 2 to 5 afterwards, ' ' a blank in 0x4F
    };
    const Case cases[] = {
        {"up, lines 0", 0, 0, "    "},
        {"up, one line", 0, 1, "CDE "},
        {"down, lines 0", 1, 0, "    "},
        {"down, one line", 1, 1, " BCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid down afresh for each case, since the scroll before it has moved the letters.
        for (unsigned row = 1; row <= 25; ++row)
            fillCells(1, static_cast<std::uint16_t>(row), 80, BackgroundAttr,
                      static_cast<std::uint8_t>(letterOf(row)));
        scrollRegion(c.direction, 3, 2, 4, 4, 0x4F, c.lines);
        for (unsigned row = 1; row <= 25; ++row) {
            for (unsigned col = 1; col <= 80; ++col) {
                const bool inside = col >= 3 && col <= 6 && row >= 2 && row <= 5;
                char ch = letterOf(row);
                std::uint8_t attr = BackgroundAttr;
                if (inside) {
                    ch = c.rows[row - 2];
                    // Rows that moved keep the attribute they had; the blank rows take the one
                    // passed to scrollRegion.
                    if (ch == ' ') attr = 0x4F;
                }
                SCOPED_TRACE("cell " + std::to_string(col) + "," + std::to_string(row));
                ASSERT_EQ(static_cast<char>(fake().charAt(col, row)), ch);
                ASSERT_EQ(fake().attrAt(col, row), attr);
            }
        }
    }
}

TEST_F(ScreenOutputTest, CursorShapesAndPositionAreTheBiosOnes) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::uint8_t start, end;
    };
    // Start line 20 lies below every character cell: both showCursor shapes show no cursor.
    const Case cases[] = {
        {"showCursor 0", [] { showCursor(0); }, 20, 19},
        {"showCursor 1", [] { showCursor(1); }, 20, 21},
        {"insert shape", [] { setCursorShape(6, 7); }, 6, 7},
        {"overwrite shape", [] { setCursorShape(0, 7); }, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(fake().cursorStart(), c.start);
        // The two showCursor shapes share their start line, so the end line is what tells them
        // apart.
        EXPECT_EQ(fake().cursorEnd(), c.end);
    }
    // Column and row differ, so swapped arguments would show.
    setCursor(10, 5);
    EXPECT_EQ(fake().cursorCol(), 10);
    EXPECT_EQ(fake().cursorRow(), 5);
}

TEST_F(ScreenOutputTest, VideoMemoryFollowsTheVideoMode) {
    struct Case {
        std::uint8_t mode, rows;
        std::uint16_t segment;
    };
    // Mode 7 has its text memory at segment B000, the other modes here at B800. The row counts
    // vary as well, so a fixed 25 would fail.
    const Case cases[] = {{3, 25, 0xB800}, {7, 25, 0xB000}, {2, 43, 0xB800}, {7, 50, 0xB000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        restart({.videoMode = c.mode, .rows = c.rows, .mouseInstalled = true});
        EXPECT_EQ(VideoSegment, c.segment);
        EXPECT_EQ(screenRows(), c.rows);
        // The last row is used so that the address below depends on the row count.
        writeText(1, c.rows, 0x70, "X");
        // A segment counts 16 bytes and a row takes 80 cells of 2 bytes, the character before its
        // attribute. For mode 2 with 43 rows that is 0xB8000 + 42 * 160 = 0xB9A40.
        EXPECT_EQ(fake().peekByte(c.segment * 16u + (c.rows - 1u) * 160u), 'X');
        EXPECT_EQ(fake().peekByte(c.segment * 16u + (c.rows - 1u) * 160u + 1), 0x70);
    }
}

}  // namespace
