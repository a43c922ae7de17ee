#include "platform/LaunchCommand.h"

namespace platform {

namespace {

constexpr char FirstWordCharacter = 0x21;  // DOS ends a word at every character up to 0x20

bool separates(char c) { return static_cast<unsigned char>(c) < FirstWordCharacter; }

}  // namespace

std::string_view commandWord(std::string_view tail, unsigned n) {
    std::size_t i = 0;
    for (unsigned word = 1;; ++word) {
        while (i < tail.size() && separates(tail[i])) ++i;
        if (i == tail.size()) return {};
        std::size_t end = i;
        while (end < tail.size() && !separates(tail[end])) ++end;
        if (word == n) return tail.substr(i, end - i);
        i = end;
    }
}

AddressFault parseFarAddress(std::string_view word, FarPointer& address) {
    if (word.empty()) return AddressFault::missing;
    std::size_t i = 0;
    const bool negative = word[0] == '-';
    if (word[0] == '+' || word[0] == '-') ++i;
    if (i == word.size()) return AddressFault::notANumber;
    // 2^31: the magnitude of the smallest value; anything beyond cannot be in range, so the
    // accumulation stops there and cannot overflow however many digits follow.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    bool tooLarge = false;
    for (; i < word.size(); ++i) {
        const char c = word[i];
        if (c < '0' || c > '9') return AddressFault::notANumber;
        if (!tooLarge) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > limit) tooLarge = true;
        }
    }
    if (tooLarge || (!negative && magnitude == limit)) return AddressFault::outOfRange;
    const std::int64_t value = negative ? -magnitude : magnitude;
    address = FarPointer::fromPacked(static_cast<std::uint32_t>(value));
    return AddressFault::none;
}

}  // namespace platform
