#pragma once
// A length-prefixed byte string of fixed capacity, laid out as the DOS program keeps its texts:
// one length byte followed by up to N characters. Assignment cuts to N, as the system's capacity
// rules say (79 for paths, 12 for a name pattern, 40 for a pattern, 255 for an edited text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
    static constexpr std::size_t capacity = N;

    std::uint8_t length = 0;
    char chars[N] = {};

    constexpr ShortString() = default;
    constexpr ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
    template <std::size_t M>
    constexpr ShortString(const ShortString<M>& other) {  // NOLINT: implicit, cut to N
        assign(other.view());
    }

    constexpr void assign(std::string_view text) {
        const std::size_t n = std::min(text.size(), N);
        for (std::size_t i = 0; i < n; ++i) chars[i] = text[i];
        length = static_cast<std::uint8_t>(n);
    }
    constexpr ShortString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    constexpr std::size_t size() const { return length; }
    constexpr bool empty() const { return length == 0; }
    constexpr std::string_view view() const { return {chars, length}; }
    std::string str() const { return std::string(view()); }
    constexpr char* data() { return chars; }
    constexpr const char* data() const { return chars; }

    // 0-based, as in C++; the designs count positions from 1, so callers write [pos - 1].
    constexpr char& operator[](std::size_t i) { return chars[i]; }
    constexpr const char& operator[](std::size_t i) const { return chars[i]; }
    constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(chars[i]); }

    // Sets the length without writing characters: what lies in the cells stays as it is.
    constexpr void setLength(std::size_t n) { length = static_cast<std::uint8_t>(std::min(n, N)); }

    // Appends as far as the capacity allows; the rest is cut.
    constexpr ShortString& append(std::string_view text) {
        const std::size_t room = N - length;
        const std::size_t n = std::min(text.size(), room);
        for (std::size_t i = 0; i < n; ++i) chars[length + i] = text[i];
        length = static_cast<std::uint8_t>(length + n);
        return *this;
    }
    constexpr ShortString& append(char c) { return append(std::string_view(&c, 1)); }

    // Inserts at a 0-based index, cutting what passes the capacity.
    constexpr void insert(std::size_t index, std::string_view text) {
        if (index > length) index = length;
        ShortString tail(view().substr(index));
        setLength(index);
        append(text);
        append(tail.view());
    }
    // Deletes count characters from a 0-based index.
    constexpr void erase(std::size_t index, std::size_t count) {
        if (index >= length) return;
        count = std::min(count, length - index);
        for (std::size_t i = index; i + count < length; ++i) chars[i] = chars[i + count];
        length = static_cast<std::uint8_t>(length - count);
    }

    template <std::size_t M>
    constexpr bool operator==(const ShortString<M>& other) const {
        return view() == other.view();
    }
    constexpr bool operator==(std::string_view other) const { return view() == other; }
};

static_assert(sizeof(ShortString<255>) == 256, "a text is its length byte and 255 characters");
static_assert(sizeof(ShortString<79>) == 80);

// A text in the launcher's memory: one length byte and up to 255 characters, edited in place.
using HostText = ShortString<255>;
