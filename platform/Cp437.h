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

// The character set the terminal is taken to speak, from the locale's codeset: what the renderer
// may send it and how typed bytes are read. ISO 8859-1 is the one 8-bit set of its own here;
// every other codeset that is not UTF-8 gets ASCII, which all of them share.
enum class TerminalCodeset : std::uint8_t { utf8, latin1, ascii };

// The codeset of a name as nl_langinfo(CODESET) gives it ("UTF-8", "ISO-8859-1",
// "ANSI_X3.4-1968"), in any case and with or without its dashes and underscores.
constexpr TerminalCodeset terminalCodeset(std::string_view name) {
    std::string_view::size_type n = 0;
    std::array<char, 16> key{};
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        if (n == key.size()) return TerminalCodeset::ascii;
        key[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view k(key.data(), n);
    if (k == "UTF8") return TerminalCodeset::utf8;
    if (k == "ISO88591" || k == "LATIN1") return TerminalCodeset::latin1;
    return TerminalCodeset::ascii;
}

// What a terminal that is not UTF-8 is sent for a byte: one ASCII character, or one character
// of the DEC Special Graphics set (the VT100 line-drawing set, switched to with ESC ( 0 and back
// with ESC ( B), which terminals draw whatever their encoding: 'q' a horizontal line, 'x' a
// vertical one, 'l' 'k' 'm' 'j' the corners, 't' 'u' 'v' 'w' the tees, 'n' the cross.
struct NarrowGlyph {
    char ch = ' ';
    bool lineDrawing = false;
    bool solid = false;  // a blank in the cell's colours swapped: a full block, exactly
};

constexpr NarrowGlyph acs(char c) { return {c, true, false}; }
constexpr NarrowGlyph solidBlock() { return {' ', false, true}; }

// Code page 437 for a terminal that speaks only ASCII.
// - Lines, corners, tees and crosses, double or single: their single-line forms (the set has no
//   double lines). The light shades: the checkerboard 'a'. The full block and the dark shade:
//   a blank in the cell's colours swapped, since the set has no solid block (ncurses' '0' and
//   'h' are a digit and a "NL" picture on a VT100 and on xterm). The half blocks at the top and
//   bottom of a cell: the scan lines 'o' and 's' (a button's half-cell shadow becomes a line
//   along its edge); the left and right halves: '#'.
// - From the same set where it has the glyph: the diamond for the suits' diamond and the small
//   square, the bullet for the dots, degree, plus-minus, less/greater-or-equal, pi, pound.
// - Arrows and triangles: '^' 'v' '<' '>', as ncurses draws its arrows without them.
// - Letters with accents: their base letter; Greek letters: the first Latin letter they are
//   written with (mu as 'u', as in "us"); other symbols: an ASCII character that looks like
//   them, else '?' (the pictures of the control codes that have no likeness, DEL's house).
// Only bytes 0x20..0x7E go out, so no byte of a file name reaches the terminal as a control.
// clang-format off
inline constexpr std::array<NarrowGlyph, 256> Cp437ToAscii = {{
    // 0x00: blank, the two faces, the four suits, bullet
    {' '},    {'o'},    {'o'},    {'?'},    acs('`'), {'?'},    {'?'},    acs('~'),
    // 0x08: inverse bullet, circle, inverse circle, male, female, the two notes, sun
    {'?'},    {'o'},    {'?'},    {'?'},    {'?'},    {'?'},    {'?'},    {'*'},
    // 0x10: triangles right and left, up-down arrow, double bang, pilcrow, section, bar,
    // up-down arrow with base
    {'>'},    {'<'},    {'|'},    {'!'},    {'P'},    {'S'},    {'-'},    {'|'},
    // 0x18: arrows up, down, right, left, right angle, left-right arrow, triangles up and down
    {'^'},    {'v'},    {'>'},    {'<'},    acs('m'), {'-'},    {'^'},    {'v'},
    // 0x20
    {' '}, {'!'}, {'"'}, {'#'}, {'$'}, {'%'}, {'&'}, {'\''}, {'('}, {')'}, {'*'}, {'+'}, {','}, {'-'}, {'.'}, {'/'},
    // 0x30
    {'0'}, {'1'}, {'2'}, {'3'}, {'4'}, {'5'}, {'6'}, {'7'}, {'8'}, {'9'}, {':'}, {';'}, {'<'}, {'='}, {'>'}, {'?'},
    // 0x40
    {'@'}, {'A'}, {'B'}, {'C'}, {'D'}, {'E'}, {'F'}, {'G'}, {'H'}, {'I'}, {'J'}, {'K'}, {'L'}, {'M'}, {'N'}, {'O'},
    // 0x50
    {'P'}, {'Q'}, {'R'}, {'S'}, {'T'}, {'U'}, {'V'}, {'W'}, {'X'}, {'Y'}, {'Z'}, {'['}, {'\\'}, {']'}, {'^'}, {'_'},
    // 0x60
    {'`'}, {'a'}, {'b'}, {'c'}, {'d'}, {'e'}, {'f'}, {'g'}, {'h'}, {'i'}, {'j'}, {'k'}, {'l'}, {'m'}, {'n'}, {'o'},
    // 0x70: ... and DEL's house
    {'p'}, {'q'}, {'r'}, {'s'}, {'t'}, {'u'}, {'v'}, {'w'}, {'x'}, {'y'}, {'z'}, {'{'}, {'|'}, {'}'}, {'~'}, {'?'},
    // 0x80: C cedilla, then u e a a a a c e e e i i i A A with their accents
    {'C'}, {'u'}, {'e'}, {'a'}, {'a'}, {'a'}, {'a'}, {'c'}, {'e'}, {'e'}, {'e'}, {'i'}, {'i'}, {'i'}, {'A'}, {'A'},
    // 0x90: E, ae, AE, o o o u u y O U with their accents, cent, pound, yen, peseta, florin
    {'E'}, {'a'}, {'A'}, {'o'}, {'o'}, {'o'}, {'u'}, {'u'}, {'y'}, {'O'}, {'U'}, {'c'}, acs('}'), {'Y'}, {'P'}, {'f'},
    // 0xA0: a i o u n N with their accents, the ordinals, inverted question mark, reversed not,
    // not, one half, one quarter, inverted bang, the angle quotes
    {'a'}, {'i'}, {'o'}, {'u'}, {'n'}, {'N'}, {'a'}, {'o'}, {'?'}, {'-'}, {'-'}, {'?'}, {'?'}, {'!'}, {'<'}, {'>'},
    // 0xB0: the three shades, then lines
    acs('a'), acs('a'), solidBlock(), acs('x'), acs('u'), acs('u'), acs('u'), acs('k'),
    acs('k'), acs('u'), acs('x'), acs('k'), acs('j'), acs('j'), acs('j'), acs('k'),
    // 0xC0: lines
    acs('m'), acs('v'), acs('w'), acs('t'), acs('q'), acs('n'), acs('t'), acs('t'),
    acs('m'), acs('l'), acs('v'), acs('w'), acs('t'), acs('q'), acs('n'), acs('v'),
    // 0xD0: lines, then the blocks: full, lower half, left half, right half, upper half
    acs('v'), acs('w'), acs('w'), acs('m'), acs('m'), acs('l'), acs('l'), acs('n'),
    acs('n'), acs('j'), acs('l'), solidBlock(), acs('s'), {'#'},    {'#'},    acs('o'),
    // 0xE0: alpha, sharp s, Gamma, pi, Sigma, sigma, mu, tau, Phi, Theta, Omega, delta, infinity,
    // phi, epsilon, intersection
    {'a'}, {'s'}, {'G'}, acs('{'), {'S'}, {'s'}, {'u'}, {'t'}, {'F'}, {'T'}, {'O'}, {'d'}, {'?'}, {'f'}, {'e'}, {'n'},
    // 0xF0: identical to, plus-minus, greater and less or equal, the integral's halves, divide,
    // almost equal, degree, the two dots, root, superscript n and 2, small square, blank
    {'='}, acs('g'), acs('z'), acs('y'), {'|'}, {'|'}, {'/'}, {'~'}, acs('f'), acs('~'), acs('~'), {'v'}, {'n'}, {'2'}, acs('`'), {' '},
}};
// clang-format on

// Code page 437 for an ISO 8859-1 terminal: what Latin-1 has (the accented letters, the
// currency and the other signs of U+00A0..U+00FF) goes out as its Latin-1 byte, the rest as for
// ASCII. Never a byte of 0x80..0x9F: those are the C1 controls there.
inline constexpr std::array<NarrowGlyph, 256> Cp437ToLatin1 = [] {
    std::array<NarrowGlyph, 256> table = Cp437ToAscii;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const char32_t c = Cp437ToUnicode[i];
        if (c >= 0xA0 && c <= 0xFF) table[i] = {static_cast<char>(c), false, false};
    }
    return table;
}();

// The tables send only what a terminal of their codeset shows as one printable character: ASCII
// 0x20..0x7E (Latin-1 also 0xA0..0xFF), and from the line-drawing set only glyphs of the VT100's.
constexpr bool narrowGlyphSound(NarrowGlyph g, bool latin1) {
    constexpr std::string_view Vt100Graphics = "`afgjklmnoqstuvwxyz{}~";
    const auto b = static_cast<unsigned char>(g.ch);
    if (g.solid) return g.ch == ' ' && !g.lineDrawing;
    if (g.lineDrawing) return Vt100Graphics.find(g.ch) != std::string_view::npos;
    return (b >= 0x20 && b < 0x7F) || (latin1 && b >= 0xA0);
}
constexpr bool narrowTableSound(const std::array<NarrowGlyph, 256>& table, bool latin1) {
    for (const NarrowGlyph& g : table) {
        if (!narrowGlyphSound(g, latin1)) return false;
    }
    return true;
}
static_assert(narrowTableSound(Cp437ToAscii, false) && narrowTableSound(Cp437ToLatin1, true));
static_assert(Cp437ToLatin1[0x82].ch == '\xE9' && Cp437ToLatin1[0xC9].lineDrawing);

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
