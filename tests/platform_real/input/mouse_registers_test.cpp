// INT 33h's register rules, one table run against the real machine's driver (fed with terminal
// reports) and the fake machine (fed by its script): a fake whose pointer obeyed other rules
// would let the dialog's tests pass where the real dialog fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "platform/real/input/TerminalInput.h"

namespace {

using platform::FakeMachine;
using platform::MouseStatus;

// A mouse driver under test: the INT 33h calls, and the mouse moved to a cell (1-based) with
// buttons held, as that machine's source of moves does it.
struct Driver {
    virtual ~Driver() = default;
    virtual void reset() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setPosition(std::uint16_t x, std::uint16_t y) = 0;
    virtual void horizontal(std::uint16_t min, std::uint16_t max) = 0;
    virtual void vertical(std::uint16_t min, std::uint16_t max) = 0;
    virtual void move(unsigned col, unsigned row, std::uint16_t buttons) = 0;
    virtual MouseStatus status() = 0;
    virtual int hideCount() = 0;
};

struct FakeDriver : Driver {
    FakeMachine machine;
    explicit FakeDriver(std::uint8_t rows) : machine(FakeMachine::Options{3, rows, true}) {}
    void reset() override { machine.mouseReset(); }
    void show() override { machine.mouseShowPointer(); }
    void hide() override { machine.mouseHidePointer(); }
    void setPosition(std::uint16_t x, std::uint16_t y) override { machine.mouseSetPosition(x, y); }
    void horizontal(std::uint16_t a, std::uint16_t b) override {
        machine.mouseSetHorizontalRange(a, b);
    }
    void vertical(std::uint16_t a, std::uint16_t b) override {
        machine.mouseSetVerticalRange(a, b);
    }
    void move(unsigned col, unsigned row, std::uint16_t buttons) override {
        machine.setMouse(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row), buttons);
    }
    MouseStatus status() override { return machine.mouseGetStatus(); }
    int hideCount() override { return machine.mouseHideCount(); }
};

struct RealDriver : Driver {
    FakeMachine memory;  // the BIOS data area the driver reads the screen height from
    platform::TerminalInput input;
    std::uint32_t ticks = 100;
    explicit RealDriver(std::uint8_t rows)
        : memory(FakeMachine::Options{3, rows, true}), input(memory, {}) {}
    void reset() override { input.mouseReset(); }
    void show() override { input.mouseShowPointer(); }
    void hide() override { input.mouseHidePointer(); }
    void setPosition(std::uint16_t x, std::uint16_t y) override { input.mouseSetPosition(x, y); }
    void horizontal(std::uint16_t a, std::uint16_t b) override {
        input.mouseSetHorizontalRange(a, b);
    }
    void vertical(std::uint16_t a, std::uint16_t b) override { input.mouseSetVerticalRange(a, b); }
    // An SGR report of a press or a move, then checks and ticks enough for the driver to hold
    // the state it brings and take it.
    void move(unsigned col, unsigned row, std::uint16_t buttons) override {
        const std::string at = ";" + std::to_string(col) + ";" + std::to_string(row);
        const std::string report = buttons & 1 ? "\x1b[<0" + at + "M" : "\x1b[<35" + at + "M";
        input.receive({reinterpret_cast<const std::uint8_t*>(report.data()), report.size()}, 0);
        for (int i = 0; i < 3; ++i) input.mouseGetStatus(ticks += 2);
    }
    MouseStatus status() override { return input.mouseGetStatus(ticks); }
    int hideCount() override { return input.mouseHideCount(); }
};

struct Case {
    const char* what;
    std::uint8_t rows;
    std::function<void(Driver&)> steps;  // after a reset
    std::string status;                  // buttons@x,y
    int hideCount;
};

std::string show(const MouseStatus& s) {
    return std::to_string(s.buttons) + "@" + std::to_string(s.x) + "," + std::to_string(s.y);
}

TEST(MouseRegisters, BothMachinesKeepTheDriversRules) {
    const Case cases[] = {
        {"a reset centres the pointer on the screen", 25, [](Driver&) {}, "0@320,100", -1},
        {"... of 50 rows", 50, [](Driver&) {}, "0@320,200", -1},
        // The fake kept the pointer and the held buttons across a reset.
        {"a reset lets go of the buttons and centres a moved pointer", 25,
         [](Driver& d) {
             d.move(3, 4, 1);
             d.reset();
         },
         "0@320,100", -1},
        {"show never goes above 0", 25,
         [](Driver& d) {
             d.show();
             d.show();
             d.show();
         },
         "0@320,100", 0},
        {"hide and show nest", 25,
         [](Driver& d) {
             d.hide();
             d.hide();
             d.show();
         },
         "0@320,100", -2},
        {"set position stays inside the screen", 25, [](Driver& d) { d.setPosition(900, 900); },
         "0@639,199", -1},
        {"a range given the wrong way round; the pointer is pulled inside", 25,
         [](Driver& d) {
             d.horizontal(159, 80);
             d.vertical(40, 16);
         },
         "0@159,40", -1},
        {"a move outside the ranges stays at their edge", 25,
         [](Driver& d) {
             d.horizontal(80, 159);
             d.move(60, 30, 1);
         },
         "1@159,199", -1},
        {"a move inside is taken as it is", 25, [](Driver& d) { d.move(17, 9, 1); }, "1@128,64",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Driver>> drivers;
        drivers.push_back(std::make_unique<FakeDriver>(c.rows));
        drivers.push_back(std::make_unique<RealDriver>(c.rows));
        for (auto& d : drivers) {
            SCOPED_TRACE(dynamic_cast<FakeDriver*>(d.get()) ? "fake" : "real");
            d->reset();
            c.steps(*d);
            EXPECT_EQ(show(d->status()), c.status);
            EXPECT_EQ(d->hideCount(), c.hideCount);
        }
    }
}

}  // namespace
