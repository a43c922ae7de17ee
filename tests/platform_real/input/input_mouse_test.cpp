// The mouse driver of the real machine on the terminal's reports: reset, show/hide nesting,
// limits, set position, and each button state held for two checks and a tick.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake/FakeMachine.h"
#include "platform/real/input/TerminalInput.h"

namespace {

using platform::FakeMachine;
using platform::InputSettings;
using platform::MouseStatus;
using platform::TerminalInput;

std::string show(const MouseStatus& s) {
    return std::to_string(s.buttons) + "@" + std::to_string(s.x) + "," + std::to_string(s.y);
}

struct Mouse : ::testing::Test {
    FakeMachine machine;
    TerminalInput input{machine, InputSettings{}};
    std::uint32_t ticks = 100;

    Mouse() { input.mouseReset(); }
    void send(const std::string& bytes) {
        input.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0);
    }
    std::string check() { return show(input.mouseGetStatus(ticks)); }
};

TEST_F(Mouse, ResetHidesAndLimitsToTheScreen) {
    EXPECT_EQ(input.mouseReset(), 0xFFFF);
    EXPECT_EQ(input.mouseHideCount(), -1);
    EXPECT_FALSE(input.pointerShown());
    EXPECT_EQ(check(), "0@320,100");  // the middle of 80x25
    send("\x1b[<35;200;99M");         // beyond the screen: held at its edge
    EXPECT_EQ(check(), "0@639,199");
}

TEST_F(Mouse, ResetFollowsTheScreenHeight) {
    FakeMachine tall(FakeMachine::Options{3, 50, true});
    TerminalInput in(tall, InputSettings{});
    in.mouseReset();
    in.receive(std::vector<std::uint8_t>{0x1B, '[', '<', '3', '5', ';', '1', ';', '9', '9', 'M'},
               0);
    EXPECT_EQ(show(in.mouseGetStatus(0)), "0@0,399");  // within row 50, the last one
}

TEST_F(Mouse, ShowAndHideNest) {
    send("\x1b[<35;10;5M");  // the pointer has a known place
    input.mouseShowPointer();
    EXPECT_TRUE(input.pointerShown());
    input.mouseShowPointer();  // never above 0
    EXPECT_EQ(input.mouseHideCount(), 0);
    input.mouseHidePointer();
    input.mouseHidePointer();
    EXPECT_EQ(input.mouseHideCount(), -2);
    input.mouseShowPointer();
    EXPECT_FALSE(input.pointerShown());  // hidden twice: one show is not enough
    input.mouseShowPointer();
    EXPECT_TRUE(input.pointerShown());
}

// A shown pointer was drawn in the middle of the screen before the mouse had ever moved: a
// stray cell in the list. It is drawn once a report or the program has placed it.
TEST_F(Mouse, PointerIsDrawnOnceItHasAPlace) {
    input.mouseReset();
    input.mouseShowPointer();
    EXPECT_FALSE(input.pointerShown());
    send("\x1b[<35;10;5M");
    EXPECT_TRUE(input.pointerShown());
    EXPECT_EQ(input.pointerColumn(), 9);
    EXPECT_EQ(input.pointerRow(), 4);

    TerminalInput placed(machine, InputSettings{});
    placed.mouseReset();
    placed.mouseShowPointer();
    placed.mouseSetPosition(39 * 8, 12 * 8);  // a message box puts it on its button
    EXPECT_TRUE(placed.pointerShown());
}

TEST_F(Mouse, NotInstalledDoesNothing) {
    InputSettings none;
    none.mouseInstalled = false;
    TerminalInput in(machine, none);
    EXPECT_EQ(in.mouseReset(), 0);
    in.mouseShowPointer();
    in.mouseShowPointer();
    EXPECT_FALSE(in.pointerShown());
    in.receive(std::vector<std::uint8_t>{0x1B, '[', '<', '0', ';', '5', ';', '5', 'M'}, 0);
    EXPECT_EQ(show(in.mouseGetStatus(0)), "0@0,0");
}

TEST_F(Mouse, LimitsClampTheReportsAndThePosition) {
    input.mouseSetHorizontalRange(80, 159);  // columns 11..20
    input.mouseSetVerticalRange(40, 16);     // given the wrong way round: rows 3..6
    EXPECT_EQ(check(), "0@159,40");          // the pointer is pulled inside at once
    send("\x1b[<35;1;1M");
    EXPECT_EQ(check(), "0@80,16");
    send("\x1b[<35;15;5M");
    EXPECT_EQ(check(), "0@112,32");
    input.mouseSetPosition(0, 500);
    EXPECT_EQ(check(), "0@80,40");
}

TEST_F(Mouse, SetPositionMovesThePointer) {
    input.mouseShowPointer();
    input.mouseSetPosition(79 * 8, 24 * 8);
    EXPECT_EQ(input.pointerColumn(), 79);
    EXPECT_EQ(input.pointerRow(), 24);
    EXPECT_EQ(check(), "0@632,192");
    send("\x1b[<35;2;3M");  // the next report takes over again
    EXPECT_EQ(check(), "0@8,16");
}

// The terminal shows a window onto the screen (or the screen centred in a surround): a report
// names the terminal's cell, the driver the screen's.
TEST_F(Mouse, ReportsMapThroughTheWindow) {
    input.setPointerWindow({-10, -2, 80, 25});  // the screen 10 columns and 2 rows in
    send("\x1b[<35;15;4M");
    EXPECT_EQ(check(), "0@32,8");  // column 5, row 2
    send("\x1b[<35;3;1M");         // in the surround: the screen's edge
    EXPECT_EQ(check(), "0@0,0");
    send("\x1b[<35;99;29M");
    EXPECT_EQ(check(), "0@632,192");
    input.setPointerWindow({20, 3, 80, 25});  // a 60x20 window from column 21, row 4
    send("\x1b[MC!!");                        // X10 too: the terminal's first cell
    EXPECT_EQ(check(), "0@160,24");
}

TEST_F(Mouse, QuickClickIsSeenAsPressThenRelease) {
    send("\x1b[<0;10;5M\x1b[<0;10;5m");
    EXPECT_EQ(check(), "1@72,32");
    EXPECT_EQ(check(), "1@72,32");
    EXPECT_EQ(check(), "1@72,32");  // two checks, but no tick yet
    ++ticks;
    EXPECT_EQ(check(), "0@72,32");
}

TEST_F(Mouse, ReleaseWaitsForTwoChecksEvenAfterManyTicks) {
    send("\x1b[<0;10;5M\x1b[<0;10;5m");
    EXPECT_EQ(check(), "1@72,32");
    ticks += 50;
    EXPECT_EQ(check(), "1@72,32");
    EXPECT_EQ(check(), "0@72,32");
}

TEST_F(Mouse, DoubleClickInOneReadKeepsEveryState) {
    send("\x1b[<0;3;3M\x1b[<0;3;3m\x1b[<0;3;3M\x1b[<0;3;3m");
    std::string seen;
    for (int i = 0; i < 12; ++i) {
        seen += check().substr(0, 1);
        ++ticks;
    }
    EXPECT_EQ(seen, "110011000000");
}

TEST_F(Mouse, MovesApplyInOrderAroundButtonChanges) {
    // Press on one cell, drag to another, release there: the press is seen where it happened.
    send("\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<32;4;2M\x1b[<0;4;2m");
    EXPECT_EQ(check(), "1@8,8");
    EXPECT_EQ(check(), "1@24,8");  // the two moves in one, the press still held
    ++ticks;
    EXPECT_EQ(check(), "0@24,8");
}

TEST_F(Mouse, ButtonsCombineAndX10ReleaseEndsThemAll) {
    const std::string x10 = "\x1b[M";
    send("\x1b[<0;1;1M\x1b[<2;1;1M");
    EXPECT_EQ(check(), "1@0,0");
    EXPECT_EQ(check(), "1@0,0");
    ++ticks;
    EXPECT_EQ(check(), "3@0,0");
    send(x10 + "#!!");  // release, X10 style: no button named
    EXPECT_EQ(check(), "3@0,0");
    ++ticks;
    EXPECT_EQ(check(), "0@0,0");
}

TEST_F(Mouse, X10AndSgrGiveTheSameCell) {
    for (const std::string& report : {std::string("\x1b[<35;17;9M"), std::string("\x1b[MC1)")}) {
        SCOPED_TRACE(report);
        send(report);
        ticks += 2;
        check();
        EXPECT_EQ(check(), "0@128,64");  // column 17, row 9
        send("\x1b[<35;1;1M");
        check();
    }
}

TEST_F(Mouse, WheelIsIgnored) {
    send("\x1b[<35;5;5M");
    check();
    send("\x1b[<64;9;9M\x1b[<65;9;9M");
    EXPECT_EQ(check(), "0@32,32");
}

TEST_F(Mouse, QueueStaysBoundedWithoutChecks) {
    std::string storm;
    for (int i = 0; i < 200; ++i) storm += i % 2 ? "\x1b[<0;1;1m" : "\x1b[<0;1;1M";
    send(storm);
    send("\x1b[<35;6;6M");
    std::string last;
    for (int i = 0; i < 300; ++i) {
        last = check();
        ++ticks;
    }
    EXPECT_EQ(last, "0@40,40");
}

}  // namespace
