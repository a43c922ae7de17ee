#pragma once
// The code page's characters the widgets draw with, and the colour of their half-block shadows.
#include <cstdint>

namespace Glyph {
inline constexpr std::uint8_t blank = 0x20;
inline constexpr std::uint8_t lowerHalfBlock = 0xDC;
inline constexpr std::uint8_t upperHalfBlock = 0xDF;
inline constexpr std::uint8_t fullBlock = 0xDB;
}  // namespace Glyph

// A widget's shadow keeps the background of the surface it stands on, with a black foreground.
constexpr std::uint8_t shadowAttrOn(std::uint8_t surfaceAttr) {
    return static_cast<std::uint8_t>(surfaceAttr & 0xF0);
}
