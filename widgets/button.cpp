// The push button.
#include "widgets/Button.h"

#include "console/Console.h"
#include "platform/Machine.h"
#include "widgets/FocusRing.h"
#include "widgets/Glyphs.h"

ButtonColorTable ButtonColors = InitialButtonColors;

void resetButtonGlobals() { ButtonColors = InitialButtonColors; }

namespace {
constexpr std::uint8_t NoFocus = 255;  // no focus number: the next pass redraws the button
constexpr std::size_t CaptionMax = 80;
// The prepared caption is width + 1 characters and holds at most CaptionMax.
constexpr std::uint8_t WidthMax = CaptionMax - 1;

enum class Alignment { left, centred, right };

// The caption ends in its alignment code, which becomes a blank: with an '&' in front of it
// (the information box's button) that blank is the coloured hotkey cell.
void prepareCaption(ShortString<80>& caption, std::string_view text, std::uint8_t width) {
    caption.assign(text);
    Alignment alignment = Alignment::left;
    if (!caption.empty()) {
        char& code = caption[caption.size() - 1];
        // A caption without a code is kept whole and left-aligned.
        if (code == '\\' || code == '^' || code == '/') {
            alignment = code == '^'   ? Alignment::centred
                        : code == '/' ? Alignment::right
                                      : Alignment::left;
            code = ' ';
        }
    }
    caption.insert(0, " ");
    while (caption.size() <= width) {
        switch (alignment) {
        case Alignment::left: caption.append(' '); break;
        case Alignment::centred:
            caption.insert(0, " ");
            caption.append(' ');
            break;
        case Alignment::right: caption.insert(0, " "); break;
        }
    }
    caption.setLength(static_cast<std::size_t>(width) + 1);
}

bool mousePressedOn(const Button& b) { return mouseInBox(b.col, b.row, b.width, 1) == 1; }

bool isBackwardKey(std::uint16_t code) {
    return code == Key::up || code == Key::greyUp || code == Key::left || code == Key::greyLeft;
}

bool isForwardKey(std::uint16_t code) {
    return code == Key::down || code == Key::greyDown || code == Key::right ||
           code == Key::greyRight;
}
}  // namespace

Button* createButton(std::uint8_t col, std::uint8_t row, std::uint8_t width,
                     std::string_view caption, std::uint16_t key, std::uint16_t altKey) {
    const ShortString<CaptionMax> text(caption);
    Button* b = platform::machine().heap().tryCreate<Button>();
    if (!b) return nullptr;

    ++FocusCount;
    b->focusNumber = FocusCount;
    b->col = col;
    b->row = row;
    // A width beyond the caption's room would never end the filling of the caption.
    b->width = width > WidthMax ? WidthMax : width;
    // Read before the button is drawn: the colour of the surface it stands on.
    b->underAttr = peekVideo(static_cast<std::uint16_t>(cellOffset(col + 1u, row) + 1));
    b->key = key;
    b->altKey = altKey;
    prepareCaption(b->caption, text.view(), b->width);

    drawButton(b, b->focusNumber == 1 ? buttonFocused : buttonNormal);
    return b;
}

void drawButton(Button* button, std::uint8_t state) {
    if (!button) return;
    Button& b = *button;
    mouseHide();
    if (state == buttonPressed) {
        // The label moves one cell right and down onto its shadow's place.
        fillCells(b.col, b.row, 1, b.underAttr, Glyph::blank);
        fillCells(b.col, static_cast<std::uint16_t>(b.row + 1),
                  static_cast<std::uint16_t>(b.width + 1), b.underAttr, Glyph::blank);
        drawHotkeyLabel(static_cast<std::uint8_t>(b.col + 1), b.row, b.caption.view(),
                        ButtonColors.focusedLabel, ButtonColors.focusedHotkey);
    } else if (state == buttonNormal || state == buttonFocused) {
        // Black half blocks on the surface's background.
        const auto shadowAttr = shadowAttrOn(b.underAttr);
        fillCells(static_cast<std::uint16_t>(b.col + b.width), b.row, 1, shadowAttr,
                  Glyph::lowerHalfBlock);
        fillCells(static_cast<std::uint16_t>(b.col + 1), static_cast<std::uint16_t>(b.row + 1),
                  b.width, shadowAttr, Glyph::upperHalfBlock);
        const bool focused = state == buttonFocused;
        drawHotkeyLabel(b.col, b.row, b.caption.view(),
                        focused ? ButtonColors.focusedLabel : ButtonColors.normalLabel,
                        focused ? ButtonColors.focusedHotkey : ButtonColors.normalHotkey);
    }
    mouseShow();
    b.lastFocus = NoFocus;
}

void handleButton(Button* button) {
    if (!button) return;
    Button& b = *button;
    if (EventCode == b.altKey) EventCode = b.key;

    const bool mouseInside = mousePressedOn(b);
    if (mouseInside && FocusIndex != b.focusNumber) {
        // The click itself is carried out on the next pass, with the button held still.
        FocusIndex = b.focusNumber;
        return;
    }

    if (mouseInside || EventCode == b.key) {
        showCursor(0);
        drawButton(&b, buttonPressed);
        if (EventCode == b.key) {
            waitTicks(1);
        } else {
            while (mousePressedOn(b)) waitStep();
        }
        // Only a release over the button, with no mouse button held, gives the command.
        if (mouseInBox(b.col, b.row, b.width, 1) == 0) EventCode = b.key;
        drawButton(&b, buttonFocused);
        FocusIndex = b.focusNumber;
    }

    if (FocusIndex != b.focusNumber) {
        if (b.lastFocus == b.focusNumber) drawButton(&b, buttonNormal);
    } else {
        if (b.lastFocus != b.focusNumber) drawButton(&b, buttonFocused);
        if (isBackwardKey(EventCode)) EventCode = Key::shiftTab;
        if (isForwardKey(EventCode)) EventCode = Key::tab;

        if (EventCode == Key::tab) {
            if (FocusCount == 1) return;
            focusForward();
            EventCode = 0;
            drawButton(&b, buttonNormal);
        } else if (EventCode == Key::shiftTab) {
            if (FocusCount == 1) return;
            focusBackward();
            EventCode = 0;
            drawButton(&b, buttonNormal);
        } else if (EventCode == Key::space || EventCode == Key::enter) {
            drawButton(&b, buttonPressed);
            waitTicks(1);
            drawButton(&b, buttonFocused);
            EventCode = b.key;
        }
    }
    b.lastFocus = FocusIndex;
}

void releaseButton(Button* button) { platform::machine().heap().destroy(button); }
