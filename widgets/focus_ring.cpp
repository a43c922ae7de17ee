#include "widgets/FocusRing.h"

#include "platform/ShortString.h"

std::uint8_t FocusIndex = 0;
std::uint8_t FocusCount = 0;

void resetFocusGlobals() {
    FocusIndex = 0;
    FocusCount = 0;
}

void focusForward() {
    FocusIndex = FocusIndex < FocusCount ? static_cast<std::uint8_t>(FocusIndex + 1) : 1;
}

void focusBackward() {
    FocusIndex = FocusIndex > 1 ? static_cast<std::uint8_t>(FocusIndex - 1) : FocusCount;
}

void drawHotkeyLabel(std::uint8_t col, std::uint8_t row, std::string_view text, std::uint8_t attr,
                     std::uint8_t hotAttr) {
    ShortString<80> label(text);
    const std::size_t amp = label.view().find('&');
    if (amp != std::string_view::npos) label.erase(amp, 1);
    writeText(col, row, attr, label.view());
    // p, 1-based, is where the '&' stood: now the marked letter. It is drawn again in hotAttr
    // unless it is the caption's last character.
    if (amp != std::string_view::npos) {
        const std::size_t p = amp + 1;
        if (p < label.size()) {
            fillCells(static_cast<std::uint16_t>(col + p - 1), row, 1, hotAttr, label.byte(amp));
        }
    }
}
