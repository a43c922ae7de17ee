// The pattern search on any bytes against a plain search that tries every window: the same
// offset or -1 for every buffer, pattern and range. The searched bytes are copied into a block of
// exactly their size, so that a read past the range is a read past the block for the sanitizer.
//
// Input: one byte for the pattern's length (1 to 48, so that patterns past the 40 that count
// occur), one each that pick start and end, the pattern, then the buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "messages/TextHelpers.h"

namespace {

constexpr std::size_t PatternLimit = 40;
constexpr std::size_t LengthChoices = 48;
constexpr std::size_t LargestRange = 0xFFFF;

std::uint8_t fold(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
}

long plainSearch(const std::uint8_t* buffer, std::size_t start, std::size_t end,
                 std::string_view pattern) {
    const std::size_t m = std::min(pattern.size(), PatternLimit);
    for (std::size_t at = start; at + m <= end; ++at) {
        bool same = true;
        for (std::size_t i = 0; same && i < m; ++i) {
            same = fold(buffer[at + i]) == fold(static_cast<std::uint8_t>(pattern[i]));
        }
        if (same) return static_cast<long>(at);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t length = 1 + data[0] % LengthChoices;
    const std::uint8_t startPick = data[1];
    const std::uint8_t endPick = data[2];
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string_view pattern = rest.substr(0, length);
    const std::string_view bytes = rest.substr(pattern.size()).substr(0, LargestRange);

    // Mostly the whole buffer, as the content scan searches it; otherwise any range, an empty
    // one or one that ends before it starts included.
    const std::size_t n = bytes.size();
    const std::size_t end = endPick < 128 ? n : n - endPick % (n + 1);
    const std::size_t start = startPick < 128 ? 0 : startPick % (n + 1);
    const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.begin() + static_cast<long>(end));

    const std::int16_t got = findPattern(buffer.data(), static_cast<std::uint16_t>(start),
                                         static_cast<std::uint16_t>(end), pattern);
    if (got != static_cast<std::int16_t>(plainSearch(buffer.data(), start, end, pattern))) {
        std::abort();
    }
    return 0;
}
