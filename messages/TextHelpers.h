#pragma once
// Two self-contained text operations of the search: path shortening and the case-insensitive
// pattern search. Neither touches the screen, the heap or any global.
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

// The first three characters, "..", and the end of the path: exactly width characters when the
// path is longer; with fill, blanks up to width.
ShortString<79> fitPath(std::string_view path, std::uint8_t width, bool fill);

// The offset (from the buffer's start) of the leftmost match of the pattern's first 40
// characters in the bytes start to end - 1, ASCII letters folded; -1 when there is none.
std::int16_t findPattern(const std::uint8_t* buffer, std::uint16_t start, std::uint16_t end,
                         std::string_view pattern);
