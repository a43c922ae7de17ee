// The renderer against a real terminal emulator: what it writes, fed to libvterm, must show video
// memory cell for cell.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/Cp437.h"
#include "platform/real/Renderer.h"

namespace {

namespace Bda = platform::Bda;
using platform::ColourDepth;
using platform::PointerCell;
using platform::Renderer;
using platform::RenderMode;

// A machine image with a BIOS data area: the video mode, N rows, the cursor.
struct Image {
    // All zeros, so a cell no test writes is character 0 with attribute 0.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(platform::ImageSize, 0);

    // The mode must be stored before any put(), because base() reads it back to choose the video
    // segment. The BIOS keeps the number of the last row, so 25 rows are stored as 24.
    Image(std::uint8_t mode, unsigned rows) {
        bytes[Bda::videoMode] = mode;
        bytes[Bda::lastRow] = static_cast<std::uint8_t>(rows - 1);
        setCursorShape(0x20, 0x00);  // hidden unless a test shows it
    }
    std::uint32_t base() const {
        return bytes[Bda::videoMode] == 7 ? platform::MonoVideo : platform::ColourVideo;
    }
    // A row is 80 cells of two bytes, character first and attribute second, hence 160 bytes.
    // put(10, 4, ...) writes at 4 * 160 + 20 = 660 and 661 past base(). Nothing is range-checked:
    // a column of 80 or more would land in the next row.
    void put(unsigned col, unsigned row, std::uint8_t ch, std::uint8_t attr) {  // 0-based
        bytes[base() + row * 160 + col * 2] = ch;
        bytes[base() + row * 160 + col * 2 + 1] = attr;
    }
    void setCursor(unsigned col, unsigned row) {
        bytes[Bda::cursorPosition] = static_cast<std::uint8_t>(col);
        bytes[Bda::cursorPosition + 1] = static_cast<std::uint8_t>(row);
    }
    void setCursorShape(std::uint8_t start, std::uint8_t end) {
        bytes[Bda::cursorStartLine] = start;
        bytes[Bda::cursorEndLine] = end;
    }
};

// A terminal: libvterm's screen, with the cursor properties it was told.
class Vt {
public:
    // The callbacks are registered before the reset, so that what the reset reports about the
    // cursor already reaches this object. libvterm keeps the pointer to callbacks_ and does not
    // copy the table, which is why the table is a member and not a local.
    Vt(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &Vt::onProp;
        callbacks_.movecursor = &Vt::onMove;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen as well: screen_ belongs to vt_ and must not be released separately.
    ~Vt() { vterm_free(vt_); }
    // A copy would free the same VTerm twice, and libvterm's callbacks would still point at the
    // first object.
    Vt(const Vt&) = delete;
    Vt& operator=(const Vt&) = delete;

    // The screen state accumulates over calls, so feeding each present in turn builds up the
    // picture just as a terminal that stays open would.
    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }
    // Callers give the column first, while VTermPos takes the row first; the swap happens here.
    VTermScreenCell cell(int col, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    // libvterm reports 0 for a cell that holds no character. Mapping it to a space lets a test
    // treat an erased cell and a written blank as the same.
    char32_t glyph(int col, int row) const {
        const std::uint32_t ch = cell(col, row).chars[0];
        return ch == 0 ? U' ' : static_cast<char32_t>(ch);
    }

    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    VTermPos cursor{0, 0};

private:
    // Each property arrives in its own member of the value union: visibility in boolean, shape in
    // number. Other properties are ignored, and returning 1 tells libvterm the report was handled.
    static int onProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Vt*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = val->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = val->number;
        return 1;
    }
    static int onMove(VTermPos pos, VTermPos, int, void* user) {
        static_cast<Vt*>(user)->cursor = pos;
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
};

// Returns the bytes of this one call. The renderer remembers what it has drawn, so a second call
// with an unchanged image returns an empty string; the tests compare such differences byte for
// byte.
std::string present(Renderer& r, const Image& image, PointerCell pointer = {}) {
    std::string out;
    r.present(image.bytes, pointer, out);
    return out;
}

// Does the terminal cell show this colour (a BIOS colour, as 16-colour SGR or as VGA RGB)?
bool showsColour(const VTermColor& c, unsigned bios, ColourDepth depth) {
    // The BIOS and SGR number the colours differently, hence the mapping: BIOS 1 (blue) is written
    // as SGR 44, which libvterm reports as index 4. A default or RGB colour fails here even if it
    // would look the same.
    if (depth == ColourDepth::ansi16) {
        return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == platform::ansiColour(bios);
    }
    const std::uint32_t rgb = platform::VgaPalette[bios];
    return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == ((rgb >> 16) & 0xFF) &&
           c.rgb.green == ((rgb >> 8) & 0xFF) && c.rgb.blue == (rgb & 0xFF);
}

// Walks every one of the 65536 (character, attribute) cells through a 50-row screen, a page at a
// time, and calls check for each with what the terminal shows.
template <typename Check>
void everyCell(std::uint8_t mode, ColourDepth depth, std::string& allOutput, Check check) {
    // A page is 4000 cells, so the 65536 values take 17 pages. The last starts at 64000 and has
    // only 1536 values left; the mask below wraps its remaining cells round to 0 onwards.
    constexpr unsigned rows = 50, cellsPerPage = rows * 80;
    Image image(mode, rows);
    // One renderer and one terminal serve all the pages, so every page after the first is checked
    // as an update drawn over the page before it.
    Renderer renderer(RenderMode::launcher, depth);
    renderer.setTerminalSize(rows, 80);
    Vt vt(rows, 80);
    for (unsigned first = 0; first < 65536; first += cellsPerPage) {
        for (unsigned i = 0; i < cellsPerPage; ++i) {
            // The low byte is the character and the high byte the attribute: 0x1741 is 'A' (0x41)
            // in attribute 0x17.
            const unsigned v = (first + i) & 0xFFFF;
            image.put(i % 80, i / 80, static_cast<std::uint8_t>(v),
                      static_cast<std::uint8_t>(v >> 8));
        }
        const std::string out = present(renderer, image);
        allOutput += out;
        vt.feed(out);
        // Stops at 65536, so the wrapped cells that fill up the last page are not checked a second
        // time.
        for (unsigned i = 0; i < cellsPerPage && first + i < 65536; ++i) {
            const unsigned v = first + i;
            check(vt, static_cast<int>(i % 80), static_cast<int>(i / 80),
                  static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8));
        }
    }
}

TEST(Renderer, ColourShowsEveryGlyphAndAttributeCellForCell) {
    for (ColourDepth depth : {ColourDepth::ansi16, ColourDepth::trueColour}) {
        SCOPED_TRACE(depth == ColourDepth::ansi16 ? "16 colours" : "true colour");
        std::string all;
        int failures = 0;
        everyCell(3, depth, all,
                  [&](const Vt& vt, int col, int row, std::uint8_t ch, std::uint8_t attr) {
                      // The low four bits of the attribute are the foreground and the high four
                      // the background, so 0x1E is colour 14 on colour 1. Bit 7 counts as a bright
                      // background, not as blinking, and bright colours must come from the colour
                      // itself, so bold and blink must both be off.
                      const VTermScreenCell c = vt.cell(col, row);
                      const bool ok = vt.glyph(col, row) == platform::Cp437ToUnicode[ch] &&
                                      showsColour(c.fg, attr & 0x0Fu, depth) &&
                                      showsColour(c.bg, attr >> 4u, depth) && !c.attrs.bold &&
                                      !c.attrs.reverse && !c.attrs.blink && c.width == 1;
                      // The count goes up only for a bad cell, and only the first five at each
                      // depth are reported, so that one broken rule does not print thousands of
                      // messages.
                      if (!ok && ++failures <= 5) {
                          ADD_FAILURE() << "character 0x" << std::hex << int(ch) << " attribute 0x"
                                        << int(attr) << " at " << std::dec << col << "," << row;
                      }
                  });
    }
}

TEST(Renderer, MonochromeFollowsTheAdapterRules) {
    std::string all;
    int failures = 0;
    everyCell(7, ColourDepth::trueColour, all,
              [&](const Vt& vt, int col, int row, std::uint8_t ch, std::uint8_t attr) {
                  const VTermScreenCell c = vt.cell(col, row);
                  // Drops the intensity bit (0x08) and the blink bit (0x80) before comparing: 0x88
                  // is still invisible and 0xF8 still reverse. Underline and intensity apply only
                  // to what is left, so 0x09 is both underlined and intense, while 0x78 is plain
                  // reverse.
                  const unsigned low = attr & 0x77u;
                  const bool invisible = low == 0x00;
                  const bool reverse = low == 0x70;
                  const bool underline = !invisible && !reverse && (attr & 0x07) == 0x01;
                  const bool intense = !invisible && !reverse && (attr & 0x08) != 0;
                  const char32_t glyph = invisible ? U' ' : platform::Cp437ToUnicode[ch];
                  // No colours at all: the terminal's own foreground and background.
                  const bool ok =
                      vt.glyph(col, row) == glyph && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) &&
                      VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && bool(c.attrs.reverse) == reverse &&
                      (c.attrs.underline != 0) == underline && bool(c.attrs.bold) == intense;
                  if (!ok && ++failures <= 5) {
                      ADD_FAILURE()
                          << "character 0x" << std::hex << int(ch) << " attribute 0x" << int(attr);
                  }
              });
}

// Every byte below 0x20 (and DEL) in the output starts one of the renderer's own sequences, and
// the text between them is UTF-8 without C1 controls.
TEST(Renderer, OutputHoldsNoControlByteButItsOwnSequences) {
    std::string all;
    // The check does nothing: this test wants only the collected output.
    everyCell(3, ColourDepth::ansi16, all, [](const Vt&, int, int, std::uint8_t, std::uint8_t) {});
    for (std::size_t i = 0; i < all.size();) {
        const auto b = static_cast<unsigned char>(all[i]);
        if (b == 0x1B) {
            ASSERT_LT(i + 1, all.size());
            if (all[i + 1] == '7' || all[i + 1] == '8') {
                i += 2;
                continue;
            }
            ASSERT_EQ(all[i + 1], '[') << "at " << i;
            // Skips the parameters up to the final byte. In ESC [5;11H, j stops at the H and the
            // scan resumes just after it. The space is accepted because the cursor shape sequence
            // has one before its q.
            std::size_t j = i + 2;
            while (j < all.size() && ((all[j] >= '0' && all[j] <= '9') || all[j] == ';' ||
                                      all[j] == '?' || all[j] == ' ')) {
                ++j;
            }
            ASSERT_LT(j, all.size());
            ASSERT_NE(std::string("HmhlqJK").find(all[j]), std::string::npos) << "final " << all[j];
            i = j + 1;
            continue;
        }
        // This rules out newline, carriage return and tab too: the cursor may be moved by escape
        // sequences alone.
        ASSERT_GE(b, 0x20) << "control byte at " << i;
        ASSERT_NE(b, 0x7F) << "DEL at " << i;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // A UTF-8 sequence of 2 or 3 bytes; its code point is no C1 control.
        const std::size_t n = b >= 0xE0 ? 3 : 2;
        ASSERT_LE(i + n, all.size());
        // Removes the length marker from the lead byte; each following byte then adds six bits. E2
        // 96 88 gives 0x2, 0x16 and 0x08, which make U+2588, the full block.
        char32_t cp = n == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(all[i + k]);
            ASSERT_EQ(c & 0xC0, 0x80) << "broken UTF-8 at " << i;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control at " << i;
        i += n;
    }
}

TEST(Renderer, FirstPresentPaintsEveryRowThenOnlyDifferences) {
    Image image(3, 25);
    for (unsigned r = 0; r < 25; ++r) {
        for (unsigned c = 0; c < 80; ++c) image.put(c, r, ' ', 0x17);
    }
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    Vt vt(25, 80);
    // Leaves a red foreground set as well as the text, so the first present cannot rely on the
    // terminal's colours being at their defaults.
    vt.feed("\x1b[31mXXXX");  // what was there before: all of it is painted over
    vt.feed(present(renderer, image));
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(vt.glyph(c, r), U' ');
            ASSERT_TRUE(showsColour(vt.cell(c, r).bg, 1, ColourDepth::ansi16)) << c << "," << r;
        }
    }
    EXPECT_EQ(present(renderer, image), "") << "nothing changed, nothing written";

    image.put(10, 4, 'A', 0x1F);
    // Positions are 1-based in the sequence, so column 10, row 4 becomes 5;11. Attribute 0x1F
    // becomes 97 (bright white) on 44 (blue), after a 0 that clears whatever was set before.
    EXPECT_EQ(present(renderer, image), "\x1b[5;11H\x1b[0;97;44mA");
    image.put(11, 4, 'B', 0x1F);
    image.put(12, 4, 'C', 0x1E);
    image.put(79, 24, 0xDB, 0x1F);  // the last cell: auto-wrap must not scroll the screen
    // Each present starts with a full move and full colours, though the last one ended right
    // beside B. Within a present only changes are written: C follows B without a move and changes
    // the foreground alone.
    EXPECT_EQ(present(renderer, image),
              "\x1b[5;12H\x1b[0;97;44mB\x1b[93mC\x1b[25;80H\x1b[97m\xE2\x96\x88");
}

TEST(Renderer, AShownCursorIsHiddenWhileCellsAreDrawn) {
    Image image(3, 25);
    image.setCursorShape(6, 7);
    image.setCursor(20, 10);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    // The output is dropped on purpose: this call only makes the renderer take the screen as
    // drawn, so that the next one writes just the difference.
    present(renderer, image);
    image.put(10, 4, 'A', 0x1F);
    // Hidden before the first cell, then placed and shown again.
    EXPECT_EQ(present(renderer, image), "\x1b[?25l\x1b[5;11H\x1b[0;97;44mA\x1b[11;21H\x1b[?25h");
    image.setCursor(21, 10);  // only the cursor moves: nothing to hide
    EXPECT_EQ(present(renderer, image), "\x1b[11;22H");
}

TEST(Renderer, InvalidateRepaintsEverything) {
    Image image(3, 25);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    present(renderer, image);
    // Without this the next present would be empty, as the image has not changed, and the garbage
    // would stay.
    renderer.invalidate();
    Vt vt(25, 80);
    vt.feed("garbage");
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.glyph(0, 0), U' ');
    EXPECT_TRUE(showsColour(vt.cell(0, 0).fg, 0, ColourDepth::ansi16));
}

TEST(Renderer, RowsBeyondTheTerminalAreNotDrawn) {
    Image image(3, 50);
    for (unsigned r = 0; r < 50; ++r)
        image.put(0, r, static_cast<std::uint8_t>('a' + r % 26), 0x07);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 40);
    const std::string out = present(renderer, image);
    // Wider than the 40 columns the renderer was told of.
    Vt vt(25, 80);
    vt.feed(out);
    EXPECT_EQ(vt.glyph(0, 24), U'y') << "row 25 keeps row 25, not a later row moved onto it";
    EXPECT_EQ(out.find("\x1b[26;"), std::string::npos);
    EXPECT_EQ(out.find(";41H"), std::string::npos) << "no column past the terminal";
}

TEST(Renderer, CursorShapeAndPositionFollowTheBios) {
    struct Case {
        // The shape counts only when visible is true; hidden cases carry a 0 that is not compared.
        // Starts 3 and 4, both ending at 7, pin the boundary between block and underline.
        std::uint8_t start, end;
        bool visible;
        int shape;
    };
    const Case cases[] = {
        {6, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},  // insert mode
        {0, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},      // overwrite mode
        {4, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {3, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},
        {7, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {0x14, 0x13, false, 0},  // showCursor 0
        {0x14, 0x15, false, 0},  // showCursor 1: still below the cell
        {8, 9, false, 0},        // below the last scan line of an 8-line cell
        {7, 6, false, 0},        // start after end
    };
    Image image(3, 25);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    Vt vt(25, 80);
    unsigned col = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << int(c.start) << " end " << int(c.end));
        image.setCursorShape(c.start, c.end);
        // The column moves on with every case, so each visible cursor must also be placed anew and
        // a position left from the case before cannot pass.
        image.setCursor(++col, 7);
        vt.feed(present(renderer, image));
        EXPECT_EQ(vt.cursorVisible, c.visible);
        if (c.visible) {
            EXPECT_EQ(vt.cursorShape, c.shape);
            EXPECT_EQ(vt.cursor.col, static_cast<int>(col));
            EXPECT_EQ(vt.cursor.row, 7);
        }
    }
    // Drawing a cell moves the terminal's cursor; it is put back where the BIOS has it.
    image.setCursorShape(6, 7);
    image.setCursor(2, 3);
    vt.feed(present(renderer, image));
    image.put(40, 20, 'x', 0x07);
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.cursor.col, 2);
    EXPECT_EQ(vt.cursor.row, 3);
    // Hidden while cells are drawn (a button's pressed look), then shown in the same place by a
    // later present that draws nothing: it is put back all the same.
    image.setCursorShape(0x20, 0);
    image.put(60, 22, 'y', 0x07);
    vt.feed(present(renderer, image));
    image.setCursorShape(6, 7);
    vt.feed(present(renderer, image));
    EXPECT_TRUE(vt.cursorVisible);
    EXPECT_EQ(vt.cursor.col, 2);
    EXPECT_EQ(vt.cursor.row, 3);
    // Off the screen the cursor is not seen.
    image.setCursor(3, 30);
    // Row 30 does not exist on a 25-row screen, so the cursor is hidden although its shape is a
    // visible one.
    vt.feed(present(renderer, image));
    EXPECT_FALSE(vt.cursorVisible);
}

TEST(Renderer, MousePointerSwapsTheColoursOfItsCellOnly) {
    Image image(3, 25);
    image.put(10, 5, 'P', 0x1E);
    image.put(11, 5, 'Q', 0x1E);
    const std::vector<std::uint8_t> before = image.bytes;
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    Vt vt(25, 80);
    vt.feed(present(renderer, image, PointerCell{true, 10, 5}));
    EXPECT_EQ(vt.glyph(10, 5), U'P');
    // Attribute 0x1E is colour 14 on colour 1; under the pointer the two trade places.
    EXPECT_TRUE(showsColour(vt.cell(10, 5).fg, 0x1, ColourDepth::ansi16));
    EXPECT_TRUE(showsColour(vt.cell(10, 5).bg, 0xE, ColourDepth::ansi16));
    EXPECT_TRUE(image.bytes == before) << "the pointer is never written into video memory";

    vt.feed(present(renderer, image, PointerCell{true, 11, 5}));  // moved: the old cell is back
    EXPECT_TRUE(showsColour(vt.cell(10, 5).fg, 0xE, ColourDepth::ansi16));
    EXPECT_TRUE(showsColour(vt.cell(11, 5).fg, 0x1, ColourDepth::ansi16));
    // The position is unchanged and only the flag is cleared, so the flag alone must bring the
    // cell's colours back.
    vt.feed(present(renderer, image, PointerCell{false, 11, 5}));  // hidden
    EXPECT_TRUE(showsColour(vt.cell(11, 5).fg, 0xE, ColourDepth::ansi16));
}

TEST(Renderer, BannerDrawsOnlyWrittenCellsAndLeavesTheRestOfTheTerminal) {
    Image image(3, 25);
    Renderer renderer(RenderMode::banner, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    // Cells equal to the baseline count as not written by the program and are left alone; it has
    // to be taken before the puts below.
    renderer.setBaseline(image.bytes);
    Vt vt(25, 80);
    // The prompt is eight characters long and starts row 4, so the shell's cursor ends at column
    // 8, row 3 counted from 0, which is where it must be found after the present.
    vt.feed("\x1b[1;1Hshell text on row one\x1b[2;1Hand on row two\x1b[4;1Hprompt$ ");
    image.put(0, 0, 0x10, 0x09);
    image.put(1, 0, 'T', 0x09);
    // A blank is drawn too when it differs from the baseline: this one replaces the 'a' of "and".
    image.put(0, 1, ' ', 0x0F);
    const std::string out = present(renderer, image);
    // rfind from position 0 can match only at the very start. The literal is in two pieces because
    // the 7 would otherwise be read as part of the hexadecimal escape.
    EXPECT_EQ(out.rfind("\x1b"
                        "7",
                        0),
              0u)
        << "the terminal's cursor is saved first";
    EXPECT_EQ(out.find("?"), std::string::npos) << "no mode is changed";
    EXPECT_EQ(out.find("J"), std::string::npos) << "nothing is cleared";
    vt.feed(out);
    EXPECT_EQ(vt.glyph(0, 0), U'\u25BA');
    EXPECT_EQ(vt.glyph(1, 0), U'T');
    EXPECT_EQ(vt.glyph(2, 0), U'e') << "the cells not written keep what the terminal showed";
    EXPECT_EQ(vt.glyph(1, 1), U'n');
    EXPECT_TRUE(showsColour(vt.cell(0, 0).fg, 0x9, ColourDepth::ansi16));
    EXPECT_TRUE(showsColour(vt.cell(0, 1).fg, 0xF, ColourDepth::ansi16));
    EXPECT_EQ(vt.cursor.row, 3) << "the cursor is back where the shell had it";
    EXPECT_EQ(vt.cursor.col, 8);

    image.setCursor(0, 2);  // the program moves the cursor: the terminal's follows
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.cursor.row, 2);
    EXPECT_EQ(vt.cursor.col, 0);
    // The cursor's new place is remembered as well, so it is not sent again.
    EXPECT_EQ(present(renderer, image), "");
}

}  // namespace
