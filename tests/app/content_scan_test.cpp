/*
 * Drives the search for a text inside one file, fileContains and the filter built on it, against a
 * fake machine with scripted keys and injected disk errors. The fixture points the global records
 * at its own members; a test then sets the text, adds files, queues keys or errors, calls the scan
 * and checks its answer, the number of opens, reads and closes, and IoOutcome. The moment a key
 * becomes due matters: the scan polls the keyboard itself, so an answer queued too early is
 * swallowed before its box appears.
 */
#include "app/ContentScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Launch.h"
#include "console/Console.h"
#include "messages/HostRecords.h"
#include "messages/IoPolicy.h"
#include "platform/FileLayer.h"
#include "tests/messages/ScreenProbe.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

using platform::FileOp;

constexpr const char* Path = "C:\\DATA\\FILE.TXT";
// The size of one read, on which the boundary cases and expected read counts rest: 40000 bytes
// without a match take three reads, 16384 + 16384 + 7232.
constexpr std::size_t Block = 16384;
const std::string Text40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
// Keyboard words with the scan code in the high byte and the character in the low one: 0x78 is
// 'x'. X stands for a key that means nothing to the scan, Y and N answer the boxes.
constexpr std::uint16_t KeyX = 0x2D78;
constexpr std::uint16_t KeyY = 0x1579;
constexpr std::uint16_t KeyN = 0x316E;

std::string dots(std::size_t n) { return std::string(n, '.'); }

class ContentScanTest : public SystemTest {
protected:
    ContentScanTest() { wire(); }
    // SearchText points at a member of this fixture, so it is cleared before that member goes.
    ~ContentScanTest() override { SearchText = nullptr; }

    // A fresh machine and system, with the launcher's records pointed at again.
    void fresh() {
        // Cases in a loop need this: call counts start from zero again, and a failed IoOutcome
        // left by the case before would keep the next one's boxes from showing.
        restart({});
        wire();
    }
    void wire() {
        LauncherSettings = &settings_;
        SearchText = &search_;
        fake().setStallLimit(200);  // a box nobody answers ends the call instead of hanging
    }

    void searchFor(std::string_view text) { search_ = text; }
    // The scan's own poll comes first; keys meant for a box arrive a moment later.
    void answerLater(std::initializer_list<std::uint16_t> keys) {
        // Due at 1 ms, while the first poll happens at 0 ms and finds nothing. Keys with the same
        // due time are expected in the order given.
        for (std::uint16_t k : keys) fake().scheduleKey(1, k);
    }
    // What every path that opened the file must leave: the file closed, the buffer returned.
    void expectCleanedUp(std::size_t heapBefore) {
        EXPECT_EQ(fake().openHandles(), 0);
        EXPECT_EQ(fake().heap().used(), heapBefore);
    }

    HostSettings settings_{};
    HostText search_;
};

TEST_F(ContentScanTest, FindsTheTextWhereverItLies) {
    struct Case {
        const char* what;
        std::string content;
        std::string text;
        bool contains;
        // Expected read calls: the blocks up to the one that completes the match, or the whole
        // file without a match. An empty file needs none, and a file of exactly one block gets no
        // extra read to discover its end.
        int reads;
    };
    // The boundary cases fix how much must be carried from one block to the next. A text of 40
    // that starts 39 before the boundary has its last character in the following block, so 39
    // characters have to survive the next read; one that starts 40 before it is complete after a
    // single read.
    const Case cases[] = {
        {"empty file", "", "hello", false, 0},
        {"file shorter than the text", "hell", "hello", false, 1},
        {"match on the last byte", dots(100) + "hello", "hello", true, 1},
        {"letters folded both ways", dots(10) + "HeLLo" + dots(10), "hello", true, 1},
        {"accented letters are not folded", "x\x90T\x90x", "\x82t\x82", false, 1},
        {"accented letters exact", "x\x82T\x82x", "\x82t\x82", true, 1},
        {"10 characters split 4/6 across the first block boundary",
         dots(Block - 4) + "ABCDEFGHIJ" + dots(100), "abcdefghij", true, 2},
        {"40 characters from 39 before the first boundary", dots(Block - 39) + Text40 + dots(9),
         Text40, true, 2},
        {"40 characters from 39 before the second boundary",
         dots(2 * Block - 39) + Text40 + dots(9), Text40, true, 3},
        {"40 characters ending on the first boundary", dots(Block - 40) + Text40 + dots(Block),
         Text40, true, 1},
        {"a text of more than 40 is searched by its first 40", dots(50) + Text40 + "xxxx",
         Text40 + "TAIL", true, 1},
        {"match in the first block: read once", dots(100) + "needle" + dots(40000), "needle", true,
         1},
        {"no match: read to the end and no further", dots(40000), "needle", false, 3},
        {"exactly one block", dots(Block), "needle", false, 1},
        {"match at the very end of two blocks", dots(2 * Block - 6) + "needle", "needle", true, 2},
        {"text only across a later boundary's carry", dots(3 * Block - 3) + "abcdef", "abcdef",
         true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        searchFor(c.text);
        fake().addFile(Path, c.content);
        const std::size_t heap = fake().heap().used();
        EXPECT_EQ(fileContains(Path), c.contains);
        EXPECT_EQ(fake().readCalls(Path), c.reads);
        EXPECT_EQ(fake().closeCalls(Path), 1);
        EXPECT_EQ(IoOutcome, ioOk);
        expectCleanedUp(heap);
    }
}

TEST_F(ContentScanTest, EnterOrAltSEndTheScanWithinOneBlock) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;
        std::uint16_t left;
        int reads;
    };
    // The keyboard is polled once before each block. With X, X, Alt-S the first two polls discard
    // an X and a block is read after each; the third poll sees Alt-S, which leaves two reads.
    const Case cases[] = {
        {"Enter after the first block", {KeyX, Key::enter}, Key::enter, 1},
        {"Alt-S after the first block", {KeyX, Key::altS}, Key::altS, 1},
        {"Enter before the first block", {Key::enter}, Key::enter, 0},
        {"Alt-S after two blocks", {KeyX, KeyX, Key::altS}, Key::altS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        searchFor("needle");
        fake().addFile(Path, dots(4 * Block) + "needle");  // found only if read to the end
        for (std::uint16_t k : c.keys) fake().pushKey(k);
        const std::size_t heap = fake().heap().used();
        EXPECT_FALSE(passesContentFilter(Path));
        // The key that ended the scan stays in EventCode, where the caller can still see it.
        EXPECT_EQ(EventCode, c.left);
        EXPECT_EQ(fake().readCalls(Path), c.reads);
        // Closed once even when no block was read, since the file is opened before the first poll.
        EXPECT_EQ(fake().closeCalls(Path), 1);
        expectCleanedUp(heap);
    }
}

TEST_F(ContentScanTest, FilterPassesEverythingWhenNoTextIsSearched) {
    fake().addFile(Path, "hello");
    searchFor("");
    EXPECT_TRUE(passesContentFilter(Path));
    // The file is not even opened: an empty text is settled before any disk access.
    EXPECT_EQ(fake().openCalls(Path), 0);
    SearchText = nullptr;  // no record known yet: nothing to search for
    EXPECT_TRUE(passesContentFilter(Path));

    SearchText = &search_;
    searchFor("HELLO");
    EXPECT_TRUE(passesContentFilter(Path));
    searchFor("world");
    EXPECT_FALSE(passesContentFilter(Path));
}

TEST_F(ContentScanTest, OpenFailureShowsItsBoxAndGivesNoRow) {
    searchFor("hello");
    fake().addFile(Path, "hello");
    fake().injectError(Path, FileOp::open, platform::DosError::accessDenied);
    fake().pushKey(Key::enter);  // acknowledges "Access Denied"
    const std::size_t heap = fake().heap().used();
    EXPECT_FALSE(passesContentFilter(Path));
    EXPECT_TRUE(fake().scriptDone());
    EXPECT_EQ(fake().readCalls(Path), 0);
    // A failed open yields no handle, so there is nothing to close.
    EXPECT_EQ(fake().closeCalls(Path), 0);
    EXPECT_EQ(IoOutcome, ioFailed);
    expectCleanedUp(heap);

    // A missing file says so too (the walk goes on with the next entry).
    fresh();
    fake().pushKey(Key::enter);
    EXPECT_FALSE(fileContains("C:\\DATA\\GONE.TXT"));
    EXPECT_TRUE(fake().scriptDone());
}

TEST_F(ContentScanTest, OpenRetriedAfterYes) {
    searchFor("hello");
    fake().addFile(Path, "hello");
    fake().injectError(Path, FileOp::open, platform::DosError::driveNotReady);
    // Pushed at once rather than through answerLater: the box for a failed open comes before the
    // scan's first poll, so nothing can take the key from it.
    fake().pushKey(KeyY);
    EXPECT_TRUE(fileContains(Path));
    EXPECT_EQ(fake().openCalls(Path), 2);
    EXPECT_EQ(IoOutcome, ioOk);
}

TEST_F(ContentScanTest, ReadErrorAnsweredYesThreeTimesThenNo) {
    searchFor("hello");
    fake().addFile(Path, "hello");
    fake().injectError(Path, FileOp::read, platform::DosError::readFault, 4);
    // All four answers fall due together, so repeating a read must not poll the keyboard, or the
    // poll would eat the next answer. Three Yes and one No make four failed reads.
    answerLater({KeyY, KeyY, KeyY, KeyN});
    const std::size_t heap = fake().heap().used();
    EXPECT_FALSE(fileContains(Path));
    EXPECT_TRUE(fake().scriptDone());
    EXPECT_EQ(fake().readCalls(Path), 4);
    EXPECT_EQ(fake().closeCalls(Path), 1);
    EXPECT_EQ(IoOutcome, ioFailed);
    expectCleanedUp(heap);
}

// A read repeated after Yes goes into the same place of the buffer: the carry stays intact.
TEST_F(ContentScanTest, ReadRetriedAfterYesInALaterBlock) {
    searchFor("abcdefghij");
    fake().addFile(Path, dots(Block - 4) + "ABCDEFGHIJ");
    fake().pushKey(KeyX);  // taken by the scan's first poll
    // The second block's read fails once; the first read is already done when the error comes.
    fake().injectError(Path, FileOp::read, 0, 1);
    // Injected errors are used up in order: the entry with code 0 lets the first read succeed,
    // this one hits the second.
    fake().injectError(Path, FileOp::read, platform::DosError::readFault, 1);
    answerLater({KeyY});
    EXPECT_TRUE(fileContains(Path));
    // The first block, the failed read and its repetition. The match needs the "ABCD" carried from
    // the first block joined to the six characters of the second.
    EXPECT_EQ(fake().readCalls(Path), 3);
    EXPECT_EQ(IoOutcome, ioOk);
}

TEST_F(ContentScanTest, CloseErrorIsShownAndTheAnswerStands) {
    struct Case {
        const char* what;
        std::uint16_t code;
        std::uint16_t answer;
        int closes;
        std::uint8_t outcome;
    };
    // The error code decides the kind of box: invalidHandle is merely acknowledged, driveNotReady
    // asks whether to retry. A successful retry brings the outcome back to ioOk.
    const Case cases[] = {
        {"shown for information", platform::DosError::invalidHandle, Key::enter, 1, ioFailed},
        {"retried after Yes", platform::DosError::driveNotReady, KeyY, 2, ioOk},
        {"given up after No", platform::DosError::driveNotReady, KeyN, 1, ioFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        searchFor("hello");
        fake().addFile(Path, "say hello");
        fake().injectError(Path, FileOp::close, c.code);
        answerLater({c.answer});
        // The text was found before the close was tried, so a failing close cannot change the
        // answer.
        EXPECT_TRUE(fileContains(Path));
        EXPECT_TRUE(fake().scriptDone());
        EXPECT_EQ(fake().closeCalls(Path), c.closes);
        EXPECT_EQ(IoOutcome, c.outcome);
        if (c.outcome == ioOk) {
            EXPECT_EQ(fake().openHandles(), 0);
        }
    }
}

TEST_F(ContentScanTest, SilentOnceTheOutcomeHasFailed) {
    searchFor("hello");
    fake().addFile("C:\\DATA\\CLEAN.TXT", "hello");
    fake().addFile("C:\\DATA\\LOCKED.TXT", "hello");
    fake().addFile("C:\\DATA\\BAD.TXT", "hello");
    fake().injectError("C:\\DATA\\LOCKED.TXT", FileOp::open, platform::DosError::accessDenied);
    fake().injectError("C:\\DATA\\BAD.TXT", FileOp::read, platform::DosError::readFault);
    // Set by hand, as if an earlier operation had failed. From here on errors show no box and get
    // no retry, yet a readable file is still searched.
    IoOutcome = ioFailed;
    const std::size_t heap = fake().heap().used();
    // No key is given: a box would wait for one and end the call.
    EXPECT_TRUE(fileContains("C:\\DATA\\CLEAN.TXT"));
    EXPECT_FALSE(fileContains("C:\\DATA\\LOCKED.TXT"));
    EXPECT_FALSE(fileContains("C:\\DATA\\BAD.TXT"));
    // One read shows that the error was not retried; the file is closed all the same.
    EXPECT_EQ(fake().readCalls("C:\\DATA\\BAD.TXT"), 1);
    EXPECT_EQ(fake().closeCalls("C:\\DATA\\BAD.TXT"), 1);
    EXPECT_EQ(IoOutcome, ioFailed);
    expectCleanedUp(heap);
}

// Read access at the open itself, the retried open too, and the mode stays so afterwards.
TEST_F(ContentScanTest, OpensForReadingOnly) {
    searchFor("x");
    fake().addFile(Path, "x");
    fake().injectError(Path, FileOp::open, platform::DosError::driveNotReady);
    fake().pushKey(KeyY);
    std::vector<std::string> opens;
    probe::Snoop snoop(fake());
    snoop.onCall = [&](const std::string& call) {
        if (call.starts_with("open")) opens.push_back(call);
    };
    // The snoop stands in front of the fake and records each open with its mode, so both the
    // failed attempt and the one after Yes are seen.
    platform::installMachine(&snoop);
    const bool found = fileContains(Path);
    // The fake goes back in before the snoop, a local object, is destroyed; otherwise the
    // installed machine would be a dangling pointer.
    platform::installMachine(&fake());
    EXPECT_TRUE(found);
    EXPECT_EQ(opens, (std::vector<std::string>{"open 0", "open 0"}));
    EXPECT_EQ(platform::FileMode, 0);
}

}  // namespace
