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
#include "platform/KeyCodes.h"

// The focus number of the widget that has the keyboard focus (1 to FocusCount).
extern std::uint8_t FocusIndex;
// The number of focusable widgets registered in the current dialog.
extern std::uint8_t FocusCount;

void resetFocusGlobals();

// The key codes the system reacts to are the BIOS's (platform/KeyCodes.h): each cursor key comes
// with character 0x00 (numeric keypad) and 0xE0 (the separate cursor block). One code is the
// system's own: a command.
namespace Key {
using namespace platform::Key;
inline constexpr std::uint16_t rowChosen = 0xFFF0;  // the finder: Enter on the focused list
}  // namespace Key

// Tab: the next focus number, wrapping from FocusCount to 1.
void focusForward();
// Shift-Tab: the previous focus number, wrapping from 1 to FocusCount.
void focusBackward();

// Draws a caption in which the first '&' marks the hotkey letter, drawn again in hotAttr.
void drawHotkeyLabel(std::uint8_t col, std::uint8_t row, std::string_view text, std::uint8_t attr,
                     std::uint8_t hotAttr);
