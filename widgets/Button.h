#pragma once
// The push button: one row of text with a highlighted hotkey letter and a half-block shadow.
// Pressed, it shows a short animation and writes its key into EventCode as its command.
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

struct Button {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
    std::uint8_t width = 0;      // label cells, at most 79
    std::uint8_t underAttr = 0;  // the attribute under the button when it was created
    std::uint8_t focusNumber = 0;
    std::uint8_t lastFocus = 0;  // FocusIndex at the end of the previous pass; 255 after a draw
    ShortString<80> caption;     // the prepared caption, width + 1 characters
    std::uint16_t key = 0;       // hotkey and command code
    std::uint16_t altKey = 0;    // treated as the key
};

// The colours of every button: normal label, focused label, normal hotkey, focused hotkey.
struct ButtonColorTable {
    std::uint8_t normalLabel;
    std::uint8_t focusedLabel;
    std::uint8_t normalHotkey;
    std::uint8_t focusedHotkey;
};
extern ButtonColorTable ButtonColors;
inline constexpr ButtonColorTable InitialButtonColors = {0x1F, 0x9F, 0x17, 0x97};
void resetButtonGlobals();  // the values at program start

enum ButtonState : std::uint8_t { buttonNormal = 0, buttonFocused = 1, buttonPressed = 2 };

// Registers, prepares the caption, draws; nullptr (nothing registered or drawn) without storage.
Button* createButton(std::uint8_t col, std::uint8_t row, std::uint8_t width,
                     std::string_view caption, std::uint16_t key, std::uint16_t altKey);
void drawButton(Button* button, std::uint8_t state);
void handleButton(Button* button);
void releaseButton(Button* button);
