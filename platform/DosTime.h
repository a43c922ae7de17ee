#pragma once
// The packed date and time of a DOS directory entry, as the find record carries them: the fake
// machine's file tree and the host listings pack their stamps the same way.
#include <cstdint>

namespace platform {

// Year - 1980 in bits 9-15, month in 5-8, day in 0-4.
constexpr std::uint16_t packDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Hour in bits 11-15, minute in 5-10, seconds / 2 in 0-4: DOS keeps only even seconds.
constexpr std::uint16_t packTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace platform
