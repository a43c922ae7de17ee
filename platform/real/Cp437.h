#pragma once
// Code page 437, the display code page of the video adapter, as Unicode.
//
// Every byte of video memory has a printable glyph here, the control range included (0x01..0x1F
// are the adapter's pictures: faces, card suits, arrows), so that no byte a file name carries can
// ever reach the terminal as a control character. 0x00 and 0xFF show as blanks, as on the
// adapter (0xFF is a non-breaking space there, which some terminals draw oddly).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// clang-format off
inline constexpr std::array<char32_t, 256> Cp437ToUnicode = {
    // 0x00
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 0x60
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

// The glyph of a byte as UTF-8 (1 to 3 bytes; every glyph of the table lies below U+10000).
struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
};

constexpr Utf8Glyph encodeUtf8(char32_t c) {
    Utf8Glyph g;
    if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.size = 1;
    } else if (c < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 2;
    } else {
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 3;
    }
    return g;
}

inline constexpr std::array<Utf8Glyph, 256> Cp437Utf8 = [] {
    std::array<Utf8Glyph, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = encodeUtf8(Cp437ToUnicode[i]);
    return table;
}();

// The reverse, for text that comes in from the terminal: the CP437 byte of a character, or
// nothing when the code page has none. The controls map to themselves (a typed Tab is a Tab, not
// the picture at 0x09), and the blanks of 0x00 and 0xFF are not given back for U+0020.
constexpr std::optional<std::uint8_t> unicodeToCp437(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0x80; i < 0xFF; ++i) {
        if (Cp437ToUnicode[i] == c) return static_cast<std::uint8_t>(i);
    }
    if (c == U'\u00A0') return std::uint8_t{0xFF};
    return std::nullopt;
}

// One character of UTF-8 text: its code point and the bytes it takes, or nothing when the bytes
// at the position are no valid UTF-8 (a stray continuation byte, a cut or over-long sequence, a
// surrogate, a value past U+10FFFF).
struct Utf8Character {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

constexpr std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at) {
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Utf8Character{c, length};
}

// UTF-8 text (a host name, a command-line argument) as DOS text. False when the text is no
// valid UTF-8 or holds a character the code page lacks; out is then incomplete.
inline bool utf8ToCp437(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<Utf8Character> c = decodeUtf8(text, i);
        if (!c) return false;
        const std::optional<std::uint8_t> byte = unicodeToCp437(c->codePoint);
        if (!byte) return false;
        out.push_back(static_cast<char>(*byte));
        i += c->length;
    }
    return true;
}

static_assert(Cp437ToUnicode[0x41] == U'A' && Cp437ToUnicode[0x7F] == U'\u2302');
static_assert(Cp437ToUnicode[0xC4] == U'\u2500' && Cp437ToUnicode[0xDB] == U'\u2588');
static_assert(unicodeToCp437(U'\u2588') == 0xDB && !unicodeToCp437(U'\u20AC'));
static_assert(decodeUtf8("\xE2\x86\x91", 0)->codePoint == U'\u2191' && !decodeUtf8("\xC0\x80", 0) &&
              !decodeUtf8("\xED\xA0\x80", 0));

}  // namespace platform
