// The focus ring's moves and the captions with a hotkey letter.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/FocusRing.h"

namespace {

using picture::Region;

class FocusRingTest : public SystemTest {};

TEST_F(FocusRingTest, TabAndShiftTabWrapAroundTheRing) {
    struct Case {
        std::uint8_t count, index, forward, backward;
    };
    const Case cases[] = {
        {3, 1, 2, 3}, {3, 2, 3, 1}, {3, 3, 1, 2}, {5, 5, 1, 4}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << int{c.index} << " of " << int{c.count});
        FocusCount = c.count;
        FocusIndex = c.index;
        focusForward();
        EXPECT_EQ(FocusIndex, c.forward);
        FocusIndex = c.index;
        focusBackward();
        EXPECT_EQ(FocusIndex, c.backward);
    }
}

TEST_F(FocusRingTest, HotkeyLabelRedrawsTheMarkedLetterInTheHotkeyColour) {
    struct Case {
        const char* text;
        std::string chars;  // columns 4 to 4 + length + 1: a sentinel cell on each side
        std::string attrs;  // n the label's colour, h the hotkey's, . the screen's
    };
    const Case cases[] = {
        {"&Wildcard:", ".Wildcard:..", ".hnnnnnnnn.."},
        {"Plain", ".Plain..", ".nnnnn.."},
        {"A&&B", ".A&B..", ".nhn.."},  // only the first '&' marks
        {"A&B&C", ".AB&C..", ".nhnn.."},
        {"Tex&t", ".Text..", ".nnnn.."},  // a marked last letter stays in the label's colour
        {"Ok&", ".Ok..", ".nn.."},
        {"", "..", ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake().fillScreen('.', 0x07);
        drawHotkeyLabel(5, 2, c.text, 0x1F, 0x1E);
        const Region r{4, 2, static_cast<unsigned>(c.chars.size()), 1};
        EXPECT_EQ(picture::chars(fake(), r), c.chars + "\n");
        EXPECT_EQ(picture::attrs(fake(), r, {{0x07, '.'}, {0x1F, 'n'}, {0x1E, 'h'}}),
                  c.attrs + "\n");
    }
}

TEST_F(FocusRingTest, HotkeyLabelDrawsAtMostEightyCharacters) {
    fake().fillScreen('.', 0x07);
    std::string text(90, 'x');
    text[0] = '&';
    drawHotkeyLabel(1, 3, text, 0x1F, 0x1E);
    // '&' removed: 89 left, of which the first 80 of the 90 given were kept, so 79 letters.
    const Region row3{1, 3, 80, 1};
    EXPECT_EQ(picture::chars(fake(), row3), std::string(79, 'x') + ".\n");
    EXPECT_EQ(picture::attrs(fake(), row3, {{0x07, '.'}, {0x1F, 'n'}, {0x1E, 'h'}}),
              "h" + std::string(78, 'n') + ".\n");
    EXPECT_EQ(fake().charAt(1, 4), '.');

    drawHotkeyLabel(1, 5, std::string(90, 'y'), 0x1F, 0x1E);
    EXPECT_EQ(fake().rowText(5), std::string(80, 'y'));
    EXPECT_EQ(fake().charAt(1, 6), '.');
}

}  // namespace
