#pragma once
// The event word and the focus ring that every widget of every dialog shares.
//
// One pass of a dialog loop: pollKey puts the waiting keystroke (or 0) into EventCode; the dialog
// calls the handle operation of each widget in its fixed order; each widget may take the focus,
// consume the event (EventCode := 0) or turn it into its command code, and leaves the rest for
// the widgets after it; the dialog then acts on the command codes.
#include <cstdint>
#include <string_view>

#include "console/Console.h"

// The focus number of the widget that has the keyboard focus (1 to FocusCount).
extern std::uint8_t FocusIndex;
// The number of focusable widgets registered in the current dialog.
extern std::uint8_t FocusCount;

void resetFocusGlobals();

// The key codes the system reacts to: BIOS scan code * 256 + character code. Each cursor key
// comes with character 0x00 (numeric keypad) and 0xE0 (the separate cursor block).
namespace Key {
inline constexpr std::uint16_t none = 0x0000;
inline constexpr std::uint16_t esc = 0x011B;
inline constexpr std::uint16_t backspace = 0x0E08;
inline constexpr std::uint16_t ctrlBackspace = 0x0E7F;
inline constexpr std::uint16_t tab = 0x0F09;
inline constexpr std::uint16_t shiftTab = 0x0F00;
inline constexpr std::uint16_t enter = 0x1C0D;
inline constexpr std::uint16_t keypadEnter = 0xE00D;  // pollKey turns it into enter
inline constexpr std::uint16_t space = 0x3920;
inline constexpr std::uint16_t altW = 0x1100;
inline constexpr std::uint16_t altT = 0x1400;
inline constexpr std::uint16_t altF = 0x2100;
inline constexpr std::uint16_t altO = 0x1800;
inline constexpr std::uint16_t altC = 0x2E00;
inline constexpr std::uint16_t altS = 0x1F00;
inline constexpr std::uint16_t altY = 0x1500;
inline constexpr std::uint16_t altN = 0x3100;
inline constexpr std::uint16_t home = 0x4700, greyHome = 0x47E0;
inline constexpr std::uint16_t up = 0x4800, greyUp = 0x48E0;
inline constexpr std::uint16_t pageUp = 0x4900, greyPageUp = 0x49E0;
inline constexpr std::uint16_t left = 0x4B00, greyLeft = 0x4BE0;
inline constexpr std::uint16_t right = 0x4D00, greyRight = 0x4DE0;
inline constexpr std::uint16_t end = 0x4F00, greyEnd = 0x4FE0;
inline constexpr std::uint16_t down = 0x5000, greyDown = 0x50E0;
inline constexpr std::uint16_t pageDown = 0x5100, greyPageDown = 0x51E0;
inline constexpr std::uint16_t del = 0x5300, greyDel = 0x53E0;
inline constexpr std::uint16_t ctrlLeft = 0x7300, greyCtrlLeft = 0x73E0;
inline constexpr std::uint16_t ctrlRight = 0x7400, greyCtrlRight = 0x74E0;
inline constexpr std::uint16_t rowChosen = 0xFFF0;  // the finder: Enter on the focused list
}  // namespace Key

// Tab: the next focus number, wrapping from FocusCount to 1.
void focusForward();
// Shift-Tab: the previous focus number, wrapping from 1 to FocusCount.
void focusBackward();

// Draws a caption in which the first '&' marks the hotkey letter, drawn again in hotAttr.
void drawHotkeyLabel(std::uint8_t col, std::uint8_t row, std::string_view text, std::uint8_t attr,
                     std::uint8_t hotAttr);
