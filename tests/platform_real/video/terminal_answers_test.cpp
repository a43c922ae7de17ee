// What the terminal says of itself decides the modes and how each is put back: the answers six
// terminal emulators, GNU screen and tmux give (as they gave them, bytes for bytes), and what
// becomes of them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/real/video/Terminal.h"

namespace {

using platform::CursorRestore;
using platform::TerminalModes;

TEST(TerminalAnswers, EachTerminalGetsTheModesItNeeds) {
    struct Case {
        const char* terminal;
        std::string_view answers;
        bool complete, meta, mouse;
        std::string_view cursorBack;  // what the reset string puts the cursor's style back with
    };
    const Case cases[] = {
        // Meta sets the eighth bit by default: metaSendsEscape on, and off again at the end; the
        // cursor's style as it was (xterm 379 takes 0 for a blinking block).
        {"xterm",
         "\x1b[?1036;2$y\x1bP1$r2 q\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         true, true, true, "\x1b[2 q"},
        {"mlterm",
         "\x1b[?1036;2$y\x1bP1$r2 q\x1b\\\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c", true,
         true, true, "\x1b[2 q"},
        {"kitty, whose cursor blinks", "\x1b[?1036;0$y\x1bP1$r1 q\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
         true, false, true, "\x1b[1 q"},
        // Cannot be asked for its style, and takes 0 for a blinking block: its own steady one.
        {"rxvt-unicode", "\x1b[?1036;0$y\x1b[>85;95;0c\x1b[?1;2c", true, false, true, "\x1b[2 q"},
        {"alacritty", "\x1b[>0;1700;1c\x1b[?6c", true, false, true, "\x1b[0 q"},
        {"st", "\x1b[?6c", true, false, true, "\x1b[0 q"},
        {"tmux", "\x1b[>84;0;0c\x1b[?1;2c", true, false, true, "\x1b[0 q"},
        // Holds a lone Esc back while a program tracks the mouse: no mouse there.
        {"GNU screen", "\x1b[>83;40900;0c\x1b[?1;2c", true, false, false, "\x1b[0 q"},
        {"metaSendsEscape set already: left as it is", "\x1b[?1036;1$y\x1b[?1;2c", true, false,
         true, "\x1b[0 q"},
        {"no answer yet", "\x1b[?1036;2$y", false, true, true, "\x1b[0 q"},
        {"keys typed around the answers", "ab\x1b[?1036;2$ycd\x1b[?6cef", true, true, true,
         "\x1b[0 q"},
        {"a broken answer names no style", "\x1bP0$r\x1b\\\x1b[?6c", true, false, true, "\x1b[0 q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        const platform::TerminalAnswers a = platform::readAnswers(c.answers);
        EXPECT_EQ(a.complete, c.complete);
        const TerminalModes m = platform::adaptModes(TerminalModes{}, a);
        EXPECT_EQ(m.metaSendsEscape, c.meta);
        EXPECT_EQ(m.mouse, c.mouse);
        const std::string enable = platform::enableSequence(m);
        const std::string reset = platform::resetSequence(m);
        EXPECT_EQ(enable.find("\x1b[?1036h") != std::string::npos, c.meta);
        EXPECT_EQ(reset.find("\x1b[?1036l") != std::string::npos, c.meta);
        EXPECT_EQ(enable.find("\x1b[?1000h") != std::string::npos, c.mouse);
        EXPECT_NE(reset.find(c.cursorBack), std::string::npos) << reset;
        EXPECT_EQ(enable.find("\x1b="), std::string::npos) << "the keypad stays numeric";
    }
}

TEST(TerminalAnswers, ModesOffAsTheyWereSwitchedOn) {
    TerminalModes m;
    m.metaSendsEscape = true;
    m.cursor = CursorRestore::exact;
    m.cursorStyle = 2;
    EXPECT_EQ(platform::enableSequence(m),
              "\x1b[?7l\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?2004h\x1b[?1036h");
    EXPECT_EQ(platform::resetSequence(m),
              "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?2004l\x1b[?1036l\x1b[?7h"
              "\x1b[?25h\x1b[2 q\x1b[0m\x1b(B");
    // tfind's own reset, after the finder's: the cursor's style is left as the finder put it.
    TerminalModes launcher;
    launcher.cursor = CursorRestore::leave;
    EXPECT_EQ(platform::resetSequence(launcher).find(" q"), std::string::npos);
}

}  // namespace
