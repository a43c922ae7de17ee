// The renderer against a real terminal emulator: what it writes, fed to libvterm, must show video
// memory cell for cell, in UTF-8 and, for terminals that are not UTF-8, in ASCII and Latin-1 with
// the DEC line-drawing set.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Cp437.h"
#include "platform/Machine.h"
#include "platform/real/video/Renderer.h"

namespace {

namespace Bda = platform::Bda;
using platform::ColourDepth;
using platform::PointerCell;
using platform::Renderer;
using platform::RenderMode;
using platform::TerminalCodeset;

constexpr TerminalCodeset AllCodesets[] = {TerminalCodeset::utf8, TerminalCodeset::latin1,
                                           TerminalCodeset::ascii};

const char* nameOf(TerminalCodeset codeset) {
    switch (codeset) {
    case TerminalCodeset::utf8: return "UTF-8";
    case TerminalCodeset::latin1: return "Latin-1";
    case TerminalCodeset::ascii: return "ASCII";
    }
    return "?";
}

// A machine image with a BIOS data area: the video mode, N rows, the cursor.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(platform::ImageSize, 0);

    Image(std::uint8_t mode, unsigned rows) {
        bytes[Bda::videoMode] = mode;
        bytes[Bda::lastRow] = static_cast<std::uint8_t>(rows - 1);
        setCursorShape(0x20, 0x00);  // hidden unless a test shows it
    }
    std::uint32_t base() const {
        return bytes[Bda::videoMode] == 7 ? platform::MonoVideo : platform::ColourVideo;
    }
    void put(unsigned col, unsigned row, std::uint8_t ch, std::uint8_t attr) {  // 0-based
        bytes[base() + row * 160 + col * 2] = ch;
        bytes[base() + row * 160 + col * 2 + 1] = attr;
    }
    void fill(unsigned rows, std::uint8_t ch, std::uint8_t attr) {
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned c = 0; c < 80; ++c) put(c, r, ch, attr);
        }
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
    Vt(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &Vt::onProp;
        callbacks_.movecursor = &Vt::onMove;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Vt() { vterm_free(vt_); }
    Vt(const Vt&) = delete;
    Vt& operator=(const Vt&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }
    // As a terminal of that codeset reads the bytes. libvterm has no Latin-1 of its own: a byte
    // of 0xA0..0xFF is the code point of the same value, handed over as UTF-8.
    void feed(const std::string& bytes, TerminalCodeset codeset) {
        if (codeset != TerminalCodeset::latin1) return feed(bytes);
        std::string utf8;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                utf8 += c;
            } else {
                utf8 += static_cast<char>(0xC0 | (b >> 6));
                utf8 += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        feed(utf8);
    }
    VTermScreenCell cell(int col, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    char32_t glyph(int col, int row) const {
        const std::uint32_t ch = cell(col, row).chars[0];
        return ch == 0 ? U' ' : static_cast<char32_t>(ch);
    }

    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    VTermPos cursor{0, 0};

private:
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

std::string present(Renderer& r, const Image& image, PointerCell pointer = {}) {
    std::string out;
    r.present(image.bytes, pointer, out);
    return out;
}

// Does the terminal cell show this colour (a BIOS colour, as 16-colour SGR or as VGA RGB)?
bool showsColour(const VTermColor& c, unsigned bios, ColourDepth depth) {
    if (depth == ColourDepth::ansi16) {
        return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == platform::ansiColour(bios);
    }
    const std::uint32_t rgb = platform::VgaPalette[bios];
    return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == ((rgb >> 16) & 0xFF) &&
           c.rgb.green == ((rgb >> 8) & 0xFF) && c.rgb.blue == (rgb & 0xFF);
}

// What a terminal shows for a character of the DEC line-drawing set (ESC ( 0).
char32_t lineDrawingGlyph(char c) {
    static const std::array<char32_t, 128> shown = [] {
        std::array<char32_t, 128> table{};
        Vt vt(1, 128);
        std::string all = "\x1b(0";
        for (int i = 0x20; i < 0x7F; ++i) all += static_cast<char>(i);
        vt.feed(all);
        for (int i = 0x20; i < 0x7F; ++i)
            table[static_cast<std::size_t>(i)] = vt.glyph(i - 0x20, 0);
        return table;
    }();
    return shown[static_cast<unsigned char>(c) & 0x7F];
}

// What a cell of this character must look like on a terminal of the codeset: its glyph, and for
// the solid blocks outside UTF-8 a blank with the colours swapped.
struct Look {
    char32_t glyph = U' ';
    bool swapped = false;
};
Look expectedLook(TerminalCodeset codeset, std::uint8_t ch) {
    const char32_t unicode = platform::Cp437ToUnicode[ch];
    if (codeset == TerminalCodeset::utf8) return {unicode, false};
    if (codeset == TerminalCodeset::latin1 && unicode >= 0xA0 && unicode <= 0xFF) {
        return {unicode, false};
    }
    const platform::NarrowGlyph g = platform::Cp437ToAscii[ch];
    if (g.solid) return {U' ', true};
    return {g.lineDrawing ? lineDrawingGlyph(g.ch) : static_cast<char32_t>(g.ch), false};
}

// Walks every one of the 65536 (character, attribute) cells through a 50-row screen, a page at a
// time, and calls check for each with what the terminal shows.
struct EveryCell {
    std::uint8_t videoMode = 3;
    ColourDepth depth = ColourDepth::ansi16;
    TerminalCodeset codeset = TerminalCodeset::utf8;
    RenderMode renderMode = RenderMode::launcher;
};

// Walks every one of the 65536 (character, attribute) cells through a 50-row screen, a page at a
// time, and calls check for each with what the terminal shows. Returns what each present wrote.
template <typename Check>
std::vector<std::string> everyCell(EveryCell how, Check check) {
    constexpr unsigned rows = 50, cellsPerPage = rows * 80;
    Image image(how.videoMode, rows);
    Renderer renderer(how.renderMode, how.depth, how.codeset);
    renderer.setTerminalSize(rows, 80);
    if (how.renderMode == RenderMode::banner) renderer.setBaseline(image.bytes);
    Vt vt(rows, 80);
    std::vector<std::string> presents;
    for (unsigned first = 0; first < 65536; first += cellsPerPage) {
        for (unsigned i = 0; i < cellsPerPage; ++i) {
            const unsigned v = (first + i) & 0xFFFF;
            image.put(i % 80, i / 80, static_cast<std::uint8_t>(v),
                      static_cast<std::uint8_t>(v >> 8));
        }
        presents.push_back(present(renderer, image));
        vt.feed(presents.back(), how.codeset);
        for (unsigned i = 0; i < cellsPerPage && first + i < 65536; ++i) {
            const unsigned v = first + i;
            check(vt, static_cast<int>(i % 80), static_cast<int>(i / 80),
                  static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8));
        }
    }
    return presents;
}

TEST(Renderer, ColourShowsEveryGlyphAndAttributeCellForCell) {
    for (TerminalCodeset codeset : AllCodesets) {
        for (ColourDepth depth : {ColourDepth::ansi16, ColourDepth::trueColour}) {
            SCOPED_TRACE(testing::Message()
                         << nameOf(codeset) << ", "
                         << (depth == ColourDepth::ansi16 ? "16 colours" : "true colour"));
            int failures = 0;
            everyCell({3, depth, codeset}, [&](const Vt& vt, int col, int row, std::uint8_t ch,
                                               std::uint8_t attr) {
                const VTermScreenCell c = vt.cell(col, row);
                const Look look = expectedLook(codeset, ch);
                const unsigned fg = look.swapped ? attr >> 4u : attr & 0x0Fu;
                const unsigned bg = look.swapped ? attr & 0x0Fu : attr >> 4u;
                const bool ok = vt.glyph(col, row) == look.glyph && showsColour(c.fg, fg, depth) &&
                                showsColour(c.bg, bg, depth) && !c.attrs.bold && !c.attrs.reverse &&
                                !c.attrs.blink && c.width == 1;
                if (!ok && ++failures <= 5) {
                    ADD_FAILURE() << "character 0x" << std::hex << int(ch) << " attribute 0x"
                                  << int(attr) << " at " << std::dec << col << "," << row
                                  << " shows U+" << std::hex << std::uint32_t(vt.glyph(col, row));
                }
            });
        }
    }
}

TEST(Renderer, MonochromeFollowsTheAdapterRules) {
    for (TerminalCodeset codeset : AllCodesets) {
        SCOPED_TRACE(nameOf(codeset));
        int failures = 0;
        everyCell({7, ColourDepth::trueColour, codeset}, [&](const Vt& vt, int col, int row,
                                                             std::uint8_t ch, std::uint8_t attr) {
            const VTermScreenCell c = vt.cell(col, row);
            const unsigned low = attr & 0x77u;
            const bool invisible = low == 0x00;
            bool reverse = low == 0x70;
            bool underline = !invisible && !reverse && (attr & 0x07) == 0x01;
            bool intense = !invisible && !reverse && (attr & 0x08) != 0;
            const Look look = expectedLook(codeset, ch);
            char32_t glyph = invisible ? U' ' : look.glyph;
            // A solid block outside UTF-8: a blank in the other of normal and reverse video.
            if (!invisible && look.swapped) {
                reverse = !reverse;
                underline = intense = false;
            }
            // No colours at all: the terminal's own foreground and background.
            const bool ok = vt.glyph(col, row) == glyph && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) &&
                            VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && bool(c.attrs.reverse) == reverse &&
                            (c.attrs.underline != 0) == underline && bool(c.attrs.bold) == intense;
            if (!ok && ++failures <= 5) {
                ADD_FAILURE() << "character 0x" << std::hex << int(ch) << " attribute 0x"
                              << int(attr);
            }
        });
    }
}

// Every byte below 0x20 (and DEL) in the output starts one of the renderer's own sequences, and
// the text between them is, in UTF-8, UTF-8 without C1 controls; in ASCII only bytes below 0x80,
// in Latin-1 also 0xA0..0xFF; in the line-drawing set only its glyphs and the blank. Each present
// leaves the terminal in the ASCII set.
void checkOutput(const std::string& all, TerminalCodeset codeset) {
    constexpr std::string_view LineDrawingGlyphs = " `afgjklmnoqstuvwxyz{}~";
    bool lineDrawing = false;
    for (std::size_t i = 0; i < all.size();) {
        const auto b = static_cast<unsigned char>(all[i]);
        if (b == 0x1B) {
            ASSERT_LT(i + 1, all.size());
            if (all[i + 1] == '7' || all[i + 1] == '8') {
                ASSERT_FALSE(lineDrawing) << "the shell's cursor comes back in the ASCII set";
                i += 2;
                continue;
            }
            if (all[i + 1] == '(' && codeset != TerminalCodeset::utf8) {
                ASSERT_LT(i + 2, all.size());
                ASSERT_TRUE(all[i + 2] == '0' || all[i + 2] == 'B') << "at " << i;
                lineDrawing = all[i + 2] == '0';
                i += 3;
                continue;
            }
            ASSERT_EQ(all[i + 1], '[') << "at " << i;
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
        ASSERT_GE(b, 0x20) << "control byte at " << i;
        ASSERT_NE(b, 0x7F) << "DEL at " << i;
        if (lineDrawing) {
            ASSERT_NE(LineDrawingGlyphs.find(all[i]), std::string_view::npos)
                << "'" << all[i] << "' in the line-drawing set at " << i;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        ASSERT_NE(codeset, TerminalCodeset::ascii)
            << "byte 0x" << std::hex << int(b) << " at " << i;
        if (codeset == TerminalCodeset::latin1) {
            ASSERT_GE(b, 0xA0) << "C1 control at " << i;
            ++i;
            continue;
        }
        // A UTF-8 sequence of 2 or 3 bytes; its code point is no C1 control.
        const std::size_t n = b >= 0xE0 ? 3 : 2;
        ASSERT_LE(i + n, all.size());
        char32_t cp = n == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(all[i + k]);
            ASSERT_EQ(c & 0xC0, 0x80) << "broken UTF-8 at " << i;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control at " << i;
        i += n;
    }
    ASSERT_FALSE(lineDrawing) << "the present ends in the line-drawing set";
}

TEST(Renderer, OutputHoldsNoControlByteButItsOwnSequences) {
    for (TerminalCodeset codeset : AllCodesets) {
        for (RenderMode mode : {RenderMode::launcher, RenderMode::banner}) {
            SCOPED_TRACE(testing::Message()
                         << nameOf(codeset) << (mode == RenderMode::banner ? ", banner" : ""));
            const std::vector<std::string> presents =
                everyCell({3, ColourDepth::ansi16, codeset, mode},
                          [](const Vt&, int, int, std::uint8_t, std::uint8_t) {});
            for (const std::string& out : presents) checkOutput(out, codeset);
        }
    }
}

TEST(Renderer, FirstPresentPaintsEveryRowThenOnlyDifferences) {
    Image image(3, 25);
    image.fill(25, ' ', 0x17);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    Vt vt(25, 80);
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
    EXPECT_EQ(present(renderer, image), "\x1b[5;11H\x1b[0;97;44mA");
    image.put(11, 4, 'B', 0x1F);
    image.put(12, 4, 'C', 0x1E);
    image.put(79, 24, 0xDB, 0x1F);  // the last cell: auto-wrap must not scroll the screen
    EXPECT_EQ(present(renderer, image),
              "\x1b[5;12H\x1b[0;97;44mB\x1b[93mC\x1b[25;80H\x1b[97m\xE2\x96\x88");
}

TEST(Renderer, AShownCursorIsHiddenWhileCellsAreDrawn) {
    Image image(3, 25);
    image.setCursorShape(6, 7);
    image.setCursor(20, 10);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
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
    renderer.invalidate();
    Vt vt(25, 80);
    vt.feed("garbage");
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.glyph(0, 0), U' ');
    EXPECT_TRUE(showsColour(vt.cell(0, 0).fg, 0, ColourDepth::ansi16));
}

// A terminal smaller than the screen shows a window onto it: a block of whole rows and columns,
// never a cell beyond its own last row or column.
TEST(Renderer, ASmallerTerminalShowsAWindowOntoTheScreen) {
    Image image(3, 50);
    for (unsigned r = 0; r < 50; ++r) {
        for (unsigned c = 0; c < 80; ++c)
            image.put(c, r, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x07);
    }
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 40);
    const std::string out = present(renderer, image);
    Vt vt(26, 81);
    vt.feed(out);
    const platform::ScreenWindow& w = renderer.window();
    EXPECT_EQ(w.rows().origin, 13u) << "centred";
    EXPECT_EQ(w.columns().origin, 20u);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 40; ++c) {
            ASSERT_EQ(vt.glyph(c, r), static_cast<char32_t>('a' + (r + 13 + c + 20) % 26))
                << c << "," << r;
        }
    }
    EXPECT_EQ(vt.glyph(40, 0), U' ') << "no column past the terminal";
    EXPECT_EQ(vt.glyph(0, 25), U' ') << "no row past the terminal";
}

// A larger terminal shows the screen centred, the surround in the border colour of the BIOS
// (black by default) or, told so, in the terminal's own colours; a change draws only itself,
// and a resize centres the screen again.
TEST(Renderer, ALargerTerminalShowsTheScreenCentredInItsBorder) {
    struct Case {
        const char* what;
        std::uint8_t colourSelect;
        bool plain;
        unsigned bios;
    };
    const Case cases[] = {
        {"black, as a monitor's border", 0x00, false, 0},
        {"the border colour the BIOS keeps", 0x01, false, 1},
        {"the terminal's own background", platform::Border::hostDefault, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image(3, 25);
        image.fill(25, 'x', 0x1F);
        image.bytes[Bda::colourSelect] = c.colourSelect;
        image.setCursorShape(6, 7);
        image.setCursor(3, 4);
        Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
        renderer.setTerminalSize(30, 100);
        Vt vt(30, 100);
        vt.feed("\x1b[47mgarbage everywhere");
        vt.feed(present(renderer, image));
        EXPECT_EQ(vt.glyph(10, 2), U'x') << "the screen's first cell, 10 columns and 2 rows in";
        EXPECT_EQ(vt.glyph(89, 26), U'x') << "its last";
        for (const auto& [col, row] : {std::pair{9, 2}, std::pair{90, 26}, std::pair{0, 0},
                                       std::pair{50, 27}, std::pair{99, 29}}) {
            const VTermScreenCell cell = vt.cell(col, row);
            EXPECT_EQ(vt.glyph(col, row), U' ') << col << "," << row;
            if (c.plain) {
                EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << col << "," << row;
            } else {
                EXPECT_TRUE(showsColour(cell.bg, c.bios, ColourDepth::ansi16)) << col << "," << row;
            }
        }
        EXPECT_EQ(vt.cursor.col, 13);
        EXPECT_EQ(vt.cursor.row, 6);

        image.put(0, 0, 'y', 0x1F);
        EXPECT_EQ(present(renderer, image), "\x1b[?25l\x1b[3;11H\x1b[0;97;44my\x1b[7;14H\x1b[?25h")
            << "one cell changed: one cell drawn, the surround left as it is";

        renderer.setTerminalSize(40, 120);  // the resize: centred in the new size
        Vt bigger(40, 120);
        bigger.feed(present(renderer, image));
        EXPECT_EQ(bigger.glyph(20, 7), U'y');
        EXPECT_EQ(bigger.glyph(19, 7), U' ');
        EXPECT_EQ(bigger.glyph(99, 31), U'x');
    }
}

// The window follows the cells the program draws: a cell drawn outside it brings it there.
TEST(Renderer, TheWindowFollowsTheCellsDrawn) {
    Image image(3, 25);
    image.fill(25, '.', 0x17);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16);
    renderer.setTerminalSize(20, 60);
    Vt vt(20, 60);
    vt.feed(present(renderer, image));
    image.put(79, 24, 'Z', 0x1F);  // the screen's last cell: a button drawn there
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.glyph(59, 19), U'Z') << "the window moved to show it";
    image.put(0, 0, 'A', 0x1F);
    image.setCursorShape(6, 7);
    image.setCursor(0, 1);
    vt.feed(present(renderer, image));
    EXPECT_EQ(vt.glyph(0, 0), U'A');
    EXPECT_EQ(vt.cursor.col, 0);
    EXPECT_EQ(vt.cursor.row, 1);
    EXPECT_TRUE(vt.cursorVisible);
}

TEST(Renderer, CursorShapeAndPositionFollowTheBios) {
    struct Case {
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
    EXPECT_TRUE(showsColour(vt.cell(10, 5).fg, 0x1, ColourDepth::ansi16));
    EXPECT_TRUE(showsColour(vt.cell(10, 5).bg, 0xE, ColourDepth::ansi16));
    EXPECT_TRUE(image.bytes == before) << "the pointer is never written into video memory";

    vt.feed(present(renderer, image, PointerCell{true, 11, 5}));  // moved: the old cell is back
    EXPECT_TRUE(showsColour(vt.cell(10, 5).fg, 0xE, ColourDepth::ansi16));
    EXPECT_TRUE(showsColour(vt.cell(11, 5).fg, 0x1, ColourDepth::ansi16));
    vt.feed(present(renderer, image, PointerCell{false, 11, 5}));  // hidden
    EXPECT_TRUE(showsColour(vt.cell(11, 5).fg, 0xE, ColourDepth::ansi16));
}

TEST(Renderer, BannerDrawsOnlyWrittenCellsAndLeavesTheRestOfTheTerminal) {
    Image image(3, 25);
    Renderer renderer(RenderMode::banner, ColourDepth::ansi16);
    renderer.setTerminalSize(25, 80);
    renderer.setBaseline(image.bytes);
    Vt vt(25, 80);
    vt.feed("\x1b[1;1Hshell text on row one\x1b[2;1Hand on row two\x1b[4;1Hprompt$ ");
    image.put(0, 0, 0x10, 0x09);
    image.put(1, 0, 'T', 0x09);
    image.put(0, 1, ' ', 0x0F);
    const std::string out = present(renderer, image);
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
    EXPECT_EQ(present(renderer, image), "");
}

TEST(Renderer, CodesetOfTheLocaleName) {
    const std::pair<std::string_view, TerminalCodeset> cases[] = {
        {"UTF-8", TerminalCodeset::utf8},
        {"utf8", TerminalCodeset::utf8},
        {"ISO-8859-1", TerminalCodeset::latin1},
        {"iso88591", TerminalCodeset::latin1},
        {"ANSI_X3.4-1968", TerminalCodeset::ascii},  // the C locale
        {"ISO-8859-15", TerminalCodeset::ascii},     // not Latin-1: ASCII, which it shares
        {"KOI8-R", TerminalCodeset::ascii},
        {"", TerminalCodeset::ascii},
        {"UTF-8-AND-A-VERY-LONG-TAIL", TerminalCodeset::ascii},
    };
    for (const auto& [name, codeset] : cases) {
        EXPECT_EQ(platform::terminalCodeset(name), codeset) << name;
    }
}

// Every line of the code page, single, double or mixed, is drawn from the line-drawing set in the
// single-line form with the same arms.
TEST(Renderer, LinesKeepTheirShapeInTheLineDrawingSet) {
    // 0xB3..0xDA, as light lines.
    constexpr std::u32string_view Shapes =
        U"\u2502\u2524\u2524\u2524\u2510\u2510\u2524\u2502\u2510\u2518\u2518\u2518\u2510"
        U"\u2514\u2534\u252C\u251C\u2500\u253C\u251C\u251C\u2514\u250C\u2534\u252C\u251C"
        U"\u2500\u253C\u2534\u2534\u252C\u252C\u2514\u2514\u250C\u250C\u253C\u253C\u2518"
        U"\u250C";
    static_assert(Shapes.size() == 0xDA - 0xB3 + 1);
    for (TerminalCodeset codeset : {TerminalCodeset::latin1, TerminalCodeset::ascii}) {
        SCOPED_TRACE(nameOf(codeset));
        Image image(3, 25);
        for (unsigned i = 0; i < Shapes.size(); ++i) {
            image.put(i, 3, static_cast<std::uint8_t>(0xB3 + i), 0x07);
        }
        image.put(1, 5, 0x1C, 0x07);  // the right angle: a corner too
        Renderer renderer(RenderMode::launcher, ColourDepth::ansi16, codeset);
        renderer.setTerminalSize(25, 80);
        const std::string out = present(renderer, image);
        Vt vt(25, 80);
        vt.feed(out, codeset);
        for (unsigned i = 0; i < Shapes.size(); ++i) {
            EXPECT_EQ(vt.glyph(static_cast<int>(i), 3), Shapes[i])
                << "character 0x" << std::hex << 0xB3 + i;
        }
        EXPECT_EQ(vt.glyph(1, 5), U'\u2514');
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << "the lines are ASCII bytes in both";
    }
}

// What the other glyphs become without UTF-8: letters their base letter in ASCII and themselves in
// Latin-1, and the symbols the dialog and file names use.
TEST(Renderer, GlyphsWithoutUtf8) {
    struct Case {
        std::uint8_t ch;
        char32_t ascii, latin1;
    };
    const Case cases[] = {
        {0x82, U'e', U'\u00E9'},       // e acute
        {0x80, U'C', U'\u00C7'},       // C cedilla
        {0x9A, U'U', U'\u00DC'},       // U diaeresis
        {0xA4, U'n', U'\u00F1'},       // n tilde
        {0xE1, U's', U'\u00DF'},       // sharp s
        {0x91, U'a', U'\u00E6'},       // ae
        {0xAB, U'?', U'\u00BD'},       // one half
        {0xF8, U'\u00B0', U'\u00B0'},  // degree: from the line-drawing set, or Latin-1's
        {0xF1, U'\u00B1', U'\u00B1'},  // plus-minus
        {0x9C, U'\u00A3', U'\u00A3'},  // pound
        {0xE3, U'\u03C0', U'\u03C0'},  // pi: from the line-drawing set in both
        {0xFE, U'\u25C6', U'\u25C6'},  // small square (the information box's title): diamond
        {0xB0, U'\u2592', U'\u2592'},  // light shade: the checkerboard
        {0xDC, U'\u23BD', U'\u23BD'},  // lower half block (shadows): the lowest scan line
        {0xDF, U'\u23BA', U'\u23BA'},  // upper half block: the highest scan line
        {0x10, U'>', U'>'},            // the title's triangle
        {0x13, U'!', U'!'},            // the confirmation box's double bang
        {0x18, U'^', U'^'},            // arrows
        {0x19, U'v', U'v'},           {0x07, U'\u00B7', U'\u00B7'},  // bullet
        {0x00, U' ', U' '},           {0x01, U'o', U'o'},
        {0x0A, U'?', U'?'},  // a control byte of a file name: a question mark, as ls shows it
        {0x1B, U'<', U'<'},  // Esc's picture: the arrow, never the byte
        {0x7F, U'?', U'?'},           {0xFF, U' ', U' '},
    };
    for (TerminalCodeset codeset : {TerminalCodeset::latin1, TerminalCodeset::ascii}) {
        SCOPED_TRACE(nameOf(codeset));
        Image image(3, 25);
        for (unsigned i = 0; i < std::size(cases); ++i) image.put(i, 2, cases[i].ch, 0x07);
        Renderer renderer(RenderMode::launcher, ColourDepth::ansi16, codeset);
        renderer.setTerminalSize(25, 80);
        Vt vt(25, 80);
        vt.feed(present(renderer, image), codeset);
        for (unsigned i = 0; i < std::size(cases); ++i) {
            const char32_t want =
                codeset == TerminalCodeset::ascii ? cases[i].ascii : cases[i].latin1;
            EXPECT_EQ(vt.glyph(static_cast<int>(i), 2), want)
                << "character 0x" << std::hex << int(cases[i].ch);
        }
    }
}

// The bytes of a frame's rows: each run of lines inside ESC ( 0 ... ESC ( B, blanks inside a run
// without a switch, the first glyph of a present setting the set in full, the colours and moves
// as in UTF-8.
TEST(Renderer, LineDrawingRunsInsideTheirSwitches) {
    Image image(3, 25);
    const std::uint8_t top[] = {0xC9, 0xCD, 0xBB};
    const std::uint8_t side[] = {0xBA, ' ', ' ', 0xBA, 'A', 0xDB};
    for (unsigned i = 0; i < 3; ++i) image.put(10 + i, 4, top[i], 0x1F);
    Renderer renderer(RenderMode::launcher, ColourDepth::ansi16, TerminalCodeset::ascii);
    renderer.setTerminalSize(25, 80);
    present(renderer, image);
    for (unsigned i = 0; i < 3; ++i) image.put(10 + i, 4, top[i], 0x1E);
    EXPECT_EQ(present(renderer, image), "\x1b[5;11H\x1b[0;93;44m\x1b(0lqk\x1b(B");
    for (unsigned i = 0; i < 6; ++i) image.put(10 + i, 5, side[i], 0x1F);
    EXPECT_EQ(present(renderer, image), "\x1b[6;11H\x1b[0;97;44m\x1b(0x  x\x1b(BA\x1b[34;107m ");
    image.put(20, 6, 'B', 0x1F);
    EXPECT_EQ(present(renderer, image), "\x1b[7;21H\x1b[0;97;44m\x1b(BB")
        << "the first glyph of a present sets the ASCII set too: a stray switch cannot garble it";
}

// The cursor sequences and colours are those of UTF-8 whatever the codeset, the cursor and the
// mouse pointer land where they belong, and after each present the terminal is in the ASCII set,
// in both modes.
TEST(Renderer, CodesetsChangeGlyphsOnly) {
    // Everything but the solid blocks, whose blank takes the colours swapped.
    auto dialog = [](Image& image) {
        const std::uint8_t row0[] = {0xC9, 0xCD, 0xCD, 0xCD, 0xBB, ' ', 0x10, 'T', 0x82, 0x13};
        const std::uint8_t row1[] = {0xBA, 'a', 0x0A, 'b', 0xBA, 0xDC, 0xB1, 0x7F, 0xFE, 0xFF};
        const std::uint8_t row2[] = {0xC8, 0xCD, 0xCD, 0xCD, 0xBC, 0xDF, 0x1B, 0xF8, 0x00, 0xE3};
        for (unsigned i = 0; i < 10; ++i) {
            image.put(30 + i, 8, row0[i], 0x1F);
            image.put(30 + i, 9, row1[i], static_cast<std::uint8_t>(0x70 + i));
            image.put(30 + i, 10, row2[i], 0x4E);
        }
    };
    // The renderer's own sequences: what is left when the glyphs and the set switches go.
    auto sequences = [](const std::string& out) {
        std::string kept;
        for (std::size_t i = 0; i < out.size();) {
            if (out[i] != '\x1b') {
                ++i;
                continue;
            }
            if (out.compare(i, 2, "\x1b(") == 0) {
                i += 3;
                continue;
            }
            std::size_t j = i + 1;
            if (out[j] == '[') {
                ++j;
                while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
            }
            kept.append(out, i, j + 1 - i);
            i = j + 1;
        }
        return kept;
    };
    for (RenderMode mode : {RenderMode::launcher, RenderMode::banner}) {
        SCOPED_TRACE(mode == RenderMode::banner ? "banner" : "launcher");
        std::vector<std::string> reference;
        for (TerminalCodeset codeset : AllCodesets) {
            SCOPED_TRACE(nameOf(codeset));
            Image image(3, 25);
            image.setCursorShape(6, 7);
            Renderer renderer(mode, ColourDepth::ansi16, codeset);
            renderer.setTerminalSize(25, 80);
            if (mode == RenderMode::banner) renderer.setBaseline(image.bytes);
            Vt vt(25, 80);
            std::vector<std::string> steps;
            auto step = [&](PointerCell pointer) {
                const std::string out = present(renderer, image, pointer);
                checkOutput(out, codeset);
                vt.feed(out, codeset);
                steps.push_back(sequences(out));
            };
            dialog(image);
            image.setCursor(31, 9);
            step(PointerCell{true, 31, 8});
            image.put(31, 9, 0xCD, 0x1F);  // a line where the cursor stands
            image.setCursor(35, 10);
            step(PointerCell{true, 33, 10});
            step(PointerCell{true, 34, 8});

            if (mode == RenderMode::launcher) {
                EXPECT_EQ(vt.cursor.col, 35);
                EXPECT_EQ(vt.cursor.row, 10);
                EXPECT_TRUE(vt.cursorVisible);
                // The pointer's cell: its glyph (a line from the set too) in swapped colours.
                const VTermScreenCell p = vt.cell(34, 8);
                EXPECT_EQ(vt.glyph(34, 8), expectedLook(codeset, 0xBB).glyph);
                EXPECT_TRUE(showsColour(p.fg, 0x1, ColourDepth::ansi16));
                EXPECT_TRUE(showsColour(p.bg, 0xF, ColourDepth::ansi16));
                EXPECT_TRUE(showsColour(vt.cell(33, 10).fg, 0xE, ColourDepth::ansi16))
                    << "the pointer's old cell has its colours back";
            }
            EXPECT_EQ(vt.glyph(31, 9), expectedLook(codeset, 0xCD).glyph);
            // Whatever writes next (the shell, after the end) writes ASCII.
            vt.feed("\x1b[20;1Hqx");
            EXPECT_EQ(vt.glyph(0, 19), U'q');
            EXPECT_EQ(vt.glyph(1, 19), U'x');
            if (reference.empty()) {
                reference = steps;
            } else {
                EXPECT_EQ(steps, reference);
            }
        }
    }
}

}  // namespace
