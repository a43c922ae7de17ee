#pragma once
// The BIOS key codes: scan code * 256 + character code, as the enhanced keyboard services
// (INT 16h AH=10h) deliver them. One table for the machine, which makes them from what the
// terminal sends, and for the system, which reacts to them.
//
// The cursor keys come in two forms: character 0x00 from the numeric keypad with NumLock off
// (home, up, ...), 0xE0 from the separate cursor block (greyHome, greyUp, ...). Alt with a grey
// key gives an extended code (character 0x00); Alt with a keypad digit has no code (the BIOS
// takes it for a character code typed on the keypad).
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::Key {

inline constexpr std::uint16_t none = 0x0000;

// ---- the main keys -----------------------------------------------------------------------------
inline constexpr std::uint16_t esc = 0x011B, altEsc = 0x0100;
inline constexpr std::uint16_t backspace = 0x0E08, ctrlBackspace = 0x0E7F, altBackspace = 0x0E00;
inline constexpr std::uint16_t tab = 0x0F09, shiftTab = 0x0F00, ctrlTab = 0x9400, altTab = 0xA500;
inline constexpr std::uint16_t enter = 0x1C0D, ctrlEnter = 0x1C0A, altEnter = 0x1C00;
inline constexpr std::uint16_t space = 0x3920;

// ---- the cursor block ----------------------------------------------------------------------
inline constexpr std::uint16_t greyHome = 0x47E0, greyCtrlHome = 0x77E0, greyAltHome = 0x9700;
inline constexpr std::uint16_t greyUp = 0x48E0, greyCtrlUp = 0x8DE0, greyAltUp = 0x9800;
inline constexpr std::uint16_t greyPageUp = 0x49E0, greyCtrlPageUp = 0x84E0, greyAltPageUp = 0x9900;
inline constexpr std::uint16_t greyLeft = 0x4BE0, greyCtrlLeft = 0x73E0, greyAltLeft = 0x9B00;
inline constexpr std::uint16_t greyRight = 0x4DE0, greyCtrlRight = 0x74E0, greyAltRight = 0x9D00;
inline constexpr std::uint16_t greyEnd = 0x4FE0, greyCtrlEnd = 0x75E0, greyAltEnd = 0x9F00;
inline constexpr std::uint16_t greyDown = 0x50E0, greyCtrlDown = 0x91E0, greyAltDown = 0xA000;
inline constexpr std::uint16_t greyPageDown = 0x51E0, greyCtrlPageDown = 0x76E0,
                               greyAltPageDown = 0xA100;
inline constexpr std::uint16_t greyInsert = 0x52E0, greyCtrlInsert = 0x92E0, greyAltInsert = 0xA200;
inline constexpr std::uint16_t greyDel = 0x53E0, greyCtrlDel = 0x93E0, greyAltDel = 0xA300;

// ---- the numeric keypad ------------------------------------------------------------------------
// Its cursor keys (NumLock off, or a digit with Shift while NumLock is on).
inline constexpr std::uint16_t home = 0x4700, ctrlHome = 0x7700;
inline constexpr std::uint16_t up = 0x4800, ctrlUp = 0x8D00;
inline constexpr std::uint16_t pageUp = 0x4900, ctrlPageUp = 0x8400;
inline constexpr std::uint16_t left = 0x4B00, ctrlLeft = 0x7300;
inline constexpr std::uint16_t centre = 0x4C00, ctrlCentre = 0x8F00;  // 5, the middle key
inline constexpr std::uint16_t right = 0x4D00, ctrlRight = 0x7400;
inline constexpr std::uint16_t end = 0x4F00, ctrlEnd = 0x7500;
inline constexpr std::uint16_t down = 0x5000, ctrlDown = 0x9100;
inline constexpr std::uint16_t pageDown = 0x5100, ctrlPageDown = 0x7600;
inline constexpr std::uint16_t insert = 0x5200, ctrlInsert = 0x9200;
inline constexpr std::uint16_t del = 0x5300, ctrlDel = 0x9300;
// Its typing keys (the digits with NumLock on), with their own scan codes.
inline constexpr std::array<std::uint16_t, 10> keypadDigits = {
    0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939,
};
inline constexpr std::uint16_t keypadPoint = 0x532E;
inline constexpr std::uint16_t keypadStar = 0x372A, ctrlKeypadStar = 0x9600, altKeypadStar = 0x3700;
inline constexpr std::uint16_t keypadMinus = 0x4A2D, ctrlKeypadMinus = 0x8E00,
                               altKeypadMinus = 0x4A00;
inline constexpr std::uint16_t keypadPlus = 0x4E2B, ctrlKeypadPlus = 0x9000, altKeypadPlus = 0x4E00;
// The enhanced keyboard's keypad keys: the 0xE0 prefix byte as their scan code.
inline constexpr std::uint16_t keypadSlash = 0xE02F, ctrlKeypadSlash = 0x9500,
                               altKeypadSlash = 0xA400;
inline constexpr std::uint16_t keypadEnter = 0xE00D, ctrlKeypadEnter = 0xE00A,
                               altKeypadEnter = 0xA600;

// ---- the function keys -------------------------------------------------------------------------
// F1..F12 (n = 1..12) alone and with Shift, Ctrl and Alt: runs of scan codes, F11 and F12 apart
// (the enhanced keyboard added them).
namespace detail {
constexpr std::uint16_t functionKey(int n, std::uint8_t scanF1, std::uint8_t scanF11) {
    const int scan = n <= 10 ? scanF1 + n - 1 : scanF11 + n - 11;
    return static_cast<std::uint16_t>(scan << 8);
}
}  // namespace detail
constexpr std::uint16_t functionKey(int n) { return detail::functionKey(n, 0x3B, 0x85); }
constexpr std::uint16_t shiftFunctionKey(int n) { return detail::functionKey(n, 0x54, 0x87); }
constexpr std::uint16_t ctrlFunctionKey(int n) { return detail::functionKey(n, 0x5E, 0x89); }
constexpr std::uint16_t altFunctionKey(int n) { return detail::functionKey(n, 0x68, 0x8B); }
static_assert(functionKey(1) == 0x3B00 && altFunctionKey(10) == 0x7100);
static_assert(functionKey(12) == 0x8600 && ctrlFunctionKey(11) == 0x8900);

// ---- typed characters --------------------------------------------------------------------------
// The scan code of each printable ASCII character on the US layout, from 0x20.
inline constexpr std::array<std::uint8_t, 95> UsScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ' '..'/'
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // '0'..'?'
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // '@'..'O'
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 'P'..'_'
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // '`'..'o'
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,  // 'p'..'~'
};

// ch: a printable ASCII character.
constexpr std::uint8_t scanOf(std::uint8_t ch) {
    return UsScanCodes[static_cast<std::size_t>(ch - 0x20)];
}
static_assert(scanOf('a') == 0x1E && scanOf('Y') == 0x15 && scanOf('N') == 0x31 &&
              scanOf('o') == 0x18);

// The character typed, with its key's scan code.
constexpr std::uint16_t typed(std::uint8_t ch) {
    return static_cast<std::uint16_t>(scanOf(ch) << 8 | ch);
}

// Alt with a printable key: the scan code alone; the digit row has codes of its own (Alt-1 is
// 0x7800), and Alt-Space keeps its character.
constexpr std::uint16_t alt(std::uint8_t ch) {
    if (ch == ' ') return space;
    const std::uint8_t scan = scanOf(ch);
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<std::uint16_t>((scan + 0x76) << 8);
    return static_cast<std::uint16_t>(scan << 8);
}
static_assert(alt('o') == 0x1800 && alt('O') == 0x1800 && alt('1') == 0x7800 && alt('=') == 0x8300);

// Ctrl with a printable key: the control character where one exists, else no code.
constexpr std::uint16_t ctrl(std::uint8_t ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        return static_cast<std::uint16_t>(scanOf(ch) << 8 | (ch & 0x1F));
    }
    switch (ch) {
    case '[':
    case ']':
    case '\\':
    case '@':
    case '^':
    case '_': return static_cast<std::uint16_t>(scanOf(ch) << 8 | (ch & 0x1F));
    case '-': return ctrl('_');
    case '2': return ctrl('@');
    case '6': return ctrl('^');
    case ' ': return space;
    default: return 0;
    }
}
static_assert(ctrl('[') == 0x1A1B && ctrl(']') == 0x1B1D && ctrl('\\') == 0x2B1C &&
              ctrl('-') == 0x0C1F && ctrl('2') == 0x0300 && ctrl('^') == 0x071E);

// The hotkeys of the dialogs.
inline constexpr std::uint16_t altW = alt('w');
inline constexpr std::uint16_t altT = alt('t');
inline constexpr std::uint16_t altF = alt('f');
inline constexpr std::uint16_t altO = alt('o');
inline constexpr std::uint16_t altC = alt('c');
inline constexpr std::uint16_t altS = alt('s');
inline constexpr std::uint16_t altY = alt('y');
inline constexpr std::uint16_t altN = alt('n');
static_assert(altW == 0x1100 && altT == 0x1400 && altF == 0x2100 && altO == 0x1800 &&
              altC == 0x2E00 && altS == 0x1F00 && altY == 0x1500 && altN == 0x3100);

}  // namespace platform::Key
