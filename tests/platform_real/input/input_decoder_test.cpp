// The terminal input decoder: byte sequences of every terminal family to BIOS key codes and
// mouse reports, whole, split at every byte boundary and among other keys; the timeouts at
// their boundaries; paste; UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/real/input/InputDecoder.h"

namespace {

using platform::InputDecoder;
using platform::InputEvent;
using platform::MouseAction;
using platform::MouseButton;
using platform::MouseReport;

// Times are in milliseconds and the tests count from this moment, so T0 + 25 is 25 ms after bytes
// read at T0. The decoder gets its time only through its arguments, so no test has to sleep.
constexpr std::uint64_t T0 = 1000;

// The span refers to the string's own bytes and copies nothing. A temporary string passed in lives
// until the end of the full expression, which covers a call such as d.receive(bytesOf("\x1b"), T0,
// out), but the result must not be kept in a variable. The length comes from the string, so a NUL
// byte, as Ctrl-Space sends, is passed on too.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Makes the bytes of a case readable in a failure's trace: Esc [ A becomes <1B>[A. The range
// starts at 0x21, so a space shows as <20> and cannot be overlooked at the end of a sequence.
std::string printable(const std::string& s) {
    std::string out;
    for (const char c : s) {
        // Where char is signed, 0xE9 would be a negative number, and %02X would print it
        // sign-extended as FFFFFFE9. Going through unsigned char keeps it two digits, so an item
        // is four characters and a NUL, which fits hex.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x21 && b < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
        }
    }
    return out;
}

// Turns events into one line of text, so that a mismatch shows the codes themselves. Each item
// ends in a space, the last one too, so expected texts written by hand need it: a lone Esc key is
// "011B ". The pasted flag is not part of the text and has to be checked on the events.
std::string describe(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) {
        char item[48];
        if (e.kind == InputEvent::Kind::key) {
            std::snprintf(item, sizeof item, "%04X ", e.key);
        } else {
            // The action and the button appear as the numbers of their enumerators, the column and
            // the row as they stand in the report.
            std::snprintf(item, sizeof item, "mouse(%d,%d,%u,%u) ",
                          static_cast<int>(e.mouse.action), static_cast<int>(e.mouse.button),
                          e.mouse.column, e.mouse.row);
        }
        out += item;
    }
    return out;
}

// Builds the expected key events. A code has the scan code in its high byte and the character in
// its low byte: 0x1E61 is scan code 0x1E with 'a' (0x61). The kind is not set here, so this relies
// on a new InputEvent being a key event.
std::vector<InputEvent> keys(std::initializer_list<std::uint16_t> codes) {
    std::vector<InputEvent> out;
    for (const std::uint16_t c : codes) {
        InputEvent e;
        e.key = c;
        out.push_back(e);
    }
    return out;
}

// Column and row are given as the decoder must report them, counted from 1 as in the terminal's
// own reports: the SGR report for 1;1 is expected as 1, 1.
InputEvent mouse(MouseAction action, MouseButton button, std::uint16_t column, std::uint16_t row) {
    InputEvent e;
    e.kind = InputEvent::Kind::mouse;
    e.mouse = MouseReport{action, button, column, row};
    return e;
}

// The paste flag is checked by the paste tests; the tables compare keys and reports only.
std::vector<InputEvent> unflagged(std::vector<InputEvent> events) {
    // The list was passed by value, so only this copy loses its flags.
    for (InputEvent& e : events) e.pasted = false;
    return events;
}

// Decodes the chunks, all read at the same moment, then lets every timeout pass.
std::vector<InputEvent> decode(
    const std::vector<std::string>& chunks, std::uint8_t erase = 0x7F,
    platform::TerminalCodeset codeset = platform::TerminalCodeset::utf8) {
    // The 25 is the time in milliseconds that a lone Esc waits for something to follow it.
    InputDecoder d(erase, 25, codeset);
    std::vector<InputEvent> out;
    // Every chunk gets the same time, so a split sequence must be put together from the bytes
    // alone and no timeout can come between its parts.
    for (const std::string& c : chunks) d.receive(bytesOf(c), T0, out);
    // One second is well past both the 25 ms of a lone Esc and the timeout of a started sequence.
    // Whatever the decoder still holds is settled here, so a leftover that turns into keys shows
    // up in the result.
    d.update(T0 + 1000, out);
    return unflagged(out);
}

// A row must be complete at its own last byte, because checkRows also puts a Y right behind it. A
// bare Esc cannot be a row: with the Y it would be read as Alt-Y.
struct Row {
    const char* name;
    // A std::string rather than a C string, so that the bytes can hold a NUL.
    std::string bytes;
    // In the order they must come out. An empty list says that the bytes are consumed and give
    // nothing.
    std::vector<InputEvent> events;
};

// Whole, split once at every byte boundary, and between two typed keys.
void checkRows(const char* family, const std::vector<Row>& rows, std::uint8_t erase = 0x7F) {
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(family) + ": " + row.name + " " + printable(row.bytes));
        const std::string expected = describe(row.events);
        EXPECT_EQ(describe(decode({row.bytes}, erase)), expected);
        // The cut runs from 1 to the size less one, so neither part is empty: Esc [ A is tried as
        // 1 + 2 and as 2 + 1 bytes. A row of one byte has no split and skips the loop.
        for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
            SCOPED_TRACE("split at " + std::to_string(cut));
            EXPECT_EQ(describe(decode({row.bytes.substr(0, cut), row.bytes.substr(cut)}, erase)),
                      expected);
        }
        // The neighbours show what the row alone cannot: a sequence that ends too late swallows
        // the Y, and one that ends too early leaves bytes that come out as keys before it.
        std::vector<InputEvent> around = keys({0x2D78});  // x
        around.insert(around.end(), row.events.begin(), row.events.end());
        around.push_back(keys({0x1559})[0]);  // Y
        EXPECT_EQ(describe(decode({"x" + row.bytes + "Y"}, erase)), describe(around))
            << "among keys";
    }
}

// Where two encodings stand for one key, both must give one code: Up is 0x48E0 as Esc [ A and as
// Esc O A. The cursor block's codes have 0xE0 in the low byte, and keys without a character have
// 0x00 there.
TEST(InputDecoder, XtermAndVte) {
    // The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl and 7 is Ctrl with
    // Alt, where the Alt code is the one given. Shift leaves a cursor key's code as it is, but
    // changes Tab from 0x0F09 to 0x0F00. The line break in the paste row gives no key, though CR
    // or LF typed outside a paste is Enter.
    checkRows("xterm",
              {
                  {"Up", "\x1b[A", keys({0x48E0})},
                  {"Down", "\x1b[B", keys({0x50E0})},
                  {"Right", "\x1b[C", keys({0x4DE0})},
                  {"Left", "\x1b[D", keys({0x4BE0})},
                  {"Up, application cursor mode", "\x1bOA", keys({0x48E0})},
                  {"Down, application cursor mode", "\x1bOB", keys({0x50E0})},
                  {"Right, application cursor mode", "\x1bOC", keys({0x4DE0})},
                  {"Left, application cursor mode", "\x1bOD", keys({0x4BE0})},
                  {"Shift-Up", "\x1b[1;2A", keys({0x48E0})},
                  {"Alt-Up", "\x1b[1;3A", keys({0x9800})},
                  {"Ctrl-Up", "\x1b[1;5A", keys({0x8DE0})},
                  {"Ctrl-Down", "\x1b[1;5B", keys({0x91E0})},
                  {"Ctrl-Right", "\x1b[1;5C", keys({0x74E0})},
                  {"Ctrl-Left", "\x1b[1;5D", keys({0x73E0})},
                  {"Ctrl-Alt-Down: Alt wins", "\x1b[1;7B", keys({0xA000})},
                  {"Home", "\x1b[H", keys({0x47E0})},
                  {"End", "\x1b[F", keys({0x4FE0})},
                  {"Home, application mode", "\x1bOH", keys({0x47E0})},
                  {"End, application mode", "\x1bOF", keys({0x4FE0})},
                  {"Ctrl-Home", "\x1b[1;5H", keys({0x77E0})},
                  {"Ctrl-End", "\x1b[1;5F", keys({0x75E0})},
                  {"Insert", "\x1b[2~", keys({0x52E0})},
                  {"Delete", "\x1b[3~", keys({0x53E0})},
                  {"PgUp", "\x1b[5~", keys({0x49E0})},
                  {"PgDn", "\x1b[6~", keys({0x51E0})},
                  {"Ctrl-Delete", "\x1b[3;5~", keys({0x93E0})},
                  {"Ctrl-PgUp", "\x1b[5;5~", keys({0x84E0})},
                  {"Ctrl-PgDn", "\x1b[6;5~", keys({0x76E0})},
                  {"Tab", "\t", keys({0x0F09})},
                  {"Shift-Tab", "\x1b[Z", keys({0x0F00})},
                  {"Enter", "\r", keys({0x1C0D})},
                  {"keypad Enter", "\x1bOM", keys({0xE00D})},
                  {"Backspace (VERASE 0x7F)", "\x7f", keys({0x0E08})},
                  {"Ctrl-Backspace (VERASE 0x7F)", "\x08", keys({0x0E7F})},
                  {"Ctrl-Backspace, modifyOtherKeys", "\x1b[27;5;127~", keys({0x0E7F})},
                  {"Alt-Backspace", "\x1b\x7f", keys({0x0E00})},
                  {"Alt-O", "\x1bo", keys({0x1800})},
                  {"Alt-Shift-O", "\x1bO\x1bo", keys({0x1800, 0x1800})},
                  {"Alt-W", "\x1bw", keys({0x1100})},
                  {"Alt-S", "\x1bs", keys({0x1F00})},
                  {"Alt-1",
                   "\x1b"
                   "1",
                   keys({0x7800})},
                  {"Alt-O, modifyOtherKeys", "\x1b[27;3;111~", keys({0x1800})},
                  {"Ctrl-A", "\x01", keys({0x1E01})},
                  {"Ctrl-Q", "\x11", keys({0x1011})},
                  // Ctrl-J (LF) is Enter: alacritty's keypad Enter sends it in every mode.
                  {"Ctrl-J", "\n", keys({0x1C0D})},
                  {"Ctrl-Z", "\x1a", keys({0x2C1A})},
                  {"Ctrl-Space", std::string(1, '\0'), keys({0x0300})},
                  {"a", "a", keys({0x1E61})},
                  {"Y", "Y", keys({0x1559})},
                  {"N", "N", keys({0x314E})},
                  {"Space", " ", keys({0x3920})},
                  {"1 and !", "1!", keys({0x0231, 0x0221})},
                  {"~ and \\", "~\\", keys({0x297E, 0x2B5C})},
                  {"F1", "\x1bOP", keys({0x3B00})},
                  {"F2", "\x1bOQ", keys({0x3C00})},
                  {"F3", "\x1bOR", keys({0x3D00})},
                  {"F4", "\x1bOS", keys({0x3E00})},
                  {"F5", "\x1b[15~", keys({0x3F00})},
                  {"F6", "\x1b[17~", keys({0x4000})},
                  {"F7", "\x1b[18~", keys({0x4100})},
                  {"F8", "\x1b[19~", keys({0x4200})},
                  {"F9", "\x1b[20~", keys({0x4300})},
                  {"F10", "\x1b[21~", keys({0x4400})},
                  {"F11", "\x1b[23~", keys({0x8500})},
                  {"F12", "\x1b[24~", keys({0x8600})},
                  {"Shift-F1", "\x1b[1;2P", keys({0x5400})},
                  {"Ctrl-F5", "\x1b[15;5~", keys({0x6200})},
                  {"Alt-F12", "\x1b[24;3~", keys({0x8C00})},
                  {"e acute", "\xc3\xa9", keys({0x0082})},
                  {"full block", "\xe2\x96\x88", keys({0x00DB})},
                  {"euro: not in CP437", "\xe2\x82\xac", {}},
                  {"emoji: not in CP437", "\xf0\x9f\x98\x80", {}},
                  {"focus in and out: no keys", "\x1b[I\x1b[O", {}},
                  {"device attributes reply: no keys", "\x1b[?1;2c", {}},
                  {"paste", "\x1b[200~ab\r\ncd\x1b[201~", keys({0x1E61, 0x3062, 0x2E63, 0x2064})},
              });
}

// Home and End come as numbers before a tilde here and as letters in xterm's table, yet the codes
// agree: Ctrl-End is 0x75E0 from 4;5~ as from 1;5F.
TEST(InputDecoder, TmuxAndScreen) {
    // Alt-C is written as two literals because \x takes every hex digit that follows it: joined,
    // the c would become part of the escape. The same holds for Alt-1 in the xterm table and for
    // the other split literals below.
    checkRows("tmux", {
                          {"Home", "\x1b[1~", keys({0x47E0})},
                          {"End", "\x1b[4~", keys({0x4FE0})},
                          {"Ctrl-End", "\x1b[4;5~", keys({0x75E0})},
                          {"Up, application cursor mode", "\x1bOA", keys({0x48E0})},
                          {"Ctrl-Left", "\x1b[1;5D", keys({0x73E0})},
                          {"Alt-C",
                           "\x1b"
                           "c",
                           keys({0x2E00})},
                          {"Shift-Tab", "\x1b[Z", keys({0x0F00})},
                          {"F1", "\x1bOP", keys({0x3B00})},
                          {"Ctrl-F4", "\x1b[1;5S", keys({0x6100})},
                      });
}

// Modifiers are in the last byte here, not in a parameter: ~ is the plain key, ^ is Ctrl and $ is
// Shift. Arrows use small letters, with Ctrl behind Esc O and with Shift behind Esc [, so the
// introducer must be kept in mind until the letter is read.
TEST(InputDecoder, Rxvt) {
    // Alt is one more Esc in front of the key's own sequence. In the last row it meets a Ctrl
    // form, and Alt wins as it does in xterm's parameter form: the code is 0x9B00 and not 0x73E0.
    checkRows("rxvt", {
                          {"Ctrl-Up", "\x1bOa", keys({0x8DE0})},
                          {"Ctrl-Down", "\x1bOb", keys({0x91E0})},
                          {"Ctrl-Right", "\x1bOc", keys({0x74E0})},
                          {"Ctrl-Left", "\x1bOd", keys({0x73E0})},
                          {"Shift-Up", "\x1b[a", keys({0x48E0})},
                          {"Shift-Left", "\x1b[d", keys({0x4BE0})},
                          {"Home", "\x1b[7~", keys({0x47E0})},
                          {"End", "\x1b[8~", keys({0x4FE0})},
                          {"Ctrl-Home", "\x1b[7^", keys({0x77E0})},
                          {"Ctrl-End", "\x1b[8^", keys({0x75E0})},
                          {"Ctrl-Delete", "\x1b[3^", keys({0x93E0})},
                          {"Shift-Insert", "\x1b[2$", keys({0x52E0})},
                          {"Shift-End", "\x1b[8$", keys({0x4FE0})},
                          {"F1", "\x1b[11~", keys({0x3B00})},
                          {"F4", "\x1b[14~", keys({0x3E00})},
                          {"Ctrl-F3", "\x1b[13^", keys({0x6000})},
                          {"Alt-Up", "\x1b\x1b[A", keys({0x9800})},
                          {"Alt-Ctrl-Left", "\x1b\x1bOd", keys({0x9B00})},
                      });
}

// The second [ of F1 to F5 lies in the range of bytes that end a CSI sequence, but must not end it
// here. If it did, the letter behind it would be typed as a key.
TEST(InputDecoder, LinuxConsole) {
    checkRows("linux", {
                           {"F1", "\x1b[[A", keys({0x3B00})},
                           {"F2", "\x1b[[B", keys({0x3C00})},
                           {"F3", "\x1b[[C", keys({0x3D00})},
                           {"F4", "\x1b[[D", keys({0x3E00})},
                           {"F5", "\x1b[[E", keys({0x3F00})},
                           {"F6", "\x1b[17~", keys({0x4000})},
                           {"Home", "\x1b[1~", keys({0x47E0})},
                           {"Insert", "\x1b[2~", keys({0x52E0})},
                           {"Delete", "\x1b[3~", keys({0x53E0})},
                           {"End", "\x1b[4~", keys({0x4FE0})},
                           {"PgUp", "\x1b[5~", keys({0x49E0})},
                           {"PgDn", "\x1b[6~", keys({0x51E0})},
                       });
}

// The final byte decides what the number means: 13 before u is Enter, while 13 before a tilde is
// F3.
TEST(InputDecoder, KittyCsiU) {
    // A colon separates parts of one parameter. In 111;3:3 the modifier is 3 (Alt) and the event
    // is 3, a release, which must not type the key a second time; in 49:33 the second number is
    // the shifted character, '!'. Modifier 129 is 1 + 128, Num Lock, which must not change the
    // letter. The keypad's Up is 0x4800, unlike the cursor block's 0x48E0.
    checkRows("kitty", {
                           {"Ctrl-Backspace", "\x1b[127;5u", keys({0x0E7F})},
                           {"Backspace", "\x1b[127u", keys({0x0E08})},
                           {"Esc", "\x1b[27u", keys({0x011B})},
                           {"Enter", "\x1b[13u", keys({0x1C0D})},
                           {"Tab", "\x1b[9u", keys({0x0F09})},
                           {"Shift-Tab", "\x1b[9;2u", keys({0x0F00})},
                           {"Alt-O", "\x1b[111;3u", keys({0x1800})},
                           {"Alt-O, press event", "\x1b[111;3:1u", keys({0x1800})},
                           {"Alt-O, release event: nothing", "\x1b[111;3:3u", {}},
                           {"Ctrl-A", "\x1b[97;5u", keys({0x1E01})},
                           {"Shift-a", "\x1b[97;2u", keys({0x1E41})},
                           {"Shift-1 with its shifted key", "\x1b[49:33;2u", keys({0x0221})},
                           {"a with Num Lock on", "\x1b[97;129u", keys({0x1E61})},
                           {"e acute", "\x1b[233u", keys({0x0082})},
                           {"keypad Up", "\x1b[57419u", keys({0x4800})},
                           {"keypad Enter", "\x1b[57414u", keys({0xE00D})},
                           {"Ctrl-keypad Left", "\x1b[57417;5u", keys({0x7300})},
                           {"left Shift alone: nothing", "\x1b[57441;2u", {}},
                           {"F1", "\x1b[P", keys({0x3B00})},
                           {"Ctrl-F1", "\x1b[1;5P", keys({0x5E00})},
                           {"F3", "\x1b[13~", keys({0x3D00})},
                       });
}

// The numeric keypad. The machine leaves the keypad in numeric mode, where terminals send the
// cursor keys' sequences with NumLock off and the digits with it on; every application-mode form
// a terminal may still send gives the key's BIOS code too, and keypad Enter, LF in tmux's
// numeric mode and in alacritty, is Enter. A PC keypad has no ',' or '=': those type the main
// keys.
TEST(InputDecoder, Keypad) {
    // The modifier stands between the O and the letter, with the same numbers as in CSI sequences:
    // O5M is Ctrl-Enter, and O6M, Ctrl with Shift, gives the same 0xE00A. The letter is mostly the
    // character plus 0x40: '*' is 0x2A and arrives as j, 0x6A. The codes have to be the keypad's,
    // 0x372A for '*', where the '*' of the main keys is 0x092A.
    checkRows("xterm, application keypad, NumLock on",
              {
                  {"Enter", "\x1bOM", keys({0xE00D})},
                  {"Shift-Enter", "\x1bO2M", keys({0xE00D})},
                  {"Ctrl-Enter", "\x1bO5M", keys({0xE00A})},
                  {"Alt-Enter", "\x1bO3M", keys({0xA600})},
                  {"Ctrl-Shift-Enter", "\x1bO6M", keys({0xE00A})},
                  {"*", "\x1bOj", keys({0x372A})},
                  {"+", "\x1bOk", keys({0x4E2B})},
                  {"-", "\x1bOm", keys({0x4A2D})},
                  {"/", "\x1bOo", keys({0xE02F})},
                  {"= (no PC keypad key)", "\x1bOX", keys({0x0D3D})},
                  {", (no PC keypad key)", "\x1bOl", keys({0x332C})},
                  {"Shift-*", "\x1bO2j", keys({0x372A})},
                  {"Shift-/", "\x1bO2o", keys({0xE02F})},
                  {"Ctrl-*", "\x1bO5j", keys({0x9600})},
                  {"Ctrl-+", "\x1bO5k", keys({0x9000})},
                  {"Ctrl--", "\x1bO5m", keys({0x8E00})},
                  {"Ctrl-/", "\x1bO5o", keys({0x9500})},
                  {"Alt-*", "\x1bO3j", keys({0x3700})},
                  {"Alt-+", "\x1bO3k", keys({0x4E00})},
                  {"Alt--", "\x1bO3m", keys({0x4A00})},
                  {"Alt-/", "\x1bO3o", keys({0xA400})},
                  // NumLock overrides application mode: the digits come as the characters.
                  {"1", "1", keys({0x0231})},
                  {"0 and .", "0.", keys({0x0B30, 0x342E})},
                  {"Space", "\x1bO ", keys({0x3920})},
                  {"Tab", "\x1bOI", keys({0x0F09})},
              });
    // These bytes are those of the cursor block, so the decoder cannot tell the two groups apart
    // and gives the cursor block's codes. The 5 in the middle has no twin there and has its own
    // code, 0x4C00.
    checkRows("xterm, NumLock off: the cursor forms",
              {
                  {"7 Home", "\x1b[H", keys({0x47E0})},
                  {"8 Up", "\x1b[A", keys({0x48E0})},
                  {"9 PgUp", "\x1b[5~", keys({0x49E0})},
                  {"4 Left", "\x1b[D", keys({0x4BE0})},
                  {"5 Begin", "\x1b[E", keys({0x4C00})},
                  {"6 Right", "\x1b[C", keys({0x4DE0})},
                  {"1 End", "\x1b[F", keys({0x4FE0})},
                  {"2 Down", "\x1b[B", keys({0x50E0})},
                  {"3 PgDn", "\x1b[6~", keys({0x51E0})},
                  {"0 Ins", "\x1b[2~", keys({0x52E0})},
                  {". Del", "\x1b[3~", keys({0x53E0})},
                  {"Ctrl-5", "\x1b[1;5E", keys({0x8F00})},
                  {"Ctrl-1", "\x1b[1;5F", keys({0x75E0})},
                  {"Shift-1 (NumLock on)", "\x1b[1;2F", keys({0x4FE0})},
                  {"Ctrl-0", "\x1b[2;5~", keys({0x92E0})},
                  {"7, application cursor mode", "\x1bOH", keys({0x47E0})},
                  {"5, application cursor mode", "\x1bOE", keys({0x4C00})},
                  {"1, application cursor mode", "\x1bOF", keys({0x4FE0})},
                  {"8, application cursor mode", "\x1bOA", keys({0x48E0})},
                  {"Enter", "\x1bOM", keys({0xE00D})},
                  {"*", "\x1bOj", keys({0x372A})},
              });
    // The digits 0 to 9 arrive as p to y, again the character plus 0x40. The code joins the keypad
    // key's scan code with the digit: 1 is 0x4F31, where the main key gives 0x0231. With Shift the
    // character goes and 0x4F00 remains. Alt may come as an Esc in front, and Alt-Enter is then
    // 0xA600, as it is from O3M.
    checkRows("tmux, application keypad",
              {
                  {"Enter", "\x1bOM", keys({0xE00D})},
                  {"0", "\x1bOp", keys({0x5230})},
                  {"1", "\x1bOq", keys({0x4F31})},
                  {"2", "\x1bOr", keys({0x5032})},
                  {"3", "\x1bOs", keys({0x5133})},
                  {"4", "\x1bOt", keys({0x4B34})},
                  {"5", "\x1bOu", keys({0x4C35})},
                  {"6", "\x1bOv", keys({0x4D36})},
                  {"7", "\x1bOw", keys({0x4737})},
                  {"8", "\x1bOx", keys({0x4838})},
                  {"9", "\x1bOy", keys({0x4939})},
                  {".", "\x1bOn", keys({0x532E})},
                  {"*", "\x1bOj", keys({0x372A})},
                  {"+", "\x1bOk", keys({0x4E2B})},
                  {"-", "\x1bOm", keys({0x4A2D})},
                  {"/", "\x1bOo", keys({0xE02F})},
                  {"Alt-Enter", "\x1b\x1bOM", keys({0xA600})},
                  {"Alt-*", "\x1b\x1bOj", keys({0x3700})},
                  // A BIOS takes Alt with keypad digits for a character code, given on release.
                  {"Alt-1: no key", "\x1b\x1bOq", {}},
                  // With a modifier the digit keys are what they are with NumLock off.
                  {"Shift-1", "\x1bO2q", keys({0x4F00})},
                  {"Shift-0 is Insert", "\x1bO2p", keys({0x5200})},
                  {"Ctrl-1", "\x1bO5q", keys({0x7500})},
                  {"Ctrl-5", "\x1bO5u", keys({0x8F00})},
                  {"Ctrl-.", "\x1bO5n", keys({0x9300})},
              });
    // Enter is a plain LF here, the same byte as Ctrl-J, so it gets the main Enter's 0x1C0D and
    // not the keypad's 0xE00D.
    checkRows("alacritty, either keypad mode",
              {
                  {"Enter", "\n", keys({0x1C0D})},
                  {"7 Home, NumLock off", "\x1b[H", keys({0x47E0})},
                  {"2 Down, NumLock off", "\x1b[B", keys({0x50E0})},
                  {"7, NumLock on", "7", keys({0x0837})},
              });
    // Home has two encodings in this group, 7~ and 1~, and the middle key comes as [G where xterm
    // sends [E. Both spellings of a key lead to one code.
    checkRows("urxvt, mlterm, st, the Linux console: numeric keypad",
              {
                  {"7 Home, urxvt and the console", "\x1b[7~", keys({0x47E0})},
                  {"7 Home, the console", "\x1b[1~", keys({0x47E0})},
                  {"5, the console", "\x1b[G", keys({0x4C00})},
                  {"2 Down", "\x1b[B", keys({0x50E0})},
                  {"Enter", "\r", keys({0x1C0D})},
                  {"2, NumLock on", "2", keys({0x0332})},
              });
    // In numeric mode '*' is the bare character, and nothing says that it came from the keypad:
    // the code is the main key's 0x092A.
    checkRows("tmux, numeric keypad", {
                                          {"Enter", "\n", keys({0x1C0D})},
                                          {"1", "1", keys({0x0231})},
                                          {"*", "*", keys({0x092A})},
                                      });
}

// The same two bytes as in the xterm table with the codes exchanged. Whichever byte the terminal
// is set to erase with is Backspace, and the other one is Ctrl-Backspace.
TEST(InputDecoder, EraseCharacterDecidesBackspace) {
    checkRows("VERASE 0x08",
              {
                  {"Backspace", "\x08", keys({0x0E08})},
                  {"Ctrl-Backspace", "\x7f", keys({0x0E7F})},
              },
              0x08);
}

TEST(InputDecoder, MouseReports) {
    using A = MouseAction;
    using B = MouseButton;
    // Three bytes follow this introducer: button, column and row. They may have any value from 32
    // up, so the decoder has to count them and cannot look for a final byte.
    const std::string x10 = "\x1b[M";
    // X10 reports add 32 to each value. Column 200 becomes 0xE8 and row 100 becomes 0x84; read
    // outside a report, these would be taken for the start of a UTF-8 character and for a C1
    // control.
    auto raw = [](int v) { return std::string(1, static_cast<char>(32 + v)); };
    // The button number is a sum: 0 to 2 name a button, 3 is none, 16 is Ctrl, 32 is motion and 64
    // is the wheel. So 35 is a move with no button and 16 is still a left press. SGR tells press
    // from release by M or m and keeps the button; an X10 release is number 3, so its button is
    // none.
    checkRows(
        "mouse",
        {
            {"SGR left press", "\x1b[<0;10;5M", {mouse(A::press, B::left, 10, 5)}},
            {"SGR left release", "\x1b[<0;10;5m", {mouse(A::release, B::left, 10, 5)}},
            {"SGR middle press", "\x1b[<1;3;4M", {mouse(A::press, B::middle, 3, 4)}},
            {"SGR right press", "\x1b[<2;80;25M", {mouse(A::press, B::right, 80, 25)}},
            {"SGR drag with the left button", "\x1b[<32;11;5M", {mouse(A::motion, B::left, 11, 5)}},
            {"SGR move, no button", "\x1b[<35;12;6M", {mouse(A::motion, B::none, 12, 6)}},
            {"SGR press with Ctrl", "\x1b[<16;1;1M", {mouse(A::press, B::left, 1, 1)}},
            {"SGR far cell", "\x1b[<0;300;120M", {mouse(A::press, B::left, 300, 120)}},
            {"SGR wheel up: ignored", "\x1b[<64;10;5M", {}},
            {"SGR wheel down: ignored", "\x1b[<65;10;5M", {}},
            {"SGR quick click",
             "\x1b[<0;7;3M\x1b[<0;7;3m",
             {mouse(A::press, B::left, 7, 3), mouse(A::release, B::left, 7, 3)}},
            {"X10 left press", x10 + raw(0) + raw(10) + raw(5), {mouse(A::press, B::left, 10, 5)}},
            {"X10 release", x10 + raw(3) + raw(10) + raw(5), {mouse(A::release, B::none, 10, 5)}},
            {"X10 right press", x10 + raw(2) + raw(1) + raw(1), {mouse(A::press, B::right, 1, 1)}},
            {"X10 wheel: ignored", x10 + raw(64) + raw(1) + raw(1), {}},
            {"X10 far cell",
             x10 + raw(0) + raw(200) + raw(100),
             {mouse(A::press, B::left, 200, 100)}},
        });
}

// ---- timeouts ----------------------------------------------------------------------------------

struct Clocked {
    InputDecoder decoder{0x7F, 25};
    // Gathers what both receive and update give out and is not emptied in between, so got()
    // describes everything since the start of the test.
    std::vector<InputEvent> out;

    // Only receive is called, without an update first. A timeout that ran out before these bytes
    // came has to be noticed by receive itself.
    void at(std::uint64_t ms, const std::string& bytes) {
        decoder.receive(bytesOf(bytes), ms, out);
    }
    // Lets time pass without input. The times given to at and tick must not go backwards within a
    // test.
    void tick(std::uint64_t ms) { decoder.update(ms, out); }
    std::string got() const { return describe(out); }
};

TEST(InputDecoder, LoneEscAtItsTimeout) {
    Clocked c;
    c.at(T0, "\x1b");
    // Ten of the 25 ms have passed, so 15 are left. The answer is the time that remains, not the
    // whole timeout.
    EXPECT_EQ(c.decoder.pendingTimeout_ms(T0 + 10), 15);
    c.tick(T0 + 24);
    EXPECT_EQ(c.got(), "");
    // The limit is inclusive: at 24 ms the Esc is still held, at exactly 25 ms it is a key.
    c.tick(T0 + 25);
    EXPECT_EQ(c.got(), "011B ");
    // -1 says that nothing is waiting for a timeout. A 0 would say that one is due now.
    EXPECT_EQ(c.decoder.pendingTimeout_ms(T0 + 25), -1);
}

TEST(InputDecoder, EscDelayOverridesTheEscTimeout) {
    InputDecoder d(0x7F, 100);
    std::vector<InputEvent> out;
    d.receive(bytesOf("\x1b"), T0, out);
    // The 99 ms would be far too late for the 25 ms used elsewhere, so silence here shows that the
    // constructor's value is the one in force.
    d.update(T0 + 99, out);
    EXPECT_TRUE(out.empty());
    d.update(T0 + 100, out);
    EXPECT_EQ(describe(out), "011B ");
}

TEST(InputDecoder, EscThenLetterIsAltOnlyWithinTheTimeout) {
    struct Case {
        std::uint64_t letterAt;
        const char* expected;
    };
    // One millisecond decides. At 24 ms the Esc and the o are Alt-O, 0x1800. At 25 ms they are Esc
    // and a plain o, 0x186F, although no update ran between the two reads.
    for (const Case k : {Case{T0 + 24, "1800 "}, Case{T0 + 25, "011B 186F "}}) {
        SCOPED_TRACE(k.letterAt - T0);
        Clocked c;
        c.at(T0, "\x1b");
        c.at(k.letterAt, "o");
        EXPECT_EQ(c.got(), k.expected);
    }
}

// An Esc may also be the Alt in front of another sequence, so two of them are ambiguous until time
// runs out. Neither may be lost then.
TEST(InputDecoder, TwoEscsAreTwoEscKeys) {
    Clocked c;
    c.at(T0, "\x1b\x1b");
    // Both are due at the Esc timeout; the second does not begin a wait of its own or the longer
    // one of a sequence.
    c.tick(T0 + 25);
    EXPECT_EQ(c.got(), "011B 011B ");
}

TEST(InputDecoder, StartedSequenceWaitsLongerThanEsc) {
    Clocked c;
    c.at(T0, "\x1b[");
    // This is almost four times the Esc timeout, and the introducer must still be held so that the
    // A completes the Up key.
    c.tick(T0 + 99);
    c.at(T0 + 99, "A");
    EXPECT_EQ(c.got(), "48E0 ");
}

TEST(InputDecoder, TruncatedSequenceIsGivenUpWithoutLeaking) {
    // The cases stop inside different states: CSI parameters, an SGR report, a modifyOtherKeys
    // number, SS3's introducer, an X10 report with one of its three bytes, a sequence behind an
    // Alt Esc, and a UTF-8 character with two of its three bytes.
    for (const char* truncated : {"\x1b[1;5", "\x1b[<0;10;5", "\x1b[27;5;12", "\x1bO", "\x1b[M!",
                                  "\x1b\x1b[1", "\xe2\x96"}) {
        SCOPED_TRACE(printable(truncated));
        Clocked c;
        c.at(T0, truncated);
        // Asked at the moment of the read, the whole timeout is left. Incomplete UTF-8 waits as
        // long as a sequence does.
        EXPECT_EQ(c.decoder.pendingTimeout_ms(T0), InputDecoder::SequenceTimeout_ms);
        c.tick(T0 + 99);
        EXPECT_EQ(c.got(), "");
        c.tick(T0 + 100);
        // Only SS3's introducer alone stands for a key (Alt-Shift-O); nothing else comes out.
        EXPECT_EQ(c.got(), std::string(truncated) == "\x1bO" ? "1800 " : "");
        // Giving up has to empty the buffer as well as stop the wait. Bytes left over would be
        // joined to the next key.
        EXPECT_EQ(c.decoder.pendingSize_bytes(), 0u);
        // Had the decoder stayed inside the sequence, this a would be swallowed or taken for its
        // final byte.
        c.at(T0 + 200, "a");
        EXPECT_EQ(c.got(), std::string(truncated) == "\x1bO" ? "1800 1E61 " : "1E61 ");
    }
}

// With nothing behind the introducer it may have been typed, and 0x1A00 is given. Once a parameter
// has come, as in Esc [ 1;5, it can only be a broken sequence and gives nothing.
TEST(InputDecoder, LoneCsiIntroducerIsAltBracket) {
    Clocked c;
    c.at(T0, "\x1b[");
    c.tick(T0 + 100);
    EXPECT_EQ(c.got(), "1A00 ");
}

// The sequence is dropped up to the control byte, but the byte itself is a key, Ctrl-A, and what
// follows is read afresh: b gives 0x3062. The parameters 1;5 are not typed.
TEST(InputDecoder, ControlByteBreaksOffASequence) {
    Clocked c;
    c.at(T0,
         "\x1b[1;5\x01"
         "b");
    EXPECT_EQ(c.got(), "1E01 3062 ");
}

TEST(InputDecoder, OverlongSequenceIsSkippedToItsFinalByte) {
    Clocked c;
    std::string flood = "\x1b[";
    // With the introducer this makes 402 bytes, and not one of them is a final byte.
    for (int i = 0; i < 200; ++i) flood += "1;";
    for (const char b : flood) {
        c.at(T0, std::string(1, b));
        // Checked after every single byte, because the limit has to hold while the sequence is
        // still coming in and not only at its end.
        ASSERT_LE(c.decoder.pendingSize_bytes(), InputDecoder::MaxPending_bytes);
    }
    // The A is the final byte of the overlong sequence. It is consumed with it and gives no Up
    // key, so the first key is the b.
    c.at(T0, "Ab");
    EXPECT_EQ(c.got(), "3062 ");
}

// ---- string sequences -----------------------------------------------------------------------

// Terminal replies and other strings are never the user's typing: with the caret in a field,
// an OSC 11 reply once typed "11;RGB:0000/0000/0000" into it. An 8-bit control followed by a
// hex digit is written in octal (\233 is 0x9B), which takes no more than three digits.
TEST(InputDecoder, StringSequencesAreConsumedWhole) {
    using A = MouseAction;
    using B = MouseButton;
    // checkRows also cuts each string between the Esc and the backslash of its ST, where the Esc
    // must be held and not taken for a key. The 8-bit introducers are the 7-bit letter plus 0x40:
    // ] is 0x5D and OSC is 0x9D. Control bytes such as Tab and CR belong to the string, whereas
    // inside a CSI sequence they break it off. Behind a UTF-8 lead byte the same values are part
    // of a character: C3 9C is a letter, 0x009A.
    checkRows(
        "strings",
        {
            {"OSC 11 reply, ST", "\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
            {"OSC 11 reply, BEL", "\x1b]11;rgb:ffff/ffff/ffff\x07", {}},
            {"OSC 52 clipboard reply", "\x1b]52;c;aGVsbG8=\x07", {}},
            {"DCS reply (DECRQSS)", "\x1bP1$r0;1m\x1b\\", {}},
            // The machine asks the terminal at its start; the answer's y was typed.
            {"DECRPM reply", "\x1b[?1036;2$y", {}},
            {"the answers xterm gives the machine",
             "\x1b[?1036;2$y\x1bP1$r2 q\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
             {}},
            {"DCS reply (XTGETTCAP)", "\x1bP1+r544e=787465726d\x1b\\", {}},
            {"APC reply", "\x1b_Gi=1;OK\x1b\\", {}},
            {"PM", "\x1b^private\x1b\\", {}},
            {"SOS", "\x1bXstart of string\x1b\\", {}},
            {"empty DCS", "\x1bP\x1b\\", {}},
            {"control bytes inside", "\x1b]0;a\tb\rc\x7f\x1b\\", {}},
            {"Esc and a letter inside end it: the rest is a key", "\x1b]11;rgb\x1bo",
             keys({0x1800})},
            {"a cursor key right behind it", "\x1b]11;rgb:0/0/0\x07\x1b[A", keys({0x48E0})},
            {"a mouse report breaks it off",
             "\x1b]11;rgb\x1b[<0;10;5M",
             {mouse(A::press, B::left, 10, 5)}},
            {"UTF-8 title, 0x9C as a continuation byte",
             "\x1b]l\xe4\xba\x9c title\x1b\\",
             {}},  // U+4E9C ends in 0x9C, which is not ST there
            {"8-bit OSC, 8-bit ST", "\23511;rgb:0000/0000/0000\x9c", {}},
            {"8-bit OSC, BEL", "\2350;title\x07", {}},
            {"8-bit DCS", "\2201$r0m\x9c", {}},
            {"8-bit APC", "\237Gi=1;OK\x9c", {}},
            {"8-bit PM", "\236text\x9c", {}},
            {"8-bit SOS", "\230text\x9c", {}},
            {"8-bit OSC, 7-bit ST", "\23511;rgb:0/0/0\x1b\\", {}},
            {"8-bit CSI Up", "\233A", keys({0x48E0})},
            {"8-bit CSI Ctrl-Left", "\2331;5D", keys({0x73E0})},
            {"8-bit CSI Delete", "\2333~", keys({0x53E0})},
            {"8-bit CSI reply: no keys", "\2330n\x9b?1;2c", {}},
            {"8-bit CSI broken off: only the control byte", "\x9b\x01", keys({0x1E01})},
            {"8-bit SS3 F1", "\217P", keys({0x3B00})},
            {"8-bit SGR mouse", "\x9b<0;3;4M", {mouse(A::press, B::left, 3, 4)}},
            {"8-bit paste", "\233200~ab\r\233201~", keys({0x1E61, 0x3062})},
            {"a stray 8-bit ST: nothing", "\x9c", {}},
            {"U with diaeresis: its 0x9C is no ST", "\xc3\x9c", keys({0x009A})},
            {"E acute: its 0x89 is no C1", "\xc3\x89", keys({0x0090})},
        });
}

TEST(InputDecoder, LongStringIsSkippedToItsEnd) {
    // An OSC 52 reply carries the whole clipboard: no part of it may come out as keys, however
    // long, and the decoder keeps none of it.
    for (const std::size_t length : {std::size_t{100}, std::size_t{4096}, std::size_t{20000}}) {
        SCOPED_TRACE(length);
        Clocked c;
        c.at(T0, "\x1b]52;c;");
        for (std::size_t i = 0; i < length; i += 500) {
            // The last piece may be shorter: 4096 is eight pieces of 500 and one of 96. The pieces
            // share one time, so no timeout can end the string.
            c.at(T0 + 1, std::string(std::min<std::size_t>(500, length - i), 'Q'));
            // Zero after each piece: the body is dropped as it is read, and being inside a string
            // is remembered apart from the pending bytes.
            ASSERT_EQ(c.decoder.pendingSize_bytes(), 0u);
        }
        // BEL ends the string. The x in the same read shows that decoding starts again with the
        // very next byte.
        c.at(T0 + 2, "\x07x");
        EXPECT_EQ(c.got(), "2D78 ");
    }
}

TEST(InputDecoder, UnendedStringIsGivenUpAtTheSequenceTimeout) {
    struct Case {
        const char* bytes;
        const char* expected;  // after the timeout
    };
    // A string whose body has begun is dropped without a key, even if it stops in the middle of
    // its ST or of a character. A 7-bit introducer alone is also what Alt with that letter sends,
    // so it gives the key: Esc P is 0x1900. The 8-bit introducer 0x90 has no such second meaning
    // and gives nothing.
    for (const Case k : {
             Case{"\x1b]11;rgb:0000/00", ""},
             Case{"\23511;rgb", ""},
             Case{"\x1bP1$r", ""},
             Case{"\x1b]11;rgb:0/0/0\x1b", ""},  // its ST cut after the Esc
             Case{"\x1b]l\xe4\xba", ""},         // inside a UTF-8 character
             // Only the introducer came: the user typed Alt with its letter.
             Case{"\x1bP", "1900 "},
             Case{"\x1bX", "2D00 "},
             Case{"\x1b]", "1B00 "},
             Case{"\x90", ""},
         }) {
        SCOPED_TRACE(printable(k.bytes));
        Clocked c;
        c.at(T0, k.bytes);
        // A string has to report its wait even though its body is not kept as pending bytes; a
        // caller that relies on this value would otherwise not wake to end it.
        EXPECT_EQ(c.decoder.pendingTimeout_ms(T0), InputDecoder::SequenceTimeout_ms);
        c.tick(T0 + InputDecoder::SequenceTimeout_ms - 1);
        EXPECT_EQ(c.got(), "");
        c.tick(T0 + InputDecoder::SequenceTimeout_ms);
        EXPECT_EQ(c.got(), k.expected);
        EXPECT_EQ(c.decoder.pendingTimeout_ms(T0 + InputDecoder::SequenceTimeout_ms), -1);
        // The string must be over and not merely silent: if it were still open, this a would be
        // taken for part of its body.
        c.at(T0 + 500, "a");
        EXPECT_EQ(c.got(), std::string(k.expected) + "1E61 ");
    }
}

TEST(InputDecoder, IntroducerBrokenOffByEscIsAltWithItsLetter) {
    // Alt-Shift-P, then Alt-p: as with SS3's introducer, what began no string was a key.
    EXPECT_EQ(describe(decode({"\x1bP\x1bp"})), "1900 1900 ");
}

// ---- paste and UTF-8 ---------------------------------------------------------------------------

TEST(InputDecoder, PastedTextArrivesAsCharactersMarkedPasted) {
    Clocked c;
    // Inside the paste the Esc does not join with the c to make Alt-C (0x2E00): the Esc is dropped
    // and the c stays a character. The CR and LF give no Enter either. The d comes after the end
    // marker and so is typed.
    c.at(T0,
         "\x1b[200~a\tb\x1b"
         "c\r\n\xc3\xa9\x1b[201~d");
    // An assertion that stops the test, because the lines below index five events and would read
    // past the end if fewer had come.
    ASSERT_EQ(c.got(), "1E61 3062 2E63 0082 2064 ");  // Tab and Esc are not commands in a paste
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(c.out[i].pasted) << i;
    EXPECT_FALSE(c.out[4].pasted);
    EXPECT_FALSE(c.decoder.inPaste());
}

TEST(InputDecoder, PasteEndSplitAcrossReads) {
    Clocked c;
    // The end marker is cut after its fourth byte. Those bytes must be held back, since letting
    // them through would add "[20" to the pasted text.
    c.at(T0, "\x1b[200~ab\x1b[20");
    c.at(T0 + 1, "1~c");
    EXPECT_EQ(c.got(), "1E61 3062 2E63 ");
    // The c arrived in the same read as the rest of the marker, yet it already counts as typed.
    EXPECT_FALSE(c.out[2].pasted);
}

// The end of a paste held up on a slow link: the wait gives up its start, the paste is over all
// the same, and the rest of the end marker, when it comes late, is not typed.
TEST(InputDecoder, PasteEndCutByTheTimeoutStillEndsThePaste) {
    for (const char* head : {"\x1b", "\x1b[", "\x1b[20"}) {
        SCOPED_TRACE(printable(head));
        // What is left of the six-byte end marker after the head: for Esc alone it is [201~, for
        // Esc [ 20 it is 1~.
        const std::string tail = std::string("\x1b[201~").substr(std::string(head).size());
        Clocked c;
        c.at(T0, std::string("\x1b[200~ab") + head);
        // At this moment the head is given up. It must not come out as an Esc key or as Alt-[,
        // which is what the same bytes would give outside a paste.
        c.tick(T0 + InputDecoder::SequenceTimeout_ms);
        // CR and Esc are added because a paste drops them. If they arrive as Enter and the Esc
        // key, the paste is really over.
        c.at(T0 + 500, tail + "c\r\x1b");
        // The last Esc stands alone and needs its own timeout to pass before it is a key.
        c.tick(T0 + 600);
        EXPECT_EQ(c.got(), "1E61 3062 2E63 1C0D 011B ");
        EXPECT_FALSE(c.decoder.inPaste());
    }
}

TEST(InputDecoder, BrokenUtf8IsDroppedAndTheRestKept) {
    struct Case {
        const char* bytes;
        const char* expected;
    };
    // Only the bytes that cannot form a character are dropped. The ( behind 0xC3 is no
    // continuation byte, so the lead goes and the ( stays, 0x0A28. In the last case the letter has
    // no Alt code: it comes out as the plain character, and the Esc in front gives no key of its
    // own.
    for (const Case k : {Case{"\xc3(", "0A28 "},
                         Case{"\xff"
                              "a",
                              "1E61 "},
                         Case{"\xc0\x80"
                              "a",
                              "1E61 "},  // over-long NUL
                         Case{"\xed\xa0\x80"
                              "a",
                              "1E61 "},  // a surrogate
                         Case{"\x80"
                              "a",
                              "1E61 "},                     // a lone continuation
                         Case{"\x1b\xc3\xa9", "0082 "}}) {  // Alt with a non-ASCII letter
        SCOPED_TRACE(printable(k.bytes));
        EXPECT_EQ(describe(decode({k.bytes})), k.expected);
    }
}

// A Latin-1 terminal types a character as its one byte; 0x80..0x9F stay its C1 controls. The
// same bytes from a UTF-8 terminal decode as before.
TEST(InputDecoder, Latin1TerminalTypesOneBytePerCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        // What the bytes give when read as UTF-8, in the form that describe writes. An empty text
        // means no event at all.
        const char* utf8;
        const char* latin1;
    };
    // In UTF-8 0xE9 is the lead byte of a longer character, so alone it gives nothing, and between
    // a and b it is dropped while both letters stay. In Latin-1 it is a whole character, 0x0082.
    // C3 A9 is the reverse: one letter in UTF-8, two characters in Latin-1 that have no key code.
    const Case cases[] = {
        {"e acute", "\xE9", "", "0082 "},
        {"u diaeresis", "\xFC", "", "0081 "},
        {"pound", "\xA3", "", "009C "},
        {"degree", "\xB0", "", "00F8 "},
        {"no-break space", "\xA0", "", "00FF "},
        {"A grave: not in the code page", "\xC0", "", ""},
        {"e acute in UTF-8", "\xC3\xA9", "0082 ", ""},  // A tilde and the copyright sign
        {"among ASCII",
         "a\xE9"
         "b",
         "1E61 3062 ", "1E61 0082 3062 "},
        {"8-bit CSI",
         "\x9B"
         "A",
         "48E0 ", "48E0 "},
        {"Alt with a letter", "\x1b\xE9", "", "0082 "},
        {"pasted", "\x1b[200~\xE9\x1b[201~", "", "0082 "},
        // U diaeresis, then the 8-bit ST: in UTF-8 the 0x9C is part of the character and the
        // string goes on over the 'a'.
        {"8-bit ST after a letter in a string",
         "\x1b]0;\xDC\x9C"
         "a",
         "", "1E61 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + printable(c.bytes));
        // decode lets a second pass at the end, so a lead byte still waiting for its continuation,
        // or a string still open, is given up before the comparison.
        EXPECT_EQ(describe(decode({c.bytes}, 0x7F, platform::TerminalCodeset::utf8)), c.utf8);
        EXPECT_EQ(describe(decode({c.bytes}, 0x7F, platform::TerminalCodeset::ascii)), c.utf8)
            << "an ASCII locale reads UTF-8 (a UTF-8 terminal under LANG=C)";
        EXPECT_EQ(describe(decode({c.bytes}, 0x7F, platform::TerminalCodeset::latin1)), c.latin1);
    }
}

TEST(InputDecoder, EscJustBeforeAMouseReportStaysAKey) {
    // With motion reports on, a moving mouse sends reports all the time: an Esc pressed just
    // before one must not be taken for the Alt of a key sequence and swallowed with it.
    using A = MouseAction;
    using B = MouseButton;
    const std::string x10 = "\x1b[M";
    auto raw = [](int v) { return std::string(1, static_cast<char>(32 + v)); };
    const std::vector<InputEvent> esc = keys({0x011B});
    // Puts the Esc key in front of the events expected after it. It works on a copy, so esc itself
    // stays usable as the expectation of the rows where nothing else comes out.
    auto then = [&](std::vector<InputEvent> rest) {
        std::vector<InputEvent> all = esc;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // What the first Esc means is known only once the sequence behind it is complete. If that is a
    // key, the Esc is its Alt, and Esc Esc [ A is the one key 0x9800. If it is a mouse report or a
    // reply, the Esc is a key of its own, even where the sequence gives nothing, as with the
    // wheel. Both parts come at the same time, so the Esc timeout cannot settle it.
    checkRows("esc first",
              {
                  {"SGR move", "\x1b\x1b[<35;30;10M", then({mouse(A::motion, B::none, 30, 10)})},
                  {"SGR press", "\x1b\x1b[<0;7;3M", then({mouse(A::press, B::left, 7, 3)})},
                  {"SGR wheel", "\x1b\x1b[<64;7;3M", esc},
                  {"X10 press", "\x1b" + x10 + raw(0) + raw(10) + raw(5),
                   then({mouse(A::press, B::left, 10, 5)})},
                  {"a reply", "\x1b\x1b[?1;2c", esc},
                  {"Alt-Up stays one key", "\x1b\x1b[A", keys({0x9800})},
              });
    // And Esc before a paste: the key, then the pasted text.
    EXPECT_EQ(describe(decode({"\x1b\x1b[200~a\x1b[201~"})), "011B 1E61 ");
}

}  // namespace
