#pragma once
// The mouse driver (INT 33h) of the real machine, fed with the terminal's mouse reports.
//
// A terminal reports a quick click as a press and a release that often arrive in one read, but
// the dialog samples the button state once per pass; applied at once, the press would never be
// seen. So the reports wait in a queue and each button state is held for at least two status
// checks and one timer tick before the next one is applied.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/Machine.h"
#include "platform/MouseRegisters.h"
#include "platform/real/input/InputDecoder.h"

namespace platform {

class MouseDriver {
public:
    static constexpr int HoldChecks = 2;
    static constexpr std::uint32_t HoldTicks = 1;
    // Reports waiting beyond this many are applied at once, oldest first: a dialog that does
    // not ask cannot make the queue grow.
    static constexpr std::size_t MaxQueued = 64;
    static constexpr std::uint16_t PixelsPerCell = MouseRegisters::PixelsPerCell;

    explicit MouseDriver(bool installed) : installed_(installed) {}

    // AX=0 (MouseRegisters::reset), and no report waits any more. 0xFFFF when installed, else 0.
    std::uint16_t reset(std::uint8_t rows);
    void showPointer();                                             // AX=1
    void hidePointer();                                             // AX=2
    MouseStatus status(std::uint32_t ticks);                        // AX=3
    void setPosition(std::uint16_t x, std::uint16_t y);             // AX=4
    void setHorizontalRange(std::uint16_t min, std::uint16_t max);  // AX=7
    void setVerticalRange(std::uint16_t min, std::uint16_t max);    // AX=8

    void report(const MouseReport& r);

    bool installed() const { return installed_; }
    int hideCount() const { return registers_.hideCount(); }
    // The terminal says nothing of where its pointer is until the mouse first moves: until a
    // report (or the program) places it, no pointer is drawn, rather than a stray cell in the
    // middle of the screen.
    bool pointerShown() const { return installed_ && registers_.shown() && placed_; }
    std::uint8_t pointerColumn() const {
        return static_cast<std::uint8_t>(registers_.status().x / PixelsPerCell);
    }
    std::uint8_t pointerRow() const {
        return static_cast<std::uint8_t>(registers_.status().y / PixelsPerCell);
    }
    std::size_t queued() const { return queue_.size(); }

private:
    struct State {
        std::uint16_t buttons = 0;
        std::uint16_t column = 1;  // 1-based cell of the report
        std::uint16_t row = 1;
    };

    void apply(const State& s);
    // Applies what may be applied now; ticks only when a status check asks.
    void pump(bool check, std::uint32_t ticks);
    bool holdDone(std::uint32_t ticks) const;

    bool installed_;
    MouseRegisters registers_;
    std::deque<State> queue_;
    int checksSinceChange_ = HoldChecks;
    std::uint32_t changeTick_ = 0;
    bool holding_ = false;  // the current button state has not yet been held long enough
    bool placed_ = false;   // a report or a set-position has put the pointer somewhere known
};

}  // namespace platform
