// The search behind Ok: the rows it builds, the order of the walk, the stop keys, the full list
// and the path slots, driven through the whole program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Finder.h"
#include "app/Search.h"
#include "console/Console.h"
#include "messages/IoPolicy.h"
#include "tests/app/FinderFixture.h"
#include "widgets/FocusRing.h"

using namespace finder_test;
using platform::FakeMachine;

namespace {

std::string rowString(const ResultRow& row) { return {row.begin(), row.end()}; }

TEST(ResultRowTest, TheBytesOfARow) {
    struct Case {
        std::string_view path;
        std::uint16_t date, time;
        std::string expected;
    };
    const std::string gap22(22, '\0');
    const Case cases[] = {
        {"C:\\DOCS\\LETTER.TXT", FakeMachine::packDate(1997, 3, 5), FakeMachine::packTime(9, 7, 0),
         std::string(" C:\\DOCS\\LETTER.TXT") + gap22 + " 5- 3-97  9:07 "},
        {"C:\\DOCS\\LETTER.TXT", FakeMachine::packDate(2005, 12, 31),
         FakeMachine::packTime(23, 59, 58),
         std::string(" C:\\DOCS\\LETTER.TXT") + gap22 + "31-12-05 23:59 "},
        // The first day DOS can stamp: the year and the minute keep their zeros.
        {"A", FakeMachine::packDate(1980, 1, 1), FakeMachine::packTime(0, 0, 0),
         " A" + std::string(39, '\0') + " 1- 1-80  0:00 "},
        // 40 characters and more: the first three, "..", and the last 34.
        {"C:\\ABCDEFGHIJ\\KLMNOPQRST\\UVWXYZ0123\\45678.TXT", FakeMachine::packDate(2001, 10, 9),
         FakeMachine::packTime(12, 30, 0),
         " C:\\..IJ\\KLMNOPQRST\\UVWXYZ0123\\45678.TXT" + std::string(1, '\0') + " 9-10-01 12:30 "},
        // Exactly 39: shown whole, and byte 41 is still zero.
        {"C:\\ABCDEFGHIJ\\KLMNOPQRST\\UVWXYZ0123\\4.T", FakeMachine::packDate(2001, 10, 9),
         FakeMachine::packTime(12, 30, 0),
         " C:\\ABCDEFGHIJ\\KLMNOPQRST\\UVWXYZ0123\\4.T" + std::string(1, '\0') + " 9-10-01 12:30 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        ASSERT_EQ(c.expected.size(), ResultRowWidth);
        EXPECT_EQ(rowString(buildResultRow(c.path, c.date, c.time)), c.expected);
    }
    EXPECT_EQ(rowString(OverflowRow), " Max items limit reached" + std::string(32, ' '));
}

TEST(SplitPathTest, DirectoryNameAndExtension) {
    struct Case {
        std::string path;
        std::string_view directory, name, extension;
    };
    const std::string longDirectory = "C:\\" + std::string(70, 'D') + "\\";
    const Case cases[] = {
        {"C:\\UTIL\\READ?.ME*.*", "C:\\UTIL\\", "READ?", ".ME*"},
        {"*.TXT", "", "*", ".TXT"},
        {"C:*.*", "C:", "*", ".*"},
        {"C:\\A.B\\NAME", "C:\\A.B\\", "NAME", ""},
        {"C:\\LONGFILENAME.TEXT", "C:\\", "LONGFILE", ".TEX"},
        {longDirectory + "*.*", std::string_view(longDirectory).substr(0, 67), "*", ".*"},
        // Regression: '/' was no separator here while the file view took it for one, so the
        // rows named the files of A\ as if they lay in the start directory.
        {"A/*.TXT", "A\\", "*", ".TXT"},
        {"/usr/include/*.h", "\\usr\\include\\", "*", ".h"},
        {"C:/A.B/NAME", "C:\\A.B\\", "NAME", ""},
        {"A\\B/C.D/E", "A\\B\\C.D\\", "E", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        const PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.directory.view(), c.directory);
        EXPECT_EQ(parts.name.view(), c.name);
        EXPECT_EQ(parts.extension.view(), c.extension);
    }
}

class SearchTest : public FinderTest {
protected:
    // Keys for the walk itself: all there at once, so that its polls take them one by one.
    void keysDuringWalk(std::initializer_list<std::uint16_t> keys) {
        for (std::uint16_t key : keys) fake().scheduleKey(0, key);
    }
    // Keys for the dialog after the walk: the walk lets no time pass, so these wait for it.
    void keysAfterWalk(std::initializer_list<std::uint16_t> keys) {
        std::uint64_t at_ms = 1000;
        for (std::uint16_t key : keys) {
            fake().scheduleKey(at_ms, key);
            at_ms += KeySpacing_ms;
        }
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (unsigned line = 1; line <= 14 && !listedPath(line).empty(); ++line) {
            out.push_back(listedPath(line));
        }
        return out;
    }
};

TEST_F(SearchTest, TheRowOfAFileOnTheScreen) {
    fake().addFile("C:\\DOCS\\LETTER.TXT", "", FakeMachine::packDate(1997, 3, 5),
                   FakeMachine::packTime(9, 7, 0));
    layRecords("C:\\DOCS\\*.TXT", "");
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    std::string shown;
    for (unsigned col = 10; col <= 65; ++col)
        shown.push_back(static_cast<char>(fake().charAt(col, 4)));
    EXPECT_EQ(shown,
              std::string(" C:\\DOCS\\LETTER.TXT") + std::string(22, '\0') + " 5- 3-97  9:07 ");
    EXPECT_EQ(counter(), "1");
}

TEST_F(SearchTest, FilesOfADirectoryComeBeforeItsSubtreesAndOnlyFilesAreListed) {
    const auto hidden = platform::Attr::archive | platform::Attr::hidden;
    const auto system = platform::Attr::archive | platform::Attr::system;
    fake().addFile("C:\\T\\VIS.PAS", "uses crt; { NeEdLe }");
    fake().addFile("C:\\T\\HID.PAS", "no", FakeMachine::packDate(1997, 3, 5), 0, hidden);
    fake().addFile("C:\\T\\SYS.PAS", "needle", FakeMachine::packDate(1997, 3, 5), 0, system);
    fake().addFile("C:\\T\\LABEL.PAS", "", FakeMachine::packDate(1997, 3, 5), 0,
                   platform::Attr::volumeLabel);
    fake().addDirectory("C:\\T\\PASDIR.PAS");
    fake().addFile("C:\\T\\SUB\\DEEP.PAS", "needle");
    fake().addFile("C:\\T\\AAA\\FIRST.PAS");
    fake().addFile("C:\\T\\AAA\\OTHER.TXT");

    layRecords("C:\\T\\*.PAS", "");
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"C:\\T\\HID.PAS", "C:\\T\\SYS.PAS", "C:\\T\\VIS.PAS",
                                        "C:\\T\\AAA\\FIRST.PAS", "C:\\T\\SUB\\DEEP.PAS"}));
    EXPECT_EQ(counter(), "5");

    // With a search text only the files whose content holds it, letters of either case, and the
    // counter counts those rows only.
    restartWith({});
    fake().addFile("C:\\T\\VIS.PAS", "uses crt; { NeEdLe }");
    fake().addFile("C:\\T\\HID.PAS", "no", FakeMachine::packDate(1997, 3, 5), 0, hidden);
    fake().addFile("C:\\T\\SYS.PAS", "needle", FakeMachine::packDate(1997, 3, 5), 0, system);
    fake().addFile("C:\\T\\SUB\\DEEP.PAS", "needle");
    layRecords("C:\\T\\*.PAS", "needle");
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\T\\SYS.PAS", "C:\\T\\VIS.PAS",
                                                  "C:\\T\\SUB\\DEEP.PAS"}));
    EXPECT_EQ(counter(), "3");
}

TEST_F(SearchTest, AMissingDirectoryGivesAnEmptyList) {
    layRecords("C:\\NOWHERE\\*.*", "");
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    EXPECT_EQ(counter(), "0");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(fake().errorOutput(), "");
}

TEST_F(SearchTest, ARelativeWildcardWalksTheCurrentDirectoryAndHandsBackARelativePath) {
    fake().addFile("C:\\WORK\\NOTE.TXT");
    fake().addFile("C:\\WORK\\SUB\\NOTE.TXT");
    fake().setCurrentDirectory("C:\\WORK");
    layRecords("*.TXT", "");
    EXPECT_EQ(run({Key::enter, Key::enter}), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"NOTE.TXT", "SUB\\NOTE.TXT"}));
    EXPECT_EQ(result(), "SUB\\NOTE.TXT");
}

// Regression: a wildcard typed with '/' listed the files of A\ under bare names and handed back
// the start directory's file of the same name.
TEST_F(SearchTest, AWildcardWithSlashesIsTheSameAsWithBackslashes) {
    struct Case {
        std::string_view wildcard;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"A/*.TXT", {"A\\ONLY.TXT", "A\\README.TXT", "A\\B\\DEEP.TXT"}},
        {"A\\*.TXT", {"A\\ONLY.TXT", "A\\README.TXT", "A\\B\\DEEP.TXT"}},
        {"A/README.TXT", {"A\\README.TXT"}},
        {"C:/WORK/A/B/*.*", {"C:\\WORK\\A\\B\\DEEP.TXT"}},
        {"/work/a/only.txt", {"\\work\\a\\ONLY.TXT"}},
        {"./A/../A/B/", {".\\A\\..\\A\\B\\DEEP.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wildcard));
        restartWith({});
        fake().addFile("C:\\WORK\\README.TXT");
        fake().addFile("C:\\WORK\\A\\README.TXT");
        fake().addFile("C:\\WORK\\A\\ONLY.TXT");
        fake().addFile("C:\\WORK\\A\\B\\DEEP.TXT");
        fake().setCurrentDirectory("C:\\WORK");
        layRecords(c.wildcard, "");
        // Ok, then Enter on the list's last row: the file listed there is the one handed back.
        EXPECT_EQ(run({Key::enter, Key::enter}), 0);
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(counter(), std::to_string(c.listed.size()));
        EXPECT_EQ(result(), c.listed.back());
    }
}

TEST_F(SearchTest, TheStopButtonEndsTheWalkAndKeepsTheRowsFound) {
    struct Case {
        const char* what;
        std::uint16_t stopKey;  // 0: a click on Stop!
        std::string_view counted;
        std::vector<std::uint16_t> after;
        std::string_view result;
    };
    const Case cases[] = {
        {"Alt-S", Key::altS, "2", {Key::enter}, "C:\\S\\F2.TXT"},
        {"Enter", Key::enter, "2", {Key::enter}, "C:\\S\\F2.TXT"},
        // The clock stands still during the walk, so the click comes at its first test.
        {"a click on Stop!", 0, "0", {Key::esc}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith({});
        for (const char* name : {"F1", "F2", "F3", "F4", "F5"}) {
            fake().addFile(std::string("C:\\S\\") + name + ".TXT");
        }
        layRecords("C:\\S\\*.TXT", "");
        if (c.stopKey) {
            // The walk polls once before the listing and once per entry; other keys are
            // ignored. The stop key comes at the third entry's test.
            keysDuringWalk({Key::enter, typed('a'), typed('a'), typed('a'), c.stopKey});
        } else {
            // Held on Stop!, between where Ok and Cancel stand, and released on it. Pressed
            // once the program runs: the driver's reset lets go of every button.
            fake().scheduleMouse(fake().now_ms(), 35, 22, 1);
            fake().scheduleMouse(300, 35, 22, 0);
            keysDuringWalk({Key::enter});
        }
        for (std::uint16_t key : c.after) fake().scheduleKey(1000, key);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(fake().scriptDone());
        EXPECT_EQ(counter(), c.counted);
        EXPECT_EQ(result(), c.result);
    }
}

TEST_F(SearchTest, AStopInASubdirectoryEndsTheLevelsAboveIt) {
    fake().addFile("C:\\S\\A\\F1.TXT");
    fake().addFile("C:\\S\\A\\F2.TXT");
    fake().addFile("C:\\S\\B\\G1.TXT");
    layRecords("C:\\S\\*.TXT", "");
    // Polls: C:\S, C:\S\A, F1's entry; Alt-S at F2's entry. C:\S must not go on to B.
    keysDuringWalk({Key::enter, typed('a'), typed('a'), typed('a'), Key::altS});
    keysAfterWalk({Key::esc});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(fake().scriptDone());
    EXPECT_EQ(counter(), "1");
    EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\S\\A\\F1.TXT"}));
}

TEST_F(SearchTest, TheDialogActsOnTheKeyTheWalkLeftInTheEventWord) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> duringWalk;  // after the Enter that starts it
        std::vector<std::uint16_t> after;
        std::string_view result;
    };
    // One file: the walk polls before the listing, at the file's entry, and at the file's entry
    // of the pass over subdirectories, the last poll of the walk.
    const Case cases[] = {
        {"Alt-C at the last poll ends the dialog", {typed('a'), typed('a'), Key::altC}, {}, ""},
        {"Alt-C at an earlier poll is replaced",
         {typed('a'), Key::altC},
         {Key::enter},
         "C:\\S\\F1.TXT"},
        // Esc is only Cancel's alternative key, and Cancel is not asked during the walk.
        {"Esc at the last poll is not Cancel",
         {typed('a'), typed('a'), Key::esc},
         {Key::enter},
         "C:\\S\\F1.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith({});
        fake().addFile("C:\\S\\F1.TXT");
        layRecords("C:\\S\\*.TXT", "");
        fake().scheduleKey(0, Key::enter);
        for (std::uint16_t key : c.duringWalk) fake().scheduleKey(0, key);
        for (std::uint16_t key : c.after) fake().scheduleKey(1000, key);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(fake().scriptDone());
        EXPECT_EQ(counter(), "1");
        EXPECT_EQ(result(), c.result);
    }
}

TEST_F(SearchTest, TheSearchLeavesTheStopButtonsImageAndTheRingForTheDialog) {
    fake().fillScreen('.', 0x07);
    fake().addFile("C:\\S\\A.TXT");
    fake().addFile("C:\\S\\B.TXT");
    fake().heap().setBudget(FinderHeapBudget_bytes);
    consoleInit();
    initFinder();
    startSearch("C:\\S\\*.TXT");
    EXPECT_EQ(FilesList->count, 2);
    EXPECT_EQ(FilesList->selected, 2);
    EXPECT_EQ(FilesList->line, 2);
    EXPECT_EQ(FocusCount, 5);
    EXPECT_EQ(FocusIndex, 1);
    EXPECT_EQ(StopButton, nullptr);
    EXPECT_EQ(fake().rowText(3).substr(24, 5), "    2");
    for (unsigned col = 25; col <= 29; ++col) EXPECT_EQ(fake().attrAt(col, 3), Colour::body);
    // Columns 8 to 68 of the button rows: Ok and Cancel are gone, and the released Stop! button
    // still shows in its focused look, columns 22 to 53 with its shadow.
    std::string row22, attrs22, row23, attrs23;
    for (unsigned col = 8; col <= 68; ++col) {
        row22.push_back(static_cast<char>(fake().charAt(col, 22)));
        row23.push_back(static_cast<char>(fake().charAt(col, 23)));
        attrs22.push_back(fake().attrAt(col, 22) == Colour::buttonFocused      ? 'F'
                          : fake().attrAt(col, 22) == Colour::buttonFocusedHot ? 'K'
                          : fake().attrAt(col, 22) == Colour::body             ? 'b'
                          : fake().attrAt(col, 22) == (Colour::body & 0xF0)    ? 'd'
                                                                               : '?');
        attrs23.push_back(fake().attrAt(col, 23) == Colour::body            ? 'b'
                          : fake().attrAt(col, 23) == (Colour::body & 0xF0) ? 'd'
                                                                            : '?');
    }
    const std::string frameSide = "\xB3";
    EXPECT_EQ(row22, frameSide + std::string(13, ' ') + " Stop!" + std::string(26, ' ') + "\xDC" +
                         std::string(13, ' ') + frameSide);
    EXPECT_EQ(attrs22.substr(1, 59),
              std::string(13, 'b') + "FK" + std::string(30, 'F') + "d" + std::string(13, 'b'));
    EXPECT_EQ(row23, frameSide + std::string(14, ' ') + std::string(32, '\xDF') +
                         std::string(13, ' ') + frameSide);
    EXPECT_EQ(attrs23.substr(1, 59),
              std::string(14, 'b') + std::string(32, 'd') + std::string(13, 'b'));
    doneFinder();
    EXPECT_EQ(fake().heap().used(), 0u);
}

TEST_F(SearchTest, APathSlotHoldsABlockOfItsPathsSizeUntilALongerPathComes) {
    struct Step {
        std::uint16_t slot;
        std::string_view path;
        std::size_t heapUsed;  // after the step
    };
    const Step steps[] = {
        {1, "C:\\AB.TXT", 10},      // a fresh slot: 9 characters and the length byte
        {1, "C:\\A.TXT", 10},       // shorter: the block is kept
        {1, "C:\\ABCDEF.TXT", 14},  // longer: replaced by one of the new size
        {801, "X", 16},             // the last slot
        {1, "C:\\ABCDEFGH.T", 16},  // as long as the block: kept
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path));
        storeResultPath(s.slot, s.path);
        EXPECT_EQ(ResultPaths[s.slot - 1u].text(), s.path);
        EXPECT_EQ(fake().heap().used(), s.heapUsed);
    }
    releaseResultPaths();
    EXPECT_EQ(fake().heap().used(), 0u);
    EXPECT_EQ(ResultPaths[0].text(), "");
}

TEST_F(SearchTest, EnterDuringTheContentScanEndsTheScanWithoutARowAndThenTheWalk) {
    fake().addFile("C:\\S\\BIG.TXT", std::string(40000, 'x') + "needle");
    fake().addFile("C:\\S\\SMALL.TXT", "needle");
    layRecords("C:\\S\\*.TXT", "needle");
    // Polls: the directory, BIG's entry, BIG's first block; Enter before its second block.
    keysDuringWalk({Key::enter, typed('a'), typed('a'), typed('a'), Key::enter});
    keysAfterWalk({Key::esc});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(counter(), "0");
    EXPECT_EQ(fake().openCalls("C:\\S\\SMALL.TXT"), 0);
    EXPECT_EQ(fake().openHandles(), 0);
}

// 801 files in C:\BIG and, when overflowing, one more behind them; a directory after C:\BIG.
void addBigTree(FakeMachine& fake, int files, const std::string& content = "") {
    for (int i = 1; i <= files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C:\\BIG\\F%03d.TXT", i);
        fake.addFile(name, content);
    }
    fake.addFile("C:\\BIH\\LATE.TXT", content);
}

std::string overflowShown(FakeMachine& fake, unsigned row) {
    std::string shown;
    for (unsigned col = 10; col <= 65; ++col)
        shown.push_back(static_cast<char>(fake.charAt(col, row)));
    return shown;
}

TEST_F(SearchTest, OneMatchMoreThanTheListHoldsMarksRow801AndChoosingItGivesNothing) {
    // With a search text every listed file is scanned; the one match too many is not.
    addBigTree(fake(), 802, "the key");
    layRecords("C:\\*.TXT", "key");
    // End selects row 801, Enter chooses it.
    keysDuringWalk({Key::enter});
    keysAfterWalk({Key::end, Key::enter});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(counter(), "801");
    EXPECT_EQ(overflowShown(fake(), 17), rowString(OverflowRow));
    EXPECT_EQ(listedPath(13), "C:\\BIG\\F800.TXT");
    EXPECT_EQ(result(), "");
    EXPECT_EQ(fake().openCalls("C:\\BIG\\F801.TXT"), 1);
    EXPECT_EQ(fake().openCalls("C:\\BIG\\F802.TXT"), 0);
    EXPECT_EQ(fake().openCalls("C:\\BIH\\LATE.TXT"), 0);
}

TEST_F(SearchTest, ExactlyEightHundredAndOneFilesLeaveRow801ChoosableAndOpenNoFurtherDirectory) {
    addBigTree(fake(), 801);
    layRecords("C:\\*.TXT", "");
    keysDuringWalk({Key::enter});
    keysAfterWalk({Key::end, Key::enter});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(counter(), "801");
    EXPECT_EQ(listedPath(14), "C:\\BIG\\F801.TXT");
    EXPECT_EQ(result(), "C:\\BIG\\F801.TXT");
}

TEST_F(SearchTest, ASecondSearchShowsOnlyItsOwnRowsAndStoresALongerPathWhole) {
    fake().addFile("C:\\S\\A.TXT", "nothing here");
    fake().addFile("C:\\S\\LONGDIRNAME\\LONGFILE.TXT", "the key is here");
    layRecords("C:\\S\\*.TXT", "");
    // First search: two rows. Then a search text, and Enter in the text line searches again:
    // one row, in slot 1, whose path is longer than the first search's row 1.
    keysDuringWalk({Key::enter});
    keysAfterWalk({Key::altT, typed('k'), typed('e'), typed('y'), Key::enter});
    fake().scheduleKey(10000, Key::enter);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(text(SearchAt), "key");
    EXPECT_EQ(counter(), "1");
    // The host directory LONGDIRNAME is seen under its alias, as the real file view shows it.
    EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\S\\LONGDI~1\\LONGFILE.TXT"}));
    EXPECT_EQ(fake().charAt(11, 5), ' ');  // the first search's second row is gone
    EXPECT_EQ(fake().attrAt(11, 5), Colour::listNormal);
    EXPECT_EQ(result(), "C:\\S\\LONGDI~1\\LONGFILE.TXT");
    EXPECT_EQ(fake().heap().used(), 0u);
}

// Regression: a close that failed kept its DOS handle, so that after 15 of them (a network or
// FUSE file system that fails every close) every open gave 4 and the remaining files were never
// scanned, without a word once the error policy had given up.
TEST_F(SearchTest, FailedClosesMakeNoLaterFileVanish) {
    for (int i = 1; i <= 40; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "C:\\NET\\F%02d.TXT", i);
        fake().addFile(name, "the key");
        fake().injectError(name, platform::FileOp::close, platform::DosError::generalFailure, -1);
    }
    layRecords("C:\\NET\\*.TXT", "key");
    IoOutcome = ioFailed;  // an earlier error ended the messages: every failure is silent now
    EXPECT_EQ(run({Key::enter, Key::esc}), 0);
    EXPECT_EQ(counter(), "40");
    EXPECT_EQ(fake().openHandles(), 0);
}

TEST_F(SearchTest, TheWorstCaseFitsTheHeap) {
    // 801 paths of 79 characters: a 67-character directory and 12-character names.
    std::string directory = "C:\\";
    for (int i = 0; i < 5; ++i) directory += "D234567890\\";
    directory += "D2345678\\";
    ASSERT_EQ(directory.size(), 67u);
    for (int i = 1; i <= 801; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07d.TXT", i);
        fake().addFile(directory + name, "the key");
    }
    const std::string first = directory + "F0000001.TXT";
    fake().injectError(first, platform::FileOp::read, platform::DosError::readFault);
    layRecords(directory + "*.TXT", "");

    // The first search fills all 801 slots with 80-byte blocks. The second scans every file; the
    // first read fails and its confirmation box opens while the slots, the rows block, the
    // widgets, the Stop! button and the scan buffer are all held. Yes retries the read.
    keysDuringWalk({Key::enter});
    fake().scheduleKey(1000, Key::altT);
    fake().scheduleKey(1500, typed('k'));
    fake().scheduleKey(2000, typed('e'));
    fake().scheduleKey(2500, typed('y'));
    fake().scheduleKey(3000, Key::altO);
    fake().scheduleKey(3500, Key::altY);
    fake().scheduleKey(4000, Key::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake().errorOutput(), "");
    EXPECT_TRUE(fake().scriptDone());
    EXPECT_EQ(counter(), "801");
    EXPECT_EQ(fake().readCalls(first), 2);  // the failed read and its retry
    // The run reaches exactly the worst case the budget is computed from; a heap of 100 KB would
    // have ended it with runtime error 203.
    EXPECT_EQ(fake().heap().peak(), FinderHeapBudget_bytes);
    EXPECT_GT(fake().heap().peak(), 102400u);
    EXPECT_EQ(fake().heap().used(), 0u);
}

}  // namespace
