#pragma once
// What the dialog and the search share: the dialog's widgets, the rows of its layout, and the
// rule for a widget the heap could not supply. The search redraws the list and swaps the
// buttons, and the dialog runs the search, so neither includes the other.
#include <cstdint>

#include "widgets/Button.h"
#include "widgets/InputLine.h"
#include "widgets/ListBox.h"

// The dialog's widgets in creation order, which gives their focus numbers 1 to 5 and the Tab
// order.
extern ListBox* FilesList;       // 1
extern InputLine* WildcardLine;  // 2
extern InputLine* TextLine;      // 3
extern Button* OkButton;         // 4
extern Button* CancelButton;     // 5
inline constexpr std::uint8_t DialogWidgetCount = 5;

// The rows of the layout, from N, the number of screen rows (bracketed: N = 25).
struct FinderLayout {
    std::uint8_t rows;
    // The frame's height argument (22): the dialog spans rows 2 to N - 1.
    constexpr std::uint8_t frameHeight() const { return static_cast<std::uint8_t>(rows - 3); }
    // The list's lines (14), rows 4 to N - 8.
    constexpr std::uint8_t listHeight() const { return static_cast<std::uint8_t>(rows - 11); }
    // The row of both input fields (20) and of the buttons (22).
    constexpr std::uint8_t fieldRow() const { return static_cast<std::uint8_t>(rows - 5); }
    constexpr std::uint8_t buttonRow() const { return static_cast<std::uint8_t>(rows - 3); }
};
// The cells that Ok and Cancel share with the Stop! button standing between them while a search
// runs: columns 10 to 66 of the button row and of its shadow row, blanked before either set of
// buttons is drawn.
inline constexpr std::uint8_t ButtonAreaCol = 10, ButtonAreaWidth = 57;

// A widget constructor gives no object when the heap cannot supply it; the dialog cannot run
// without its widgets, so that ends the program like every other failed allocation (runtime
// error 203) instead of using a null object.
[[noreturn]] void widgetStorageExhausted();
template <typename W>
W* requireWidget(W* widget) {
    if (!widget) widgetStorageExhausted();
    return widget;
}

// Forgets the widgets (the dialog has released them, or a test starts afresh).
void resetFinderDialogGlobals();
