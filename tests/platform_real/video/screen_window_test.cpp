// The terminal's window onto the DOS screen: centred where the terminal is larger, and where it is
// smaller a window that starts centred and follows the cells just drawn, then the cursor.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/real/video/ScreenWindow.h"

namespace {

using platform::CellBox;
using platform::ScreenWindow;

using Cursor = std::optional<std::pair<unsigned, unsigned>>;

// The window as "margin+origin:shown" for columns, then rows.
std::string describe(const ScreenWindow& w) {
    auto axis = [](const platform::WindowAxis& a) {
        return std::to_string(a.margin) + "+" + std::to_string(a.origin) + ":" +
               std::to_string(a.shown);
    };
    return axis(w.columns()) + " " + axis(w.rows());
}

TEST(ScreenWindow, SizesPlaceTheScreen) {
    struct Case {
        unsigned columns, rows, screenRows;
        const char* want;
    };
    const Case cases[] = {
        {80, 25, 25, "0+0:80 0+0:25"},
        {100, 30, 25, "10+0:80 2+0:25"},  // centred, the odd row below
        {81, 26, 25, "0+0:80 0+0:25"},
        {132, 43, 43, "26+0:80 0+0:43"},
        // Smaller: the window starts centred, the odd cell left out before it, so that at 80x24
        // the key help goes and the dialog's shadow row stays.
        {80, 24, 25, "0+0:80 0+1:24"},
        {60, 20, 25, "0+10:60 0+3:20"},
        {40, 8, 50, "0+20:40 0+21:8"},
    };
    for (const Case& c : cases) {
        ScreenWindow w;
        w.fit(c.columns, c.rows, 80, c.screenRows);
        EXPECT_EQ(describe(w), c.want) << c.columns << "x" << c.rows << " on " << c.screenRows;
    }
}

TEST(ScreenWindow, FollowsTheCellsDrawnThenTheCursor) {
    struct Step {
        const char* what;
        std::optional<CellBox> changed;
        Cursor cursor;
        const char* want;
    };
    // A 60x20 terminal on the 80x25 dialog; boxes are {left, top, right, bottom}.
    const std::vector<Step> steps = {
        {"the first paint: the whole screen, which keeps the start", CellBox{0, 0, 79, 24},
         Cursor{{10, 19}}, "0+10:60 0+3:20"},
        {"a row of the list selected near the top", CellBox{9, 3, 64, 4}, std::nullopt,
         "0+9:60 0+3:20"},
        {"the counter drawn: the window moves up by as little as shows it", CellBox{23, 2, 28, 2},
         std::nullopt, "0+9:60 0+2:20"},
        {"a box opened at the right", CellBox{14, 8, 66, 15}, std::nullopt, "0+9:60 0+2:20"},
        {"a button at the right edge, the bottom row", CellBox{41, 21, 61, 22}, std::nullopt,
         "0+9:60 0+3:20"},
        {"the cursor at the last column of the screen", std::nullopt, Cursor{{79, 19}},
         "0+20:60 0+3:20"},
        {"a change wider than the window, the window inside it: no move", CellBox{0, 3, 79, 4},
         std::nullopt, "0+20:60 0+3:20"},
        {"nothing changed: no move", std::nullopt, std::nullopt, "0+20:60 0+3:20"},
        // The cursor wins over the cells: a field typed into while the counter changes.
        {"cells at the top, the cursor at the bottom", CellBox{20, 0, 30, 1}, Cursor{{22, 24}},
         "0+20:60 0+5:20"},
    };
    ScreenWindow w;
    w.fit(60, 20, 80, 25);
    for (const Step& s : steps) {
        w.follow(s.changed, s.cursor);
        EXPECT_EQ(describe(w), s.want) << s.what;
    }
}

TEST(ScreenWindow, AResizeKeepsTheWindowWithinTheScreen) {
    ScreenWindow w;
    w.fit(60, 20, 80, 25);
    w.follow(std::nullopt, Cursor{{79, 24}});
    EXPECT_EQ(describe(w), "0+20:60 0+5:20");
    w.fit(70, 22, 80, 25);  // larger, still a window: the place kept, within the screen
    EXPECT_EQ(describe(w), "0+10:70 0+3:22");
    w.fit(100, 30, 80, 25);  // larger than the screen: centred again
    EXPECT_EQ(describe(w), "10+0:80 2+0:25");
    w.fit(60, 20, 80, 25);  // and back: starts centred
    EXPECT_EQ(describe(w), "0+10:60 0+3:20");
}

TEST(ScreenWindow, MapsBetweenTerminalAndScreen) {
    ScreenWindow w;
    w.fit(100, 20, 80, 25);
    EXPECT_EQ(w.columns().toTerminal(0), 10u);
    EXPECT_EQ(w.columns().toScreen(9), std::nullopt) << "the surround";
    EXPECT_EQ(w.columns().toScreen(89), 79u);
    EXPECT_EQ(w.columns().toScreen(90), std::nullopt);
    EXPECT_EQ(w.rows().toTerminal(2), std::nullopt) << "above the window";
    EXPECT_EQ(w.rows().toTerminal(3), 0u);
    EXPECT_EQ(w.rows().toScreen(19), 22u);
}

}  // namespace
