#pragma once
// Golden screens of the message boxes. A box runs its own loop until it is answered, so the test
// looks at it from inside: a machine that forwards every call to the fake captures the screen at
// the box's first idle pass and then gives the key that closes it. A region of the captured
// screen is compared as two strings per row, the characters and the attributes as the picture
// of tests/support/ScreenPicture.h shows them; the region is chosen one
// cell larger than the box on every side, so that the sentinel cells around it catch overruns.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "tests/support/ScreenPicture.h"

namespace probe {

inline constexpr unsigned MaxRows = 50;

struct Screen {
    std::vector<std::uint8_t> bytes;  // 2 bytes a cell, 80 cells a row
    std::uint8_t charAt(unsigned col, unsigned row) const {
        return bytes.at((row - 1) * 160 + (col - 1) * 2);
    }
    std::uint8_t attrAt(unsigned col, unsigned row) const {
        return bytes.at((row - 1) * 160 + (col - 1) * 2 + 1);
    }
};

inline std::vector<std::uint8_t> screenBytes(platform::Machine& m, unsigned rows) {
    const auto image = m.memory();
    const auto base = m.videoBase();
    return {image.begin() + base, image.begin() + base + rows * 160};
}

// Forwards every call to the fake; the first time slice released runs the hook. When onCall is
// set, the calls whose order the boxes and the scan fix are named to it before they run: "poll",
// "hide", "show", "move x,y", "swap", "exec", "open mode".
class Snoop final : public platform::Machine {
public:
    explicit Snoop(platform::FakeMachine& fake) : fake_(fake) { setImage(fake.memory()); }
    std::function<void()> onFirstIdle;
    std::function<void(const std::string&)> onCall;

    bool checkKeystroke() override {
        note("poll");
        return fake_.checkKeystroke();
    }
    std::uint16_t readKeystroke() override { return fake_.readKeystroke(); }
    std::uint16_t mouseReset() override { return fake_.mouseReset(); }
    void mouseShowPointer() override {
        note("show");
        fake_.mouseShowPointer();
    }
    void mouseHidePointer() override {
        note("hide");
        fake_.mouseHidePointer();
    }
    platform::MouseStatus mouseGetStatus() override { return fake_.mouseGetStatus(); }
    void mouseSetPosition(std::uint16_t x, std::uint16_t y) override {
        note("move " + std::to_string(x) + "," + std::to_string(y));
        fake_.mouseSetPosition(x, y);
    }
    void mouseSetHorizontalRange(std::uint16_t a, std::uint16_t b) override {
        fake_.mouseSetHorizontalRange(a, b);
    }
    void mouseSetVerticalRange(std::uint16_t a, std::uint16_t b) override {
        fake_.mouseSetVerticalRange(a, b);
    }
    std::uint32_t readTickCount() override { return fake_.readTickCount(); }
    void releaseTimeSlice() override {
        if (onFirstIdle) {
            auto hook = std::move(onFirstIdle);
            onFirstIdle = nullptr;
            hook();
        }
        fake_.releaseTimeSlice();
    }
    void biosWait(std::uint32_t us) override { fake_.biosWait(us); }
    std::string commandTail() override { return fake_.commandTail(); }
    std::string programPath() override { return fake_.programPath(); }
    std::uint16_t findFirst(std::string_view p, std::uint16_t a, platform::FindRecord& r) override {
        return fake_.findFirst(p, a, r);
    }
    std::uint16_t findNext(platform::FindRecord& r) override { return fake_.findNext(r); }
    std::uint16_t openFile(std::string_view p, std::uint8_t m, std::uint16_t& h) override {
        note("open " + std::to_string(m));
        return fake_.openFile(p, m, h);
    }
    std::uint16_t readFile(std::uint16_t h, std::span<std::uint8_t> b,
                           std::uint16_t& got) override {
        return fake_.readFile(h, b, got);
    }
    std::uint16_t closeFile(std::uint16_t h) override { return fake_.closeFile(h); }
    std::uint16_t seekFile(std::uint16_t h, std::uint8_t o, std::int32_t off,
                           std::uint32_t& pos) override {
        return fake_.seekFile(h, o, off, pos);
    }
    std::uint16_t exec(std::string_view p, std::string_view t) override {
        note("exec");
        return fake_.exec(p, t);
    }
    void swapVectors() override {
        note("swap");
        fake_.swapVectors();
    }
    void writeError(std::string_view t) override { fake_.writeError(t); }
    [[noreturn]] void terminate(std::uint8_t code) override { fake_.terminate(code); }

private:
    void note(const std::string& call) {
        if (onCall) onCall(call);
    }
    platform::FakeMachine& fake_;
};

struct Seen {
    bool waited = false;  // the box was still open, waiting for input
    Screen screen;        // what it showed then
};

// Runs the call; at the first pass that finds nothing to do, captures the screen and gives
// closeKey. A call that never waits leaves waited false.
inline Seen whileWaiting(platform::FakeMachine& fake, const std::function<void()>& call,
                         std::uint16_t closeKey) {
    Seen seen;
    Snoop snoop(fake);
    snoop.onFirstIdle = [&] {
        seen.waited = true;
        seen.screen.bytes = screenBytes(fake, MaxRows);
        fake.pushKey(closeKey);
    };
    platform::installMachine(&snoop);
    call();
    platform::installMachine(&fake);
    return seen;
}

inline std::string rawChars(const Screen& s, unsigned col, unsigned row, std::size_t width) {
    std::string text;
    for (unsigned c = col; c < col + width; ++c) {
        text.push_back(static_cast<char>(s.charAt(c, row)));
    }
    return text;
}

// Rows of expected characters and attributes from (col, row) down.
inline void expectRegion(const Screen& s, const picture::Legend& legend, unsigned col, unsigned row,
                         const std::vector<std::string>& expectedChars,
                         const std::vector<std::string>& expectedAttrs) {
    ASSERT_EQ(expectedChars.size(), expectedAttrs.size());
    for (std::size_t i = 0; i < expectedChars.size(); ++i) {
        const unsigned r = row + static_cast<unsigned>(i);
        const auto width = static_cast<unsigned>(expectedChars[i].size());
        SCOPED_TRACE("screen row " + std::to_string(r));
        EXPECT_EQ(picture::charRow(s, col, r, width), expectedChars[i]);
        EXPECT_EQ(picture::attrRow(s, legend, col, r, width), expectedAttrs[i]);
    }
}

}  // namespace probe
