#pragma once
// The previous findPattern, kept as it was: a Horspool search with its fixed order of
// comparisons. The search that replaced it must give the same result for every input; the
// differential test and the pattern benchmark run the two side by side.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::int16_t previousFindPattern(const std::uint8_t* buffer, std::uint16_t start,
                                        std::uint16_t end, std::string_view pattern) {
    constexpr std::size_t PatternLimit = 40;
    const auto foldUpper = [](std::uint8_t c) {
        return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
    };
    const std::size_t m = std::min(pattern.size(), PatternLimit);
    // Callers never pass an empty pattern; one would match nowhere rather than everywhere.
    if (m == 0) return -1;
    if (static_cast<long>(m) > static_cast<long>(end) - static_cast<long>(start)) return -1;

    std::array<std::uint8_t, PatternLimit> p{};
    for (std::size_t i = 0; i < m; ++i) p[i] = foldUpper(static_cast<std::uint8_t>(pattern[i]));

    std::array<std::uint8_t, 256> shift{};
    shift.fill(static_cast<std::uint8_t>(m));
    for (std::size_t i = 0; i + 1 < m; ++i) shift[p[i]] = static_cast<std::uint8_t>(m - 1 - i);

    const std::uint8_t last = p[m - 1];
    std::size_t pos = start + m - 1;
    while (pos < end) {
        const std::uint8_t c = foldUpper(buffer[pos]);
        if (c == last) {
            const std::size_t first = pos + 1 - m;
            bool same = foldUpper(buffer[first]) == p[0];
            for (std::size_t i = 1; same && i + 1 < m; ++i) {
                same = foldUpper(buffer[first + i]) == p[i];
            }
            if (same) return static_cast<std::int16_t>(first);
            // A window whose last byte matched moves one byte only: the table entry of that
            // byte may be larger than the distance to a match that shares it.
            pos += 1;
        } else {
            pos += shift[c];
        }
    }
    return -1;
}
