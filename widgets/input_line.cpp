// The input line. Every edit goes straight into the launcher's text: there is no private copy,
// so the launcher sees each keystroke's change at once.
#include "widgets/InputLine.h"

#include <type_traits>

#include "console/Console.h"
#include "platform/Machine.h"
#include "widgets/FocusRing.h"
#include "widgets/Glyphs.h"

namespace {

constexpr std::size_t LabelCapacity = 25;
constexpr std::uint8_t LeftButtonAlone = 1;
// Cursor scan lines of an 8-line cell: an underline while inserting, a block while overwriting.
constexpr std::uint8_t InsertCursorStart = 6, OverwriteCursorStart = 0, CursorEnd = 7;

constexpr bool isSeparator(char c) { return c == ' ' || c == '\\'; }

// The character at a 1-based position.
char charAt(const HostText& text, unsigned pos) { return text[pos - 1]; }

void writeChar(unsigned col, unsigned row, std::uint8_t attr, std::uint8_t ch) {
    fillCells(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row), 1, attr, ch);
}

void placeCursor(const InputLine& line) {
    setCursor(static_cast<std::uint8_t>(line.col + line.caret - 1), line.row);
}

// Word left, and with erase (Ctrl-Backspace) every character passed is deleted on the way.
void wordLeft(InputLine& line, bool erase) {
    HostText& text = *line.text;
    if (line.caret <= 1) return;
    while (line.caret > 1 && isSeparator(charAt(text, line.caret - 1u))) {
        if (erase) text.erase(line.caret - 2u, 1);
        --line.caret;
    }
    while (line.caret > 1 && !isSeparator(charAt(text, line.caret - 1u))) {
        if (erase) text.erase(line.caret - 2u, 1);
        --line.caret;
    }
    line.fresh = 0;
}

// Lands on the start of the next word, never beyond the last character, and backs off trailing
// blanks onto the last non-blank.
void wordRight(InputLine& line) {
    const HostText& text = *line.text;
    const std::size_t length = text.size();
    if (line.caret >= length) return;
    line.fresh = 0;
    while (line.caret < length && !isSeparator(charAt(text, line.caret))) ++line.caret;
    while (line.caret < length && isSeparator(charAt(text, line.caret))) ++line.caret;
    if (charAt(text, line.caret) == ' ') {
        while (line.caret > 1 && charAt(text, line.caret) == ' ') --line.caret;
    }
}

void typeChar(InputLine& line) {
    HostText& text = *line.text;
    if (line.upperCase) {
        const auto typed = static_cast<std::uint8_t>(EventCode);
        if (typed >= 'a' && typed <= 'z') EventCode = static_cast<std::uint16_t>(EventCode - 0x20);
    }
    const char ch = static_cast<char>(static_cast<std::uint8_t>(EventCode));
    if (line.fresh) {
        text.assign(std::string_view(&ch, 1));
        line.caret = 2;
        line.fresh = 0;
    } else if (insertModeOn()) {
        if (line.caret <= line.width && text.size() < line.width) {
            text.insert(line.caret - 1u, std::string_view(&ch, 1));
            ++line.caret;
        }
    } else if (line.caret <= line.width) {
        text[line.caret - 1u] = ch;
        if (line.caret > text.size()) text.setLength(text.size() + 1);
        ++line.caret;
    }
    EventCode = 0;
}

// Acts on EventCode with the line focused.
void actOnKey(InputLine& line) {
    HostText& text = *line.text;
    switch (EventCode) {
    case Key::home:
    case Key::greyHome:
        line.caret = 1;
        line.fresh = 0;
        EventCode = 0;
        return;
    case Key::end:
    case Key::greyEnd:
        line.caret = static_cast<std::uint16_t>(text.size() + 1);
        line.fresh = 0;
        EventCode = 0;
        return;
    case Key::left:
    case Key::greyLeft:
        if (line.caret > 1) --line.caret;
        line.fresh = 0;
        EventCode = 0;
        return;
    case Key::right:
    case Key::greyRight:
        if (line.caret <= text.size()) ++line.caret;
        line.fresh = 0;
        EventCode = 0;
        return;
    // The word moves are not consumed: the widgets after the line see them too.
    case Key::ctrlLeft:
    case Key::greyCtrlLeft: wordLeft(line, false); return;
    case Key::ctrlBackspace: wordLeft(line, true); return;
    case Key::ctrlRight:
    case Key::greyCtrlRight: wordRight(line); return;
    case Key::backspace:
        // fresh stays: the next typed character still replaces everything.
        if (line.caret > 1) {
            text.erase(line.caret - 2u, 1);
            --line.caret;
        }
        EventCode = 0;
        return;
    case Key::del:
    case Key::greyDel:
        if (line.fresh) {
            text.setLength(0);
            line.caret = 1;
        } else if (line.caret <= text.size()) {
            text.erase(line.caret - 1u, 1);
        }
        line.fresh = 0;
        EventCode = 0;
        return;
    case Key::tab:
        focusForward();
        showCursor(0);
        EventCode = 0;
        return;
    case Key::shiftTab:
        focusBackward();
        showCursor(0);
        EventCode = 0;
        return;
    default: break;
    }
    if (line.accepts(static_cast<std::uint8_t>(EventCode))) typeChar(line);
}

}  // namespace

InputLine* createInputLine(std::uint8_t col, std::uint8_t row, std::uint8_t width,
                           std::uint8_t attr, std::uint8_t hotAttr, std::string_view label,
                           HostText* text, std::uint8_t upperCase, std::uint8_t shadow,
                           std::uint8_t fresh, std::uint16_t key) {
    const ShortString<LabelCapacity> caption(label);
    InputLine* line = platform::machine().heap().tryCreate<InputLine>();
    if (!line) return nullptr;

    ++FocusCount;
    line->focusNumber = FocusCount;
    line->key = key;
    line->fresh = fresh;
    setInsertMode(1);
    setCursorShape(InsertCursorStart, CursorEnd);
    line->width = width;
    line->attr = attr;
    line->upperCase = upperCase;
    line->text = text;
    line->col = static_cast<std::uint8_t>(col + 1);
    line->row = row;
    line->underAttr =
        peekVideo(static_cast<std::uint16_t>(cellOffset(line->col + 1u, row + 1u) + 1));

    drawHotkeyLabel(line->col, static_cast<std::uint8_t>(row - 1), caption.view(), line->underAttr,
                    hotAttr);
    if (shadow) {
        const auto shadowAttr = shadowAttrOn(line->underAttr);
        writeChar(line->col + width + 1u, row, shadowAttr, Glyph::lowerHalfBlock);
        for (unsigned c = line->col; c <= line->col + width + 1u; ++c) {
            writeChar(c, row + 1u, shadowAttr, Glyph::upperHalfBlock);
        }
    }
    for (unsigned c = col; c <= col + width + 1u; ++c) writeChar(c, row, attr, Glyph::blank);
    writeText(line->col, row, attr, text->view());

    line->caret = 1;
    line->shownText = text->view();
    for (unsigned ch = 0; ch < 256; ++ch) {
        if ((ch >= FirstPrintable && ch <= LastPrintable) ||
            (ch >= FirstAccented && ch <= LastAccented)) {
            line->accepted[ch / 8] =
                static_cast<std::uint8_t>(line->accepted[ch / 8] | 1u << (ch % 8));
        }
    }
    return line;
}

void InputLine::handleEvent() {
    if (mouseInBox(col, row, width, 1) == LeftButtonAlone || EventCode == key) {
        showCursor(1);
        FocusIndex = focusNumber;
        if (EventCode != key) caret = static_cast<std::uint16_t>(mouseColumn() - col + 1);
        if (caret > text->size()) caret = static_cast<std::uint16_t>(text->size() + 1);
        while (mouseButtons() == LeftButtonAlone) waitStep();
    }
    if (FocusIndex != focusNumber) return;

    // Every pass, before the event: the cursor follows a caret move on the next pass.
    placeCursor(*this);
    setCursorShape(insertModeOn() ? InsertCursorStart : OverwriteCursorStart, CursorEnd);
    if (EventCode == 0) return;

    actOnKey(*this);

    // A move of the caret alone redraws nothing.
    if (text->view() != shownText.view()) {
        mouseHide();
        fillCells(col, row, width, attr, Glyph::blank);
        writeText(col, row, attr, text->view());
        mouseShow();
        placeCursor(*this);
        shownText = text->view();
    }
}

// The line owns nothing (its text is the launcher's): giving its block back is all there is.
static_assert(std::is_trivially_destructible_v<InputLine>);
void releaseInputLine(InputLine* line) {
    if (line) platform::machine().heap().release(line, sizeof(InputLine));
}
