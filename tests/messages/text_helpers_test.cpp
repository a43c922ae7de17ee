#include "messages/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/messages/PreviousFindPattern.h"

namespace {

struct FitCase {
    std::string path;
    std::uint8_t width;
    bool fill;
    std::string expected;
};

const std::string Invoice = "C:\\PROJECTS\\ARCHIVE\\OLD\\LETTERS\\INVOICE.TXT";
const std::string Edit = "C:\\DOS\\EDIT.COM";
// 80 characters: "C:\" then 77 more, the last of which lies beyond the 79 that count.
const std::string Long80 = "C:\\" + std::string(61, 'D') + "\\ABCDEFGH.TXT" + "Z" + "Q" + "X";

TEST(FitPath, ShortensKeepingHeadAndTail) {
    const FitCase cases[] = {
        {Invoice, 20, false, "C:\\..ERS\\INVOICE.TXT"},
        {Invoice, 39, false, "C:\\..TS\\ARCHIVE\\OLD\\LETTERS\\INVOICE.TXT"},
        {Edit, 14, false, "C:\\..\\EDIT.COM"},
        {Edit, 15, false, Edit},  // exactly as long as the width: unchanged
        {Edit, 20, true, Edit + "     "},
        {Edit, 15, true, Edit},
        {"A", 5, true, "A    "},
        {"", 5, false, ""},
        // One character longer than the width loses three from position 4 and gains "..".
        {"C:\\ABCDEF", 8, false, "C:\\..DEF"},
        // Only the first 79 characters count: the tail ends with "Q", not with "X".
        {Long80, 39, false, "C:\\.." + Long80.substr(79 - 34, 34)},
        {Long80, 79, false, Long80.substr(0, 79)},
        // No caller asks for a width beyond the capacity; the blanks stop at 79.
        {"C:\\", 90, true, "C:\\" + std::string(76, ' ')},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.path + " width " + std::to_string(c.width) + (c.fill ? " fill" : ""));
        const ShortString<79> got = fitPath(c.path, c.width, c.fill);
        EXPECT_EQ(got.str(), c.expected);
    }
    EXPECT_EQ(fitPath(Long80, 39, false).size(), 39u);
}

struct FindCase {
    const char* what;
    std::string buffer;
    std::string pattern;
    std::uint16_t start;
    std::uint16_t end;  // 0xFFFF: the buffer's size
    std::int16_t expected;
};

TEST(FindPattern, Examples) {
    const std::string dots(20, '.');
    const FindCase cases[] = {
        {"one character", "abc", "b", 0, 0xFFFF, 1},
        {"repeated letter must not jump past", dots + "XHELLO" + dots, "hello", 0, 0xFFFF, 21},
        {"exactly the pattern", "needle", "needle", 0, 0xFFFF, 0},
        {"ends on the last byte", "xxxxneedle", "NEEDLE", 0, 0xFFFF, 4},
        {"ends beyond the range", "xxxxneedle", "needle", 0, 9, -1},
        {"longer than the range", "abc", "abcd", 0, 0xFFFF, -1},
        {"range shorter than pattern", "xxabcxx", "abc", 3, 0xFFFF, -1},
        {"leftmost of several", "..ab..AB..aB", "Ab", 0, 0xFFFF, 2},
        {"offset from the buffer's start", "ab..ab", "ab", 1, 0xFFFF, 4},
        {"mixed case both ways", "..HeLLo..", "hEllO", 0, 0xFFFF, 2},
        {"accented letters exact", "\x82\x90", "\x90", 0, 0xFFFF, 1},
        {"accented letter not folded", "\x82", "\x90", 0, 0xFFFF, -1},
        {"neighbours of the letters not folded", "@[`{", "`", 0, 0xFFFF, 2},
        {"41 characters searched as 40", std::string(40, 'k') + "!", std::string(40, 'K') + "?", 0,
         0xFFFF, 0},
        {"first and last match, middle differs", "abxd.abcd", "abcd", 0, 0xFFFF, 5},
        {"empty range", "abc", "a", 2, 2, -1},
        {"end before start", "abc", "a", 2, 1, -1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.buffer.data());
        const auto end = c.end == 0xFFFF ? static_cast<std::uint16_t>(c.buffer.size()) : c.end;
        EXPECT_EQ(findPattern(bytes, c.start, end, c.pattern), c.expected);
    }
}

std::uint8_t fold(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

std::int16_t naiveFind(const std::vector<std::uint8_t>& buf, std::size_t start, std::size_t end,
                       const std::string& pattern) {
    const std::size_t m = std::min<std::size_t>(pattern.size(), 40);
    for (std::size_t at = start; at + m <= end; ++at) {
        bool same = true;
        for (std::size_t i = 0; same && i < m; ++i) {
            same = fold(buf[at + i]) == fold(static_cast<std::uint8_t>(pattern[i]));
        }
        if (same) return static_cast<std::int16_t>(at);
    }
    return -1;
}

// The skips of the shift table must never pass over a match: compare with a plain search over
// small alphabets, where repeated letters and near-misses are common.
TEST(FindPattern, AgreesWithPlainSearch) {
    std::mt19937 rng(20261223u);
    const std::string alphabet = "abAB\x82\x90.";
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = rng() % 200;
        std::vector<std::uint8_t> buf(size);
        for (auto& b : buf) b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
        std::string pattern(1 + rng() % 45, ' ');
        for (auto& ch : pattern) ch = alphabet[rng() % 3];
        if (rng() % 2 && size > 0) {  // plant a copy, so that hits are common
            const std::size_t at = rng() % size;
            for (std::size_t i = 0; i < pattern.size() && at + i < size; ++i) {
                buf[at + i] = static_cast<std::uint8_t>(pattern[i]);
            }
        }
        const std::size_t start = size ? rng() % (size / 4 + 1) : 0;
        const std::size_t end = size - (size ? rng() % (size / 4 + 1) : 0);
        SCOPED_TRACE("round " + std::to_string(round) + " pattern " + pattern);
        ASSERT_EQ(findPattern(buf.data(), static_cast<std::uint16_t>(start),
                              static_cast<std::uint16_t>(end), pattern),
                  naiveFind(buf, start, end, pattern));
    }
}

// The vector search against the previous Horspool search it replaced: the same answer for every
// buffer, pattern and range. The bytes include the pairs that differ only in the case bit but
// are no letters (@ `, [ {, 0x00 and blank, 0xC1 0xE1), and each call gets a copy of exactly
// start..end - 1 behind the buffer's start, so that the sanitizers see a read past end - 1.
TEST(FindPattern, SameAsPreviousSearch) {
    std::mt19937 rng(20270104u);
    const std::string alphabet("aAbBzZ@`[{\x00 \xC1\xE1\x90\xFF_.", 18);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto compare = [&](const std::vector<std::uint8_t>& buf, std::size_t start,
                             std::size_t end, const std::string& pattern) {
        const std::vector<std::uint8_t> exact(buf.begin(), buf.begin() + static_cast<long>(end));
        const auto s = static_cast<std::uint16_t>(start);
        const auto e = static_cast<std::uint16_t>(end);
        SCOPED_TRACE("start " + std::to_string(start) + " end " + std::to_string(end));
        ASSERT_EQ(findPattern(exact.data(), s, e, pattern),
                  previousFindPattern(exact.data(), s, e, pattern));
    };
    for (int round = 0; round < 3000; ++round) {
        // Mostly short ranges, where the vector loop, its overlapping last step and the byte
        // loop meet; now and then a whole block of the content scan or the largest range.
        const std::size_t size = round % 100 == 0 ? (round % 300 == 0 ? 65535 : 16424) : pick(300);
        const std::size_t letters = 2 + pick(alphabet.size() - 1);
        std::vector<std::uint8_t> buf(size);
        for (auto& b : buf) b = static_cast<std::uint8_t>(alphabet[pick(letters)]);

        std::string pattern(1 + pick(45), ' ');
        for (auto& ch : pattern) ch = alphabet[pick(letters)];
        std::size_t planted = 0;
        if (size > 0 && pick(4) != 0) {
            // A copy of the pattern in some case mix, often with one byte spoiled (a near
            // match) and often several times.
            for (std::size_t copies = 1 + pick(3); copies > 0; --copies) {
                planted = pick(size);
                for (std::size_t i = 0; i < pattern.size() && planted + i < size; ++i) {
                    auto b = static_cast<std::uint8_t>(pattern[i]);
                    const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
                    if (letter && pick(2) != 0) b ^= 0x20;
                    buf[planted + i] = b;
                }
                const std::size_t spoilt = planted + pick(pattern.size());
                if (pick(3) == 0 && spoilt < size) buf[spoilt] ^= 0x20;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(size) +
                     " pattern length " + std::to_string(pattern.size()));
        const std::size_t m = std::min<std::size_t>(pattern.size(), 40);
        const std::size_t ends[] = {size, pick(size + 1), std::min(size, planted + m),
                                    std::min(size, planted + m - 1)};
        for (const std::size_t end : ends) {
            const std::size_t starts[] = {0, pick(end + 1), std::min(end, planted),
                                          std::min(end, planted + 1)};
            for (const std::size_t start : starts) compare(buf, start, end, pattern);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
