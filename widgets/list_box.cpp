// The list box. Its lines are stored straight into video memory, and a move redraws only the
// old and the new selection (plus one BIOS scroll past an edge), never the whole list.
#include "widgets/ListBox.h"

#include <cstdlib>
#include <type_traits>

#include "console/Console.h"
#include "platform/Machine.h"
#include "platform/ShortString.h"
#include "widgets/FocusRing.h"
#include "widgets/Glyphs.h"

std::uint8_t MiddleLatch = 0;

void resetListGlobals() { MiddleLatch = 0; }

namespace {

constexpr std::size_t CaptionCapacity = 40;
constexpr std::uint8_t LeftButtonAlone = 1;
constexpr std::uint8_t MiddleButtonAlone = 4;
constexpr std::int16_t NoCommand = -1;  // also switches the double-click test off
constexpr std::uint8_t ScrollUp = 0, ScrollDown = 1;

std::int16_t narrow(int value) { return static_cast<std::int16_t>(value); }

void drawSelected(ListBox& list, std::uint8_t attr) {
    list.drawRow(static_cast<std::uint8_t>(list.line), static_cast<std::uint16_t>(list.selected),
                 attr);
}

void takeFocus(ListBox& list) {
    FocusIndex = list.focusNumber;
    showCursor(0);
    if (list.count > 0) drawSelected(list, list.attrSelected);
}

// The moves towards the first row (Page Up, Home) and towards the last (Page Down, End) begin
// alike: nothing at that end already, and a list shorter than its window, where every row is in
// view, scrolls the selection to the end without laying the window anew. True when that was all.
bool settledTowardsFirst(ListBox& list) {
    if (list.selected == 1) return true;
    if (list.count >= list.height) return false;
    scrollList(&list, static_cast<std::int8_t>(1 - list.selected));
    return true;
}

bool settledTowardsLast(ListBox& list) {
    if (list.selected == list.count) return true;
    if (list.count >= list.height) return false;
    scrollList(&list, static_cast<std::int8_t>(list.visible - list.line));
    return true;
}

void pageUp(ListBox& list) {
    if (settledTowardsFirst(list)) return;
    list.selected = list.selected > list.height ? narrow(list.selected - (list.height - 1)) : 1;
    list.line = 1;
    redrawList(&list);
}

void pageDown(ListBox& list) {
    if (settledTowardsLast(list)) return;
    list.selected = list.count + 1 - list.height > list.selected
                        ? narrow(list.selected + (list.height - 1))
                        : list.count;
    list.line = list.height;
    redrawList(&list);
}

void toEnd(ListBox& list) {
    if (settledTowardsLast(list)) return;
    list.line = list.height;
    list.selected = list.count;
    redrawList(&list);
}

void toHome(ListBox& list) {
    if (settledTowardsFirst(list)) return;
    list.line = 1;
    list.selected = 1;
    redrawList(&list);
}

void actOnKey(ListBox& list) {
    switch (EventCode) {
    // The moves leave their key in EventCode for the widgets after the list.
    case Key::down:
    case Key::greyDown: scrollList(&list, 1); break;
    case Key::up:
    case Key::greyUp: scrollList(&list, -1); break;
    case Key::pageUp:
    case Key::greyPageUp: pageUp(list); break;
    case Key::pageDown:
    case Key::greyPageDown: pageDown(list); break;
    case Key::end:
    case Key::greyEnd:
        toEnd(list);
        EventCode = 0;
        break;
    case Key::home:
    case Key::greyHome:
        toHome(list);
        EventCode = 0;
        break;
    case Key::tab:
        focusForward();
        drawSelected(list, list.attrSelectedNoFocus);
        EventCode = 0;
        break;
    case Key::shiftTab:
        focusBackward();
        drawSelected(list, list.attrSelectedNoFocus);
        EventCode = 0;
        break;
    case Key::space: EventCode = static_cast<std::uint16_t>(list.command); break;
    default: break;
    }
}

}  // namespace

void ListBox::drawRow(std::uint8_t lineNo, std::uint16_t item, std::uint8_t attrib) {
    // 16-bit arithmetic, as within one segment: the owner's block lies within 64 KB.
    const auto start = static_cast<std::uint16_t>((item - 1u) * rowWidth);
    const std::uint8_t* source = rows + start;
    const std::uint16_t target = cellOffset(col, row + lineNo);
    mouseHide();
    for (unsigned i = 0; i < width; ++i) {
        pokeVideoCell(static_cast<std::uint16_t>(target + 2 * i), source[i], attrib);
    }
    mouseShow();
}

ListBox* createListBox(std::uint8_t col, std::uint8_t row, std::uint8_t height, std::int16_t count,
                       std::uint8_t width, std::uint8_t rowWidth, std::string_view caption,
                       std::uint8_t attrNormal, std::uint8_t attrSelected,
                       std::uint8_t attrSelectedNoFocus, std::uint8_t hotAttr,
                       const std::uint8_t* rows, std::uint16_t key, std::int16_t command) {
    const ShortString<CaptionCapacity> title(caption);
    ListBox* list = platform::machine().heap().tryCreate<ListBox>();
    if (!list) return nullptr;

    list->col = col;
    list->row = row;
    list->height = height;
    list->count = count;
    list->width = width;
    list->rowWidth = rowWidth;
    list->attrNormal = attrNormal;
    list->attrSelected = attrSelected;
    list->attrSelectedNoFocus = attrSelectedNoFocus;
    list->rows = rows;
    list->key = key;
    list->command = command;
    // lastFocus differs from focusNumber, so that a focus given before the first pass is seen
    // as a focus that has come.
    list->lastFocus = FocusCount;
    ++FocusCount;
    list->focusNumber = FocusCount;
    list->selected = 1;
    list->line = 1;

    const std::uint8_t under =
        peekVideo(static_cast<std::uint16_t>(cellOffset(col + 1u, row + 1u) + 1));
    drawHotkeyLabel(static_cast<std::uint8_t>(col + 1), row, title.view(), under, hotAttr);
    const auto shadow = shadowAttrOn(under);
    fillCells(static_cast<std::uint16_t>(col + width), static_cast<std::uint16_t>(row + 1), 1,
              shadow, Glyph::lowerHalfBlock);
    fillCells(static_cast<std::uint16_t>(col + 1), static_cast<std::uint16_t>(row + height + 1),
              width, shadow, Glyph::upperHalfBlock);
    for (unsigned r = row + 2u; r <= static_cast<unsigned>(row + height); ++r) {
        fillCells(static_cast<std::uint16_t>(col + width), static_cast<std::uint16_t>(r), 1, shadow,
                  Glyph::fullBlock);
    }
    redrawList(list);
    if (list->count > 0) drawSelected(*list, list->attrSelectedNoFocus);
    return list;
}

void redrawList(ListBox* list) {
    ListBox& l = *list;
    l.visible = l.height < l.count ? l.height : l.count;
    if (l.line > l.visible && l.visible != 0) l.line = l.visible;
    for (int k = 1; k <= l.visible; ++k) {
        l.drawRow(static_cast<std::uint8_t>(k), static_cast<std::uint16_t>(l.selected - l.line + k),
                  l.attrNormal);
    }
    if (l.visible < l.height) {
        mouseHide();
        clearRegion(l.col, static_cast<std::uint8_t>(l.row + l.visible + 1), l.width,
                    static_cast<std::uint8_t>(l.height - l.visible), l.attrNormal);
        mouseShow();
    }
    if (l.count > 0) drawSelected(l, l.attrSelected);
}

void scrollList(ListBox* list, std::int8_t step) {
    ListBox& l = *list;
    if (step == 0) {
        drawSelected(l, l.attrSelected);
        return;
    }
    if (l.selected + step > l.count || l.selected + step < 1) return;

    const std::int16_t oldLine = l.line;
    const int target = l.line + step;
    l.selected = narrow(l.selected + step);
    if (std::abs(step) > 1 && (target < 1 || target > l.height)) {
        // No caller moves this far past an edge: a scroll of several lines would expose more
        // lines than the one redrawn below, so the window is drawn afresh at that edge.
        l.line = target < 1 ? 1 : l.height;
        redrawList(list);
        return;
    }
    if (target >= 1 && target <= l.height) l.line = narrow(target);

    const auto previous = static_cast<std::uint16_t>(l.selected - step);
    const auto lines = static_cast<std::uint8_t>(std::abs(step));
    if (l.line != oldLine) {
        l.drawRow(static_cast<std::uint8_t>(oldLine), previous, l.attrNormal);
    } else if (l.line == 1 && step < 0) {
        l.drawRow(1, previous, l.attrNormal);
        mouseHide();
        scrollRegion(ScrollDown, l.col, static_cast<std::uint8_t>(l.row + 1), l.width,
                     static_cast<std::uint8_t>(l.height), l.attrNormal, lines);
        mouseShow();
    } else if (l.line == l.height && step > 0) {
        l.drawRow(static_cast<std::uint8_t>(l.height), previous, l.attrNormal);
        mouseHide();
        scrollRegion(ScrollUp, l.col, static_cast<std::uint8_t>(l.row + 1), l.width,
                     static_cast<std::uint8_t>(l.height), l.attrNormal, lines);
        mouseShow();
    }
    drawSelected(l, l.attrSelected);
}

void handleList(ListBox* list) {
    ListBox& l = *list;
    const bool focused = FocusIndex == l.focusNumber;
    // The area that takes the focus reaches from the row above the caption to the shadow below.
    const bool clicked =
        !focused && mouseInBox(l.col, static_cast<std::uint16_t>(l.row - 1), l.width,
                               static_cast<std::uint16_t>(l.height + 3)) == LeftButtonAlone;
    const bool focusCame = l.lastFocus != l.focusNumber && focused;
    if (clicked || EventCode == l.key || focusCame) takeFocus(l);

    if (FocusIndex != l.focusNumber && l.lastFocus == l.focusNumber) {
        drawSelected(l, l.attrSelectedNoFocus);
    }

    if (FocusIndex == l.focusNumber) {
        const std::uint8_t b = mouseInBox(l.col, static_cast<std::uint16_t>(l.row + 1), l.width,
                                          static_cast<std::uint16_t>(l.visible));
        if (b == LeftButtonAlone || b == MiddleButtonAlone) {
            const auto k = static_cast<std::int8_t>(mouseRow() - l.row - l.line);
            if (MiddleLatch == 0) MiddleLatch = mouseButtons() == MiddleButtonAlone ? 1 : 0;
            if (k != 0) scrollList(list, k);
            if (l.command != NoCommand &&
                isDoubleClick(l.col, static_cast<std::uint8_t>(l.row + 1), l.width,
                              static_cast<std::uint8_t>(l.height))) {
                EventCode = static_cast<std::uint16_t>(l.command);
                return;  // lastFocus stays as the previous pass left it
            }
        }

        // The middle button chooses on its release.
        if (MiddleLatch && mouseButtons() != MiddleButtonAlone) {
            EventCode = static_cast<std::uint16_t>(l.command);
            MiddleLatch = 0;
        }
        // Held on the shadow line below or the caption line above, the left button scrolls one
        // row per pass, at most one a tick.
        if (mouseInBox(l.col, static_cast<std::uint16_t>(l.row + l.height + 1), l.width, 1) ==
            LeftButtonAlone) {
            scrollList(list, 1);
            waitTicks(1);
        }
        if (mouseInBox(l.col, l.row, l.width, 1) == LeftButtonAlone) {
            scrollList(list, -1);
            waitTicks(1);
        }
        actOnKey(l);
    }
    l.lastFocus = FocusIndex;
}

// The list has no destructor: giving its block back is all there is to do.
static_assert(std::is_trivially_destructible_v<ListBox>);
void releaseListBox(ListBox* list) {
    if (list) platform::machine().heap().release(list, sizeof(ListBox));
}
