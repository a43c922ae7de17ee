// The list box on the fake machine: paging and scrolling, focus, the mouse on its lines and
// edges, and its look.
#include "widgets/ListBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "console/Console.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

constexpr std::uint8_t Surface = 0x37;
constexpr std::uint8_t Normal = 0x17, Selected = 0x70, NoFocus = 0x2F, Hot = 0x3E;
constexpr std::uint8_t ListCol = 5, ListRow = 2;  // the caption's row; lines from row 3
constexpr std::uint8_t RowWidth = 8, Width = 6;
constexpr std::int16_t NoCommand = -1;

// Row i holds "r" and its number in three digits, then "-+xx": a line shows which row it holds,
// and the last two bytes of each row lie beyond the shown width.
std::string rowBytes(int item) {
    std::string text = std::to_string(item);
    text.insert(0, 3 - text.size(), '0');
    return "r" + text + "-+xx";
}

std::string rowText(int item) { return rowBytes(item).substr(0, Width); }

// One row more than count, all zero bytes after the rows.
std::vector<std::uint8_t> makeRows(int count) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(count + 1) * RowWidth, 0);
    for (int i = 1; i <= count; ++i) {
        const std::string text = rowBytes(i);
        std::copy(text.begin(), text.end(), block.begin() + (i - 1) * RowWidth);
    }
    return block;
}

class ListBoxTest : public SystemTest {
protected:
    ListBoxTest() { fake().fillScreen('.', Surface); }
    ~ListBoxTest() override { releaseListBox(list_); }

    ListBox* create(int count, std::uint8_t height, std::int16_t command = NoCommand,
                    std::string_view caption = "&Files found:") {
        rows_ = makeRows(count);
        list_ = createListBox(ListCol, ListRow, height, static_cast<std::int16_t>(count), Width,
                              RowWidth, caption, Normal, Selected, NoFocus, Hot, rows_.data(),
                              Key::altF, command);
        return list_;
    }

    // Focus on the list, settled: the next pass sees no change of focus.
    void focus() {
        FocusIndex = list_->focusNumber;
        list_->lastFocus = list_->focusNumber;
    }

    // The window shows rows selected - line + k on its lines, the selection highlighted, and
    // blanks below the last row.
    void expectWindow(std::uint8_t selectedAttr) {
        const ListBox& l = *list_;
        for (int k = 1; k <= l.height; ++k) {
            SCOPED_TRACE("line " + std::to_string(k));
            const unsigned screenRow = static_cast<unsigned>(ListRow + k);
            const std::string text = fake().rowText(screenRow).substr(ListCol - 1, Width);
            if (k <= l.visible) {
                EXPECT_EQ(text, rowText(l.selected - l.line + k));
            } else {
                EXPECT_EQ(text, std::string(Width, ' '));
            }
            for (unsigned c = ListCol; c < ListCol + Width; ++c) {
                EXPECT_EQ(fake().attrAt(c, screenRow),
                          k == l.line && l.count > 0 ? selectedAttr : Normal);
            }
        }
    }

    std::vector<std::uint8_t> rows_;
    ListBox* list_ = nullptr;
};

struct MoveCase {
    int count;
    std::uint8_t height;
    std::int16_t selected, line;
    std::uint16_t key;
    std::int16_t selectedAfter, lineAfter;
    std::uint16_t eventAfter;
};

std::ostream& operator<<(std::ostream& os, const MoveCase& c) {
    return os << c.count << " rows, height " << int{c.height} << ", row " << c.selected
              << " on line " << c.line << ", key 0x" << std::hex << c.key;
}

// clang-format off
const MoveCase MoveCases[] = {
    // rows height sel line key                 -> sel line event
    {100, 14,   5,  5, Key::pageDown,            18, 14, Key::pageDown},
    {100, 14,  18, 14, Key::greyPageDown,        31, 14, Key::greyPageDown},
    {100, 14,  20, 14, Key::pageUp,               7,  1, Key::pageUp},
    {100, 14,  10, 10, Key::greyPageUp,           1,  1, Key::greyPageUp},
    {100, 14,  90,  9, Key::pageDown,           100, 14, Key::pageDown},
    {100, 14,  87, 14, Key::pageDown,           100, 14, Key::pageDown},
    {100, 14,  86, 14, Key::pageDown,            99, 14, Key::pageDown},
    {100, 14, 100, 14, Key::pageDown,           100, 14, Key::pageDown},
    {100, 14,   1,  1, Key::pageUp,               1,  1, Key::pageUp},
    {100, 14,   5,  5, Key::end,                100, 14, 0},
    {100, 14,  50,  7, Key::greyHome,             1,  1, 0},
    {100, 14,   5,  5, Key::down,                 6,  6, Key::down},
    {100, 14,  14, 14, Key::greyDown,            15, 14, Key::greyDown},
    {100, 14,  15,  1, Key::up,                  14,  1, Key::up},
    {100, 14,   1,  1, Key::greyUp,               1,  1, Key::greyUp},
    {100, 14, 100, 14, Key::down,               100, 14, Key::down},
    // A list as long as its window pages as a long one.
    { 14, 14,   1,  1, Key::pageDown,            14, 14, Key::pageDown},
    // Fewer rows than lines: to the last row and back without scrolling.
    {  5, 14,   2,  2, Key::pageDown,             5,  5, Key::pageDown},
    {  5, 14,   1,  1, Key::greyEnd,              5,  5, 0},
    {  5, 14,   4,  4, Key::pageUp,               1,  1, Key::pageUp},
    {  5, 14,   5,  5, Key::home,                 1,  1, 0},
    {  5, 14,   5,  5, Key::end,                  5,  5, 0},
    // The empty list: nothing moves; Home and End are consumed all the same.
    {  0, 14,   1,  1, Key::down,                 1,  1, Key::down},
    {  0, 14,   1,  1, Key::up,                   1,  1, Key::up},
    {  0, 14,   1,  1, Key::pageUp,               1,  1, Key::pageUp},
    {  0, 14,   1,  1, Key::pageDown,             1,  1, Key::pageDown},
    {  0, 14,   1,  1, Key::home,                 1,  1, 0},
    {  0, 14,   1,  1, Key::end,                  1,  1, 0},
    // Keys the list does not act on stay for the widgets after it.
    {100, 14,   5,  5, Key::enter,                5,  5, Key::enter},
    {100, 14,   5,  5, Key::left,                 5,  5, Key::left},
};
// clang-format on

class ListBoxMoveTest : public ListBoxTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ListBoxMoveTest, KeyMovesTheSelectionAndTheWindowFollows) {
    const MoveCase& c = GetParam();
    ASSERT_NE(create(c.count, c.height), nullptr);
    list_->selected = c.selected;
    list_->line = c.line;
    redrawList(list_);
    focus();
    const std::string before = picture::videoBytes(fake());
    EventCode = c.key;

    handleList(list_);

    EXPECT_EQ(list_->selected, c.selectedAfter);
    EXPECT_EQ(list_->line, c.lineAfter);
    EXPECT_EQ(EventCode, c.eventAfter);
    expectWindow(Selected);
    if (c.selected == c.selectedAfter) {
        EXPECT_EQ(picture::videoBytes(fake()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ListBoxMoveTest, ::testing::ValuesIn(MoveCases));

TEST_F(ListBoxTest, CreatedLookAndDownScrollingAtTheLastLine) {
    const std::size_t heapBefore = platform::machine().heap().used();
    ASSERT_NE(create(5, 3), nullptr);
    EXPECT_EQ(platform::machine().heap().used(), heapBefore + sizeof(ListBox));
    const picture::Region r{ListCol - 1, ListRow - 1, Width + 3, 6};
    const picture::Legend legend = {{Surface, '.'},  {Hot, 'h'},     {Normal, 'n'},
                                    {Selected, 'S'}, {NoFocus, 'u'}, {Surface & 0xF0, 's'}};
    // Created without the focus: the first row in the no-focus colour.
    EXPECT_EQ(picture::chars(fake(), r),
              ".........\n"
              "..Files f\n"
              ".r001-+_.\n"
              ".r002-+#.\n"
              ".r003-+#.\n"
              "..~~~~~~.\n");
    EXPECT_EQ(picture::attrs(fake(), r, legend),
              ".........\n"
              "..h......\n"
              ".uuuuuus.\n"
              ".nnnnnns.\n"
              ".nnnnnns.\n"
              "..ssssss.\n");

    // Row 3 on the last line; Down scrolls the window up one line.
    list_->selected = 3;
    list_->line = 3;
    redrawList(list_);
    focus();
    EventCode = Key::down;
    handleList(list_);
    EXPECT_EQ(list_->selected, 4);
    EXPECT_EQ(list_->line, 3);
    EXPECT_EQ(picture::chars(fake(), r),
              ".........\n"
              "..Files f\n"
              ".r002-+_.\n"
              ".r003-+#.\n"
              ".r004-+#.\n"
              "..~~~~~~.\n");
    EXPECT_EQ(picture::attrs(fake(), r, legend),
              ".........\n"
              "..h......\n"
              ".nnnnnns.\n"
              ".nnnnnns.\n"
              ".SSSSSSs.\n"
              "..ssssss.\n");
    EXPECT_EQ(fake().mouseHideCount(), -1);  // hide and show balanced
    releaseListBox(list_);
    list_ = nullptr;
    EXPECT_EQ(platform::machine().heap().used(), heapBefore);
}

TEST_F(ListBoxTest, UpAtTheFirstLineScrollsDown) {
    ASSERT_NE(create(20, 4), nullptr);
    list_->selected = 9;
    list_->line = 1;
    redrawList(list_);
    focus();
    EventCode = Key::greyUp;
    handleList(list_);
    EXPECT_EQ(list_->selected, 8);
    EXPECT_EQ(list_->line, 1);
    expectWindow(Selected);
}

TEST_F(ListBoxTest, CaptionIsCutToFortyCharacters) {
    const std::string caption = "&" + std::string(49, 'c');
    ASSERT_NE(create(0, 3, NoCommand, caption), nullptr);
    const std::string captionRow = fake().rowText(ListRow);
    EXPECT_EQ(captionRow.substr(ListCol, 40), std::string(39, 'c') + ".");
    EXPECT_EQ(fake().attrAt(ListCol + 1, ListRow), Hot);
}

TEST_F(ListBoxTest, EmptyListTakesTheFocusSilentlyAndLosesItDrawingRowSelected) {
    ASSERT_NE(create(0, 4), nullptr);
    expectWindow(Selected);  // every line blank in the normal colour
    const std::string before = picture::videoBytes(fake());
    FocusIndex = list_->focusNumber;
    handleList(list_);
    EXPECT_EQ(picture::videoBytes(fake()), before);
    EXPECT_EQ(fake().cursorStart(), 20);  // the text cursor hidden
    EXPECT_EQ(fake().cursorEnd(), 19);

    // Losing the focus draws the block's row 1 (zero bytes here) in the no-focus colour.
    FocusIndex = 2;
    handleList(list_);
    for (unsigned c = ListCol; c < ListCol + Width; ++c) {
        EXPECT_EQ(fake().charAt(c, ListRow + 1), 0);
        EXPECT_EQ(fake().attrAt(c, ListRow + 1), NoFocus);
    }
}

// Tab out of an empty list draws the block's row 1 in the no-focus colour, as losing the focus
// does.
TEST_F(ListBoxTest, TabOutOfAnEmptyListDrawsRowSelected) {
    FocusCount = 1;
    ASSERT_NE(create(0, 4), nullptr);
    focus();
    EventCode = Key::tab;
    handleList(list_);
    EXPECT_EQ(FocusIndex, 1);
    EXPECT_EQ(EventCode, 0);
    for (unsigned c = ListCol; c < ListCol + Width; ++c) {
        EXPECT_EQ(fake().charAt(c, ListRow + 1), 0);
        EXPECT_EQ(fake().attrAt(c, ListRow + 1), NoFocus);
    }
}

TEST_F(ListBoxTest, TabFromTheHighestNumberWrapsToOne) {
    FocusCount = 2;
    ASSERT_NE(create(10, 4), nullptr);
    ASSERT_EQ(list_->focusNumber, 3);
    focus();
    EventCode = Key::tab;
    handleList(list_);
    EXPECT_EQ(FocusIndex, 1);
    EXPECT_EQ(EventCode, 0);
    expectWindow(NoFocus);
    EXPECT_EQ(list_->lastFocus, 1);

    FocusIndex = 3;
    handleList(list_);  // the focus has come back
    expectWindow(Selected);
    EventCode = Key::shiftTab;
    handleList(list_);
    EXPECT_EQ(FocusIndex, 2);
    expectWindow(NoFocus);
}

TEST_F(ListBoxTest, HotkeyTakesTheFocusAndStaysInEventCode) {
    FocusCount = 1;
    ASSERT_NE(create(10, 4), nullptr);
    FocusIndex = 1;
    list_->lastFocus = 1;
    EventCode = Key::altF;
    handleList(list_);
    EXPECT_EQ(FocusIndex, list_->focusNumber);
    EXPECT_EQ(EventCode, Key::altF);
    expectWindow(Selected);
}

struct ChoiceCase {
    std::int16_t command;
    std::uint16_t eventAfter;
};

class ListBoxSpaceTest : public ListBoxTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ListBoxSpaceTest, SpaceGivesTheCommand) {
    ASSERT_NE(create(10, 4, GetParam().command), nullptr);
    focus();
    EventCode = Key::space;
    handleList(list_);
    EXPECT_EQ(EventCode, GetParam().eventAfter);
}

INSTANTIATE_TEST_SUITE_P(Commands, ListBoxSpaceTest,
                         ::testing::Values(ChoiceCase{NoCommand, 0xFFFF},
                                           ChoiceCase{0x1234, 0x1234}, ChoiceCase{0, 0}));

TEST_F(ListBoxTest, LeftClickSelectsTheRowUnderThePointerWithoutADoubleClickTest) {
    ASSERT_NE(create(100, 14), nullptr);
    focus();
    fake().setMouse(ListCol + 2, ListRow + 4, 1);
    fake().scheduleMouse(20, ListCol + 2, ListRow + 4, 0);
    handleList(list_);
    EXPECT_EQ(list_->selected, 4);
    EXPECT_EQ(list_->line, 4);
    EXPECT_EQ(EventCode, 0);
    EXPECT_EQ(fake().now_ms(), 0u);  // command -1: no wait for a second click
    expectWindow(Selected);

    // Upwards too: k is signed.
    fake().setMouse(ListCol, ListRow + 2, 1);
    handleList(list_);
    EXPECT_EQ(list_->selected, 2);
    EXPECT_EQ(list_->line, 2);
}

TEST_F(ListBoxTest, ClickBelowTheLastRowDoesNothing) {
    ASSERT_NE(create(3, 14), nullptr);
    focus();
    redrawList(list_);
    const std::string before = picture::videoBytes(fake());
    fake().setMouse(ListCol + 1, ListRow + 6, 1);
    handleList(list_);
    EXPECT_EQ(list_->selected, 1);
    EXPECT_EQ(picture::videoBytes(fake()), before);
}

struct FocusClickCase {
    const char* name;
    std::uint8_t col, row;
    std::uint16_t buttons;
    bool taken;
    std::int16_t selectedAfter;  // a click on a line or an edge also acts in the same pass
};

class ListBoxFocusClickTest : public ListBoxTest,
                              public ::testing::WithParamInterface<FocusClickCase> {};

// The area that takes the focus: the list's columns, from the row above the caption to the
// shadow line below the lines; the shadow's column of full blocks is outside.
TEST_P(ListBoxFocusClickTest, LeftButtonInTheAreaTakesTheFocus) {
    const FocusClickCase& c = GetParam();
    SCOPED_TRACE(c.name);
    FocusCount = 1;
    ASSERT_NE(create(10, 4), nullptr);
    FocusIndex = 1;
    const std::string before = picture::videoBytes(fake());
    fake().setMouse(c.col, c.row, c.buttons);
    handleList(list_);
    EXPECT_EQ(FocusIndex, c.taken ? list_->focusNumber : 1);
    EXPECT_EQ(list_->selected, c.selectedAfter);
    if (c.taken) {
        expectWindow(Selected);
    } else {
        EXPECT_EQ(picture::videoBytes(fake()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Area, ListBoxFocusClickTest,
    ::testing::Values(
        FocusClickCase{"row above the caption", ListCol, ListRow - 1, 1, true, 1},
        FocusClickCase{"caption row", ListCol + 5, ListRow, 1, true, 1},
        FocusClickCase{"third line", ListCol + 2, ListRow + 3, 1, true, 3},
        FocusClickCase{"shadow line, last column", ListCol + Width - 1, ListRow + 5, 1, true, 2},
        FocusClickCase{"shadow column", ListCol + Width, ListRow + 2, 1, false, 1},
        FocusClickCase{"left of the list", ListCol - 1, ListRow + 2, 1, false, 1},
        FocusClickCase{"below the shadow line", ListCol, ListRow + 6, 1, false, 1},
        FocusClickCase{"two rows above the caption", ListCol, ListRow - 2, 1, false, 1},
        FocusClickCase{"middle button", ListCol, ListRow + 2, 4, false, 1},
        FocusClickCase{"left and right buttons", ListCol, ListRow + 2, 3, false, 1}));

TEST_F(ListBoxTest, UnfocusedListLeavesKeysAndNotesTheFocus) {
    FocusCount = 1;
    ASSERT_NE(create(10, 4), nullptr);
    FocusIndex = 1;
    const std::string before = picture::videoBytes(fake());
    for (const std::uint16_t key : {Key::home, Key::end, Key::down, Key::tab, Key::space}) {
        EventCode = key;
        handleList(list_);
        EXPECT_EQ(EventCode, key);
    }
    EXPECT_EQ(list_->selected, 1);
    EXPECT_EQ(list_->lastFocus, 1);
    EXPECT_EQ(picture::videoBytes(fake()), before);
}

// The colour under the list comes from the cell below the caption's first letter, read before
// the lines are drawn over it.
TEST_F(ListBoxTest, SurfaceColourIsReadBelowTheCaptionsFirstLetter) {
    constexpr std::uint8_t Under = 0x5A;
    fillCells(ListCol + 1, ListRow + 1, 1, Under, '.');
    ASSERT_NE(create(3, 3), nullptr);
    EXPECT_EQ(fake().attrAt(ListCol + 2, ListRow), Under);  // the caption's 'i'
    EXPECT_EQ(fake().attrAt(ListCol + Width, ListRow + 1), Under & 0xF0);
    EXPECT_EQ(fake().attrAt(ListCol + Width, ListRow + 2), Under & 0xF0);
    EXPECT_EQ(fake().attrAt(ListCol + 1, ListRow + 4), Under & 0xF0);
}

// The owner shrinks the list: the selected line is kept on a row that is there, except in an
// empty list, which keeps it as it was.
TEST_F(ListBoxTest, RedrawAfterTheOwnerShrinksTheList) {
    ASSERT_NE(create(10, 4), nullptr);
    list_->selected = 9;
    list_->line = 4;
    redrawList(list_);
    list_->count = 3;
    list_->selected = 3;
    redrawList(list_);
    EXPECT_EQ(list_->visible, 3);
    EXPECT_EQ(list_->line, 3);
    expectWindow(Selected);
    list_->count = 0;
    redrawList(list_);
    EXPECT_EQ(list_->visible, 0);
    EXPECT_EQ(list_->line, 3);
    expectWindow(Selected);
}

TEST_F(ListBoxTest, MiddleButtonChoosesOnItsRelease) {
    ASSERT_NE(create(10, 4), nullptr);
    focus();
    fake().setMouse(ListCol, ListRow + 3, 4);
    handleList(list_);
    EXPECT_EQ(list_->selected, 3);
    EXPECT_EQ(MiddleLatch, 1);
    EXPECT_EQ(EventCode, 0);
    handleList(list_);  // still held
    EXPECT_EQ(EventCode, 0);

    fake().setMouse(ListCol, ListRow + 3, 0);
    handleList(list_);
    EXPECT_EQ(EventCode, 0xFFFF);
    EXPECT_EQ(MiddleLatch, 0);
}

TEST_F(ListBoxTest, DoubleClickGivesTheCommand) {
    ASSERT_NE(create(10, 4, 0x0042), nullptr);
    FocusIndex = list_->focusNumber;  // the focus has come since the last pass
    const std::uint8_t c = ListCol + 1, r = ListRow + 2;
    fake().setMouse(c, r, 1);
    fake().scheduleMouse(40, c, r, 0);
    fake().scheduleMouse(90, c, r, 1);
    fake().scheduleMouse(140, c, r, 0);
    handleList(list_);
    EXPECT_EQ(list_->selected, 2);
    EXPECT_EQ(EventCode, 0x0042);
    EXPECT_EQ(list_->lastFocus, 0);  // the pass ended before it noted the focus

    // A single click waits out the test and chooses nothing.
    fake().setMouse(c, r + 1, 1);
    fake().scheduleMouse(fake().now_ms() + 40, c, r + 1, 0);
    handleList(list_);
    EXPECT_EQ(list_->selected, 3);
    EXPECT_EQ(EventCode, 0x0042);  // as the pass found it
    EXPECT_EQ(list_->lastFocus, list_->focusNumber);
}

struct EdgeCase {
    const char* name;
    std::uint8_t mouseRow;
    std::int16_t selected, line;
    std::int16_t selectedAfter, lineAfter;
};

class ListBoxEdgeTest : public ListBoxTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ListBoxEdgeTest, HeldOnAnEdgeLineScrollsOneRowATick) {
    const EdgeCase& e = GetParam();
    SCOPED_TRACE(e.name);
    ASSERT_NE(create(20, 4), nullptr);
    list_->selected = e.selected;
    list_->line = e.line;
    redrawList(list_);
    focus();
    fake().setMouse(ListCol + 1, e.mouseRow, 1);
    handleList(list_);
    EXPECT_EQ(list_->selected, e.selectedAfter);
    EXPECT_EQ(list_->line, e.lineAfter);
    EXPECT_GE(fake().now_ms(), platform::FakeMachine::msOfTick(1));
    EXPECT_LT(fake().now_ms(), platform::FakeMachine::msOfTick(2));
    expectWindow(Selected);
}

INSTANTIATE_TEST_SUITE_P(Edges, ListBoxEdgeTest,
                         ::testing::Values(EdgeCase{"shadow line below", ListRow + 5, 4, 4, 5, 4},
                                           EdgeCase{"caption line above", ListRow, 9, 1, 8, 1},
                                           EdgeCase{"below, mid-window", ListRow + 5, 2, 2, 3, 3}));

TEST_F(ListBoxTest, ScrollStepsOutsideTheRowsAreIgnored) {
    ASSERT_NE(create(10, 4), nullptr);
    list_->selected = 3;
    list_->line = 3;
    redrawList(list_);
    const std::string before = picture::videoBytes(fake());
    scrollList(list_, 8);
    scrollList(list_, -3);
    EXPECT_EQ(list_->selected, 3);
    EXPECT_EQ(picture::videoBytes(fake()), before);
    scrollList(list_, -2);
    EXPECT_EQ(list_->selected, 1);
    EXPECT_EQ(list_->line, 1);
    expectWindow(Selected);

    // A step of 0 only highlights the selection again, focused or not.
    list_->drawRow(1, 1, NoFocus);
    scrollList(list_, 0);
    EXPECT_EQ(list_->selected, 1);
    expectWindow(Selected);
}

// No caller scrolls several rows past an edge; the window is then drawn afresh at that edge
// instead of leaving exposed lines stale.
TEST_F(ListBoxTest, LongStepPastAnEdgeRedrawsTheWindow) {
    ASSERT_NE(create(30, 4), nullptr);
    list_->selected = 10;
    list_->line = 2;
    redrawList(list_);
    scrollList(list_, 5);
    EXPECT_EQ(list_->selected, 15);
    EXPECT_EQ(list_->line, 4);
    expectWindow(Selected);
    scrollList(list_, -6);
    EXPECT_EQ(list_->selected, 9);
    EXPECT_EQ(list_->line, 1);
    expectWindow(Selected);
}

TEST_F(ListBoxTest, WithoutStorageNothingIsRegisteredOrDrawn) {
    platform::machine().heap().setBudget(platform::machine().heap().used());
    const std::string before = picture::videoBytes(fake());
    FocusCount = 2;
    EXPECT_EQ(create(10, 4), nullptr);
    EXPECT_EQ(FocusCount, 2);
    EXPECT_EQ(picture::videoBytes(fake()), before);
}

}  // namespace
