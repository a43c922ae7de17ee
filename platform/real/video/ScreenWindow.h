#pragma once
// Which part of the DOS screen the terminal shows, and where. A terminal at least as large as the
// screen shows all of it, centred, with a surround around it. A smaller one (80x24, an 80-column
// screen in a 60-column split) shows a window onto it, which follows what the user works on:
// the cells the program has just drawn (a selection moved, a box opened, a field typed into) and,
// after them, the text cursor. So every widget can be reached from the keyboard: moving the
// focus onto it draws it. Pure: sizes and cells in, offsets out; 0-based throughout.
#include <optional>
#include <utility>

namespace platform {

// One direction of the terminal: `margin` terminal cells of surround before the screen, then
// `shown` cells of the screen from cell `origin` on.
struct WindowAxis {
    unsigned margin = 0;
    unsigned origin = 0;
    unsigned shown = 0;
    unsigned screen = 0;  // the screen's extent in this direction

    bool windowed() const { return shown < screen; }
    // The terminal cell showing screen cell s; nothing when the window does not show it.
    std::optional<unsigned> toTerminal(unsigned s) const {
        if (s < origin || s >= origin + shown) return std::nullopt;
        return s - origin + margin;
    }
    // The screen cell a terminal cell shows; nothing in the surround.
    std::optional<unsigned> toScreen(unsigned t) const {
        if (t < margin || t >= margin + shown) return std::nullopt;
        return t - margin + origin;
    }
};

// A rectangle of screen cells, inclusive.
struct CellBox {
    unsigned left = 0, top = 0, right = 0, bottom = 0;
};

class ScreenWindow {
public:
    // The smallest terminal the dialog can be used in: each of its boxes and widgets fits whole
    // (the confirmation box's two answers side by side, a box's height with its shadow).
    static constexpr unsigned LeastColumns = 40;
    static constexpr unsigned LeastRows = 8;

    // The terminal's and the screen's sizes. A direction the window did not need before starts
    // centred; one it needed keeps its place, within the screen.
    void fit(unsigned terminalColumns, unsigned terminalRows, unsigned screenColumns,
             unsigned screenRows);
    // Scrolls as little as shows the changed cells (as much of them as fits), then the cursor.
    void follow(std::optional<CellBox> changed,
                std::optional<std::pair<unsigned, unsigned>> cursor);

    const WindowAxis& columns() const { return columns_; }
    const WindowAxis& rows() const { return rows_; }

private:
    WindowAxis columns_, rows_;
};

}  // namespace platform
