// The push button: its prepared caption, its three looks and its pass, keys and mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/SystemFixture.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"

namespace {

using picture::Region;
using platform::FakeMachine;

constexpr std::uint8_t Surface = 0x3F;

class ButtonTest : public SystemTest {
protected:
    ButtonTest() { fake().fillScreen('.', Surface); }

    ~ButtonTest() override { releaseAll(); }

    void releaseAll() {
        for (Button* b : buttons_) releaseButton(b);
        buttons_.clear();
    }

    Button* make(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::string_view caption,
                 std::uint16_t key, std::uint16_t altKey) {
        Button* b = createButton(col, row, width, caption, key, altKey);
        if (b) buttons_.push_back(b);
        return b;
    }

    // One pass of a dialog over its buttons, in the order given.
    static void pass(const std::vector<Button*>& order) {
        for (Button* b : order) handleButton(b);
    }

    // Moves the fake clock to the first millisecond of the next tick and returns that tick.
    std::uint32_t alignToNextTick() {
        const std::uint32_t next = FakeMachine::ticksAt(fake().now_ms()) + 1;
        fake().advance_ms(FakeMachine::msOfTick(next) - fake().now_ms());
        return next;
    }

    // 'N' normal, 'F' focused, from the colour of the label's first cell.
    char look(const Button* b) {
        const std::uint8_t attr = fake().attrAt(b->col, b->row);
        return attr == ButtonColors.normalLabel    ? 'N'
               : attr == ButtonColors.focusedLabel ? 'F'
                                                   : '?';
    }

    std::vector<Button*> buttons_;
};

TEST_F(ButtonTest, CaptionsArePreparedToWidthPlusOne) {
    struct Case {
        const char* caption;
        std::uint8_t width;
        std::string prepared;
    };
    const Case cases[] = {
        {"&Ok\\", 20, " &Ok" + std::string(17, ' ')},
        {"&Cancel\\", 20, " &Cancel" + std::string(13, ' ')},
        {"&Stop!\\", 32, " &Stop!" + std::string(26, ' ')},
        {"&Yes\\", 14, " &Yes" + std::string(10, ' ')},
        {"&No\\", 14, " &No" + std::string(11, ' ')},
        // The '&' marks the blank that replaced the alignment code.
        {"WhoCaReS!&^", 20, std::string(6, ' ') + "WhoCaReS!&" + std::string(5, ' ')},
        {"&Ok/", 20, std::string(17, ' ') + "&Ok "},
        {"&Cancel\\", 3, " &Ca"},
        {"&Ok^", 20, std::string(9, ' ') + "&Ok" + std::string(9, ' ')},
        {"&Ok\\", 79, " &Ok" + std::string(76, ' ')},
        // A width of 80 or more is taken as 79: the prepared caption holds at most 80.
        {"&Ok\\", 90, " &Ok" + std::string(76, ' ')},
        // Without an alignment code the caption is kept whole and left-aligned.
        {"Ok", 5, " Ok   "},
        {"", 3, "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.caption << "\" width " << int{c.width});
        Button* b = make(1, 3, c.width, c.caption, 0x1800, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->caption.str(), c.prepared);
    }
}

TEST_F(ButtonTest, CreationReadsTheSurfaceRegistersAndDrawsByFocusNumber) {
    fillCells(11, 5, 1, 0x4E, '.');  // the cell right of the button's first one
    FocusCount = 3;
    Button* ok = make(10, 5, 8, "&Ok\\", Key::altO, Key::enter);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->focusNumber, 4);
    EXPECT_EQ(FocusCount, 4);
    EXPECT_EQ(ok->underAttr, 0x4E);
    EXPECT_EQ(ok->lastFocus, 255);
    EXPECT_EQ(look(ok), 'N');

    FocusCount = 0;
    Button* first = make(10, 10, 8, "&Yes\\", Key::altY, Key::enter);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->focusNumber, 1);
    EXPECT_EQ(look(first), 'F');             // the first button of a box shows its focus at once
    EXPECT_EQ(fake().mouseHideCount(), -1);  // every hide was undone
}

TEST_F(ButtonTest, NoButtonNothingRegisteredNorDrawnWithoutHeap) {
    const std::string before = picture::videoBytes(fake());
    const std::size_t used = fake().heap().used();
    FocusCount = 2;
    fake().heap().setBudget(used);
    EXPECT_EQ(make(10, 5, 8, "&Ok\\", Key::altO, Key::enter), nullptr);
    EXPECT_EQ(FocusCount, 2);
    EXPECT_EQ(picture::videoBytes(fake()), before);

    fake().heap().setBudget(platform::Heap::defaultBudget_bytes);
    Button* b = createButton(10, 5, 8, "&Ok\\", Key::altO, Key::enter);
    ASSERT_NE(b, nullptr);
    releaseButton(b);
    EXPECT_EQ(fake().heap().used(), used);
}

TEST_F(ButtonTest, TheThreeLooksWithTheirHalfBlockShadows) {
    const picture::Legend legend = {{Surface, 'u'}, {0x1F, 'n'}, {0x17, 'h'},
                                    {0x9F, 'F'},    {0x97, 'H'}, {0x30, 'k'}};
    struct Case {
        std::uint8_t state;
        std::string chars, attrs;
    };
    const std::string normalChars =
        "............\n"
        ". Ok     _..\n"
        "..~~~~~~~~..\n"
        "............\n";
    const std::string normalAttrs =
        "uuuuuuuuuuuu\n"
        "unhnnnnnnkuu\n"
        "uukkkkkkkkuu\n"
        "uuuuuuuuuuuu\n";
    const Case cases[] = {
        {buttonNormal, normalChars, normalAttrs},
        {buttonFocused, normalChars,
         "uuuuuuuuuuuu\n"
         "uFHFFFFFFkuu\n"
         "uukkkkkkkkuu\n"
         "uuuuuuuuuuuu\n"},
        // Pressed: the label moves one cell right, over its shadows, which become surface.
        {buttonPressed,
         "............\n"
         ".  Ok     ..\n"
         ".         ..\n"
         "............\n",
         "uuuuuuuuuuuu\n"
         "uuFHFFFFFFuu\n"
         "uuuuuuuuuuuu\n"
         "uuuuuuuuuuuu\n"},
        {3, normalChars, normalAttrs},  // no such look: nothing drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        fake().fillScreen('.', Surface);
        FocusCount = 3;
        Button* b = make(10, 5, 8, "&Ok\\", Key::altO, Key::enter);
        ASSERT_NE(b, nullptr);
        b->lastFocus = 4;
        drawButton(b, c.state);
        EXPECT_EQ(b->lastFocus, 255);
        const Region around{9, 4, 12, 4};
        EXPECT_EQ(picture::chars(fake(), around), c.chars);
        EXPECT_EQ(picture::attrs(fake(), around, legend), c.attrs);
    }

    // The information box's hotkey cell is the blank right after its text.
    fake().fillScreen('.', Surface);
    FocusCount = 0;
    Button* ack = make(30, 14, 20, "WhoCaReS!&^", Key::enter, Key::space);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(picture::chars(fake(), {30, 14, 21, 1}), "      WhoCaReS!     _\n");
    EXPECT_EQ(picture::attrs(fake(), {30, 14, 21, 1}, legend), "FFFFFFFFFFFFFFFHFFFFk\n");
}

TEST_F(ButtonTest, ColoursComeFromTheSharedTable) {
    ButtonColors = {0x2A, 0x5B, 0x2C, 0x5D};
    FocusCount = 0;
    Button* b = make(10, 5, 8, "&Ok\\", Key::altO, Key::enter);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fake().attrAt(10, 5), 0x5B);
    EXPECT_EQ(fake().attrAt(11, 5), 0x5D);
    drawButton(b, buttonNormal);
    EXPECT_EQ(fake().attrAt(10, 5), 0x2A);
    EXPECT_EQ(fake().attrAt(11, 5), 0x2C);
    resetButtonGlobals();
    EXPECT_EQ(ButtonColors.normalLabel, 0x1F);
    EXPECT_EQ(ButtonColors.focusedLabel, 0x9F);
    EXPECT_EQ(ButtonColors.normalHotkey, 0x17);
    EXPECT_EQ(ButtonColors.focusedHotkey, 0x97);
}

enum class Dialog {
    finder,       // three other widgets, then Ok (4) and Cancel (5), called Cancel then Ok
    information,  // the single button "WhoCaReS!" with Enter as its key
    search,       // the single Stop! button
};

struct PassCase {
    const char* name;
    Dialog dialog;
    std::uint8_t focusBefore;
    std::uint16_t event;
    std::uint16_t eventAfter;
    std::uint8_t focusAfter;
    std::string looks;      // after the pass, in calling order: 'N' normal, 'F' focused
    std::uint32_t presses;  // press animations fired by a key: one tick each
};

class ButtonPassTest : public ButtonTest {
protected:
    std::vector<Button*> build(Dialog dialog) {
        fake().fillScreen(' ', 0x70);
        switch (dialog) {
        case Dialog::finder: {
            FocusCount = 3;
            Button* ok = make(10, 22, 20, "&Ok\\", Key::altO, Key::enter);
            Button* cancel = make(40, 22, 20, "&Cancel\\", Key::altC, Key::esc);
            return {cancel, ok};
        }
        case Dialog::information:
            FocusCount = 0;
            return {make(30, 14, 20, "WhoCaReS!&^", Key::enter, Key::space)};
        case Dialog::search:
            FocusCount = 0;
            return {make(22, 22, 32, "&Stop!\\", Key::altS, Key::enter)};
        }
        return {};
    }

    // Builds the dialog, sets the focus and runs one quiet pass, so that every button shows
    // what it shows in a running dialog.
    std::vector<Button*> settle(Dialog dialog, std::uint8_t focus) {
        std::vector<Button*> order = build(dialog);
        FocusIndex = focus;
        EventCode = 0;
        pass(order);
        return order;
    }

    // The finder's buttons with an input line focused, and a first pass with the left mouse
    // button held over Ok (columns 10 to 29 of row 22), which only takes the focus to it.
    std::vector<Button*> pressOverOk() {
        std::vector<Button*> order = settle(Dialog::finder, 2);
        fake().setMouse(12, 22, 1);
        EventCode = 0;
        pass(order);
        EXPECT_EQ(FocusIndex, 4);
        EXPECT_EQ(EventCode, 0);
        EXPECT_EQ(look(order[1]), 'N');
        return order;
    }
};

TEST_F(ButtonPassTest, KeysGiveCommandsAndMoveTheFocus) {
    using D = Dialog;
    const PassCase cases[] = {
        {"Enter on Ok is its alternative key", D::finder, 4, Key::enter, Key::altO, 4, "NF", 1},
        {"Enter on Cancel, which is called before Ok", D::finder, 5, Key::enter, Key::altC, 5, "FN",
         1},
        {"Enter on an input line presses Ok", D::finder, 2, Key::enter, Key::altO, 4, "NF", 1},
        {"Esc anywhere presses Cancel", D::finder, 2, Key::esc, Key::altC, 5, "FN", 1},
        {"Esc on Ok presses Cancel and Ok lets go", D::finder, 4, Key::esc, Key::altC, 5, "FN", 1},
        {"Alt-O from an input line", D::finder, 2, Key::altO, Key::altO, 4, "NF", 1},
        {"Alt-C on Ok", D::finder, 4, Key::altC, Key::altC, 5, "FN", 1},
        {"Space on Ok", D::finder, 4, Key::space, Key::altO, 4, "NF", 1},
        {"Space on Cancel", D::finder, 5, Key::space, Key::altC, 5, "FN", 1},
        // Cancel was called before the focus came: it shows it on its next pass.
        {"Down on Ok", D::finder, 4, Key::down, 0, 5, "NN", 0},
        {"grey Right on Ok", D::finder, 4, Key::greyRight, 0, 5, "NN", 0},
        {"grey Up on Ok", D::finder, 4, Key::greyUp, 0, 3, "NN", 0},
        {"Shift-Tab on Ok", D::finder, 4, Key::shiftTab, 0, 3, "NN", 0},
        {"Tab on the last widget wraps", D::finder, 5, Key::tab, 0, 1, "NN", 0},
        // Ok, called after Cancel, sees the new focus in the same pass.
        {"grey Left on Cancel", D::finder, 5, Key::greyLeft, 0, 4, "NF", 0},
        {"Left on Cancel", D::finder, 5, Key::left, 0, 4, "NF", 0},
        {"Tab with no button focused", D::finder, 2, Key::tab, Key::tab, 2, "NN", 0},
        {"Down with no button focused", D::finder, 2, Key::down, Key::down, 2, "NN", 0},
        {"a letter", D::finder, 2, 0x1E61, 0x1E61, 2, "NN", 0},
        // Once as its key, once as Enter on the focused button.
        {"Enter on the information box", D::information, 1, Key::enter, Key::enter, 1, "F", 2},
        {"Space on the information box", D::information, 1, Key::space, Key::enter, 1, "F", 2},
        // A single button keeps the focus; the pass ends with the key turned into Tab.
        {"Down with one button", D::information, 1, Key::down, Key::tab, 1, "F", 0},
        {"Tab with one button", D::information, 1, Key::tab, Key::tab, 1, "F", 0},
        {"grey Up with one button", D::search, 1, Key::greyUp, Key::shiftTab, 1, "F", 0},
        {"Enter stops the search", D::search, 1, Key::enter, Key::altS, 1, "F", 1},
        {"Alt-S stops the search", D::search, 1, Key::altS, Key::altS, 1, "F", 1},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart({});
        std::vector<Button*> order = settle(c.dialog, c.focusBefore);
        const std::uint32_t start = alignToNextTick();
        EventCode = c.event;
        pass(order);
        EXPECT_EQ(EventCode, c.eventAfter) << std::hex << EventCode;
        EXPECT_EQ(FocusIndex, c.focusAfter);
        std::string looks;
        for (const Button* b : order) looks.push_back(look(b));
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(FakeMachine::ticksAt(fake().now_ms()) - start, c.presses);
        EXPECT_EQ(fake().mouseHideCount(), -1);
        releaseAll();
    }
}

TEST_F(ButtonPassTest, MouseClickFocusesFirstAndFiresOnARelease) {
    struct Case {
        const char* name;
        std::uint8_t col, row;  // where the left button is let go
        std::uint16_t buttons;  // held then
        std::uint16_t eventAfter;
    };
    // Ok covers columns 10 to 29 of row 22; its shadow is column 30 and row 23.
    const Case cases[] = {
        {"released over the button", 12, 22, 0, Key::altO},
        {"released over its last column", 29, 22, 0, Key::altO},
        {"released over its right shadow", 30, 22, 0, 0},
        {"released over its bottom shadow", 12, 23, 0, 0},
        {"the right button joins the left", 12, 22, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart({});
        std::vector<Button*> order = pressOverOk();
        Button* ok = order[1];

        // The second pass holds the pressed look until the mouse button changes.
        const std::uint64_t releaseAt = fake().now_ms() + 200;
        fake().scheduleMouse(releaseAt, c.col, c.row, c.buttons);
        EventCode = 0;
        pass(order);
        EXPECT_GE(fake().now_ms(), releaseAt);
        EXPECT_EQ(EventCode, c.eventAfter);
        EXPECT_EQ(FocusIndex, 4);
        EXPECT_EQ(look(ok), 'F');
        EXPECT_EQ(look(order[0]), 'N');
        EXPECT_EQ(fake().cursorStart(), 20);  // a click hides the text cursor
        EXPECT_EQ(fake().mouseHideCount(), -1);
        releaseAll();
    }
}

TEST_F(ButtonPassTest, AHotkeyPressHidesTheTextCursorOfTheLineBeingEdited) {
    struct Case {
        const char* name;
        std::uint16_t event;
    };
    const Case cases[] = {{"Alt-O", Key::altO}, {"Enter, Ok's alternative key", Key::enter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart({});
        std::vector<Button*> order = settle(Dialog::finder, 2);  // an input line focused
        setCursorShape(6, 7);                                    // its insert caret
        EventCode = c.event;
        pass(order);
        EXPECT_EQ(EventCode, Key::altO);
        EXPECT_EQ(fake().cursorStart(), 20);
        EXPECT_EQ(fake().cursorEnd(), 19);
        releaseAll();
    }
}

TEST_F(ButtonPassTest, AClickLetGoBeforeTheNextPassOnlyMovesTheFocus) {
    std::vector<Button*> order = pressOverOk();
    Button* ok = order[1];

    // The pass that took the focus ended before the button noted it, so this one shows it.
    fake().setMouse(12, 22, 0);
    const std::uint64_t before = fake().now_ms();
    EventCode = 0;
    pass(order);
    EXPECT_EQ(EventCode, 0);
    EXPECT_EQ(FocusIndex, 4);
    EXPECT_EQ(look(ok), 'F');
    EXPECT_EQ(fake().now_ms(), before);  // no press animation
}

TEST_F(ButtonPassTest, APressOnTheShadowIsNoClick) {
    std::vector<Button*> order = settle(Dialog::finder, 2);
    for (auto [col, row] : {std::pair<std::uint8_t, std::uint8_t>{30, 22}, {12, 23}, {9, 22}}) {
        SCOPED_TRACE(testing::Message() << "pressed at " << int{col} << "," << int{row});
        fake().setMouse(col, row, 1);
        EventCode = 0;
        pass(order);
        pass(order);
        EXPECT_EQ(FocusIndex, 2);
        EXPECT_EQ(EventCode, 0);
    }
}

}  // namespace
