// The keyboard BIOS of the real machine: the 15-key buffer, the Insert toggle, pasted text that
// waits for room, and the clock's ticks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "platform/real/input/TerminalInput.h"
#include "platform/real/process/Clock.h"

namespace {

namespace Bda = platform::Bda;
using platform::Clock;
using platform::FakeMachine;
using platform::InputSettings;
namespace KeyboardFlags = platform::KeyboardFlags;
using platform::TerminalInput;

// Feeds bytes as a terminal would send them into TerminalInput and checks the key words that check
// and read calls hand back, along with the Insert bit in the flags byte. The fixture's FakeMachine
// serves as the memory in which that byte lives. A second group plays one table of steps against
// two KeyboardPath implementations; run() turns what each shows into a string, so both must match
// the same expected text. The last tests stand apart and pin down how Clock turns milliseconds
// into ticks and that it counts from its own creation.
struct Keyboard : ::testing::Test {
    FakeMachine machine;
    TerminalInput input{machine, InputSettings{}};

    // Each call is one burst, handed over in a single receive(). The time matters only to input
    // that waits on a timeout, so the tests here leave it at 0.
    void type(const std::string& bytes, std::uint64_t at_ms = 0) {
        input.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at_ms);
    }
    // Asks before each read, because a read from an empty buffer returns 0 and would be stored as
    // a key. It leaves the buffer empty, including keys that waited for room.
    std::vector<std::uint16_t> readAll() {
        std::vector<std::uint16_t> keys;
        while (input.checkKeystroke()) keys.push_back(input.readKeystroke());
        return keys;
    }
};

TEST_F(Keyboard, CheckLeavesTheKeyAndReadTakesItOnce) {
    EXPECT_FALSE(input.checkKeystroke());
    // A read with nothing waiting returns 0 at once; it does not block until a key comes.
    EXPECT_EQ(input.readKeystroke(), 0);
    type("a\x1b[A");
    EXPECT_TRUE(input.checkKeystroke());
    EXPECT_TRUE(input.checkKeystroke());
    // A key word holds the scan code in the high byte and the character in the low one: 0x1E and
    // 0x61 for 'a'. The Up arrow has no character and carries 0xE0 there.
    EXPECT_EQ(input.readKeystroke(), 0x1E61);
    EXPECT_EQ(input.readKeystroke(), 0x48E0);
    EXPECT_FALSE(input.checkKeystroke());
}

// A burst of 17 keys once lost its last two: the terminal never sends them again.
TEST_F(Keyboard, KeysBeyondAFullBufferWaitInOrder) {
    type("abcdefghijklmnopq");  // 17 keys into 15 places
    // The 18th key arrives in a burst of its own while two keys are already waiting, so it must
    // line up behind them and not overtake.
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
    // Bit 0 is set beforehand to show that the toggle changes the Insert bit alone. The second
    // flags byte gets a pattern that must come through untouched.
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
    // All four presses reach the program, whether or not they toggled. The low byte tells the
    // Insert keys apart: 0xE0 for the separate one, 0 for the keypad's.
    EXPECT_EQ(readAll(), (std::vector<std::uint16_t>{0x52E0, 0x52E0, 0x5200, 0x92E0}));
}

TEST_F(Keyboard, InsertTogglesEvenWhenTheBufferIsFull) {
    // Exactly 15 letters, so the Insert that follows finds no place left. Its flag is checked
    // before anything is read, which shows that the toggle does not wait for the key to enter the
    // buffer.
    type("abcdefghijklmno");
    type("\x1b[2~");
    EXPECT_EQ(machine.peekByte(Bda::keyboardFlags), KeyboardFlags::insert);
    EXPECT_EQ(readAll().size(), TerminalInput::KeyBufferSize + 1);  // the Insert key waited
}

TEST_F(Keyboard, PasteLongerThanTheBufferIsNotLost) {
    std::string text;
    // Forty characters, a to z and then a to n, so the text is well over twice the buffer's 15
    // places.
    for (int i = 0; i < 40; ++i) text += static_cast<char>('a' + i % 26);
    type("\x1b[200~" + text +
         "\x1b[201~"
         "\t");  // and a Tab typed after it
    std::vector<std::uint16_t> keys;
    while (input.checkKeystroke()) keys.push_back(input.readKeystroke());
    ASSERT_EQ(keys.size(), text.size() + 1);
    // Compares the low byte only: the characters must match, while the scan codes given to pasted
    // text are left open.
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(keys[i] & 0xFF, text[i]) << i;
    EXPECT_EQ(keys.back(), 0x0F09);  // after the text, not in the middle of it
}

// A single 0x1B may be the Esc key or the start of a sequence, so it is held until the delay has
// passed. Received at 100 with a delay of 40, it is due at 140: update(139) yields nothing,
// update(140) yields the key.
TEST_F(Keyboard, LoneEscComesFromUpdate) {
    InputSettings slow;
    slow.escDelay_ms = 40;
    TerminalInput in(machine, slow);
    in.receive(std::vector<std::uint8_t>{0x1B}, 100);
    EXPECT_EQ(in.pendingTimeout_ms(100), 40);
    in.update(139);
    EXPECT_FALSE(in.checkKeystroke());
    in.update(140);
    ASSERT_TRUE(in.checkKeystroke());
    EXPECT_EQ(in.readKeystroke(), 0x011B);
    // -1 means that nothing is pending, as opposed to 0, a wait that is already over.
    EXPECT_EQ(in.pendingTimeout_ms(140), -1);
}

// ---- the BIOS key buffer, the same on both machines ------------------------------------------

// One keyboard path: the fake machine from its script of key codes, the real one from the bytes
// a terminal sends for the same keys. What the system sees through INT 16h must not differ: a
// fake that buffers otherwise hides faults of the dialogs' key handling.
class KeyboardPath {
public:
    // Virtual because the table test deletes each path through a pointer to this base.
    virtual ~KeyboardPath() = default;
    virtual void press(const std::vector<std::uint16_t>& keys) = 0;  // one burst
    virtual bool check() = 0;
    virtual std::uint16_t read() = 0;
    virtual std::uint8_t flags() = 0;
    // Gives run() direct access to the data area, so that it can act as a program that writes the
    // ring itself.
    virtual platform::Machine& memory() = 0;
};

// Keys go into the fake's script as finished key words, so no terminal decoding takes part on this
// path.
class FakePath final : public KeyboardPath {
public:
    void press(const std::vector<std::uint16_t>& keys) override {
        for (const std::uint16_t k : keys) machine_.pushKey(k);
    }
    bool check() override { return machine_.checkKeystroke(); }
    std::uint16_t read() override { return machine_.readKeystroke(); }
    std::uint8_t flags() override {
        // The check leaves the key in place, so asking for the flags does not disturb the reads
        // that follow.
        machine_.checkKeystroke();  // the keyboard's news is taken in when the machine looks
        return machine_.peekByte(Bda::keyboardFlags);
    }
    platform::Machine& memory() override { return machine_; }

private:
    FakeMachine machine_;
};

class RealPath final : public KeyboardPath {
public:
    void press(const std::vector<std::uint16_t>& keys) override {
        std::string bytes;
        for (const std::uint16_t k : keys) bytes += terminalBytes(k);
        // The whole burst goes in at once and ends in no lone Esc, so this path needs no update()
        // call.
        input_.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0);
    }
    bool check() override { return input_.checkKeystroke(); }
    std::uint16_t read() override { return input_.readKeystroke(); }
    std::uint8_t flags() override { return memory_.peekByte(Bda::keyboardFlags); }
    platform::Machine& memory() override { return memory_; }

private:
    // Turns a key word back into the bytes that produce it. The default sends the low byte alone
    // and relies on TerminalInput to find the same scan code again, as with 0x1E61 sent as 'a'. A
    // key whose low byte is 0 or 0xE0 needs a case of its own.
    static std::string terminalBytes(std::uint16_t key) {
        switch (key) {
        case 0x52E0: return "\x1b[2~";      // Insert
        case 0x92E0: return "\x1b[2;5~";    // Ctrl-Insert
        case 0x5200: return "\x1b[57425u";  // the keypad's Insert
        case 0x1C0D: return "\r";
        default: return std::string(1, static_cast<char>(key & 0xFF));  // a typed character
        }
    }

    // Must stay declared before input_: members are built in declaration order, and input_ is
    // constructed with this one.
    FakeMachine memory_;  // only its memory: the keyboard flags
    TerminalInput input_{memory_, InputSettings{}};
};

// Steps of a case, and what they show: "+" / "-" for a check, the key read, the flags byte.
struct KeyStep {
    // stuff: a program writes the keys into the data area's ring at its tail; ring: the ring's
    // pointers set to the two values given.
    enum class Op { press, stuff, ring, check, read, readAll, countAll, flags } op;
    // Empty for steps that take no keys. A ring step needs two values, head and then tail, which
    // run() reads without checking the count.
    std::vector<std::uint16_t> keys{};
};

// Repeats a to e, so any length can be asked for and the order stays visible: letters(17) ends in
// a, b.
std::vector<std::uint16_t> letters(std::size_t n) {
    std::vector<std::uint16_t> keys;
    static constexpr std::uint16_t Abc[] = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265};  // a..e
    for (std::size_t i = 0; i < n; ++i) keys.push_back(Abc[i % 5]);
    return keys;
}

// Plays the steps in order and returns what they showed as one string. Inside the switch, continue
// goes on to the next step, while break leads to the line that appends item; a new step that
// prints must fill item or append its own text.
std::string run(KeyboardPath& path, const std::vector<KeyStep>& steps) {
    std::string shown;
    char item[16];
    for (const KeyStep& step : steps) {
        switch (step.op) {
        case KeyStep::Op::press: path.press(step.keys); continue;
        case KeyStep::Op::ring:
            path.memory().pokeWord(Bda::keyBufferHead, step.keys[0]);
            path.memory().pokeWord(Bda::keyBufferTail, step.keys[1]);
            continue;
        case KeyStep::Op::stuff: {
            platform::Machine& m = path.memory();
            for (const std::uint16_t k : step.keys) {
                const std::uint16_t tail = m.peekWord(Bda::keyBufferTail);
                // The tail is an offset into segment 0x40, hence the 0x400. The ring runs from
                // 0x1E up to 0x3E: starting at 0x3A, three keys land at 0x3A, 0x3C and 0x1E, and
                // the tail ends at 0x20. Nothing checks for a full ring, so a step may add at most
                // 15 keys to an empty one; a 16th would bring the tail back to the head, which
                // reads as empty.
                m.pokeWord(0x400u + tail, k);
                m.pokeWord(Bda::keyBufferTail, tail + 2 == 0x3E ? 0x1E : tail + 2);
            }
            continue;
        }
        case KeyStep::Op::check: shown += path.check() ? "+ " : "- "; continue;
        case KeyStep::Op::read: std::snprintf(item, sizeof item, "%04X ", path.read()); break;
        case KeyStep::Op::readAll:
            while (path.check()) {
                std::snprintf(item, sizeof item, "%04X ", path.read());
                shown += item;
            }
            // The bar marks where the reading stopped, so it shows even when no key was there.
            shown += "| ";
            continue;
        case KeyStep::Op::countAll: {
            std::size_t n = 0;
            for (; path.check(); ++n) path.read();
            std::snprintf(item, sizeof item, "%zu keys ", n);
            break;
        }
        case KeyStep::Op::flags: std::snprintf(item, sizeof item, "F%02X ", path.flags()); break;
        }
        shown += item;
    }
    return shown;
}

TEST(KeyBuffer, SameOnTheFakeAndTheRealMachine) {
    using Op = KeyStep::Op;
    const auto press = [](std::vector<std::uint16_t> keys) {
        return KeyStep{Op::press, std::move(keys)};
    };
    const auto then = [](std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<KeyStep> steps;
        const char* shown;
    };
    // Two rows worked out. Insert: 15 letters show F00, 0x52E0 sets the bit (F80), 0x5200 clears
    // it (F00), Ctrl-Insert leaves it, and 15 + 3 keys come out. Overflow: 15 + 4096 letters fill
    // everything, so the Insert after them is dropped as a key yet still sets the flag, the later
    // Enter is dropped too, and 4111 remain.
    const Case cases[] = {
        {"nothing waits", {{Op::check}, {Op::check}}, "- - "},
        {"a check leaves the key, a read takes it once",
         {press({0x1E61, 0x3062}), {Op::check}, {Op::check}, {Op::read}, {Op::read}, {Op::check}},
         "+ + 1E61 3062 - "},
        {"17 keys into 15 places, then one more: all of them, in order",
         {press(letters(17)), press({0x1C0D}), {Op::readAll}},
         "1E61 3062 2E63 2064 1265 1E61 3062 2E63 2064 1265 1E61 3062 2E63 2064 1265 1E61 3062 "
         "1C0D | "},
        {"a key pressed after a read waits behind the ones that waited",
         {press(letters(16)), {Op::read}, press({0x1C0D}), {Op::readAll}},
         "1E61 3062 2E63 2064 1265 1E61 3062 2E63 2064 1265 1E61 3062 2E63 2064 1265 1E61 1C0D | "},
        {"Insert toggles the flag as it comes, also into a full buffer; Ctrl-Insert does not",
         {press(letters(15)),
          {Op::flags},
          press({0x52E0}),
          {Op::flags},
          press({0x5200}),
          {Op::flags},
          press({0x92E0}),
          {Op::flags},
          {Op::countAll}},
         "F00 F80 F00 F00 18 keys "},
        {"keys a program put into the data area's ring come first, in order, and once",
         {{Op::ring, {0x1E, 0x1E}},
          {Op::stuff, {0x1C0D, 0x0F09}},
          press({0x1E61}),
          {Op::check},
          {Op::readAll},
          {Op::check}},
         "+ 1C0D 0F09 1E61 | - "},
        {"the ring wraps at its end; a stuffed Insert is a key, not a toggle",
         {{Op::ring, {0x3A, 0x3A}},
          {Op::stuff, {0x52E0, 0x1C0D, 0x0F09}},
          {Op::flags},
          {Op::readAll}},
         "F00 52E0 1C0D 0F09 | "},
        {"a ring of 15 stuffed keys behind a buffer of 5: all 20, in order",
         {press(letters(5)),
          {Op::check},  // the fake's script keys go down when the machine looks
          {Op::ring, {0x1E, 0x1E}},
          {Op::stuff,
           {0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D,
            0x1C0D, 0x1C0D, 0x1C0D, 0x0F09}},
          press({0x3062}),
          {Op::readAll}},
         "+ 1E61 3062 2E63 2064 1265 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D 1C0D "
         "1C0D 1C0D 0F09 3062 | "},
        // A data area nobody set up (zeros, or pointers outside the ring) holds no keys.
        {"pointers outside the ring or odd: nothing",
         {{Op::ring, {0x00, 0x04}},
          {Op::check},
          {Op::ring, {0x1E, 0x21}},
          {Op::check},
          {Op::ring, {0x1E, 0x40}},
          {Op::check}},
         "- - - "},
        {"15 in the buffer and 4096 waiting: the keys beyond are lost",
         {press(then(letters(15 + 4096), {0x52E0})), {Op::flags}, press({0x1C0D}), {Op::countAll}},
         "F80 4111 keys "},
    };
    // Factories instead of finished objects, so that each case starts on a fresh machine with no
    // keys, flags or ring pointers left from the one before.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<KeyboardPath>()>>>
        paths = {
            {"fake", [] { return std::make_unique<FakePath>(); }},
            {"real", [] { return std::make_unique<RealPath>(); }},
        };
    for (const Case& c : cases) {
        for (const auto& [name, make] : paths) {
            SCOPED_TRACE(std::string(name) + " machine: " + c.name);
            const std::unique_ptr<KeyboardPath> path = make();
            EXPECT_EQ(run(*path, c.steps), c.shown);
        }
    }
}

TEST(Clock, TicksAtTheTimerRate) {
    struct Case {
        std::uint64_t ms;
        std::uint32_t ticks;
    };
    // Ticks are rounded down: at about 18.2065 a second, 54 ms is 0.98 of a tick and gives 0, 55
    // ms gives 1. The long spans catch a coarse rate: 18.2 over a day would give 1572480, which is
    // 562 short.
    for (const Case c : {Case{0, 0}, Case{54, 0}, Case{55, 1}, Case{1000, 18},
                         Case{3'600'000, 65543}, Case{86'400'000, 1'573'042}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(Clock::ticksAt(c.ms), c.ticks);
    }
}

TEST(Clock, CountsFromItsCreation) {
    const Clock clock;
    const std::uint64_t first = clock.now_ms();
    // The bound is loose to allow for a slow run, yet it would fail if the count began at the
    // system's start or at a calendar date.
    EXPECT_LT(first, 1000u);
    EXPECT_GE(clock.now_ms(), first);
    EXPECT_EQ(clock.ticks() <= Clock::ticksAt(clock.now_ms()), true);
}

}  // namespace
