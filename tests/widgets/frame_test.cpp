// Framed boxes and pop-up windows, drawn on the fake machine's screen.
#include <gtest/gtest.h>

#include <string>

#include "console/Console.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/Frame.h"

namespace {

using picture::Region;

// 0x71 is no argument of the boxes below: it is the frame attribute derived from body 0x70 and
// title 0x1F. An attribute missing here would show as '?' and fail the golden, and attrRow also
// expects the entries to be one to one.
const picture::Legend FrameLegend = {
    {0x07, '.'}, {0x1F, 'T'}, {0x70, 'b'}, {0x71, 'f'}, {0x08, 's'}};

class FrameTest : public SystemTest {
protected:
    // The base constructor has already installed the machine and started the console, so there is
    // a screen to fill. An untouched cell reads '.' in both the character and the attribute
    // picture.
    FrameTest() { fake().fillScreen('.', 0x07); }

    // Every cell different from its neighbours, in characters and attributes.
    void fillPattern() {
        for (unsigned row = 1; row <= 25; ++row) {
            for (unsigned col = 1; col <= 80; ++col) {
                // A step right changes the letter by one and the attribute by 7, a step down by 3
                // and 13, so a row or column put back one off shows up. Cell (1,1) gets 'E' with
                // 0x14, cell (2,1) gets 'F' with 0x1B.
                const auto ch = static_cast<std::uint8_t>('A' + (col + 3 * row) % 26);
                const auto attr = static_cast<std::uint8_t>((col * 7 + row * 13) % 256);
                fillCells(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row), 1, attr,
                          ch);
            }
        }
    }
};

// The goldens fix the geometry: a box covers width + 1 columns and height + 1 rows, and its shadow
// lies one column and one row further, starting one cell in from the top and the left. In the
// first case x 15, y 9, width 50 and height 7 give columns 15 to 65 and rows 9 to 16, with the
// shadow in column 66 and row 17.
TEST_F(FrameTest, GoldenBoxes) {
    struct Case {
        const char* what;
        std::uint8_t x, y, width, height;
        const char* title;
        Region around;  // one sentinel cell beyond the shadow on every side
        std::string chars, attrs;
    };
    const Case cases[] = {
        {"a title bar, borders, a shadow and a blank interior",
         15,
         9,
         50,
         7,
         "Title",
         {14, 8, 54, 11},
         "......................................................\n"
         ". Title                                             ..\n"
         ".|                                                 |..\n"
         ".|                                                 |..\n"
         ".|                                                 |..\n"
         ".|                                                 |..\n"
         ".|                                                 |..\n"
         ".|                                                 |..\n"
         ".[-------------------------------------------------]..\n"
         "......................................................\n"
         "......................................................\n",
         "......................................................\n"
         ".TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT..\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs.\n"
         ".fffffffffffffffffffffffffffffffffffffffffffffffffffs.\n"
         "..sssssssssssssssssssssssssssssssssssssssssssssssssss.\n"
         "......................................................\n"},
        {"a title longer than the bar runs past it unclipped",
         5,
         3,
         6,
         2,
         "LongTitle",
         {4, 2, 13, 5},
         ".............\n"
         ". LongTitle..\n"
         ".|     |.....\n"
         ".[-----].....\n"
         ".............\n",
         ".............\n"
         ".TTTTTTTTTT..\n"
         ".fbbbbbfs....\n"
         ".fffffffs....\n"
         "..sssssss....\n"},
        {"a box of height one has no sides and no interior",
         5,
         3,
         6,
         1,
         "Hi",
         {4, 2, 10, 5},
         "..........\n"
         ". Hi    ..\n"
         ".[-----]..\n"
         "..........\n"
         "..........\n",
         "..........\n"
         ".TTTTTTT..\n"
         ".fffffffs.\n"
         "..sssssss.\n"
         "..........\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box of the case before is still on screen and would show in this case's sentinel
        // cells.
        fake().fillScreen('.', 0x07);
        drawFrame(c.x, c.y, c.width, c.height, 0x70, 0x1F, c.title, 1);
        EXPECT_EQ(picture::chars(fake(), c.around), c.chars);
        EXPECT_EQ(picture::attrs(fake(), c.around, FrameLegend), c.attrs);
    }
}

// The frame attribute takes its background from the body and its foreground from the title's
// background: body 0x4E with title 0x3A gives 0x43. The line characters are compared as raw codes
// here, not through a picture.
TEST_F(FrameTest, StylesAndTheFrameAttribute) {
    struct Case {
        std::uint8_t style, bodyAttr, titleAttr;
        std::uint8_t side, horizontal, bottomLeft, bottomRight, frameAttr;
    };
    const Case cases[] = {
        {1, 0x70, 0x1F, 0xB3, 0xC4, 0xC0, 0xD9, 0x71},
        {2, 0x1F, 0x70, 0xBA, 0xCD, 0xC8, 0xBC, 0x17},
        {2, 0x4E, 0x3A, 0xBA, 0xCD, 0xC8, 0xBC, 0x43},
        // A style the table does not hold draws as style 1.
        {0, 0x70, 0x1F, 0xB3, 0xC4, 0xC0, 0xD9, 0x71},
        {3, 0x70, 0x1F, 0xB3, 0xC4, 0xC0, 0xD9, 0x71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int{c.style} << std::hex << " body 0x"
                                        << int{c.bodyAttr} << " title 0x" << int{c.titleAttr});
        // Columns 10 to 18 and rows 4 to 7. The title is empty, yet the bar must still be drawn in
        // its own attribute, which the last check of the loop reads at (10,4).
        drawFrame(10, 4, 8, 3, c.bodyAttr, c.titleAttr, "", c.style);
        EXPECT_EQ(fake().charAt(10, 5), c.side);
        EXPECT_EQ(fake().charAt(18, 6), c.side);
        EXPECT_EQ(fake().charAt(11, 7), c.horizontal);
        EXPECT_EQ(fake().charAt(10, 7), c.bottomLeft);
        EXPECT_EQ(fake().charAt(18, 7), c.bottomRight);
        // One cell of each side, one of the bottom line and both bottom corners: all share the
        // frame attribute.
        for (auto [col, row] : {std::pair{10u, 5u}, {18u, 6u}, {11u, 7u}, {10u, 7u}, {18u, 7u}}) {
            EXPECT_EQ(fake().attrAt(col, row), c.frameAttr);
        }
        EXPECT_EQ(fake().attrAt(11, 5), c.bodyAttr);
        EXPECT_EQ(fake().attrAt(10, 4), c.titleAttr);
    }
}

TEST_F(FrameTest, ShadowGreysTheCellsButKeepsTheirCharacters) {
    fillPattern();
    const std::string before = picture::videoBytes(fake());
    drawFrame(10, 5, 20, 5, 0x70, 0x1F, "T", 1);
    auto expectShadow = [&](unsigned col, unsigned row) {
        SCOPED_TRACE("cell " + std::to_string(col) + "," + std::to_string(row));
        // Text memory holds two bytes a cell, the character and then its attribute, and 160 bytes
        // a row. Cell (31,6) is at 5 * 160 + 30 * 2 = 860, and the byte there is its character.
        const std::size_t at = (row - 1) * 160u + (col - 1) * 2u;
        EXPECT_EQ(fake().charAt(col, row), static_cast<std::uint8_t>(before[at]));
        EXPECT_EQ(fake().attrAt(col, row), 0x08);
    };
    // The box covers columns 10 to 30 and rows 5 to 10. Its shadow column starts a row below the
    // title bar and its shadow row a column right of the left side; both include the corner
    // (31,11).
    for (unsigned row = 6; row <= 11; ++row) expectShadow(31, row);
    for (unsigned col = 11; col <= 31; ++col) expectShadow(col, 11);
    // Beyond the shadow nothing changes.
    const std::string after = picture::videoBytes(fake());
    // Column 32 is the first one right of the shadow; both bytes of its cells must be unchanged.
    for (unsigned row = 5; row <= 12; ++row) {
        const std::size_t at = (row - 1) * 160u + (32 - 1) * 2u;
        EXPECT_EQ(after.substr(at, 2), before.substr(at, 2)) << "row " << row;
    }
    EXPECT_EQ(after.substr(11 * 160, 160), before.substr(11 * 160, 160));  // row 12
    EXPECT_EQ(after.substr(10 * 160, 20), before.substr(10 * 160, 20));    // row 11, columns 1-10
}

TEST_F(FrameTest, ClosingPutsBackTheWholeRowsItSaved) {
    fillPattern();
    const std::string before = picture::videoBytes(fake());
    const std::size_t heapBefore = fake().heap().used();

    // No storage is passed, so the window record comes from the heap as well as the save block.
    PopupWindow* w = openPopup(10, 5, 30, 6, 0x70, 0x1F, "Box", 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->col, 10);
    EXPECT_EQ(w->width, 30);
    EXPECT_EQ(w->row, 5);
    EXPECT_EQ(w->height, 6);
    EXPECT_EQ(w->titleAttr, 0x1F);
    // Saved are the height + 1 = 7 rows of the box and its shadow row, rows 5 to 12, each at the
    // full 160 bytes whatever the box's width.
    EXPECT_EQ(w->savedSize, 8 * 160);
    // The title starts one cell in, after a blank in column 10.
    EXPECT_EQ(fake().charAt(11, 5), 'B');
    // Written over since: rows 4 to 13, the full width, beyond the box's columns too.
    for (std::uint16_t row = 4; row <= 13; ++row) fillCells(1, row, 80, 0x4F, 'z');

    // The heap check at the end holds only if this frees the window record along with the save
    // block; the test with a local window passes false instead.
    closePopup(w, true);
    const std::string after = picture::videoBytes(fake());
    EXPECT_EQ(after.substr(0, 3 * 160), before.substr(0, 3 * 160));
    // Row n starts at byte (n - 1) * 160, so offset 4 * 160 is row 5. The 'z' cells written there
    // must be gone, even in columns the box never covered.
    EXPECT_EQ(after.substr(4 * 160, 8 * 160), before.substr(4 * 160, 8 * 160));  // rows 5-12
    // Rows 4 and 13 lie outside the box and its shadow: they were not saved.
    EXPECT_EQ(fake().rowText(4), std::string(80, 'z'));
    EXPECT_EQ(fake().rowText(13), std::string(80, 'z'));
    EXPECT_EQ(after.substr(13 * 160), before.substr(13 * 160));
    EXPECT_EQ(fake().heap().used(), heapBefore);
}

TEST_F(FrameTest, OpenThenCloseLeavesVideoMemoryAsItWas) {
    fillPattern();
    const std::string before = picture::videoBytes(fake());
    const std::size_t heapBefore = fake().heap().used();

    PopupWindow local;  // the caller's own storage: only the save block comes from the heap
    // The box covers columns 1 to 79 and rows 18 to 24, so its shadow falls exactly on column 80
    // and row 25, the last of the screen.
    ASSERT_EQ(openPopup(1, 18, 78, 6, 0x70, 0x1F, "Bottom", 1, &local), &local);
    EXPECT_EQ(fake().heap().used(), heapBefore + 8 * 160);
    closePopup(&local, false);
    EXPECT_EQ(picture::videoBytes(fake()), before);
    EXPECT_EQ(fake().heap().used(), heapBefore);
    // The block is freed but the record lives on in the caller, so it must not keep a pointer to
    // it.
    EXPECT_EQ(local.saved, nullptr);
}

TEST_F(FrameTest, PopupTitleIsCutToForty) {
    // Sixty letters lie between the two limits: too long for a pop-up's title, short enough for
    // drawFrame's.
    std::string title;
    for (int i = 0; i < 60; ++i) title.push_back(static_cast<char>('a' + i % 26));
    PopupWindow* w = openPopup(5, 3, 70, 4, 0x70, 0x1F, title, 1);
    ASSERT_NE(w, nullptr);
    // Index 4 is column 5, and width 70 makes a bar of 71 cells: a blank, 40 letters and 30
    // blanks. With the whole title below it is 1 + 60 + 10.
    EXPECT_EQ(fake().rowText(3).substr(4, 71), " " + title.substr(0, 40) + std::string(30, ' '));
    closePopup(w, true);

    // The frame alone keeps up to 80.
    drawFrame(5, 3, 70, 4, 0x70, 0x1F, title, 1);
    EXPECT_EQ(fake().rowText(3).substr(4, 71), " " + title + std::string(10, ' '));
}

TEST_F(FrameTest, NoWindowAndNothingDrawnWhenTheHeapIsExhausted) {
    const std::string before = picture::videoBytes(fake());
    // A budget equal to what is in use leaves nothing, so the next allocation fails. The unchanged
    // screen shows that the window is allocated before anything is drawn.
    fake().heap().setBudget(fake().heap().used());
    EXPECT_EQ(openPopup(10, 5, 30, 6, 0x70, 0x1F, "Box", 1), nullptr);
    EXPECT_EQ(picture::videoBytes(fake()), before);

    // In the caller's storage the window needs only its save block, which is not tested:
    // without it the program ends with the heap overflow error.
    PopupWindow local;
    // On the fake machine the program's end arrives as a ProgramExit exception, which lets the
    // test read the exit code. ADD_FAILURE is reached only if openPopup returns.
    try {
        openPopup(10, 5, 30, 6, 0x70, 0x1F, "Box", 1, &local);
        ADD_FAILURE() << "the program went on without the save block";
    } catch (const platform::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 203);
    }
}

}  // namespace
