#pragma once
// The real machine's clock: milliseconds and BIOS timer ticks (1193182 / 65536 a second) from the
// monotonic clock, counted from the machine's start, so that a wait never spans midnight.
#include <cstdint>

namespace platform {

class Clock {
public:
    Clock();
    std::uint64_t now_ms() const;
    std::uint32_t ticks() const;  // the value mirrored at 0040:006C
    static std::uint32_t ticksAt(std::uint64_t ms);

private:
    std::uint64_t start_ns_ = 0;
};

}  // namespace platform
