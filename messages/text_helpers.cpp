#include "messages/TextHelpers.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TFIND_WIDE_VECTORS 1
#endif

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

namespace {

// Bytes of C sources and English prose from the most common to the least (a letter stands for
// both of its cases, since a folded comparison meets both): counted once over a kernel source
// tree and its documentation. Bytes not listed (control bytes, the upper half of the code page)
// count as rarer than any listed one.
constexpr std::string_view CommonFirst =
    " ETI_ASRNOCD\nLPFMUH\t0-=GBXV,WY.K1*)(2/;4:`#3>Q8\"65Z{}|79~+&<'[]\\J^%!@$?\f";

constexpr std::array<std::uint8_t, 256> commonnessTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < CommonFirst.size(); ++i) {
        table[static_cast<std::uint8_t>(CommonFirst[i])] =
            static_cast<std::uint8_t>(CommonFirst.size() - i);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> Commonness = commonnessTable();

constexpr std::uint8_t CaseBit = 'a' - 'A';

// The folded pattern as a byte comparison: (b | caseBit) == want holds exactly when the folded b
// equals the folded pattern byte. A letter wants its lower case with the case bit set, which
// admits its two cases and nothing else; any other byte wants itself.
struct Needle {
    std::array<std::uint8_t, PatternLimit> want{};
    std::array<std::uint8_t, PatternLimit> caseBit{};
    std::size_t m = 0;
    // Two places in the window whose bytes are the rarest of the pattern: a window is only
    // compared in full when both of them agree.
    std::size_t rare = 0;
    std::size_t second = 0;
};

Needle makeNeedle(std::string_view pattern, std::size_t m) {
    Needle n;
    n.m = m;
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint8_t folded = foldUpper(static_cast<std::uint8_t>(pattern[i]));
        const bool letter = folded >= 'A' && folded <= 'Z';
        n.caseBit[i] = letter ? CaseBit : 0;
        n.want[i] = static_cast<std::uint8_t>(folded | n.caseBit[i]);
    }
    const auto commonness = [&](std::size_t i) { return Commonness[foldUpper(n.want[i])]; };
    for (std::size_t i = 1; i < m; ++i) {
        if (commonness(i) < commonness(n.rare)) n.rare = i;
    }
    // The second at another place; of equally rare bytes the one farthest from the rarest, since
    // neighbouring bytes go together ("UM" in NUM and ENUM) and distant ones less so.
    n.second = n.rare;
    for (std::size_t i = 0; i < m; ++i) {
        if (i == n.rare) continue;
        const auto distance = [&](std::size_t j) { return j > n.rare ? j - n.rare : n.rare - j; };
        if (n.second == n.rare || commonness(i) < commonness(n.second) ||
            (commonness(i) == commonness(n.second) && distance(i) > distance(n.second))) {
            n.second = i;
        }
    }
    return n;
}

bool agreesAt(const std::uint8_t* window, const Needle& n, std::size_t i) {
    return static_cast<std::uint8_t>(window[i] | n.caseBit[i]) == n.want[i];
}

bool windowMatches(const std::uint8_t* window, const Needle& n) {
    for (std::size_t i = 0; i < n.m; ++i) {
        if (!agreesAt(window, n, i)) return false;
    }
    return true;
}

// Window starts from..to - 1, one by one: the ranges of fewer than sixteen windows, and the whole
// search where there are no vector registers.
long scanWindows(const std::uint8_t* buffer, std::size_t from, std::size_t to, const Needle& n) {
    for (std::size_t s = from; s < to; ++s) {
        const std::uint8_t* window = buffer + s;
        if (agreesAt(window, n, n.rare) && agreesAt(window, n, n.second) &&
            windowMatches(window, n)) {
            return static_cast<long>(s);
        }
    }
    return -1;
}

#if defined(__SSE2__)
constexpr std::size_t Lanes = 16;

// The windows of the bits of hits, which start at s, lowest (leftmost) first.
long firstMatch(const std::uint8_t* buffer, std::size_t s, unsigned hits, const Needle& n) {
    while (hits != 0) {
        const auto k = static_cast<std::size_t>(std::countr_zero(hits));
        if (windowMatches(buffer + s + k, n)) return static_cast<long>(s + k);
        hits &= hits - 1;
    }
    return -1;
}

// Sixteen window starts at once: the bit of each whose two rare bytes agree. The loads read the
// bytes s + rare.. and s + second.. of the windows s..s + 15, none past the last of them.
struct RareBytes {
    __m128i rareCase, rareWant, secondCase, secondWant;

    explicit RareBytes(const Needle& n)
        : rareCase(_mm_set1_epi8(static_cast<char>(n.caseBit[n.rare]))),
          rareWant(_mm_set1_epi8(static_cast<char>(n.want[n.rare]))),
          secondCase(_mm_set1_epi8(static_cast<char>(n.caseBit[n.second]))),
          secondWant(_mm_set1_epi8(static_cast<char>(n.want[n.second]))) {}

    unsigned hits(const std::uint8_t* buffer, std::size_t s, const Needle& n) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + s + n.rare));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + s + n.second));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, rareCase), rareWant),
                                           _mm_cmpeq_epi8(_mm_or_si128(b, secondCase), secondWant));
        return static_cast<unsigned>(_mm_movemask_epi8(both));
    }
};

#if defined(TFIND_WIDE_VECTORS)
constexpr std::size_t WideLanes = 32;

// The same as RareBytes::hits for 32 windows, on processors with AVX2; the windows from s on,
// 64 at a time, while 64 remain: s is moved past the windows ruled out, and a match found is
// returned (else -1).
__attribute__((target("avx2"))) long searchWideWindows(const std::uint8_t* buffer, std::size_t& s,
                                                       std::size_t to, const Needle& n) {
    const __m256i rareCase = _mm256_set1_epi8(static_cast<char>(n.caseBit[n.rare]));
    const __m256i rareWant = _mm256_set1_epi8(static_cast<char>(n.want[n.rare]));
    const __m256i secondCase = _mm256_set1_epi8(static_cast<char>(n.caseBit[n.second]));
    const __m256i secondWant = _mm256_set1_epi8(static_cast<char>(n.want[n.second]));
    for (; s + 2 * WideLanes <= to; s += 2 * WideLanes) {
        std::uint64_t all = 0;
        for (std::size_t half = 0; half < 2; ++half) {
            const std::uint8_t* at = buffer + s + half * WideLanes;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + n.rare));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + n.second));
            const __m256i both =
                _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, rareCase), rareWant),
                                 _mm256_cmpeq_epi8(_mm256_or_si256(b, secondCase), secondWant));
            all |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(both))}
                   << (half * WideLanes);
        }
        while (all != 0) {
            const auto k = static_cast<std::size_t>(std::countr_zero(all));
            if (windowMatches(buffer + s + k, n)) return static_cast<long>(s + k);
            all &= all - 1;
        }
    }
    return -1;
}

const bool HasWideVectors = __builtin_cpu_supports("avx2");
#endif

long searchWindows(const std::uint8_t* buffer, std::size_t from, std::size_t to, const Needle& n) {
    if (to - from < Lanes) return scanWindows(buffer, from, to, n);
    const RareBytes rare(n);
    std::size_t s = from;
#if defined(TFIND_WIDE_VECTORS)
    // The rest, fewer than 64 windows, by sixteen below.
    if (HasWideVectors) {
        const long found = searchWideWindows(buffer, s, to, n);
        if (found >= 0) return found;
    }
#endif
    for (; s + 2 * Lanes <= to; s += 2 * Lanes) {
        const unsigned low = rare.hits(buffer, s, n);
        const unsigned high = rare.hits(buffer, s + Lanes, n);
        if ((low | high) == 0) continue;
        const long found = firstMatch(buffer, s, low | (high << Lanes), n);
        if (found >= 0) return found;
    }
    for (; s + Lanes <= to; s += Lanes) {
        const long found = firstMatch(buffer, s, rare.hits(buffer, s, n), n);
        if (found >= 0) return found;
    }
    if (s == to) return -1;
    // The last sixteen windows, overlapping some already searched: their bits are dropped, as
    // their windows hold no match.
    const std::size_t last = to - Lanes;
    const unsigned fresh = ~((1u << (s - last)) - 1u);
    return firstMatch(buffer, last, rare.hits(buffer, last, n) & fresh, n);
}
#else
long searchWindows(const std::uint8_t* buffer, std::size_t from, std::size_t to, const Needle& n) {
    return scanWindows(buffer, from, to, n);
}
#endif

}  // namespace

std::int16_t findPattern(const std::uint8_t* buffer, std::uint16_t start, std::uint16_t end,
                         std::string_view pattern) {
    const std::size_t m = std::min(pattern.size(), PatternLimit);
    // Callers never pass an empty pattern; one would match nowhere rather than everywhere.
    if (m == 0) return -1;
    if (static_cast<long>(m) > static_cast<long>(end) - static_cast<long>(start)) return -1;

    // Any order of comparisons finds the leftmost match as long as the windows are decided from
    // left to right; the rarest bytes first rule out most windows at one comparison each.
    const Needle needle = makeNeedle(pattern, m);
    const std::size_t windowEnd = std::size_t{end} - m + 1;
    return static_cast<std::int16_t>(searchWindows(buffer, start, windowEnd, needle));
}
