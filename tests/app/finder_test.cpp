// The finder's dialog and its loop, driven through the whole program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Launch.h"
#include "tests/app/FinderFixture.h"
#include "tests/support/ScreenPicture.h"
#include "widgets/FocusRing.h"

using namespace finder_test;

namespace {

// One letter per attribute of the settings record, so that a golden row reads as a picture.
const picture::Legend DialogLegend = {
    {0x07, '.'},  // the backdrop
    {0x08, 's'},  // shadow
    {Colour::title, 'T'},
    {Colour::body, 'b'},
    {(Colour::body & 0xF0) | (Colour::title >> 4), 'f'},  // frame lines
    {Colour::body & 0xF0, 'd'},                           // half-block shadows of the widgets
    {Colour::hotkey, 'h'},
    {Colour::listNormal, 'l'},
    {Colour::listSelected, 'S'},
    {Colour::listNoFocus, 'N'},
    {Colour::input, 'i'},
    {Colour::buttonNormal, 'n'},
    {Colour::buttonHot, 'k'},
    {Colour::buttonFocused, 'F'},
    {Colour::buttonFocusedHot, 'K'},
};

class DialogTest : public FinderTest {
protected:
    using FinderTest::FinderTest;

    // Columns 7 to 70 of a row: the dialog with one sentinel column of backdrop on each side.
    std::string cells(unsigned row) { return picture::charRow(fake(), 7, row, 64); }
    std::string attrs(unsigned row) { return picture::attrRow(fake(), DialogLegend, 7, row, 64); }
    bool searched() { return !counter().empty(); }
};

TEST_F(DialogTest, TheLayoutAtTwentyFiveRows) {
    fake().fillScreen('.', 0x07);
    // Alt-F and Enter on the empty list end the dialog without drawing anything more.
    EXPECT_EQ(run({Key::altF, Key::enter}), 0);
    struct Golden {
        unsigned row;
        std::string cells, attrs;
    };
    const std::string list(56, ' ');
    // clang-format off
    const Golden golden[] = {
        {1, std::string(64, '.'), std::string(64, '.')},
        {2, ". > The Tolvo's File's Finder 2.1                             ..",
            ".TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT.."},
        {3, ".|  Files found:                                             |..",
            ".fbbhbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfs."},
        {4, ".| " + list + "_ |..", ".fb" + std::string(56, 'l') + "dbfs."},
        {5, ".| " + list + "# |..", ".fb" + std::string(56, 'l') + "dbfs."},
        {17, ".| " + list + "# |..", ".fb" + std::string(56, 'l') + "dbfs."},
        {18, ".|  " + std::string(56, '~') + " |..",
             ".fbb" + std::string(56, 'd') + "bfs."},
        {19, ".|  Wildcard:                           Text                 |..",
             ".fbbhbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbhbbbbbbbbbbbbbbbbbbbbfs."},
        {20, ".|  C:\\*.*                           _                     _ |..",
             ".fbiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiidbiiiiiiiiiiiiiiiiiiiidbfs."},
        {21, ".|  ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~~~~ |..",
             ".fbbddddddddddddddddddddddddddddddddddbbddddddddddddddddddddbfs."},
        {22, ".|  Ok                 _          Cancel             _       |..",
             ".fbnknnnnnnnnnnnnnnnnnndbbbbbbbbbnknnnnnnnnnnnnnnnnnndbbbbbbbfs."},
        {23, ".|  ~~~~~~~~~~~~~~~~~~~~          ~~~~~~~~~~~~~~~~~~~~       |..",
             ".fbbddddddddddddddddddddbbbbbbbbbbddddddddddddddddddddbbbbbbbfs."},
        {24, ".[-----------------------------------------------------------]..",
             ".fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs."},
        {25, std::string(64, '.'), ".." + std::string(61, 's') + "."},
    };
    // clang-format on
    for (const Golden& g : golden) {
        SCOPED_TRACE("row " + std::to_string(g.row));
        EXPECT_EQ(cells(g.row), g.cells);
        EXPECT_EQ(attrs(g.row), g.attrs);
    }
}

TEST_F(DialogTest, TheFocusStartsOnTheWildcardLineAndReturnsThereAfterAnEmptySearch) {
    // A typed letter lands in whichever line has the focus; the wildcard line turns it upper case.
    EXPECT_EQ(run({typed('x'), Key::esc}), 0);
    EXPECT_EQ(wildcard(), "X");

    restartWith({});
    layRecords("C:\\NONE\\*.*", "");
    EXPECT_EQ(run({Key::enter, typed('q'), Key::esc}), 0);
    EXPECT_EQ(counter(), "0");
    EXPECT_NE(wildcard().find('Q'), std::string::npos) << wildcard();
}

TEST_F(DialogTest, EachLineIsReachedByItsHotkeyAndStartsFresh) {
    // From the list, Alt-W and Alt-T select the lines; the first letter typed in each replaces
    // the launcher's text, upper case in the wildcard line only.
    layRecords("C:\\*.*", "old");
    EXPECT_EQ(run({Key::altF, Key::altW, typed('z'), Key::altT, typed('n'), Key::esc}), 0);
    EXPECT_EQ(wildcard(), "Z");
    EXPECT_EQ(text(SearchAt), "n");
}

TEST_F(DialogTest, AfterAFruitfulSearchTheListHasTheFocusOnItsLastRow) {
    fake().addFile("C:\\A\\ONE.TXT");
    fake().addFile("C:\\A\\TWO.TXT");
    layRecords("C:\\A\\*.TXT", "");
    // The typed letter goes nowhere: the list takes no characters.
    EXPECT_EQ(run({Key::enter, typed('q'), Key::enter}), 0);
    EXPECT_EQ(wildcard(), "C:\\A\\*.TXT");
    EXPECT_EQ(result(), "C:\\A\\TWO.TXT");
    EXPECT_EQ(fake().attrAt(10, 5), Colour::listSelected);  // line 2, the last row, highlighted
    EXPECT_EQ(fake().attrAt(10, 4), Colour::listNormal);
}

TEST_F(DialogTest, AnEnterTheLauncherPutIntoTheKeyboardRingSearchesAtOnce) {
    // The launcher's way of starting the search without a key typed: Enter in the BIOS ring
    // before the finder first looks; the keys typed later find the list with the focus.
    fake().addFile("C:\\A\\ONE.TXT");
    fake().addFile("C:\\A\\TWO.TXT");
    layRecords("C:\\A\\*.TXT", "");
    fake().pokeWord(platform::Bda::keyBufferStart, Key::enter);
    fake().pokeWord(platform::Bda::keyBufferTail,
                    static_cast<std::uint16_t>(platform::Bda::keyBufferStart - 0x400 + 2));
    fake().scheduleKey(fake().now_ms() + KeySpacing_ms, Key::up);
    fake().scheduleKey(fake().now_ms() + 2 * KeySpacing_ms, Key::enter);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(counter(), "2");
    EXPECT_EQ(result(), "C:\\A\\ONE.TXT");
}

TEST_F(DialogTest, AnEmptySearchLeavesRowOneOfTheBlockZeroed) {
    // The first search lists ONE.TXT in row 1. The second, for N*.*, finds nothing; when the
    // focus then leaves the empty list for the wildcard line, the list draws row 1 of the block
    // in its unfocused colour, and Ok has zero-filled it.
    fake().addFile("C:\\A\\ONE.TXT");
    layRecords("C:\\A\\*.TXT", "");
    EXPECT_EQ(run({Key::enter, Key::altW, typed('n'), Key::altF, Key::altO, Key::esc}), 0);
    EXPECT_EQ(wildcard(), "N");
    EXPECT_EQ(counter(), "0");
    for (unsigned col = 10; col <= 65; ++col) {
        SCOPED_TRACE("column " + std::to_string(col));
        EXPECT_EQ(fake().charAt(col, 4), 0);
        EXPECT_EQ(fake().attrAt(col, 4), Colour::listNoFocus);
    }
}

TEST_F(DialogTest, EnterEscAndTheCommandKeysInEachWidget) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;
        bool searched;
        std::string_view result;
    };
    const Case cases[] = {
        {"Enter in the wildcard line searches", {Key::enter, Key::esc}, true, ""},
        {"Enter in the text line searches", {Key::tab, Key::enter, Key::esc}, true, ""},
        {"Enter on Ok searches", {Key::tab, Key::tab, Key::enter, Key::esc}, true, ""},
        {"Alt-O searches from the list", {Key::altF, Key::altO, Key::esc}, true, ""},
        {"Enter on Cancel cancels", {Key::tab, Key::tab, Key::tab, Key::enter}, false, ""},
        {"Enter on the empty list ends with nothing", {Key::altF, Key::enter}, false, ""},
        {"Esc in the wildcard line", {Key::esc}, false, ""},
        {"Esc in the text line", {Key::tab, Key::esc}, false, ""},
        {"Esc on the list", {Key::altF, Key::esc}, false, ""},
        {"Esc on Ok", {Key::tab, Key::tab, Key::esc}, false, ""},
        {"Alt-C", {Key::altC}, false, ""},
        {"Alt-S outside a search does nothing", {Key::altS, Key::esc}, false, ""},
        {"Space on the list does not end the dialog", {Key::altF, Key::space, Key::esc}, false, ""},
        {"Enter on a found row hands back its path",
         {Key::enter, Key::enter},
         true,
         "C:\\DOCS\\LETTER.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith({});
        fake().addFile("C:\\DOCS\\LETTER.TXT", "hello");
        // Whatever the result text held before, only a chosen row leaves something in it.
        setText(ResultAt, "C:\\OLD\\RESULT.TXT");
        std::uint64_t at_ms = 0;
        for (std::uint16_t key : c.keys) {
            fake().scheduleKey(at_ms, key);
            at_ms += KeySpacing_ms;
        }
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(fake().scriptDone());  // the dialog ended on the last key, not before
        EXPECT_EQ(searched(), c.searched);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(fake().heap().used(), 0u);  // everything the finder took is given back
        // The pointer, shown once the dialog stood, is left hidden by exactly one hide; the text
        // cursor is hidden; the focus was put back on the list when the loop ended.
        EXPECT_EQ(fake().mouseHideCount(), -1);
        EXPECT_EQ(fake().cursorStart(), 0x14);
        EXPECT_EQ(fake().cursorEnd(), 0x13);
        EXPECT_EQ(FocusIndex, 1);
    }
}

TEST_F(DialogTest, TheRowsOfTheLayoutFollowTheScreenHeight) {
    struct Case {
        std::uint8_t rows;
        unsigned listLines;
        unsigned buttonRow;
    };
    for (const Case& c : {Case{25, 14, 22}, Case{43, 32, 40}, Case{50, 39, 47}}) {
        SCOPED_TRACE("rows " + std::to_string(c.rows));
        platform::FakeMachine::Options options;
        options.rows = c.rows;
        restartWith(options);
        for (int i = 1; i <= 60; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "C:\\MANY\\F%02d.TXT", i);
            fake().addFile(name);
        }
        layRecords("C:\\MANY\\", "");
        EXPECT_EQ(run({Key::enter, Key::esc}), 0);
        EXPECT_EQ(counter(), "60");
        // The last row found is selected on the list's last line; the first line shows the row
        // the window scrolled to.
        const unsigned lastLine = c.listLines;
        EXPECT_EQ(listedPath(lastLine), "C:\\MANY\\F60.TXT");
        char first[24];
        std::snprintf(first, sizeof first, "C:\\MANY\\F%02u.TXT", 60 - c.listLines + 1);
        EXPECT_EQ(listedPath(1), first);
        EXPECT_EQ(fake().attrAt(10, 3 + lastLine), Colour::listSelected);
        EXPECT_EQ(fake().charAt(11, 4 + lastLine), 0xDF);  // the list's shadow right below
        EXPECT_EQ(fake().rowText(c.buttonRow - 2).substr(10, 8), "C:\\MANY\\");
        EXPECT_EQ(fake().rowText(c.buttonRow).substr(9, 3), " Ok");
        EXPECT_EQ(fake().rowText(c.buttonRow).substr(39, 7), " Cancel");
        EXPECT_EQ(fake().charAt(8, c.buttonRow + 2), 0xC0);  // the bottom frame line
        EXPECT_EQ(fake().attrAt(9, c.buttonRow + 3), 0x08);  // the dialog's shadow, row N
        // The pointer may go over the whole screen: 8 virtual pixels per cell.
        EXPECT_EQ(fake().mouseMinX(), 0);
        EXPECT_EQ(fake().mouseMaxX(), 639);
        EXPECT_EQ(fake().mouseMinY(), 0);
        EXPECT_EQ(fake().mouseMaxY(), c.rows * 8 - 1);
    }
}

TEST_F(DialogTest, AfterASearchOkAndCancelAreRedrawnOnABlankButtonArea) {
    fake().fillScreen('.', 0x07);
    fake().addFile("C:\\DOCS\\LETTER.TXT");
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    // Esc pressed Cancel, so Cancel ends in its focused look; Ok is back in its normal look and
    // the Stop! button's cells between them are gone.
    EXPECT_EQ(cells(22), ".|  Ok                 _          Cancel             _       |..");
    EXPECT_EQ(attrs(22), ".fbnknnnnnnnnnnnnnnnnnndbbbbbbbbbFKFFFFFFFFFFFFFFFFFFdbbbbbbbfs.");
    EXPECT_EQ(cells(23), ".|  ~~~~~~~~~~~~~~~~~~~~          ~~~~~~~~~~~~~~~~~~~~       |..");
}

TEST_F(DialogTest, AWildcardWithoutAStarIsCompletedForTheSearchOnly) {
    struct Case {
        std::string_view wildcard;
        std::vector<std::string_view> listed;
    };
    // The tree stands in C:\T, which is also the current directory.
    const Case cases[] = {
        {"C:\\T\\DOS\\",
         {"C:\\T\\DOS\\EDIT.COM", "C:\\T\\DOS\\SORT.EXE", "C:\\T\\DOS\\OLD\\DOSX.BAT"}},
        // C:\T\DOS*.*: every name beginning with DOS, in C:\T and in every directory below.
        {"C:\\T\\DOS",
         {"C:\\T\\DOSSHELL.INI", "C:\\T\\DOS\\OLD\\DOSX.BAT", "C:\\T\\UTIL\\DOSKEY.COM"}},
        {"*.BAT", {"AUTOEXEC.BAT", "DOS\\OLD\\DOSX.BAT", "UTIL\\RUN.BAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wildcard));
        restartWith({});
        for (const char* path :
             {"C:\\T\\DOS\\EDIT.COM", "C:\\T\\DOS\\SORT.EXE", "C:\\T\\DOSSHELL.INI",
              "C:\\T\\UTIL\\DOSKEY.COM", "C:\\T\\AUTOEXEC.BAT", "C:\\T\\UTIL\\RUN.BAT",
              "C:\\T\\DOS\\OLD\\DOSX.BAT"}) {
            fake().addFile(path);
        }
        fake().setCurrentDirectory("C:\\T");
        layRecords(c.wildcard, "");
        EXPECT_EQ(run({Key::enter, Key::esc}), 0);
        EXPECT_EQ(counter(), std::to_string(c.listed.size()));
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ(listedPath(static_cast<unsigned>(i + 1)), c.listed[i]) << "line " << i + 1;
        }
        EXPECT_EQ(wildcard(), c.wildcard);
        EXPECT_EQ(fake().rowText(20).substr(10, c.wildcard.size()), c.wildcard);
    }
}

TEST_F(DialogTest, AnIdleDialogYieldsOncePerEmptyPass) {
    // Esc arrives after a second; each idle pass gives up its slice, which the fake counts as
    // 10 ms.
    fake().scheduleKey(1000, Key::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_GE(fake().idleCalls(), 95);
    EXPECT_LE(fake().idleCalls(), 101);
}

}  // namespace
