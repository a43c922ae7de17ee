// The window of a terminal onto the DOS screen.
#include "platform/real/video/ScreenWindow.h"

#include <algorithm>

namespace platform {

namespace {

void fitAxis(WindowAxis& axis, unsigned terminal, unsigned screen) {
    const bool wasWindowed = axis.windowed();
    axis.screen = screen;
    if (terminal >= screen) {
        // The rest split evenly; an odd one falls after the screen.
        axis.margin = (terminal - screen) / 2;
        axis.origin = 0;
        axis.shown = screen;
        return;
    }
    axis.margin = 0;
    axis.shown = terminal;
    // Centred, the odd cell left out before the screen: at 80x24 the 25-row screen loses its top
    // row, the key help, and keeps the dialog's shadow on the last.
    if (!wasWindowed) axis.origin = (screen - terminal + 1) / 2;
    axis.origin = std::min(axis.origin, screen - terminal);
}

// Scrolls the axis as little as shows [first, last], or, when that is longer than the window,
// as little as fills the window with part of it.
void showSpan(WindowAxis& axis, unsigned first, unsigned last) {
    if (!axis.windowed()) return;
    const unsigned end = axis.origin + axis.shown - 1;
    if (last - first + 1 <= axis.shown) {
        if (first < axis.origin) axis.origin = first;
        if (last > end) axis.origin = last - axis.shown + 1;
    } else {
        if (axis.origin < first) axis.origin = first;
        if (end > last) axis.origin = last - axis.shown + 1;
    }
    axis.origin = std::min(axis.origin, axis.screen - axis.shown);
}

}  // namespace

void ScreenWindow::fit(unsigned terminalColumns, unsigned terminalRows, unsigned screenColumns,
                       unsigned screenRows) {
    fitAxis(columns_, terminalColumns, screenColumns);
    fitAxis(rows_, terminalRows, screenRows);
}

void ScreenWindow::follow(std::optional<CellBox> changed,
                          std::optional<std::pair<unsigned, unsigned>> cursor) {
    if (changed) {
        showSpan(columns_, changed->left, changed->right);
        showSpan(rows_, changed->top, changed->bottom);
    }
    if (cursor) {
        showSpan(columns_, cursor->first, cursor->first);
        showSpan(rows_, cursor->second, cursor->second);
    }
}

}  // namespace platform
