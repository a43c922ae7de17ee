#include "platform/Machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {
Machine* Installed = nullptr;
}  // namespace

Machine& machine() {
    if (!Installed) std::abort();  // a program that runs without a machine is a build fault
    return *Installed;
}

void installMachine(Machine* m) { Installed = m; }

std::uint8_t Machine::peekByte(std::uint32_t linear) const {
    return linear < image_.size() ? image_[linear] : 0xFF;  // open bus reads as FF
}

void Machine::pokeByte(std::uint32_t linear, std::uint8_t value) {
    if (linear < image_.size()) image_[linear] = value;
}

std::uint16_t Machine::peekWord(std::uint32_t linear) const {
    return static_cast<std::uint16_t>(peekByte(linear) | (peekByte(linear + 1) << 8));
}

void Machine::pokeWord(std::uint32_t linear, std::uint16_t value) {
    pokeByte(linear, static_cast<std::uint8_t>(value));
    pokeByte(linear + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t Machine::peekDword(std::uint32_t linear) const {
    return peekWord(linear) | (static_cast<std::uint32_t>(peekWord(linear + 2)) << 16);
}

void Machine::pokeDword(std::uint32_t linear, std::uint32_t value) {
    pokeWord(linear, static_cast<std::uint16_t>(value));
    pokeWord(linear + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint8_t* Machine::farBytes(FarPointer where, std::size_t size_bytes) {
    const std::size_t start = where.linear();
    if (image_.empty() || start > image_.size() || size_bytes > image_.size() - start) {
        return nullptr;
    }
    return image_.data() + start;
}

void Machine::initBiosDataArea(std::uint8_t videoMode, std::uint8_t rows) {
    pokeByte(Bda::videoMode, videoMode);
    pokeWord(Bda::screenColumns, 80);
    pokeByte(Bda::lastRow, static_cast<std::uint8_t>(rows - 1));
    pokeByte(Bda::activePage, 0);
    // The BIOS default cursor of an 8-line cell: an underline on lines 6 and 7.
    pokeByte(Bda::cursorStartLine, 6);
    pokeByte(Bda::cursorEndLine, 7);
    // The keyboard ring empty at its start.
    pokeWord(Bda::keyBufferHead, static_cast<std::uint16_t>(Bda::keyBufferStart - 0x400));
    pokeWord(Bda::keyBufferTail, static_cast<std::uint16_t>(Bda::keyBufferStart - 0x400));
}

// ---- INT 10h ------------------------------------------------------------------------------------

std::uint32_t Machine::videoBase() const {
    return peekByte(Bda::videoMode) == 7 ? MonoVideo : ColourVideo;
}

void Machine::setCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
    pokeByte(Bda::cursorStartLine, startLine);
    pokeByte(Bda::cursorEndLine, endLine);
}

void Machine::setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    if (page > 7) return;
    pokeByte(Bda::cursorPosition + page * 2u, column);
    pokeByte(Bda::cursorPosition + page * 2u + 1, row);
}

namespace {
// The BIOS keeps the window on the screen: a corner beyond the last row or column is pulled in.
// A count of 0, or one as large as the window, blanks the whole window. Each row of the window,
// taken from the edge the lines move towards, gets the row that many lines behind it, or a
// blank row once that would lie outside the window.
enum class Lines { up, down };

void scrollWindow(Machine& m, Lines move, std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const unsigned lastRow = m.peekByte(Bda::lastRow);
    const unsigned bottomRow = std::min<unsigned>(bottom, lastRow);
    const unsigned rightCol = std::min<unsigned>(right, 79u);
    if (top > bottomRow || left > rightCol) return;
    const unsigned height = bottomRow - top + 1;
    const unsigned n = (lines == 0 || lines >= height) ? height : lines;
    const auto blank = static_cast<std::uint16_t>((attr << 8) | 0x20);
    const std::uint32_t base = m.videoBase();
    const bool up = move == Lines::up;
    const std::span<std::uint8_t> image = m.memory();
    if (base + (bottomRow + 1) * 160u <= image.size()) {
        // The whole window lies in memory: a row at a time.
        const std::size_t rowBytes = (rightCol - left + 1) * 2u;
        for (unsigned i = 0; i < height; ++i) {
            const unsigned r = up ? top + i : bottomRow - i;
            std::uint8_t* row = image.data() + base + r * 160u + left * 2u;
            if (i + n < height) {
                const unsigned from = up ? r + n : r - n;
                std::memmove(row, image.data() + base + from * 160u + left * 2u, rowBytes);
            } else {
                for (std::size_t at = 0; at < rowBytes; at += 2) {
                    row[at] = static_cast<std::uint8_t>(blank);
                    row[at + 1] = static_cast<std::uint8_t>(blank >> 8);
                }
            }
        }
        return;
    }
    for (unsigned i = 0; i < height; ++i) {
        const unsigned r = up ? top + i : bottomRow - i;
        for (unsigned c = left; c <= rightCol; ++c) {
            const std::uint32_t cell = base + r * 160u + c * 2u;
            if (i + n < height) {
                const unsigned from = up ? r + n : r - n;
                m.pokeWord(cell, m.peekWord(base + from * 160u + c * 2u));
            } else {
                m.pokeWord(cell, blank);
            }
        }
    }
}
}  // namespace

void Machine::scrollWindowUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                             std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    scrollWindow(*this, Lines::up, lines, attr, top, left, bottom, right);
}

void Machine::scrollWindowDown(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                               std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    scrollWindow(*this, Lines::down, lines, attr, top, left, bottom, right);
}

// ---- run-time -----------------------------------------------------------------------------------

void Machine::runtimeError(std::uint8_t code) {
    writeError("Runtime error " + std::to_string(code) + "\n");
    terminate(code);
    std::abort();  // an overrider that returned would be a fault of the machine
}

void* Heap::tryAllocate(std::size_t size_bytes) {
    if (size_bytes > available()) return nullptr;
    void* block = std::malloc(size_bytes == 0 ? 1 : size_bytes);
    if (!block) return nullptr;
    used_ += size_bytes;
    peak_ = std::max(peak_, used_);
    return block;
}

void* Heap::allocate(std::size_t size_bytes) {
    void* block = tryAllocate(size_bytes);
    if (!block) owner_.runtimeError(203);  // heap overflow
    return block;
}

void Heap::release(void* block, std::size_t size_bytes) {
    if (!block) return;
    std::free(block);
    used_ -= std::min(used_, size_bytes);
}

}  // namespace platform
