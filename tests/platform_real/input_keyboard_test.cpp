// The keyboard BIOS of the real machine: the 15-key buffer, the Insert toggle, pasted text that
// waits for room, and the clock's ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "platform/real/Clock.h"
#include "platform/real/TerminalInput.h"

namespace {

namespace Bda = platform::Bda;
using platform::Clock;
using platform::FakeMachine;
using platform::InputSettings;
namespace KeyboardFlags = platform::KeyboardFlags;
using platform::TerminalInput;

// Feeds raw terminal bytes to a TerminalInput and checks the BIOS key words that come out, scan
// code in the high byte and character in the low. Bytes enter through receive, are decoded into
// keys and leave through checkKeystroke and readKeystroke, while the Insert state shows up in the
// machine's BIOS data area, which both objects share. Times are passed in as numbers, so the Esc
// delay is tested without waiting. The two Clock tests at the end need no fixture.
struct Keyboard : ::testing::Test {
    FakeMachine machine;
    TerminalInput input{machine, InputSettings{}};

    void type(const std::string& bytes, std::uint64_t at_ms = 0) {
        input.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at_ms);
    }
    std::vector<std::uint16_t> readAll() {
        std::vector<std::uint16_t> keys;
        while (input.checkKeystroke()) keys.push_back(input.readKeystroke());
        return keys;
    }
};

TEST_F(Keyboard, CheckLeavesTheKeyAndReadTakesItOnce) {
    EXPECT_FALSE(input.checkKeystroke());
    // Reading an empty buffer returns 0 at once instead of waiting for a key.
    EXPECT_EQ(input.readKeystroke(), 0);
    type("a\x1b[A");
    EXPECT_TRUE(input.checkKeystroke());
    EXPECT_TRUE(input.checkKeystroke());
    EXPECT_EQ(input.readKeystroke(), 0x1E61);
    EXPECT_EQ(input.readKeystroke(), 0x48E0);
    EXPECT_FALSE(input.checkKeystroke());
}

// A burst of 17 keys once lost its last two: the terminal never sends them again.
TEST_F(Keyboard, KeysBeyondAFullBufferWaitInOrder) {
    type("abcdefghijklmnopq");  // 17 keys into 15 places
    // A separate receive while p and q still wait: r must queue behind them, not take the first
    // free place.
    type("r");
    const std::vector<std::uint16_t> keys = readAll();
    ASSERT_EQ(keys.size(), 18u);
    EXPECT_EQ(keys.front(), 0x1E61);
    EXPECT_EQ(keys[14], 0x186F);  // 'o', the 15th
    EXPECT_EQ(keys[15], 0x1970);  // 'p', 'q' and 'r' waited behind the full buffer
    EXPECT_EQ(keys[16], 0x1071);
    EXPECT_EQ(keys[17], 0x1372);
}

TEST_F(Keyboard, InsertTogglesTheFlagAndIsQueued) {
    // Bit 0 is set beforehand so that a toggle which overwrites the whole byte, instead of
    // flipping one bit, is noticed.
    machine.pokeByte(Bda::keyboardFlags, 0x01);
    machine.pokeByte(Bda::keyboardFlags2, 0x5A);
    type("\x1b[2~");
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), 0x01 | KeyboardFlags::insert);
    type("\x1b[2~");
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), 0x01);
    type("\x1b[57425u");  // the keypad's Insert
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), 0x01 | KeyboardFlags::insert);
    type("\x1b[2;5~");  // Ctrl-Insert is no toggle
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), 0x01 | KeyboardFlags::insert);
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags2), 0x5A);
    EXPECT_EQ(readAll(), (std::vector<std::uint16_t>{0x52E0, 0x52E0, 0x5200, 0x92E0}));
}

TEST_F(Keyboard, InsertTogglesEvenWhenTheBufferIsFull) {
    type("abcdefghijklmno");
    type("\x1b[2~");
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), KeyboardFlags::insert);
    // The 15 letters fill the buffer, so the flag changed on arrival, before the Insert key had a
    // place in it.
    EXPECT_EQ(readAll().size(), TerminalInput::KeyBufferSize + 1);  // the Insert key waited
}

TEST_F(Keyboard, PasteLongerThanTheBufferIsNotLost) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>('a' + i % 26);
    type("\x1b[200~" + text +
         "\x1b[201~"
         "\t");  // and a Tab typed after it
    // Each read frees one place, and waiting text has to move up before the next check, or this
    // loop would end after 15 keys.
    std::vector<std::uint16_t> keys;
    while (input.checkKeystroke()) keys.push_back(input.readKeystroke());
    ASSERT_EQ(keys.size(), text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(keys[i] & 0xFF, text[i]) << i;
    EXPECT_EQ(keys.back(), 0x0F09);  // after the text, not in the middle of it
}

TEST_F(Keyboard, LoneEscComesFromUpdate) {
    InputSettings slow;
    slow.escDelay_ms = 40;
    TerminalInput in(machine, slow);
    in.receive(std::vector<std::uint8_t>{0x1B}, 100);
    EXPECT_EQ(in.pendingTimeout_ms(100), 40);
    // The Esc arrived at 100 with a delay of 40, so it is still undecided at 139 and becomes a key
    // at exactly 140.
    in.update(139);
    EXPECT_FALSE(in.checkKeystroke());
    in.update(140);
    ASSERT_TRUE(in.checkKeystroke());
    EXPECT_EQ(in.readKeystroke(), 0x011B);
    EXPECT_EQ(in.pendingTimeout_ms(140), -1);
}

TEST(Clock, TicksAtTheTimerRate) {
    struct Case {
        std::uint64_t ms;
        std::uint32_t ticks;
    };
    // The values fit 1,193,182 / 65,536, about 18.2065 ticks a second, rounded down: 55 ms gives
    // 1.001 and 54 ms gives 0.98. The last case, a full day, passes the BIOS's daily count of
    // 1,573,040, so ticksAt does not wrap at midnight.
    for (const Case c : {Case{0, 0}, Case{54, 0}, Case{55, 1}, Case{1000, 18},
                         Case{3'600'000, 65543}, Case{86'400'000, 1'573'042}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(Clock::ticksAt(c.ms), c.ticks);
    }
}

TEST(Clock, CountsFromItsCreation) {
    const Clock clock;
    const std::uint64_t first = clock.now_ms();
    EXPECT_LT(first, 1000u);
    EXPECT_GE(clock.now_ms(), first);
    EXPECT_EQ(clock.ticks() <= Clock::ticksAt(clock.now_ms()), true);
}

}  // namespace
