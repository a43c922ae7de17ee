#include "platform/real/video/Renderer.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/Cp437.h"
#include "platform/Machine.h"

namespace platform {

namespace {
// 0040:0084 is a byte: at most 256 rows can ever be asked for.
constexpr unsigned MaxRows = 256;
constexpr unsigned BytesPerRow = Renderer::Columns * 2;
constexpr std::uint8_t MonoMode = 7;

// The look bits a monochrome pen is known by.
constexpr std::uint8_t MonoIntense = 0x01;
constexpr std::uint8_t MonoUnderline = 0x02;
constexpr std::uint8_t MonoReverse = 0x04;

// SCS for G0: the DEC line-drawing set and back to ASCII.
constexpr std::string_view LineDrawingSet = "\x1b(0";
constexpr std::string_view AsciiSet = "\x1b(B";

const std::array<NarrowGlyph, 256>* narrowTable(TerminalCodeset codeset) {
    switch (codeset) {
    case TerminalCodeset::utf8: return nullptr;
    case TerminalCodeset::latin1: return &Cp437ToLatin1;
    case TerminalCodeset::ascii: return &Cp437ToAscii;
    }
    return &Cp437ToAscii;
}

void appendNumber(std::string& out, unsigned value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// CUP, 1-based.
void moveTo(std::string& out, unsigned row, unsigned column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

std::uint8_t peek(std::span<const std::uint8_t> image, std::uint32_t at) {
    return at < image.size() ? image[at] : 0;
}

std::uint32_t videoBase(std::span<const std::uint8_t> image) {
    return peek(image, Bda::videoMode) == MonoMode ? MonoVideo : ColourVideo;
}

std::uint8_t monoKey(std::uint8_t attr) {
    const MdaLook look = mdaLook(attr);
    if (!look.visible) return 0;
    return static_cast<std::uint8_t>((look.intense ? MonoIntense : 0) |
                                     (look.underline ? MonoUnderline : 0) |
                                     (look.reverse ? MonoReverse : 0));
}

// Foreground and background trade places: the mouse pointer's look, and a full block drawn as a
// blank.
std::uint8_t swapColours(std::uint8_t attr) {
    return static_cast<std::uint8_t>((attr << 4) | (attr >> 4));
}

// The attribute whose blank looks like a full block in attr: the colours swapped; on the
// monochrome adapter, whose attributes are looks and not colours, reverse video toggled.
std::uint8_t solidAttr(std::uint8_t attr, bool mono) {
    if (!mono) return swapColours(attr);
    return mdaLook(attr).reverse ? std::uint8_t{0x07} : std::uint8_t{0x70};
}

void appendColour(std::string& out, unsigned bios, bool background, ColourDepth depth) {
    if (depth == ColourDepth::trueColour) {
        const std::uint32_t rgb = VgaPalette[bios & 0x0F];
        out += background ? "48;2;" : "38;2;";
        appendNumber(out, (rgb >> 16) & 0xFF);
        out += ';';
        appendNumber(out, (rgb >> 8) & 0xFF);
        out += ';';
        appendNumber(out, rgb & 0xFF);
        return;
    }
    const unsigned ansi = ansiColour(bios & 0x0F);
    const unsigned base = ansi < 8 ? (background ? 40u : 30u) : (background ? 100u : 90u);
    appendNumber(out, base + (ansi & 7));
}
}  // namespace

Renderer::Renderer(RenderMode mode, ColourDepth depth, TerminalCodeset codeset)
    : mode_(mode), depth_(depth), narrow_(narrowTable(codeset)) {
    resizeGrid();
}

void Renderer::setTerminalSize(unsigned rows, unsigned columns) {
    terminalRows_ = std::clamp(rows, 1u, MaxTerminalRows);
    terminalColumns_ = std::clamp(columns, 1u, MaxTerminalColumns);
    resizeGrid();
}

// The launcher's terminal is drawn whole, surround and all; the banner's only where the screen's
// cells fall, from its top-left corner, as the program's output would.
void Renderer::resizeGrid() {
    const bool banner = mode_ == RenderMode::banner;
    gridColumns_ = banner ? Columns : terminalColumns_;
    gridRows_ = banner ? MaxRows : terminalRows_;
    shadow_.assign(std::size_t{gridColumns_} * gridRows_, Cell{});
    known_.assign(shadow_.size(), false);
    last_.valid = false;
}

void Renderer::setBaseline(std::span<const std::uint8_t> image) {
    const std::uint32_t base = videoBase(image);
    for (unsigned i = 0; i < MaxRows * Columns; ++i) {
        shadow_[i] = {peek(image, base + i * 2), peek(image, base + i * 2 + 1)};
        known_[i] = true;
    }
    bannerCursorColumn_ = peek(image, Bda::cursorPosition);
    bannerCursorRow_ = peek(image, Bda::cursorPosition + 1);
    videoMode_ = peek(image, Bda::videoMode);
}

void Renderer::invalidate() {
    std::fill(known_.begin(), known_.end(), false);
    last_.valid = false;
    cursor_ = {};
    pen_ = {};
}

unsigned Renderer::screenRows(std::span<const std::uint8_t> image) const {
    const unsigned asked = peek(image, Bda::lastRow) + 1u;
    const std::uint32_t base = videoBase(image);
    const unsigned inImage =
        image.size() > base ? static_cast<unsigned>((image.size() - base) / BytesPerRow) : 0;
    return std::max(1u, std::min({asked, inImage, MaxRows}));
}

void Renderer::setPen(std::uint8_t attr, bool mono, std::string& out) {
    if (mono) {
        const std::uint8_t key = monoKey(attr);
        if (pen_.known && pen_.mono && pen_.attr == key) return;
        out += "\x1b[0";
        if (key & MonoIntense) out += ";1";
        if (key & MonoUnderline) out += ";4";
        if (key & MonoReverse) out += ";7";
        out += 'm';
        pen_ = {true, key, true};
        return;
    }
    const bool fresh = !pen_.known || pen_.mono;
    const bool fgChanged = fresh || (pen_.attr & 0x0F) != (attr & 0x0F);
    const bool bgChanged = fresh || (pen_.attr & 0xF0) != (attr & 0xF0);
    if (!fgChanged && !bgChanged) return;
    out += "\x1b[";
    if (fresh) out += "0;";
    if (fgChanged) appendColour(out, attr & 0x0Fu, false, depth_);
    if (fgChanged && bgChanged) out += ';';
    if (bgChanged) appendColour(out, static_cast<unsigned>(attr) >> 4, true, depth_);
    out += 'm';
    pen_ = {true, attr, false};
}

void Renderer::putGlyph(Cell cell, bool mono, std::string& out) {
    if (cell.plain) {
        // The terminal's own colours: the surround left alone.
        if (!pen_.known || !pen_.plain) out += "\x1b[0m";
        pen_ = {true, 0, false, true};
        out += ' ';
        return;
    }
    const bool hidden = mono && !mdaLook(cell.attr).visible;
    const std::uint8_t ch = hidden ? 0x20 : cell.ch;
    if (!narrow_) {
        setPen(cell.attr, mono, out);
        const Utf8Glyph& g = Cp437Utf8[ch];
        out.append(g.bytes.data(), g.size);
        return;
    }
    const NarrowGlyph g = (*narrow_)[ch];
    setPen(g.solid ? solidAttr(cell.attr, mono) : cell.attr, mono, out);
    // A blank is a blank in both sets: a frame's row stays in the line-drawing set across the
    // frame's interior.
    if (g.ch != ' ' && (!charset_.known || charset_.lineDrawing != g.lineDrawing)) {
        out += g.lineDrawing ? LineDrawingSet : AsciiSet;
        charset_ = {true, g.lineDrawing};
    }
    out += g.ch;
}

void Renderer::present(std::span<const std::uint8_t> image, PointerCell pointer, std::string& out) {
    const std::uint8_t mode = peek(image, Bda::videoMode);
    if (mode_ == RenderMode::launcher && mode != videoMode_) invalidate();
    videoMode_ = mode;
    const unsigned rows = screenRows(image);
    if (!takeInput(image, rows, pointer)) return;
    if (mode_ == RenderMode::launcher) {
        window_.fit(terminalColumns_, terminalRows_, Columns, rows);
        window_.follow(changed_, shownCursor(image, rows));
    }
    const bool drawn = drawCells(image, rows, pointer, out);
    presentCursor(image, rows, drawn, out);
}

// An idle dialog presents a hundred times a second with nothing changed: one comparison of the
// raw bytes answers that. False when nothing has changed since the last present; else changed_
// holds the cells of video memory that did (all of them after a change of size or mode).
bool Renderer::takeInput(std::span<const std::uint8_t> image, unsigned rows, PointerCell pointer) {
    const std::uint32_t base = videoBase(image);
    const std::size_t from = std::min<std::size_t>(base, image.size());
    const std::span<const std::uint8_t> video = image.subspan(
        from, std::min<std::size_t>(std::size_t{rows} * BytesPerRow, image.size() - from));
    const std::array<std::uint8_t, 4> cursorBytes = {
        peek(image, Bda::cursorPosition), peek(image, Bda::cursorPosition + 1),
        peek(image, Bda::cursorStartLine), peek(image, Bda::cursorEndLine)};
    const bool pointerSame = pointer.shown == last_.pointer.shown &&
                             (!pointer.shown || (pointer.column == last_.pointer.column &&
                                                 pointer.row == last_.pointer.row));
    const bool sameScreen = last_.valid && rows == last_.rows && video.size() == last_.video.size();
    changed_.reset();
    if (sameScreen) {
        for (std::size_t i = 0; i < video.size(); i += 2) {
            if (video[i] == last_.video[i] && video[i + 1] == last_.video[i + 1]) continue;
            const auto column = static_cast<unsigned>((i / 2) % Columns);
            const auto row = static_cast<unsigned>(i / BytesPerRow);
            if (!changed_) changed_ = CellBox{column, row, column, row};
            changed_->left = std::min(changed_->left, column);
            changed_->right = std::max(changed_->right, column);
            changed_->bottom = row;
        }
        if (!changed_ && pointerSame && cursorBytes == last_.cursor) return false;
    } else {
        changed_ = CellBox{0, 0, Columns - 1, rows - 1};
    }
    last_.valid = true;
    last_.rows = rows;
    last_.pointer = pointer;
    last_.cursor = cursorBytes;
    last_.video.assign(video.begin(), video.end());
    return true;
}

// The cell of the BIOS cursor when it shows one on the screen. An 8-line cell: a start line
// below the cell or below the end line shows nothing.
std::optional<std::pair<unsigned, unsigned>> Renderer::shownCursor(
    std::span<const std::uint8_t> image, unsigned rows) const {
    const unsigned column = peek(image, Bda::cursorPosition);
    const unsigned row = peek(image, Bda::cursorPosition + 1);
    const unsigned start = peek(image, Bda::cursorStartLine);
    const unsigned end = peek(image, Bda::cursorEndLine);
    if (row >= rows || column >= Columns || start > 7 || start > end) return std::nullopt;
    return std::pair{column, row};
}

// The terminal cell that shows a cell of the screen; nothing where the terminal shows none.
std::optional<std::pair<unsigned, unsigned>> Renderer::terminalCell(unsigned column,
                                                                    unsigned row) const {
    if (mode_ == RenderMode::banner) {
        if (column >= terminalColumns_ || row >= terminalRows_) return std::nullopt;
        return std::pair{column, row};
    }
    const std::optional<unsigned> c = window_.columns().toTerminal(column);
    const std::optional<unsigned> r = window_.rows().toTerminal(row);
    if (!c || !r) return std::nullopt;
    return std::pair{*c, *r};
}

// What a terminal cell should show: a cell of the screen (the pointer's in swapped colours), the
// surround, or, for the banner, nothing outside the cells of the screen.
std::optional<Renderer::Cell> Renderer::wantedCell(std::span<const std::uint8_t> image,
                                                   unsigned rows, PointerCell pointer,
                                                   unsigned column, unsigned row) const {
    std::optional<unsigned> c = column, r = row;
    if (mode_ == RenderMode::launcher) {
        c = window_.columns().toScreen(column);
        r = window_.rows().toScreen(row);
        if (!c || !r) {
            const std::uint8_t border = peek(image, Bda::colourSelect);
            if (border & Border::hostDefault) return Cell{' ', 0, true};
            const auto colour = static_cast<std::uint8_t>(border & Border::colourMask);
            return Cell{' ', static_cast<std::uint8_t>(colour << 4 | colour), false};
        }
    } else if (column >= Columns || row >= rows) {
        return std::nullopt;
    }
    const std::uint32_t at = videoBase(image) + *r * BytesPerRow + *c * 2;
    Cell want{peek(image, at), peek(image, at + 1), false};
    if (mode_ == RenderMode::launcher && pointer.shown && pointer.row == *r &&
        pointer.column == *c) {
        want.attr = swapColours(want.attr);
    }
    return want;
}

// Draws the cells that differ from what the terminal shows; true when any was drawn.
bool Renderer::drawCells(std::span<const std::uint8_t> image, unsigned rows, PointerCell pointer,
                         std::string& out) {
    const bool mono = videoMode_ == MonoMode;
    const bool banner = mode_ == RenderMode::banner;
    const unsigned drawRows = banner ? std::min(rows, terminalRows_) : gridRows_;
    const unsigned drawColumns = banner ? std::min(Columns, terminalColumns_) : gridColumns_;
    // Nothing else is meant to write to the terminal, but the first cell of every present sets
    // its colours in full, so that a stray SGR cannot colour a whole dialog; its character set
    // likewise.
    pen_.known = false;
    charset_ = {};
    bool drawn = false;
    for (unsigned row = 0; row < drawRows; ++row) {
        bool inRun = false;
        for (unsigned column = 0; column < drawColumns; ++column) {
            const std::size_t i = std::size_t{row} * gridColumns_ + column;
            const std::optional<Cell> want = wantedCell(image, rows, pointer, column, row);
            if (!want || (known_[i] && shadow_[i] == *want)) {
                inRun = false;
                continue;
            }
            if (!drawn) beginDrawing(out);
            drawn = true;
            // Every run starts with its own cursor move: a terminal that takes a glyph for wide
            // cannot shift more than the rest of its run.
            if (!inRun) moveTo(out, row, column);
            inRun = true;
            putGlyph(*want, mono, out);
            shadow_[i] = *want;
            known_[i] = true;
        }
    }
    // Whatever comes after (the shell, a signal's end, the next present) finds the ASCII set.
    if (charset_.lineDrawing) out += AsciiSet;
    charset_ = {};
    if (banner && drawn)
        out +=
            "\x1b"
            "8";  // DECRC
    return drawn;
}

void Renderer::beginDrawing(std::string& out) {
    if (mode_ == RenderMode::banner) {
        out +=
            "\x1b"
            "7";  // DECSC: the shell's cursor and colours
        return;
    }
    // A shown cursor is hidden while cells are drawn, so that a terminal that shows a large
    // write part-way never shows it running along the rows; it comes back in place.
    if (cursor_.known && cursor_.visible) {
        out += "\x1b[?25l";
        cursor_.visible = false;
    }
}

void Renderer::presentCursor(std::span<const std::uint8_t> image, unsigned rows, bool cellsDrawn,
                             std::string& out) {
    const unsigned column = peek(image, Bda::cursorPosition);
    const unsigned row = peek(image, Bda::cursorPosition + 1);
    const auto onTerminal = row < rows ? terminalCell(column, row) : std::nullopt;

    if (mode_ == RenderMode::banner) {
        // Only where the program put it; the shell's cursor is left alone otherwise.
        if (column == bannerCursorColumn_ && row == bannerCursorRow_) return;
        bannerCursorColumn_ = column;
        bannerCursorRow_ = row;
        if (onTerminal) moveTo(out, onTerminal->second, onTerminal->first);
        return;
    }

    // A start in the lower half of the cell is an underline, else a block. A cursor outside
    // the window is not seen.
    const bool visible = shownCursor(image, rows) && onTerminal;
    if (!visible) {
        if (!cursor_.known || cursor_.visible) out += "\x1b[?25l";
        cursor_.known = true;
        cursor_.visible = false;
        return;
    }
    const auto [x, y] = *onTerminal;
    const CursorShape shape =
        peek(image, Bda::cursorStartLine) >= 4 ? CursorShape::underline : CursorShape::block;
    if (!cursor_.known || shape != cursor_.shape) {
        out += "\x1b[";
        appendNumber(out, static_cast<unsigned>(shape));
        out += " q";
    }
    // A cursor shown again is always placed: the cells drawn while it was hidden moved it.
    if (!cursor_.known || !cursor_.visible || cellsDrawn || x != cursor_.column ||
        y != cursor_.row) {
        moveTo(out, y, x);
    }
    if (!cursor_.known || !cursor_.visible) out += "\x1b[?25h";
    cursor_ = {true, true, shape, x, y};
}

}  // namespace platform
