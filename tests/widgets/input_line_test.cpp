// The input line on the fake machine: the key table, the caret and fresh rules, the redraw rule,
// the mouse placement and the created look.
#include "widgets/InputLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/Console.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

// The four attributes used here, counting the shadow's Surface & 0xF0 = 0x30, all differ, so a
// colour picture can tell label, field, shadow and untouched screen apart.
constexpr std::uint8_t Surface = 0x37;
constexpr std::uint8_t FieldAttr = 0x1E;
constexpr std::uint8_t HotAttr = 0x34;
constexpr std::uint8_t FieldCol = 10, FieldRow = 12;  // the creation column; text from 11

// Each test starts with a screen filled with dots in one colour, so any cell the widget draws
// stands out. The fixture releases the line held in line_; a test that keeps a line elsewhere must
// release it itself.
class InputLineTest : public SystemTest {
protected:
    // The fill has to come before a line is created, because creation takes its surface colour
    // from what is already on the screen.
    InputLineTest() { fake().fillScreen('.', Surface); }
    // line_ is still null here when creation failed or when a test kept its line in a local
    // variable, so releaseInputLine is then called with null.
    ~InputLineTest() override { releaseInputLine(line_); }

    // The edited text lives in the launcher's memory, as in the finder.
    HostText* hostText(std::string_view initial) {
        // The address is the same on each call. A second call in one test therefore rewrites the
        // text of the first line too, and both lines then edit one record.
        auto* bytes = fake().farBytes(platform::FarPointer{0x9000, 0x0010}, sizeof(HostText));
        // The record is laid over raw bytes and no constructor runs, so assign has to give it its
        // first contents.
        auto* text = reinterpret_cast<HostText*>(bytes);
        text->assign(initial);
        return text;
    }

    InputLine* create(std::string_view initial, std::uint8_t width, std::uint8_t upperCase,
                      std::uint8_t fresh) {
        // The literal 1 before fresh turns the shadow on. The old value of line_ is overwritten
        // without a release, so call this once per test.
        line_ = createInputLine(FieldCol, FieldRow, width, FieldAttr, HotAttr,
                                "&Wildcard:", hostText(initial), upperCase, 1, fresh, Key::altW);
        return line_;
    }

    // The text as the field shows it.
    std::string shown(unsigned cells) { return fake().rowText(FieldRow).substr(FieldCol, cells); }

    // Owned by the fixture and released in its destructor; null until a test stores a line here.
    InputLine* line_ = nullptr;
};

// One row of the key table: the state before the key, the key, and the state expected after it.
struct KeyCase {
    const char* name;
    std::string text;
    // Counts from 1, and length + 1 is the place after the last character. Path has 12 characters,
    // so its end is 13; 255 characters need 256, which does not fit in a byte.
    std::uint16_t caret;
    // While this is 1, a typed character or Del replaces the whole text: 'a' on Path at caret 5
    // leaves "A" with the caret at 2. Backspace still removes one character and keeps the flag.
    // Keys that are passed on, and word moves that go nowhere, keep it as well.
    std::uint8_t fresh;
    // Insert mode refuses a character once the text fills the width. Overwrite still accepts one
    // up to the last place: with "abcd" and width 4, 'x' at caret 4 gives "abcx" and caret 5, and
    // at caret 5 it is dropped.
    bool insert;
    // Folds plain letters such as 'c' to 'C'; the code 0x81 is stored unchanged.
    std::uint8_t upperCase;
    // Limits the length of typed text as well as the cells shown. A longer text that is already
    // there is kept, as the 255-character row with width 32 shows.
    std::uint8_t width;
    // The low byte is the character for typed keys: 0x1E61 carries 0x61, 'a'.
    std::uint16_t key;
    std::string textAfter;
    std::uint16_t caretAfter;
    std::uint8_t freshAfter;
    // 0 means the line consumed the key. Word moves and Ctrl-Backspace act on the text or caret
    // and yet leave their code in place.
    std::uint16_t eventAfter;
};

// googletest prints a failing row through this operator. The int conversion keeps fresh from being
// printed as a raw character, and std::hex comes last so that the caret stays decimal.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
    return os << c.name << ": '" << c.text << "' caret " << c.caret << " fresh " << int{c.fresh}
              << (c.insert ? " insert" : " overwrite") << " key 0x" << std::hex << c.key;
}

// The parts begin at 1, 4 and 8, just after the backslashes; the dot is no stop. With no backslash
// further right, word right goes to the last nonblank character, here 12, and not to the end at
// 13. Defined before KeyCases, whose rows copy it during initialisation.
const std::string Path = "C:\\DOS\\*.EXE";
const std::string Long255(255, 'q');

// clang-format off
const KeyCase KeyCases[] = {
    // name                        text      caret fresh ins   up width key                 -> text        caret fresh event
    {"word right 1 to 4",          Path,       1,  1, true,  1, 32, Key::ctrlRight,      Path,           4, 0, Key::ctrlRight},
    {"word right 4 to 8",          Path,       4,  0, true,  1, 32, Key::greyCtrlRight,  Path,           8, 0, Key::greyCtrlRight},
    {"word right 8 to 12",         Path,       8,  0, true,  1, 32, Key::ctrlRight,      Path,          12, 0, Key::ctrlRight},
    {"word right stays at 12",     Path,      12,  1, true,  1, 32, Key::ctrlRight,      Path,          12, 1, Key::ctrlRight},
    {"word right off trailing",    "abc   ",   1,  0, true,  0, 32, Key::ctrlRight,      "abc   ",       3, 0, Key::ctrlRight},
    {"word left 13 to 8",          Path,      13,  1, true,  1, 32, Key::ctrlLeft,       Path,           8, 0, Key::ctrlLeft},
    {"word left 8 to 4",           Path,       8,  0, true,  1, 32, Key::greyCtrlLeft,   Path,           4, 0, Key::greyCtrlLeft},
    {"word left 4 to 1",           Path,       4,  0, true,  1, 32, Key::ctrlLeft,       Path,           1, 0, Key::ctrlLeft},
    {"word left at 1 does nothing",Path,       1,  1, true,  1, 32, Key::ctrlLeft,       Path,           1, 1, Key::ctrlLeft},
    {"ctrl-backspace once",        Path,      13,  0, true,  1, 32, Key::ctrlBackspace,  "C:\\DOS\\",    8, 0, Key::ctrlBackspace},
    {"ctrl-backspace twice",       "C:\\DOS\\", 8, 0, true,  1, 32, Key::ctrlBackspace,  "C:\\",         4, 0, Key::ctrlBackspace},
    {"fresh 'a', upper case",      Path,       5,  1, true,  1, 32, 0x1E61,              "A",            2, 0, 0},
    {"fresh 'a', as typed",        "hello",    5,  1, true,  0, 18, 0x1E61,              "a",            2, 0, 0},
    {"fresh del empties",          Path,       5,  1, true,  1, 32, Key::del,            "",             1, 0, 0},
    {"del without fresh",          "abc",      2,  0, true,  0, 32, Key::greyDel,        "ac",           2, 0, 0},
    {"del at the end",             "abc",      4,  0, true,  0, 32, Key::del,            "abc",          4, 0, 0},
    {"fresh backspace keeps fresh","abc",      3,  1, true,  0, 32, Key::backspace,      "ac",           2, 1, 0},
    {"backspace at 1",             "abc",      1,  0, true,  0, 32, Key::backspace,      "abc",          1, 0, 0},
    {"insert in the middle",       "abc",      2,  0, true,  0, 32, 0x2D78,              "axbc",         3, 0, 0},
    {"insert at full width",       "abcd",     2,  0, true,  0,  4, 0x2D78,              "abcd",         2, 0, 0},
    {"overwrite at the width",     "abcd",     4,  0, false, 0,  4, 0x2D78,              "abcx",         5, 0, 0},
    {"overwrite appends at width", "abc",      4,  0, false, 0,  4, 0x2D78,              "abcx",         5, 0, 0},
    {"overwrite past the width",   "abcd",     5,  0, false, 0,  4, 0x2D78,              "abcd",         5, 0, 0},
    {"upper case when inserting",  "ab",       3,  0, true,  1, 32, 0x2E63,              "abC",          4, 0, 0},
    {"upper case leaves accents",  "",         1,  0, true,  1, 32, 0x0081,              "\x81",         2, 0, 0},
    {"last accepted accent",       "",         1,  0, true,  0, 32, 0x0097,              "\x97",         2, 0, 0},
    {"0x98 is not typed",          "ab",       3,  1, true,  0, 32, 0x0098,              "ab",           3, 1, 0x0098},
    {"0x7F is not typed",          "ab",       3,  1, true,  0, 32, 0x007F,              "ab",           3, 1, 0x007F},
    {"enter passes",               "ab",       3,  1, true,  0, 32, Key::enter,          "ab",           3, 1, Key::enter},
    {"esc passes",                 "ab",       3,  1, true,  0, 32, Key::esc,            "ab",           3, 1, Key::esc},
    {"alt-o passes",               "ab",       3,  1, true,  1, 32, Key::altO,           "ab",           3, 1, Key::altO},
    {"home",                       "abc",      3,  1, true,  0, 32, Key::greyHome,       "abc",          1, 0, 0},
    {"end",                        "abc",      1,  1, true,  0, 32, Key::end,            "abc",          4, 0, 0},
    {"left at 1 still consumed",   "abc",      1,  1, true,  0, 32, Key::left,           "abc",          1, 0, 0},
    {"right after the end",        "abc",      4,  1, true,  0, 32, Key::greyRight,      "abc",          4, 0, 0},
    {"right",                      "abc",      2,  0, true,  0, 32, Key::right,          "abc",          3, 0, 0},
    // The place after the last of 255 characters is 256: a byte caret wrapped to 0 and
    // overwrote the length byte.
    {"end of a 255-character text",Long255,    1,  0, false, 0, 32, Key::end,            Long255,      256, 0, 0},
    {"typing after 255 characters",Long255,  256,  0, false, 0, 255, 0x2D78,             Long255,      256, 0, 0},
};
// clang-format on

class InputLineKeyTest : public InputLineTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(InputLineKeyTest, KeyChangesTextCaretAndFresh) {
    const KeyCase& c = GetParam();
    InputLine* line = create(c.text, c.width, c.upperCase, c.fresh);
    // An ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(line, nullptr);
    // Set after creation, which puts the caret at 1.
    line->caret = c.caret;
    setInsertMode(c.insert ? 1 : 0);
    // Without the focus the line would leave the key alone and the row would test nothing.
    FocusIndex = line->focusNumber;
    EventCode = c.key;

    line->handleEvent();

    EXPECT_EQ(line->text->str(), c.textAfter);
    EXPECT_EQ(line->caret, c.caretAfter);
    EXPECT_EQ(line->fresh, c.freshAfter);
    EXPECT_EQ(EventCode, c.eventAfter);
    // The launcher's record itself holds the edit.
    const auto* record = fake().farBytes(platform::FarPointer{0x9000, 0x0010}, 1);
    // The first byte of the record is the length: 12 for Path, 1 after a fresh 'a'. Comparing it
    // also catches a caret that wraps and writes over it.
    EXPECT_EQ(record[0], c.textAfter.size());
}

// Each row runs as a test of its own on a newly built fixture.
INSTANTIATE_TEST_SUITE_P(Keys, InputLineKeyTest, ::testing::ValuesIn(KeyCases));

TEST_F(InputLineTest, TabAndShiftTabMoveTheFocusAndHideTheCursor) {
    InputLine* first = create("ab", 10, 0, 0);
    InputLine* second = createInputLine(40, FieldRow, 10, FieldAttr, HotAttr, "&Text",
                                        hostText("ab"), 0, 1, 0, Key::altT);
    ASSERT_NE(second, nullptr);
    FocusIndex = second->focusNumber;
    EventCode = Key::tab;
    second->handleEvent();
    EXPECT_EQ(FocusIndex, first->focusNumber);  // the highest number wraps to 1
    EXPECT_EQ(EventCode, 0);
    // A start line greater than the end line gives no visible cursor.
    EXPECT_EQ(fake().cursorStart(), 20);
    EXPECT_EQ(fake().cursorEnd(), 19);

    // Tab was consumed, so a new key is needed. Going back from number 1 wraps to the highest
    // number.
    EventCode = Key::shiftTab;
    first->handleEvent();
    EXPECT_EQ(FocusIndex, second->focusNumber);
    EXPECT_EQ(EventCode, 0);
    releaseInputLine(second);
}

TEST_F(InputLineTest, UnfocusedLineIgnoresKeys) {
    InputLine* line = create("abc", 10, 0, 1);
    // Numbers start at 1, so 0 gives the focus to no line.
    FocusIndex = 0;
    // With fresh set this key would replace the whole text, so an unchanged "abc" shows that the
    // focus is tested before any edit.
    EventCode = 0x1E61;
    line->handleEvent();
    EXPECT_EQ(line->text->str(), "abc");
    EXPECT_EQ(EventCode, 0x1E61);
}

TEST_F(InputLineTest, HotkeyTakesTheFocusAndPassesOn) {
    InputLine* line = create("abc", 10, 0, 1);
    line->caret = 3;
    FocusIndex = 7;
    EventCode = Key::altW;
    line->handleEvent();
    EXPECT_EQ(FocusIndex, line->focusNumber);
    EXPECT_EQ(line->caret, 3);  // the hotkey leaves the caret where it was
    EXPECT_EQ(EventCode, Key::altW);
    EXPECT_EQ(line->fresh, 1);

    // A caret left beyond a text that someone else shortened is brought back to its end.
    line->caret = 9;
    // The focus is moved away again to repeat the hotkey's path; EventCode still holds Alt-W
    // because the first call passed it on.
    FocusIndex = 7;
    line->handleEvent();
    // "abc" has 3 characters, so the end is 3 + 1 = 4.
    EXPECT_EQ(line->caret, 4);
}

TEST_F(InputLineTest, ClickPlacesTheCaretAndWaitsForTheRelease) {
    InputLine* line = create("ABC", 10, 1, 1);
    FocusIndex = 0;
    // A click right of the text lands just after its last character.
    fake().setMouse(18, FieldRow, 1);
    // The release is scheduled before the call because handleEvent waits for it; the clock check
    // below shows that it ran to 30 ms.
    fake().scheduleMouse(30, 18, FieldRow, 0);
    line->handleEvent();
    EXPECT_EQ(FocusIndex, line->focusNumber);
    // Column 18 would be place 18 - 11 + 1 = 8, which is limited to 4, just after "ABC".
    EXPECT_EQ(line->caret, 4);
    EXPECT_EQ(mouseButtons(), 0);
    EXPECT_GE(fake().now_ms(), 30u);
    EXPECT_EQ(line->fresh, 1);
    EXPECT_EQ(fake().cursorCol(), 14);  // col 11 + caret 4 - 1
    EXPECT_EQ(fake().cursorRow(), FieldRow);
    EXPECT_EQ(fake().cursorStart(), 6);  // insert mode: an underline
    EXPECT_EQ(fake().cursorEnd(), 7);

    // A click on a character puts the caret on it; the overwrite cursor is a block.
    setInsertMode(0);
    fake().setMouse(12, FieldRow, 1);
    // Times are absolute and the clock has already advanced, so the release is set relative to
    // now.
    fake().scheduleMouse(fake().now_ms() + 5, 12, FieldRow, 0);
    line->handleEvent();
    // Column 12 is place 12 - 11 + 1 = 2.
    EXPECT_EQ(line->caret, 2);
    EXPECT_EQ(fake().cursorStart(), 0);
    EXPECT_EQ(fake().cursorEnd(), 7);

    // The right button, or a click on the blank cell before the text, does not count.
    FocusIndex = 0;
    fake().setMouse(12, FieldRow, 2);
    line->handleEvent();
    fake().setMouse(FieldCol, FieldRow, 1);
    line->handleEvent();
    EXPECT_EQ(FocusIndex, 0);
}

TEST_F(InputLineTest, RedrawsOnlyWhenTheTextDiffersFromTheShownOne) {
    InputLine* line = create("abc", 6, 0, 0);
    FocusIndex = line->focusNumber;
    line->caret = 4;
    // Marks on the field show whether it is drawn again.
    fillCells(11, FieldRow, 6, 0x4F, '#');

    EventCode = Key::left;  // a caret move alone
    line->handleEvent();
    EXPECT_EQ(shown(6), "######");

    // Brings the caret back from 3 to 4, so that 'x' is appended and not inserted before the 'c'.
    EventCode = Key::right;
    line->handleEvent();
    EventCode = 0x2D78;  // 'x'
    line->handleEvent();
    // Drawing covers the full width, and blanks replace the marks after the text.
    EXPECT_EQ(shown(6), "abcx  ");
    EXPECT_EQ(fake().attrAt(11, FieldRow), FieldAttr);
    EXPECT_EQ(fake().attrAt(16, FieldRow), FieldAttr);
    // The caret is now 5, which gives column 11 + 5 - 1 = 15.
    EXPECT_EQ(fake().cursorCol(), 15);
    EXPECT_EQ(fake().mouseHideCount(), -1);  // hide and show balanced

    // A text changed by someone else is shown with the next event that reaches the line.
    fillCells(11, FieldRow, 6, 0x4F, '#');
    line->text->assign("zz");
    // With no event the line does not compare the texts, so the marks stay.
    EventCode = 0;
    line->handleEvent();
    EXPECT_EQ(shown(6), "######");
    // Enter changes nothing in the line but still reaches the comparison with shownText.
    EventCode = Key::enter;
    line->handleEvent();
    EXPECT_EQ(shown(6), "zz    ");
    // The copy has to follow each drawing, or later events would find a difference again and
    // redraw.
    EXPECT_EQ(line->shownText.str(), "zz");
}

TEST_F(InputLineTest, CreatedLookLabelFieldAndShadow) {
    const std::size_t heapBefore = platform::machine().heap().used();
    InputLine* line =
        createInputLine(FieldCol, FieldRow, 4, FieldAttr, HotAttr,
                        "&Wildcard: and a label too long", hostText("xy"), 1, 1, 1, Key::altW);
    ASSERT_NE(line, nullptr);
    // The record keeps the first text column; the creation column holds the blank cell before it.
    EXPECT_EQ(line->col, FieldCol + 1);
    EXPECT_EQ(line->underAttr, Surface);
    EXPECT_EQ(line->focusNumber, 1);
    EXPECT_EQ(FocusCount, 1);
    EXPECT_EQ(line->caret, 1);
    EXPECT_TRUE(insertModeOn());
    // Covers the label row, the field row and the shadow row, from one column left of the field.
    // The label is cut to 25 characters counting the '&', which is not drawn, so 24 show. Width 4
    // gives six field cells, with one blank at each end.
    const picture::Region r{FieldCol - 1, FieldRow - 1, 30, 3};
    EXPECT_EQ(picture::chars(fake(), r),
              "..Wildcard: and a label to....\n"
              ". xy   _......................\n"
              "..~~~~~~......................\n");
    EXPECT_EQ(
        picture::attrs(fake(), r,
                       {{Surface, '.'}, {HotAttr, 'h'}, {FieldAttr, 'f'}, {Surface & 0xF0, 's'}}),
        "..h...........................\n"
        ".ffffffs......................\n"
        "..ssssss......................\n");
    // line_ was not set in this test, so the destructor does not release the line a second time.
    releaseInputLine(line);
    EXPECT_EQ(platform::machine().heap().used(), heapBefore);
}

// The surface colour comes from the cell below the second text cell, read before anything is
// drawn; without shadow nothing is drawn beside or below the field.
TEST_F(InputLineTest, SurfaceColourIsReadBelowTheSecondTextCell) {
    constexpr std::uint8_t Under = 0x5A;
    // Just this one cell gets the other colour, so finding 0x5A in underAttr proves which cell was
    // read.
    fillCells(FieldCol + 2, FieldRow + 1, 1, Under, '.');
    line_ = createInputLine(FieldCol, FieldRow, 4, FieldAttr, HotAttr, "&Wildcard:", hostText("xy"),
                            0, 0, 1, Key::altW);
    ASSERT_NE(line_, nullptr);
    EXPECT_EQ(line_->underAttr, Under);
    const picture::Region r{FieldCol - 1, FieldRow - 1, 10, 3};
    EXPECT_EQ(picture::chars(fake(), r),
              "..Wildcard\n"
              ". xy   ...\n"
              "..........\n");
    EXPECT_EQ(
        picture::attrs(fake(), r, {{Surface, '.'}, {HotAttr, 'h'}, {FieldAttr, 'f'}, {Under, 'u'}}),
        "..huuuuuuu\n"
        ".ffffff...\n"
        "...u......\n");

    // Six rows further down, clear of the first field, with its own marked cell below the second
    // text cell.
    constexpr std::uint8_t ShadowRow = FieldRow + 6;
    fillCells(FieldCol + 2, ShadowRow + 1, 1, Under, '.');
    InputLine* shadowed = createInputLine(FieldCol, ShadowRow, 4, FieldAttr, HotAttr, "&Text",
                                          hostText("xy"), 0, 1, 1, Key::altT);
    ASSERT_NE(shadowed, nullptr);
    // The right shadow stands after the six field cells, at 10 + 6 = 16, and keeps the background
    // of the surface: 0x5A & 0xF0 = 0x50.
    EXPECT_EQ(fake().attrAt(FieldCol + 6, ShadowRow), Under & 0xF0);
    EXPECT_EQ(fake().attrAt(FieldCol + 1, ShadowRow + 1), Under & 0xF0);
    EXPECT_EQ(fake().attrAt(FieldCol + 2, ShadowRow - 1), Under);  // the label's 'e'
    releaseInputLine(shadowed);
}

TEST_F(InputLineTest, WithoutStorageNothingIsRegisteredOrDrawn) {
    // A budget equal to what is already in use makes the next allocation fail.
    platform::machine().heap().setBudget(platform::machine().heap().used());
    const std::string before = picture::videoBytes(fake());
    // A count other than zero shows a reset as well as an increment.
    FocusCount = 3;
    EXPECT_EQ(create("abc", 10, 0, 1), nullptr);
    EXPECT_EQ(FocusCount, 3);
    EXPECT_EQ(picture::videoBytes(fake()), before);
}

}  // namespace
