#include "messages/TextHelpers.h"

#include <array>

namespace {

constexpr std::size_t PathLimit = 79;
constexpr std::size_t PatternLimit = 40;
constexpr std::size_t KeptHead = 3;  // "C:\" stays in front of the ".."
constexpr std::string_view Ellipsis = "..";

// Only the ASCII letters are folded: the accented letters of the code page have no fixed
// partner that a byte comparison could rely on, so they must match exactly.
constexpr std::uint8_t foldUpper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
}

}  // namespace

ShortString<79> fitPath(std::string_view path, std::uint8_t width, bool fill) {
    ShortString<PathLimit> s(path);
    const std::size_t n = s.size();
    if (n > width) {
        s.erase(KeptHead, n - width + Ellipsis.size());
        s.insert(KeptHead, Ellipsis);
    }
    if (fill) {
        // A width beyond the capacity could never be reached; blanks stop at the capacity.
        const std::size_t target = std::min<std::size_t>(width, PathLimit);
        while (s.size() < target) s.append(' ');
    }
    return s;
}

std::int16_t findPattern(const std::uint8_t* buffer, std::uint16_t start, std::uint16_t end,
                         std::string_view pattern) {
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
