// The timer of the real machine: the monotonic clock, so that a wait never spans midnight and
// a change of the wall clock cannot stall or hurry it.
#include "platform/real/process/Clock.h"

#include <time.h>

namespace platform {

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;
// The PC timer: the 1193182 Hz oscillator divided by 65536, about 18.2 ticks a second.
constexpr std::uint64_t TimerHz = 1193182;
constexpr std::uint64_t MsPerTickScaled = 65536 * 1000;

std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

Clock::Clock() : start_ns_(monotonicNs()) {}

std::uint64_t Clock::now_ms() const { return (monotonicNs() - start_ns_) / NsPerMs; }

std::uint32_t Clock::ticks() const { return ticksAt(now_ms()); }

std::uint32_t Clock::ticksAt(std::uint64_t ms) {
    return static_cast<std::uint32_t>(ms * TimerHz / MsPerTickScaled);
}

}  // namespace platform
