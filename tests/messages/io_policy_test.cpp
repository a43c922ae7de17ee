/*
 * Checks how checkIo turns an I/O result code into a message box and an outcome. The expected
 * messages stand in a list of their own, which is compared first with the table entries and then
 * with the characters on the screen while each box waits. The answer decides IoOutcome: a
 * confirmation box can leave ioRetry, an information box ends in ioFailed, and code 0 gives ioOk
 * without a box. Once the outcome is ioFailed, checkIo shows nothing more and keeps it, so a test
 * that calls checkIo for separate cases has to restart the system before each one.
 */
#include "messages/IoPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "messages/HostRecords.h"
#include "tests/messages/ScreenProbe.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

using platform::FakeMachine;

enum class Box { none, information, confirmation };

// One expected message. The order of the list counts as well, because the table is compared with
// it index by index. In the texts \263 is octal for 0xB3, the vertical line at which a
// confirmation text breaks.
struct Listed {
    std::int16_t code;
    Box box;
    std::string text;
};

// The messages as they must stand, written out independently of the system's table.
const std::vector<Listed> Expected = {
    {2, Box::information, "File not found: are you hiding it ? "},
    {3, Box::information, "Path not found: keep it on"},
    {4, Box::information, "Too many open files: at least close the window"},
    {5, Box::information, "Access Denied: go away !"},
    {6, Box::information, "File handle not valid (mama told me)"},
    {8, Box::information, "Not enough memory: Uncle Zorv, fuck you and your 640k..."},
    {10, Box::information, "Environment variables not understood"},
    {11, Box::information, "Unidentified format: call Sherlock Holmes"},
    {15, Box::information, "This drive doesn't exist: drink less alcooholics"},
    {16, Box::information, "In this house you can't rename current directory!"},
    {17, Box::information, "AARGH! You can't rename between different drives!"},
    {20, Box::information, "Swap: not enough memory for environment vars"},
    {29, Box::information, "Swap: write error"},
    {100, Box::confirmation, "GULP! Disk read error.\263Retry?"},
    {101, Box::confirmation, "Disk write error! May be :\263disk full. Retry?"},
    {150, Box::confirmation, "Disk is write protected: destroy it\263 to continue. Continue?"},
    {151, Box::confirmation, "Bad drive request struct\263length. Retry?"},
    {152, Box::confirmation, "Drive not ready: Put in that fuc*ing floppy!\263 "},
    {154, Box::confirmation, "CRC error (Cyclic Redundance\263Code). Retry?"},
    {156, Box::confirmation, "Data seek error. Retry?\263 "},
    {157, Box::information, "Magnetic media not identified: call NASA. 8-)"},
    {158, Box::confirmation, "Setctor not found. Perhaps\263it escaped. Retry?"},
    {160, Box::confirmation,
     "Error while writing peripheral\263Try again ? Maybe you'll be more lucky"},
    {161, Box::confirmation,
     "Error while reading peripheral\263Try again ? Maybe you'll be more lucky"},
    {162, Box::confirmation,
     "Hardware error: 1)Change computer. 2)Format \263this floppy. I suggest 2^ option... Do you "
     "agree?"},
    {255, Box::information, "Error writing disk label, buy decent disks!"},
};

class IoPolicyTest : public SystemTest {
protected:
    // The members are initialised before the constructor body runs, so settings_ exists by the
    // time its address is handed out.
    IoPolicyTest() { prepare(); }
    void prepare() {
        LauncherSettings = &settings_;
        fake().fillScreen('.', 0x07);
        fake().setStallLimit(200);
    }
    // The screen fill and the stall limit are applied to the machine that fake() gives, so they
    // are set again after the restart, not before it.
    void fresh() {
        restart({});
        prepare();
    }
    // Which box is on screen now, and whether it shows the text (a confirmation text is split
    // at its first vertical line onto rows 11 and 12 from column 17).
    static Box boxShown(const probe::Screen& s) {
        // The confirmation title has a fixed place, the 15 characters from column 15 of row 9.
        if (probe::rawChars(s, 15, 9, 15) == " \x13 Confirmation") return Box::confirmation;
        // An information box is as wide as its text, so the column of its title varies and the
        // whole of row 8 is searched. The last start tried is column 73, whose seven characters
        // end on column 79.
        for (unsigned col = 1; col + 7 <= 80; ++col) {
            if (probe::rawChars(s, col, 8, 7) == " \xFE Info") return Box::information;
        }
        return Box::none;
    }
    static bool showsText(const probe::Screen& s, Box box, const std::string& text) {
        if (box == Box::information) {
            // The text is centred with the division rounding down: 26 characters give (80 - 26) /
            // 2 = 27 and start at column 28, and 7 characters give 36 and start at column 37.
            const unsigned left = static_cast<unsigned>((80 - text.size()) / 2);
            return probe::rawChars(s, left + 1, 10, text.size()) == text;
        }
        // Without a vertical line, find gives npos: first is then the whole text, second is empty,
        // and the comparison of row 12 holds for zero characters.
        const std::size_t split = text.find('\263');
        const std::string first = text.substr(0, split);
        const std::string second = split == std::string::npos ? "" : text.substr(split + 1);
        return probe::rawChars(s, 17, 11, first.size()) == first &&
               probe::rawChars(s, 17, 12, second.size()) == second;
    }

    HostSettings settings_{};
};

TEST_F(IoPolicyTest, TableHoldsEveryListedCodeWithItsBoxAndText) {
    const auto table = ioMessageTable();
    // An assertion that ends the test, since the loop indexes the table by the length of Expected.
    ASSERT_EQ(table.size(), Expected.size());
    for (std::size_t i = 0; i < Expected.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(Expected[i].code));
        EXPECT_EQ(table[i].code, Expected[i].code);
        EXPECT_EQ(table[i].confirmation, Expected[i].box == Box::confirmation);
        EXPECT_EQ(std::string(table[i].text), Expected[i].text);
    }
    // Only the first 38 characters are fixed. Something must follow "contact me ", but the test
    // leaves open what.
    EXPECT_EQ(UnidentifiedErrorMessage.substr(0, 38), "Unidentified Flying Error: contact me ");
    EXPECT_GT(UnidentifiedErrorMessage.size(), 38u);
    // The box is three columns wider than its text. With 75 characters it starts at column 2, ends
    // at 79 and has its shadow on 80; a 76th character would push the shadow to column 81.
    EXPECT_LE(UnidentifiedErrorMessage.size(), 75u);  // the box and its shadow fit on 80 columns
}

TEST_F(IoPolicyTest, EveryCodeOpensItsBoxWithItsMessage) {
    std::vector<Listed> cases = Expected;
    // Codes the table does not list, the critical errors between the listed ones among them.
    const std::int16_t unlisted[] = {1, 7, 12, 18, 103, 153, 155, 159, 256, -1, -32768, 32767};
    // The unlisted codes share one message and are always shown for information, negative codes
    // and both ends of the 16-bit range included.
    for (const std::int16_t code : unlisted) {
        cases.push_back({code, Box::information, std::string(UnidentifiedErrorMessage)});
    }
    for (const Listed& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        // The case before left ioFailed behind; without the restart the second code would open no
        // box and waited would stay false.
        fresh();
        const probe::Seen seen = probe::whileWaiting(
            fake(), [&] { checkIo(c.code); }, Key::esc);
        ASSERT_TRUE(seen.waited);
        EXPECT_EQ(boxShown(seen.screen), c.box);
        EXPECT_TRUE(showsText(seen.screen, c.box, c.text));
        // Holds for both kinds of box, because Esc closes them here and on a confirmation box Esc
        // means No.
        EXPECT_EQ(IoOutcome, ioFailed);
    }
}

TEST_F(IoPolicyTest, OutcomeTransitions) {
    struct Case {
        std::uint8_t before;
        std::int16_t code;
        std::vector<std::uint16_t> answer;
        std::uint8_t after;
    };
    // A keystroke word has the scan code in its high byte and the character in its low byte: 0x79
    // is 'y' and 0x6E is 'n'.
    const std::uint16_t y = 0x1579, n = 0x316E;
    const Case cases[] = {
        {ioRetry, 0, {}, ioOk},  // the first call after the start
        {ioOk, 0, {}, ioOk},
        {ioRetry, 2, {Key::enter}, ioFailed},
        {ioOk, 5, {Key::esc}, ioFailed},
        {ioOk, 157, {Key::enter}, ioFailed},  // a critical error shown for information
        {ioOk, 12, {Key::enter}, ioFailed},
        {ioOk, -1, {Key::space}, ioFailed},
        {ioRetry, 152, {y}, ioRetry},
        {ioOk, 152, {n}, ioFailed},
        {ioOk, 100, {Key::enter}, ioRetry},
        {ioOk, 161, {Key::esc}, ioFailed},
        {ioOk, 162, {Key::tab, Key::enter}, ioFailed},
        // Failed is final: nothing is shown.
        {ioFailed, 0, {}, ioFailed},
        {ioFailed, 2, {}, ioFailed},
        {ioFailed, 152, {}, ioFailed},
        {ioFailed, -1, {}, ioFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("outcome " + std::to_string(c.before) + ", code " + std::to_string(c.code));
        fresh();
        // Taken before the call, so that the comparison at the end shows that a box was removed
        // completely, or in the ioFailed rows that none was left on the screen.
        const std::vector<std::uint8_t> screen = probe::screenBytes(fake(), 25);
        IoOutcome = c.before;
        for (std::uint16_t k : c.answer) fake().pushKey(k);
        // A box left waiting once its answer is read would be one too many: it is closed, noted.
        const bool waited = probe::whileWaiting(
                                fake(), [&] { checkIo(c.code); }, Key::esc)
                                .waited;
        EXPECT_FALSE(waited);
        EXPECT_EQ(IoOutcome, c.after);
        // A key still queued here would mean that the box meant to read it did not open or closed
        // too early.
        EXPECT_TRUE(fake().scriptDone());
        EXPECT_EQ(probe::screenBytes(fake(), 25), screen);
        EXPECT_EQ(EventCode, 0);
    }
}

// The calling pattern: a drive that stays not ready, answered Yes three times and then No.
TEST_F(IoPolicyTest, RetryRepeatsTheOperationUntilNo) {
    // Three times y gives ioRetry and three further rounds, and the n ends the loop on the fourth
    // attempt.
    fake().pushKeys({0x1579, 0x1579, 0x1579, 0x316E});
    int attempts = 0;
    do {
        ++attempts;
        checkIo(152);
    } while (IoOutcome == ioRetry);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(IoOutcome, ioFailed);
    EXPECT_TRUE(fake().scriptDone());

    // From now on every loop ends after one attempt, silently.
    attempts = 0;
    // No key is queued for this loop. A box opened here would wait until the stall limit fails the
    // test, and the loop ends at once because ioFailed is not ioRetry.
    do {
        ++attempts;
        checkIo(152);
    } while (IoOutcome == ioRetry);
    EXPECT_EQ(attempts, 1);
}

}  // namespace
