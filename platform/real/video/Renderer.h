#pragma once
// The video adapter of the real machine: shows text video memory on a terminal.
//
// The renderer keeps a shadow of what the terminal shows and, on each present, compares video
// memory (rows 1..N, N from 0040:0084) with it and produces only the changed runs of cells: the
// cursor moves, the SGR changes and the glyphs, UTF-8 or, for a terminal that is not UTF-8,
// ASCII (Latin-1) with the lines from the DEC line-drawing set. Pure: it reads the image and
// appends bytes to a string; the caller writes them with one write().
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Cp437.h"
#include "platform/real/video/ScreenWindow.h"

namespace platform {

enum class ColourDepth {
    ansi16,      // SGR 30-37 / 90-97 and 40-47 / 100-107
    trueColour,  // the exact VGA palette as 24-bit colour (COLORTERM truecolor / 24bit)
};

enum class RenderMode {
    // Started by a launcher that owns the screen: the first present repaints all N rows, then
    // only differences; the cursor's position, shape and visibility follow the BIOS.
    launcher,
    // Started without one (the banner): only the cells the program wrote are drawn, with the
    // terminal's cursor saved and restored around them; no mode is changed, nothing is cleared,
    // and the cursor moves only when the program moved it.
    banner,
};

// The mouse pointer as the driver shows it: its cell (0-based), drawn by swapping the cell's
// foreground and background, never written into video memory.
struct PointerCell {
    bool shown = false;
    std::uint8_t column = 0;
    std::uint8_t row = 0;
};

// The 16 BIOS colours (blue bit first) in the VGA palette, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> VgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The ANSI colour number (red bit first) of a BIOS colour, 0..15.
constexpr unsigned ansiColour(unsigned bios) {
    return (bios & 0x8u) | (bios & 0x2u) | ((bios & 0x1u) << 2) | ((bios & 0x4u) >> 2);
}

// How the monochrome adapter (video mode 7) shows an attribute.
struct MdaLook {
    bool visible = true;  // 0x00, 0x08, 0x80, 0x88: nothing is shown
    bool underline = false;
    bool intense = false;
    bool reverse = false;
};
constexpr MdaLook mdaLook(std::uint8_t attr) {
    MdaLook look;
    switch (attr & 0x77) {
    case 0x00: look.visible = false; break;
    case 0x70: look.reverse = true; break;
    default:
        look.underline = (attr & 0x07) == 0x01;
        look.intense = (attr & 0x08) != 0;
        break;
    }
    return look;
}

// Cursor shapes of DECSCUSR: the BIOS cursor blinks, so the blinking forms.
enum class CursorShape : std::uint8_t { block = 1, underline = 3 };

class Renderer {
public:
    static constexpr unsigned Columns = 80;

    // codeset: what the terminal is sent for the glyphs. Outside UTF-8 every present that
    // switches to the line-drawing set switches back to ASCII before it ends, so between
    // presents (and at any end) the terminal is in its ASCII set.
    Renderer(RenderMode mode, ColourDepth depth, TerminalCodeset codeset = TerminalCodeset::utf8);

    // The terminal's size. In launcher mode it shows the screen centred with a surround, or a
    // window onto it (ScreenWindow); the banner is drawn from the top-left corner. Cells beyond
    // the terminal are never drawn (a cursor move beyond the last row would land on it and
    // overwrite it). A terminal larger than this is drawn as if it were this large.
    static constexpr unsigned MaxTerminalColumns = 1024;
    static constexpr unsigned MaxTerminalRows = 512;
    void setTerminalSize(unsigned rows, unsigned columns);
    // Banner mode: the screen and cursor as they were at start; none of it is drawn.
    void setBaseline(std::span<const std::uint8_t> image);
    // The terminal's state is unknown (a resize, a return from suspension): the next present
    // repaints every cell and sets the cursor afresh. Not used in banner mode.
    void invalidate();

    // Appends what brings the terminal up to date with the image to out.
    void present(std::span<const std::uint8_t> image, PointerCell pointer, std::string& out);

    // Where the last present put the screen on the terminal (launcher mode).
    const ScreenWindow& window() const { return window_; }

private:
    struct Cell {
        std::uint8_t ch = 0;
        std::uint8_t attr = 0;
        bool plain = false;  // a blank in the terminal's own colours
        bool operator==(const Cell&) const = default;
    };
    struct Pen {
        bool known = false;
        std::uint8_t attr = 0;
        bool mono = false;
        bool plain = false;
    };
    // The character set the terminal is in (G0: ASCII or line drawing), outside UTF-8.
    struct CharsetState {
        bool known = false;
        bool lineDrawing = false;
    };
    struct CursorState {
        bool known = false;
        bool visible = false;
        CursorShape shape = CursorShape::block;
        unsigned column = 0, row = 0;
    };

    void resizeGrid();
    unsigned screenRows(std::span<const std::uint8_t> image) const;
    bool takeInput(std::span<const std::uint8_t> image, unsigned rows, PointerCell pointer);
    std::optional<std::pair<unsigned, unsigned>> shownCursor(std::span<const std::uint8_t> image,
                                                             unsigned rows) const;
    std::optional<std::pair<unsigned, unsigned>> terminalCell(unsigned column, unsigned row) const;
    std::optional<Cell> wantedCell(std::span<const std::uint8_t> image, unsigned rows,
                                   PointerCell pointer, unsigned column, unsigned row) const;
    bool drawCells(std::span<const std::uint8_t> image, unsigned rows, PointerCell pointer,
                   std::string& out);
    void beginDrawing(std::string& out);
    void setPen(std::uint8_t attr, bool mono, std::string& out);
    void putGlyph(Cell cell, bool mono, std::string& out);
    void presentCursor(std::span<const std::uint8_t> image, unsigned rows, bool cellsDrawn,
                       std::string& out);

    RenderMode mode_;
    ColourDepth depth_;
    const std::array<NarrowGlyph, 256>* narrow_ = nullptr;  // none: UTF-8
    unsigned terminalRows_ = 25;
    unsigned terminalColumns_ = Columns;
    // What the terminal shows, row by row, gridColumns_ cells a row: the whole terminal in
    // launcher mode, the screen's cells in banner mode.
    unsigned gridColumns_ = Columns, gridRows_ = 25;
    std::vector<Cell> shadow_;
    std::vector<bool> known_;  // false: that cell of the terminal is unknown (not yet drawn)
    ScreenWindow window_;
    std::optional<CellBox> changed_;  // the cells of video memory the present found changed
    Pen pen_;
    CharsetState charset_;
    CursorState cursor_;
    unsigned bannerCursorColumn_ = 0, bannerCursorRow_ = 0;
    std::uint8_t videoMode_ = 0xFF;  // the mode of the last present: a change repaints all
    // What the last present was made from, to see at once that nothing has changed.
    struct LastInput {
        bool valid = false;
        unsigned rows = 0;
        PointerCell pointer;
        std::array<std::uint8_t, 4> cursor{};
        std::vector<std::uint8_t> video;
    } last_;
};

}  // namespace platform
