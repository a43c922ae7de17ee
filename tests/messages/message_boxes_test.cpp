/*
 * Checks the information and confirmation boxes on the fake machine: their picture while they
 * wait, their answers to keys and clicks, and what they leave behind. A test puts colours and
 * flags into the settings record, which the boxes reach through LauncherSettings, and then either
 * queues the input before the call or lets openBox capture the waiting box and close it with Esc.
 * Cases are mostly separated by restartWith, which writes the four colour bytes again but leaves
 * the mouse and sound flags as they were. A test that depends on those flags therefore sets them
 * after the restart.
 */
#include "messages/MessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "messages/HostRecords.h"
#include "tests/messages/ScreenProbe.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

using platform::FakeMachine;

// Text attributes carry the background in the high half and the foreground in the low half. The
// five values differ from one another, so that the title, the body and the backdrop each get their
// own letter in the attribute pictures.
constexpr std::uint8_t InfoBody = 0x4F;
constexpr std::uint8_t InfoTitle = 0x70;
constexpr std::uint8_t ConfirmBody = 0x3F;
constexpr std::uint8_t ConfirmTitle = 0x1E;
constexpr std::uint8_t Backdrop = 0x07;

// The initial button colours: focused label and hotkey, normal label and hotkey.
const picture::Legend InfoLegend = {{Backdrop, '.'}, {0x08, 's'}, {InfoTitle, 'T'}, {InfoBody, 'B'},
                                    {0x47, 'F'},     {0x9F, 'f'}, {0x97, 'h'},      {0x40, 'd'}};
// The frame 0x31 and the button shadow 0x30 keep the background 3 of the body 0x3F, as 0x47 and
// 0x40 keep the 4 of 0x4F in the other legend. The letters n and k occur only here, because only
// this box has a second button without the focus.
const picture::Legend ConfirmLegend = {
    {Backdrop, '.'}, {0x08, 's'}, {ConfirmTitle, 'T'}, {ConfirmBody, 'B'}, {0x31, 'F'},
    {0x9F, 'f'},     {0x97, 'h'}, {0x1F, 'n'},         {0x17, 'k'},        {0x30, 'd'}};

std::string rep(char c, std::size_t n) { return std::string(n, c); }

class MessageBoxTest : public SystemTest {
protected:
    // Runs after settings_ has been initialised; the colours written any earlier would be lost to
    // its {}.
    MessageBoxTest() { prepare(); }

    // The settings record and a screen of dots on which the boxes are drawn.
    void prepare() {
        settings_.bytes[SettingsByte::infoBody] = InfoBody;
        settings_.bytes[SettingsByte::infoTitle] = InfoTitle;
        settings_.bytes[SettingsByte::confirmBody] = ConfirmBody;
        settings_.bytes[SettingsByte::confirmTitle] = ConfirmTitle;
        LauncherSettings = &settings_;
        fake().fillScreen('.', Backdrop);
        // A box waiting for a key that never comes fails the test instead of hanging it; the
        // limit leaves room for the tick waits of a button press.
        fake().setStallLimit(200);
    }
    // For a restart in the middle of a test. The picture of dots, the colours and the stall limit
    // come back, but a flag set with setByte survives in settings_, which belongs to the fixture
    // and not to the machine.
    void restartWith(std::uint8_t rows) {
        restart(FakeMachine::Options{3, rows, true});
        prepare();
    }
    void setByte(std::size_t offset, std::uint8_t value) { settings_.bytes[offset] = value; }
    // The box as it stands while it waits for its answer; Esc then closes it.
    probe::Seen openBox(const std::function<void()>& call) {
        // If the call never waits, the captured screen has no bytes at all, and reading a cell of
        // it through charAt or attrAt throws instead of giving a wrong character.
        probe::Seen seen = probe::whileWaiting(fake(), call, Key::esc);
        EXPECT_TRUE(seen.waited);
        return seen;
    }

    // The boxes read this record through a pointer, so it has to live as long as a test may open
    // one.
    HostSettings settings_{};
};

// ---- golden screens -----------------------------------------------------------------------------

// The box is as wide as its text, its button always on columns 30 to 49.
TEST_F(MessageBoxTest, InformationBoxGoldens) {
    // The frame starts at (80 - length) / 2 and is three columns wider than the text. Seventeen
    // characters give columns 31 to 50, so the button from column 30 sticks out on the left and
    // its shadow covers the right frame. Twenty-one characters give 29 to 52, which holds both.
    struct Case {
        const char* what;
        const char* text;
        unsigned col;  // of the region, a cell left of the box
        std::vector<std::string> chars, attrs;
    };
    // Twenty characters, exactly columns 30 to 49. The label fills columns 36 to 44, so the cell
    // in the hotkey colour is column 45.
    const std::string button = "      WhoCaReS!     ";
    const Case cases[] = {
        {"seventeen characters: the button stands left of the frame",
         "abcdefghijklmnopq",
         29,
         {
             rep('.', 24),
             ".. @ Info" + rep(' ', 13) + "..",
             "..|" + rep(' ', 18) + "|..",
             "..|abcdefghijklmnopq |..",
             "..|" + rep(' ', 18) + "|..",
             "." + button + "_..",
             ".." + rep('~', 20) + "..",
             "..[" + rep('-', 18) + "]..",
             rep('.', 24),
             rep('.', 24),
         },
         {
             rep('.', 24),
             ".." + rep('T', 20) + "..",
             "..F" + rep('B', 18) + "Fs.",
             "..F" + rep('B', 18) + "Fs.",
             "..F" + rep('B', 18) + "Fs.",
             // The blank behind "WhoCaReS!" carries the hotkey colour.
             "." + rep('f', 15) + "h" + rep('f', 4) + "ds.",
             ".." + rep('d', 20) + "s.",
             ".." + rep('F', 20) + "s.",
             "..." + rep('s', 20) + ".",
             rep('.', 24),
         }},
        {"twenty-one characters: the frame holds the button",
         "abcdefghijklmnopqrstu",
         27,
         {
             rep('.', 28),
             ".. @ Info" + rep(' ', 17) + "..",
             "..|" + rep(' ', 22) + "|..",
             "..|abcdefghijklmnopqrstu |..",
             "..|" + rep(' ', 22) + "|..",
             "..|" + button + "_ |..",
             "..| " + rep('~', 20) + " |..",
             "..[" + rep('-', 22) + "]..",
             rep('.', 28),
             rep('.', 28),
         },
         {
             rep('.', 28),
             ".." + rep('T', 24) + "..",
             "..F" + rep('B', 22) + "Fs.",
             "..F" + rep('B', 22) + "Fs.",
             "..F" + rep('B', 22) + "Fs.",
             "..F" + rep('f', 15) + "h" + rep('f', 4) + "dBFs.",
             "..FB" + rep('d', 20) + "BFs.",
             ".." + rep('F', 24) + "s.",
             "..." + rep('s', 24) + ".",
             rep('.', 28),
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith(25);
        const probe::Seen seen = openBox([&] { showInfo(c.text); });
        // The box top is row 8 on a screen of 25 rows, so the region starts at row 7 and its ten
        // rows end at row 16, one below the shadow.
        probe::expectRegion(seen.screen, InfoLegend, c.col, 7, c.chars, c.attrs);
    }
}

// The frame runs from column 15 to 65 and the text starts at column 17. The second line has 49
// characters, so its last one lands on 17 + 48 = 65 and replaces the right frame there, in
// character and in colour: that attribute row has fifty body cells and no closing F.
TEST_F(MessageBoxTest, ConfirmationBoxWritesItsLongestLineOverTheFrame) {
    const probe::Seen seen = openBox([] {
        askYesNo(
            "Hardware error: 1)Change computer. 2)Format \xB3this floppy. I suggest 2^ "
            "option... Do you agree?");
    });
    // Each label is padded to 14 cells. Yes covers columns 18 to 31 and No columns 42 to 55, with
    // the shadows one column further right.
    const std::string yes = " Yes" + rep(' ', 10);
    const std::string no = " No" + rep(' ', 11);
    probe::expectRegion(
        seen.screen, ConfirmLegend, 14, 8,
        {
            rep('.', 54),
            ". $ Confirmation" + rep(' ', 36) + "..",
            ".|" + rep(' ', 49) + "|..",
            ".| Hardware error: 1)Change computer. 2)Format     |..",
            // 49 characters from column 17 end on the frame column 65.
            ".| this floppy. I suggest 2^ option... Do you agree?..",
            ".|" + rep(' ', 49) + "|..",
            ".|  " + yes + "_" + rep(' ', 9) + no + "_" + rep(' ', 8) + "|..",
            ".|   " + rep('~', 14) + rep(' ', 10) + rep('~', 14) + rep(' ', 8) + "|..",
            ".[" + rep('-', 49) + "]..",
            rep('.', 54),
            rep('.', 54),
        },
        {
            rep('.', 54),
            "." + rep('T', 51) + "..",
            ".F" + rep('B', 49) + "Fs.",
            ".F" + rep('B', 49) + "Fs.",
            ".F" + rep('B', 50) + "s.",
            ".F" + rep('B', 49) + "Fs.",
            ".FBBfh" + rep('f', 12) + "d" + rep('B', 9) + "nk" + rep('n', 12) + "d" + rep('B', 8) +
                "Fs.",
            ".FBBB" + rep('d', 14) + rep('B', 10) + rep('d', 14) + rep('B', 8) + "Fs.",
            "." + rep('F', 51) + "s.",
            ".." + rep('s', 51) + ".",
            rep('.', 54),
        });
}

TEST_F(MessageBoxTest, ConfirmationTextIsSplitAtItsFirstVerticalLineOnly) {
    // Each expected string is 49 cells long: the blank margin at column 16, the text from column
    // 17 and the padding up to column 64. The frame at column 65 is left out.
    struct Case {
        const char* text;
        std::string first;   // row Y + 2, columns 16 to 64
        std::string second;  // row Y + 3
    };
    // A second vertical line is ordinary text and appears on the lower row. A line at the very
    // start leaves the upper row blank, and one at the end leaves the lower row blank.
    const Case cases[] = {
        {"Plain question?", " Plain question?" + rep(' ', 33), rep(' ', 49)},
        {"One\xB3Two\xB3Three", " One" + rep(' ', 45), " Two|Three" + rep(' ', 39)},
        {"Question?\xB3", " Question?" + rep(' ', 39), rep(' ', 49)},
        {"Drive not ready: Put in that fuc*ing floppy!\xB3 ",
         " Drive not ready: Put in that fuc*ing floppy!    ", rep(' ', 49)},
        {"\xB3Second only", rep(' ', 49), " Second only" + rep(' ', 37)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        restartWith(25);
        const probe::Seen seen = openBox([&] { askYesNo(c.text); });
        EXPECT_EQ(picture::charRow(seen.screen, 16, 11, 49), c.first);
        EXPECT_EQ(picture::charRow(seen.screen, 16, 12, 49), c.second);
    }
}

TEST_F(MessageBoxTest, BoxesAreLaidOutFromTheBiosRowCount) {
    // The expected tops of the information box agree with (rows - 9) / 2, rounded down: 25 gives
    // 8, 43 gives 17 and 50 gives 20. The confirmation box begins one row lower on each screen.
    struct Case {
        std::uint8_t rows;
        unsigned infoTop;
        unsigned confirmTop;
    };
    for (const Case c : {Case{25, 8, 9}, Case{43, 17, 18}, Case{50, 20, 21}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        restartWith(c.rows);
        const probe::Screen info = openBox([] { showInfo("abcdefghijklmnopqrstu"); }).screen;
        EXPECT_EQ(picture::charRow(info, 28, c.infoTop - 1, 26), rep('.', 26));
        EXPECT_EQ(picture::charRow(info, 28, c.infoTop, 9), ". @ Info ");
        // The bottom frame lies six rows below the top here and seven in the confirmation box,
        // which has two text rows. Checking both ends shows that the box moves as a whole.
        EXPECT_EQ(picture::charRow(info, 28, c.infoTop + 6, 26), ".[" + rep('-', 22) + "].");

        const probe::Screen confirm = openBox([] { askYesNo("?"); }).screen;
        EXPECT_EQ(picture::charRow(confirm, 14, c.confirmTop - 1, 53), rep('.', 53));
        EXPECT_EQ(picture::charRow(confirm, 14, c.confirmTop, 16), ". $ Confirmation");
        EXPECT_EQ(picture::charRow(confirm, 14, c.confirmTop + 7, 53), ".[" + rep('-', 49) + "].");
    }
}

// ---- keys and mouse -----------------------------------------------------------------------------

TEST_F(MessageBoxTest, InformationBoxClosesOnlyOnEnterEscSpaceOrItsButton) {
    // A key with closes false must be read and dropped while the box stays open, which then shows
    // as waited. The y keys are among them because this box has no Yes button for them to press.
    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;
        bool closes;
    };
    const Case cases[] = {
        {"Enter", {Key::enter}, true},
        {"keypad Enter", {Key::keypadEnter}, true},
        {"Esc", {Key::esc}, true},
        {"Space", {Key::space}, true},
        {"y", {0x1579}, false},
        {"Alt-Y", {Key::altY}, false},
        {"Tab", {Key::tab}, false},
        {"Shift-Tab", {Key::shiftTab}, false},
        {"Down", {Key::down}, false},
        {"a letter", {0x1E61}, false},
        {"a letter, then Esc", {0x1E61, Key::esc}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith(25);
        for (std::uint16_t k : c.keys) fake().pushKey(k);
        // Once the keys are read, a box still open waits; it is then closed with Enter.
        const bool waited = probe::whileWaiting(
                                fake(), [] { showInfo("Message"); }, Key::enter)
                                .waited;
        EXPECT_EQ(waited, !c.closes);
        EXPECT_TRUE(fake().scriptDone());
        // The key that closed the box must not stay behind as an event for the caller.
        EXPECT_EQ(EventCode, 0);
    }
}

TEST_F(MessageBoxTest, ConfirmationBoxAnswers) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;
        bool yes;
    };
    // Yes has the focus when the box opens, so Enter and Space on their own mean Yes, while Esc
    // means No. The ring has two stops: one Tab reaches No, a second one comes back to Yes, and
    // Shift-Tab from Yes wraps to No. The letter keys answer directly, with the same scan code and
    // a different character for the small, capital and Ctrl forms.
    const Case cases[] = {
        {"Enter", {Key::enter}, true},
        {"Esc", {Key::esc}, false},
        {"Space on Yes", {Key::space}, true},
        {"y", {0x1579}, true},
        {"Y", {0x1559}, true},
        {"Ctrl-Y", {0x1519}, true},
        {"Alt-Y", {Key::altY}, true},
        {"n", {0x316E}, false},
        {"N", {0x314E}, false},
        {"Ctrl-N", {0x310E}, false},
        {"Alt-N", {Key::altN}, false},
        {"Tab, Enter on No", {Key::tab, Key::enter}, false},
        {"Tab, Space on No", {Key::tab, Key::space}, false},
        {"Shift-Tab wraps to No", {Key::shiftTab, Key::enter}, false},
        {"Right to No", {Key::greyRight, Key::enter}, false},
        {"Tab twice wraps to Yes", {Key::tab, Key::tab, Key::enter}, true},
        {"Down, Up", {Key::down, Key::up, Key::space}, true},
        {"Esc while Yes is focused", {Key::esc}, false},
        {"an unrelated key, then y", {0x1E61, Key::del, 0x1579}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith(25);
        for (std::uint16_t k : c.keys) fake().pushKey(k);
        // The queued keys have to close the box by themselves. If they do not, nothing else
        // answers it and the stall limit fails the case.
        EXPECT_EQ(askYesNo("Retry?"), c.yes);
        EXPECT_TRUE(fake().scriptDone());
        EXPECT_EQ(EventCode, 0);
    }
}

TEST_F(MessageBoxTest, MouseClickOnAButtonAnswers) {
    struct Case {
        const char* what;
        bool confirmation;
        std::uint8_t col;
        std::uint8_t row;
        bool yes;
    };
    // The cells lie inside the buttons: column 35 in 30 to 49 on row 12, column 20 in 18 to 31 and
    // column 45 in 42 to 55 on row 14. The yes of the first row is not compared, as showInfo is
    // called without a result.
    const Case cases[] = {
        {"acknowledge", false, 35, 12, true},
        {"Yes", true, 20, 14, true},
        {"No", true, 45, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWith(25);
        fake().setMouse(c.col, c.row, 1);
        // The button is already down when the box opens. Its release has to be scheduled
        // beforehand, because the box keeps control in its own loop until it is answered.
        fake().scheduleMouse(300, c.col, c.row, 0);
        if (c.confirmation) {
            EXPECT_EQ(askYesNo("Retry?"), c.yes);
        } else {
            showInfo("Message");
        }
        EXPECT_TRUE(fake().scriptDone());
    }
}

// An idle box must not spin: one time-slice release per pass that found nothing.
TEST_F(MessageBoxTest, IdlePassesReleaseTheTimeSlice) {
    fake().scheduleKey(100, Key::enter);
    showInfo("Message");
    // An exact count, not a minimum: the key due at 100 has to be met after ten releases, and the
    // confirmation box must come to the same number.
    EXPECT_EQ(fake().idleCalls(), 10);

    // Starts the count again, so the second expectation is 10 and not 20.
    restartWith(25);
    fake().scheduleKey(100, Key::esc);
    EXPECT_FALSE(askYesNo("Retry?"));
    EXPECT_EQ(fake().idleCalls(), 10);
}

// ---- what a box leaves behind -------------------------------------------------------------------

TEST_F(MessageBoxTest, BoxesRestoreScreenFocusRingMouseAndHeap) {
    for (const bool confirmation : {false, true}) {
        SCOPED_TRACE(confirmation ? "confirmation" : "information");
        restartWith(25);
        // The attribute repeats every 251 cells and the character every 253, so the pair repeats
        // only after 251 * 253 = 63503 cells, far more than the 2000 on the screen. A cell put
        // back in the wrong place therefore shows in the comparison.
        for (unsigned i = 0; i < 25 * 80; ++i) {  // every cell different from its neighbours
            fake().pokeWord(fake().videoBase() + i * 2,
                            static_cast<std::uint16_t>((i % 251) << 8 | (i % 253)));
        }
        const std::vector<std::uint8_t> before = probe::screenBytes(fake(), 25);
        // The ring of a box has one or two entries, so a count of 5 and an index of 3 can only be
        // the values from before the call.
        FocusIndex = 3;
        FocusCount = 5;
        // Measured after the restart and right before the box opens, so that the difference
        // afterwards is what the box itself took and did not give back.
        const std::size_t heapBefore = fake().heap().used();
        const int hideBefore = fake().mouseHideCount();

        fake().pushKey(Key::esc);
        if (confirmation) {
            EXPECT_FALSE(askYesNo("Question\xB3second line"));
        } else {
            showInfo("Message");
        }
        EXPECT_EQ(probe::screenBytes(fake(), 25), before);
        EXPECT_EQ(FocusIndex, 3);
        EXPECT_EQ(FocusCount, 5);
        EXPECT_EQ(EventCode, 0);
        EXPECT_EQ(fake().heap().used(), heapBefore);
        EXPECT_EQ(fake().mouseHideCount(), hideBefore);
    }
}

// The steps a box takes around its drawing, its cue and its closing, as the calls that show them:
// the pointer hidden over all the drawing and the cue, the vectors handed back around the player
// while the box stands on the screen, the pointer shown before the first poll, and on closing
// hidden while the screen is put back.
TEST_F(MessageBoxTest, BoxStepsRunInTheirOrder) {
    // The calls expected in opening run up to the first poll. The one before that poll hides and
    // shows in pairs: a hide around the whole drawing, and within it one inner pair for an
    // information box and two for a confirmation box.
    struct Case {
        bool confirmation;
        std::vector<std::string> opening;  // up to the first poll; " box": the box on screen
        std::uint8_t ringAtCue;
    };
    // The pointer goes to 312 = 39 * 8, which is column 40. Its y is 88 = 11 * 8 for row 12 and
    // 104 = 13 * 8 for row 14, the button rows of the two boxes.
    const Case cases[] = {
        {false,
         {"hide", "hide box", "show box", "move 312,88 box", "swap box", "exec box", "swap box",
          "show box", "poll box"},
         1},
        {true,
         {"hide", "hide box", "show box", "hide box", "show box", "move 312,104 box", "swap box",
          "exec box", "swap box", "show box", "poll box"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirmation ? "confirmation" : "information");
        restartWith(25);
        setByte(SettingsByte::mouseToButton, 1);
        setByte(SettingsByte::playSound, 1);
        FocusIndex = 4;
        FocusCount = 5;
        const std::vector<std::uint8_t> before = probe::screenBytes(fake(), 25);
        std::vector<std::string> calls;
        std::uint8_t ringAtCue = 0;
        std::uint8_t focusAtPoll = 0;
        probe::Snoop snoop(fake());
        snoop.onCall = [&](const std::string& call) {
            // The call is named before it is forwarded, so the mark tells how the screen stood
            // when the call was made. Any difference from the screen before the box counts as the
            // box.
            const bool box = probe::screenBytes(fake(), 25) != before;
            const std::string entry = call + (box ? " box" : "");
            // Read during exec, while the player would be running; before and after the box
            // FocusCount holds the caller's 5.
            if (call == "exec") ringAtCue = FocusCount;
            if (call == "poll") {
                // Consecutive polls with the same screen are kept as one entry, since the number
                // of passes is not part of the order being tested.
                if (!calls.empty() && calls.back() == entry) return;
                if (focusAtPoll == 0) focusAtPoll = FocusIndex;
            }
            calls.push_back(entry);
        };
        platform::installMachine(&snoop);
        fake().pushKey(Key::esc);
        if (c.confirmation) {
            EXPECT_FALSE(askYesNo("Retry?"));
        } else {
            showInfo("Message");
        }
        // The snoop is local to this round of the loop, so the fake has to be installed again
        // before it goes out of scope.
        platform::installMachine(&fake());

        // Ends the test if the list is too short, because the slices below would otherwise reach
        // outside it. The two extra entries keep the closing steps apart from the opening ones.
        ASSERT_GE(calls.size(), c.opening.size() + 2);
        EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                           calls.begin() + static_cast<long>(c.opening.size())),
                  c.opening);
        EXPECT_EQ(ringAtCue, c.ringAtCue);  // the box's own ring while the player runs
        EXPECT_EQ(focusAtPoll, 1);
        // The pointer is hidden while the box is still on the screen, and when it is shown again
        // the old screen is already back. The missing mark on the last entry proves that order.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
                  (std::vector<std::string>{"hide box", "show"}));
        EXPECT_EQ(FocusIndex, 4);
        EXPECT_EQ(FocusCount, 5);
    }
}

// The launcher may change its record while the finder runs: every box reads its colours and
// flags when it opens, the second box of a run as well as the first.
TEST_F(MessageBoxTest, SettingsBytesAreReadAfreshEachTimeABoxOpens) {
    struct Case {
        bool confirmation;
        std::size_t body, title;
        unsigned textCol, textRow, titleCol, titleRow;
        std::uint16_t mouseY;
    };
    // "Message" has 7 characters, so its frame and title start at column (80 - 7) / 2 = 36 and its
    // text at column 37. The confirmation box has fixed columns, 15 for the title and 17 for the
    // text.
    const Case cases[] = {
        {false, SettingsByte::infoBody, SettingsByte::infoTitle, 37, 10, 36, 8, 11 * 8},
        {true, SettingsByte::confirmBody, SettingsByte::confirmTitle, 17, 11, 15, 9, 13 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirmation ? "confirmation" : "information");
        restartWith(25);
        // Cleared by hand, because the restart does not touch the flags and the case before leaves
        // both at 1.
        setByte(SettingsByte::mouseToButton, 0);
        setByte(SettingsByte::playSound, 0);
        fake().setMouse(1, 1, 0);
        const auto open = [&] {
            return openBox([&] {
                       if (c.confirmation) {
                           askYesNo("Message");
                       } else {
                           showInfo("Message");
                       }
                   })
                .screen;
        };
        const probe::Screen first = open();
        EXPECT_EQ(first.attrAt(c.textCol, c.textRow), settings_.bytes[c.body]);
        EXPECT_EQ(first.attrAt(c.titleCol, c.titleRow), settings_.bytes[c.title]);
        EXPECT_EQ(fake().execCalls().size(), 0u);

        // The same record is changed between two boxes, with no restart in between. A box that
        // kept the bytes from the first opening would show the old colours here and neither move
        // the pointer nor play its cue.
        setByte(c.body, 0x2E);
        setByte(c.title, 0x5A);
        setByte(SettingsByte::mouseToButton, 1);
        setByte(SettingsByte::playSound, 1);
        const probe::Screen second = open();
        EXPECT_EQ(second.attrAt(c.textCol, c.textRow), 0x2E);
        EXPECT_EQ(second.attrAt(c.titleCol, c.titleRow), 0x5A);
        // The calls are counted since the restart, so 1 means that the second box played its cue
        // and the first did not.
        EXPECT_EQ(fake().execCalls().size(), 1u);
        EXPECT_EQ(fake().mouseGetStatus().y, c.mouseY);
    }
}

// ---- the sound cue and the mouse move -----------------------------------------------------------

TEST_F(MessageBoxTest, SoundCueRunsThePlayerWithTheExactCommandTail) {
    struct Case {
        std::string programDir;
        platform::FarPointer settings;
        std::string program;
        std::string tail;
    };
    // The number in the tail is the far pointer as a signed 32-bit value, the segment in the high
    // half. 0x2F3A0120 is 792330528; 0x9E000010 is 2650800144, which lies above the signed range
    // and becomes -1644167152. Either number is right-aligned, filling 14 characters together with
    // the blanks before it, and one blank follows. The program directory is put in front of both
    // file names as it stands, so an empty one leaves the bare names.
    const Case cases[] = {
        {"C:\\FM\\",
         {0x2F3A, 0x0120},
         "C:\\FM\\SNDPLAY.EXE",
         "Ts C:\\FM\\ERROR_QX.WAV     792330528 "},
        {"C:\\FM\\",
         {0x9E00, 0x0010},
         "C:\\FM\\SNDPLAY.EXE",
         "Ts C:\\FM\\ERROR_QX.WAV   -1644167152 "},
        {"", {0x2F3A, 0x0120}, "SNDPLAY.EXE", "Ts ERROR_QX.WAV     792330528 "},
        {"", {0x9E00, 0x0010}, "SNDPLAY.EXE", "Ts ERROR_QX.WAV   -1644167152 "},
        {"C:\\", {0, 0}, "C:\\SNDPLAY.EXE", "Ts C:\\ERROR_QX.WAV             0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        restartWith(25);
        setByte(SettingsByte::playSound, 1);
        ProgramDir = c.programDir;
        LauncherSettingsAddress = c.settings;
        fake().pushKey(Key::enter);
        showInfo("Message");
        ASSERT_EQ(fake().execCalls().size(), 1u);
        EXPECT_EQ(fake().execCalls()[0].program, c.program);
        EXPECT_EQ(fake().execCalls()[0].tail, c.tail);
        // One swap before the player starts and one after it returns.
        EXPECT_EQ(fake().swapVectorsCalls(), 2);
    }

    // The confirmation box names a different sound file but builds the rest of its tail in the
    // same way. The failed start is neither repeated nor allowed to change the answer.
    restartWith(25);
    setByte(SettingsByte::playSound, 1);
    ProgramDir = "C:\\FM\\";
    LauncherSettingsAddress = {0x2F3A, 0x0120};
    fake().setExecResult(2);  // the player missing: the box goes on regardless
    fake().pushKey(Key::esc);
    EXPECT_FALSE(askYesNo("Retry?"));
    ASSERT_EQ(fake().execCalls().size(), 1u);
    EXPECT_EQ(fake().execCalls()[0].tail, "Ts C:\\FM\\CONFE_QX.WAV     792330528 ");
}

TEST_F(MessageBoxTest, SettingsBytesDecideMouseMoveAndCue) {
    struct Case {
        bool confirmation;
        std::uint8_t mouseFlag;
        std::uint8_t soundFlag;
        std::uint16_t mouseX, mouseY;  // where the pointer is afterwards, in virtual pixels
        std::size_t execs;
    };
    // Any value other than zero switches a flag on: 0x80 and 0xFF count as much as 1, so a test of
    // the lowest bit alone would miss the 0x80 row. Each flag works without the other.
    const Case cases[] = {
        {false, 0, 0, 0, 0, 0},
        {false, 1, 0, 39 * 8, 11 * 8, 0},  // column 40 of the button row Y + 4
        {false, 0, 0x80, 0, 0, 1},
        {true, 0, 0, 0, 0, 0},
        {true, 0xFF, 0, 39 * 8, 13 * 8, 0},  // column 40 of the button row Y + 5
        {true, 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.confirmation ? "confirmation" : "information") + " mouse " +
                     std::to_string(c.mouseFlag) + " sound " + std::to_string(c.soundFlag));
        restartWith(25);
        setByte(SettingsByte::mouseToButton, c.mouseFlag);
        setByte(SettingsByte::playSound, c.soundFlag);
        // Cell 1,1 is pixel 0,0, so a pointer that was not moved reads as the zeros in the table.
        fake().setMouse(1, 1, 0);
        fake().pushKey(Key::esc);
        if (c.confirmation) {
            askYesNo("Retry?");
        } else {
            showInfo("Message");
        }
        const platform::MouseStatus status = fake().mouseGetStatus();
        EXPECT_EQ(status.x, c.mouseX);
        EXPECT_EQ(status.y, c.mouseY);
        EXPECT_EQ(fake().execCalls().size(), c.execs);
        // Also proves that the vectors are left alone when no player is run.
        EXPECT_EQ(fake().swapVectorsCalls(), static_cast<int>(c.execs * 2));
    }
}

TEST_F(MessageBoxTest, ProgramDirIsTheProgramPathUpToItsLastBackslash) {
    // The backslash behind the 72 letters is character 76, SUB takes 77 to 79, and the next
    // backslash would be character 80. After the cut to 79 the last separator left is number 76,
    // so the directory is 76 characters long.
    const std::string deep = "C:\\" + rep('A', 72) + "\\SUB\\FINDER.EXE";  // 90 characters
    struct Case {
        std::string path;
        std::string dir;
    };
    const Case cases[] = {
        {"C:\\UTIL\\FM\\FINDER.EXE", "C:\\UTIL\\FM\\"},
        {"C:\\FINDER.EXE", "C:\\"},
        {"FINDER.EXE", ""},
        {"", ""},  // DOS before 3.0 gives no path
        {"C:\\FM\\", "C:\\FM\\"},
        {"C:/UTIL/FM/FINDER.EXE", "C:/UTIL/FM/"},  // '/' separates as '\\' does
        // Cut to 79 first: the backslash behind SUB lies beyond, so the one before it counts.
        {deep, "C:\\" + rep('A', 72) + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fake().setProgramPath(c.path);
        // There is no restart between these cases, so the empty results also show that a directory
        // found earlier is replaced and not kept.
        initProgramDir();
        EXPECT_EQ(ProgramDir.str(), c.dir);
    }
}

}  // namespace
