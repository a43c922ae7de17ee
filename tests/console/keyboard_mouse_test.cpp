// Keyboard poll, Insert state, tick waits and the mouse driver, on the fake machine's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "tests/support/SystemFixture.h"

namespace {

using platform::FakeMachine;

// Drives the console's keyboard, tick and mouse functions against the fake machine. A test puts
// keys, flag bytes, pointer states or clock time into the fake, calls the function, then checks
// both the answer and what the fake holds afterwards. The clock doubles as a check on waiting: a
// call that must return at once has to leave it where it was, and one that waits has to stop on an
// exact millisecond.
class InputTest : public SystemTest {
protected:
    // Moves the fake clock to the first millisecond of the next tick and returns that tick.
    std::uint32_t alignToNextTick() {
        // The target is the following tick even when the clock already stands on a tick's first
        // millisecond, so the clock moves forward on each call.
        const std::uint32_t next = FakeMachine::ticksAt(fake().now_ms()) + 1;
        fake().advance_ms(FakeMachine::msOfTick(next) - fake().now_ms());
        return next;
    }
};

TEST_F(InputTest, PollDeliversEachKeyOnceAndNeverWaits) {
    // A stale nonzero code, so that the 0 below proves the poll itself clears EventCode when no
    // key is there.
    EventCode = 0x1234;
    pollKey();
    EXPECT_EQ(EventCode, 0);
    EXPECT_EQ(fake().now_ms(), 0u);

    struct Case {
        std::uint16_t typed, delivered;
    };
    // Scan code in the high byte, character in the low one. Just keypad Enter is translated; the
    // other codes must come through unchanged.
    const Case cases[] = {
        {0xE00D, 0x1C0D},                    // keypad Enter is the main Enter
        {0x1C0D, 0x1C0D}, {0x48E0, 0x48E0},  // grey Up keeps its 0xE0
        {0x4800, 0x4800}, {0x1E61, 0x1E61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "typed 0x" << c.typed);
        fake().pushKey(c.typed);
        pollKey();
        EXPECT_EQ(EventCode, c.delivered);
        // The second poll finds the queue empty: the first one removed the key instead of peeking
        // at it.
        pollKey();
        EXPECT_EQ(EventCode, 0);
    }
}

TEST_F(InputTest, InsertModeTouchesOnlyBitSevenOfTheFlags) {
    struct Case {
        std::uint8_t flagsBefore, flag;
        bool on;
        std::uint8_t flagsAfter;
    };
    // Insert is bit 0x80. Turning it on makes 0x7F into 0xFF, turning it off makes 0xFF into 0x7F,
    // and the lower seven bits survive both. Flag 2 switches it off just as 0 does.
    const Case cases[] = {
        {0x00, 1, true, 0x80},  {0x7F, 1, true, 0xFF},  {0x80, 1, true, 0x80},
        {0xFF, 0, false, 0x7F}, {0x80, 0, false, 0x00}, {0xFF, 2, false, 0x7F},
        {0x00, 2, false, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "flags 0x" << int{c.flagsBefore} << " flag " << int{c.flag});
        fake().pokeByte(platform::Bda::keyboardFlags, c.flagsBefore);
        // A marker in the second flags byte, which would show a write that spills past the first.
        fake().pokeByte(platform::Bda::keyboardFlags2, 0x5A);
        setInsertMode(c.flag);
        // The getter and the raw byte are checked separately: a setter and getter that agreed on a
        // wrong bit would pass the first check alone.
        EXPECT_EQ(insertModeOn(), c.on);
        EXPECT_EQ(fake().peekByte(platform::Bda::keyboardFlags), c.flagsAfter);
        EXPECT_EQ(fake().peekByte(platform::Bda::keyboardFlags2), 0x5A);
    }
}

TEST_F(InputTest, WaitingOneTickEndsAtTheNextTick) {
    const std::uint32_t tick = alignToNextTick();
    // Called on the last millisecond before a tick, the wait ends on that tick's first one.
    fake().advance_ms(FakeMachine::msOfTick(tick + 1) - 1 - fake().now_ms());
    // The wait counts tick boundaries, not elapsed time, so here one tick lasts a single
    // millisecond.
    waitTicks(1);
    EXPECT_EQ(fake().now_ms(), FakeMachine::msOfTick(tick + 1));
    // Called on a tick's first millisecond, it waits the whole tick.
    waitTicks(1);
    EXPECT_EQ(fake().now_ms(), FakeMachine::msOfTick(tick + 2));
    waitTicks(0);
    EXPECT_EQ(fake().now_ms(), FakeMachine::msOfTick(tick + 2));
}

TEST_F(InputTest, MouseInBoxGivesTheStateInsideAndItsComplementOutside) {
    struct Case {
        std::uint8_t col, row;
        std::uint16_t buttons;
        // The button bits as they are inside the box, their 8-bit complement outside: 0 becomes
        // 255 and 1 becomes 254.
        std::uint8_t result;
    };
    // The box covers columns 10 to 13 and rows 5 and 6.
    const Case cases[] = {
        {10, 5, 1, 1},   {13, 6, 0, 0},  // the last column and row are inside
        {14, 5, 0, 255}, {13, 7, 0, 255}, {9, 5, 0, 255}, {10, 4, 0, 255},
        {14, 5, 1, 254}, {10, 5, 2, 2},   {10, 5, 3, 3},  {10, 5, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pointer " << int{c.col} << "," << int{c.row} << " buttons " << c.buttons);
        fake().setMouse(c.col, c.row, c.buttons);
        // The last two arguments are a size, not a corner: columns end at 10 + 4 - 1 = 13, rows at
        // 5 + 2 - 1 = 6.
        EXPECT_EQ(mouseInBox(10, 5, 4, 2), c.result);
        EXPECT_EQ(mouseButtons(), c.buttons);
        EXPECT_EQ(mouseColumn(), c.col);
        EXPECT_EQ(mouseRow(), c.row);
    }
}

TEST_F(InputTest, DoubleClickNeedsThreeQuickChangesOnTheSameCell) {
    struct Step {
        std::uint32_t afterTicks;  // from the call
        std::uint8_t col, row;
        std::uint16_t buttons;
    };
    // The first press is already down on entry, so the steps are release, press, release. The
    // limit holds for each phase, not for the sum: the second case takes 7 ticks in all and
    // passes, since its longest phase runs from tick 1 to tick 6. Column 11 is still inside the
    // rectangle, so the case that moves there fails for the change of cell alone.
    struct Case {
        const char* name;
        std::uint8_t col, row;
        std::uint16_t buttons;  // on entry
        std::vector<Step> steps;
        bool result;
    };
    // The rectangle is columns 10 to 13 of row 5. A phase may take 5 ticks (27 hundredths)
    // but not 6 (33).
    const Case cases[] = {
        {"quick", 10, 5, 1, {{1, 10, 5, 0}, {2, 10, 5, 1}, {3, 10, 5, 0}}, true},
        {"second press 5 ticks after the release",
         10,
         5,
         1,
         {{1, 10, 5, 0}, {6, 10, 5, 1}, {7, 10, 5, 0}},
         true},
        {"second press 6 ticks after the release",
         10,
         5,
         1,
         {{1, 10, 5, 0}, {7, 10, 5, 1}, {8, 10, 5, 0}},
         false},
        {"first release after 6 ticks",
         10,
         5,
         1,
         {{6, 10, 5, 0}, {7, 10, 5, 1}, {8, 10, 5, 0}},
         false},
        {"moved to the next cell between the clicks",
         10,
         5,
         1,
         {{1, 10, 5, 0}, {2, 11, 5, 0}, {3, 11, 5, 1}, {4, 11, 5, 0}},
         false},
        {"second click with the right button",
         10,
         5,
         1,
         {{1, 10, 5, 0}, {2, 10, 5, 2}, {3, 10, 5, 0}},
         false},
        {"right button on entry", 10, 5, 2, {{1, 10, 5, 0}, {2, 10, 5, 2}, {3, 10, 5, 0}}, false},
        {"pointer beside the rectangle",
         14,
         5,
         1,
         {{1, 14, 5, 0}, {2, 14, 5, 1}, {3, 14, 5, 0}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that is decided early can leave scheduled steps unused; the restart keeps them
        // out of the next case.
        restart({});
        // Starting on a tick's first millisecond makes the step times exact: a step 6 ticks on is
        // 6 whole ticks from the call.
        const std::uint32_t start = alignToNextTick();
        fake().setMouse(c.col, c.row, c.buttons);
        for (const Step& s : c.steps) {
            // The steps have to be queued beforehand, because isDoubleClick returns only once it
            // has decided.
            fake().scheduleMouse(FakeMachine::msOfTick(start + s.afterTicks), s.col, s.row,
                                 s.buttons);
        }
        EXPECT_EQ(isDoubleClick(10, 5, 4, 1), c.result);
    }
}

TEST_F(InputTest, LimitAndMoveWorkInCellsOfEightPixels) {
    mouseLimit(1, 1, 80, 25);
    EXPECT_EQ(fake().mouseMinX(), 0);
    EXPECT_EQ(fake().mouseMaxX(), 639);
    EXPECT_EQ(fake().mouseMinY(), 0);
    EXPECT_EQ(fake().mouseMaxY(), 199);

    // Origin and size in cells become pixel bounds, both inclusive: columns 3 to 12 give (3 - 1) *
    // 8 = 16 to 12 * 8 - 1 = 95, rows 2 to 6 give 8 to 47.
    mouseLimit(3, 2, 10, 5);
    EXPECT_EQ(fake().mouseMinX(), 16);
    EXPECT_EQ(fake().mouseMaxX(), 95);
    EXPECT_EQ(fake().mouseMinY(), 8);
    EXPECT_EQ(fake().mouseMaxY(), 47);

    // This cell lies within the limits just set.
    mouseMoveTo(5, 4);
    EXPECT_EQ(mouseColumn(), 5);
    EXPECT_EQ(mouseRow(), 4);
}

TEST_F(InputTest, ShowAndHideNest) {
    EXPECT_EQ(MousePresent, 0xFF);
    EXPECT_LT(fake().mouseHideCount(), 0);  // hidden after the reset
    // The count is 0 when the pointer is shown and negative when it is hidden; each hide needs a
    // show of its own to undo it.
    mouseShow();
    EXPECT_EQ(fake().mouseHideCount(), 0);
    mouseHide();
    mouseHide();
    mouseShow();
    EXPECT_LT(fake().mouseHideCount(), 0);  // two hides, one show: still hidden
    mouseShow();
    EXPECT_EQ(fake().mouseHideCount(), 0);
    mouseShow();
    EXPECT_EQ(fake().mouseHideCount(), 0);  // never above shown
}

TEST_F(InputTest, WithoutAMouseEveryQueryGivesItsFixedValue) {
    restart({.videoMode = 3, .rows = 25, .mouseInstalled = false});
    EXPECT_EQ(MousePresent, 0);
    // The pointer is put inside the box with a button down, so a query that reached the fake would
    // give 1 instead of the fixed values below.
    fake().setMouse(10, 5, 1);
    const int hideCount = fake().mouseHideCount();
    EXPECT_EQ(mouseInBox(10, 5, 4, 1), 246);
    EXPECT_EQ(mouseButtons(), 0);
    EXPECT_FALSE(isDoubleClick(10, 5, 4, 1));
    // One show and two hides do not balance, so calls that got through to the driver would leave a
    // different count.
    mouseShow();
    mouseHide();
    mouseHide();
    EXPECT_EQ(fake().mouseHideCount(), hideCount);
    mouseLimit(3, 2, 10, 5);
    // With a mouse these limits would have made it 95.
    EXPECT_EQ(fake().mouseMaxX(), 639);
    EXPECT_EQ(fake().mouseStatusCalls(), 0);  // no driver call at all
    // isDoubleClick must also give up at once, without waiting for a click.
    EXPECT_EQ(fake().now_ms(), 0u);
}

}  // namespace
