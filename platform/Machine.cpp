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
// A scroll of a window, up or down: the window, how many lines it moves and the blank cell that
// fills the lines it leaves.
struct Scroll {
    unsigned top, left, bottom, right;
    bool valid;
    unsigned lines;
    std::uint16_t blank;
};

// The BIOS keeps the window on the screen: a corner beyond the last row or column is pulled in.
// A count of 0, or one as large as the window, blanks the whole window.
Scroll planScroll(const Machine& m, std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const unsigned lastRow = m.peekByte(Bda::lastRow);
    Scroll s{
        top,  left, std::min<unsigned>(bottom, lastRow),           std::min<unsigned>(right, 79u),
        true, 0,    static_cast<std::uint16_t>((attr << 8) | 0x20)};
    s.valid = s.top <= s.bottom && s.left <= s.right;
    const unsigned height = s.valid ? s.bottom - s.top + 1 : 0;
    s.lines = (lines == 0 || lines >= height) ? height : lines;
    return s;
}
}  // namespace

void Machine::scrollWindowUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                             std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const Scroll w = planScroll(*this, lines, attr, top, left, bottom, right);
    if (!w.valid) return;
    const std::uint32_t base = videoBase();
    const unsigned n = w.lines;
    for (unsigned r = w.top; r <= w.bottom; ++r) {
        for (unsigned c = w.left; c <= w.right; ++c) {
            const std::uint32_t cell = base + r * 160u + c * 2u;
            if (r + n <= w.bottom) {
                pokeWord(cell, peekWord(cell + n * 160u));
            } else {
                pokeWord(cell, w.blank);
            }
        }
    }
}

void Machine::scrollWindowDown(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                               std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const Scroll w = planScroll(*this, lines, attr, top, left, bottom, right);
    if (!w.valid) return;
    const std::uint32_t base = videoBase();
    const unsigned n = w.lines;
    for (unsigned r = w.bottom + 1; r-- > w.top;) {
        for (unsigned c = w.left; c <= w.right; ++c) {
            const std::uint32_t cell = base + r * 160u + c * 2u;
            if (r >= w.top + n) {
                pokeWord(cell, peekWord(cell - n * 160u));
            } else {
                pokeWord(cell, w.blank);
            }
        }
    }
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
