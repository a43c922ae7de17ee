#pragma once
// The lowest layer of the system: text video memory, the video BIOS cursor and scroll services,
// the keyboard poll, the Insert state, timer-tick waits and the mouse driver.
//
// Positions are 1-based columns and rows. None of the output operations hides the mouse pointer:
// callers that write while it may be shown bracket their writes with mouseHide / mouseShow.
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

// The segment of text video memory: 0xB000 in video mode 7, 0xB800 otherwise.
extern std::uint16_t VideoSegment;
// Non-zero (0xFF) when a mouse driver answered the reset at start-up.
extern std::uint8_t MousePresent;
// The event word (see widgets/FocusRing.h): pollKey is the only place keys enter it.
extern std::uint16_t EventCode;

// Sets every global of this layer to zero, as the run-time start does.
void resetConsoleGlobals();

// ---- text screen output -------------------------------------------------------------------------
void consoleInit();
void writeText(std::uint16_t col, std::uint16_t row, std::uint8_t attr, std::string_view text);
void fillCells(std::uint16_t col, std::uint16_t row, std::uint16_t count, std::uint8_t attr,
               std::uint8_t ch);
void writeNumber(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t attr,
                 std::uint16_t value);
void setCursor(std::uint8_t col, std::uint8_t row);
void setCursorShape(std::uint8_t start, std::uint8_t end);
void showCursor(std::uint8_t flag);
void clearRegion(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height,
                 std::uint8_t attr);
void scrollRegion(std::uint8_t direction, std::uint8_t col, std::uint8_t row, std::uint8_t width,
                  std::uint8_t height, std::uint8_t attr, std::uint8_t lines);

// Straight access to video memory at VideoSegment, by byte offset within the segment (the cell
// at (col, row) lies at (row - 1) * 160 + (col - 1) * 2, its attribute one byte further).
// Offsets are 16-bit, as in the segment: nothing can land outside the machine's memory.
std::uint8_t peekVideo(std::uint16_t offset);
void pokeVideo(std::uint16_t offset, std::uint8_t value);
void pokeVideoCell(std::uint16_t offset, std::uint8_t ch, std::uint8_t attr);
constexpr std::uint16_t cellOffset(unsigned col, unsigned row) {
    return static_cast<std::uint16_t>((row - 1) * 160u + (col - 1) * 2u);
}

// The number of screen rows, N: the byte at 0040:0084 plus one.
std::uint8_t screenRows();
// The byte at 0040:0084 itself (the last row, counted from 0).
std::uint8_t lastScreenRow();

// ---- keyboard, timer and mouse ------------------------------------------------------------------
void pollKey();
bool insertModeOn();
void setInsertMode(std::uint8_t flag);
void waitTicks(std::int32_t n);
std::uint8_t mouseColumn();
std::uint8_t mouseRow();
std::uint8_t mouseButtons();
std::uint8_t mouseInBox(std::uint16_t col, std::uint16_t row, std::uint16_t width,
                        std::uint16_t height);
bool isDoubleClick(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height);
void mouseShow();
void mouseHide();
void mouseMoveTo(std::uint8_t col, std::uint8_t row);
void mouseLimit(std::uint8_t col, std::uint8_t row, std::uint8_t width, std::uint8_t height);

// One step of a busy wait (a tick wait, a double-click phase, a held mouse button): the machine
// sleeps about 1 ms, so that a wait does not spin a core.
void waitStep();
// The dialog loops call this once per pass that found nothing to do.
void releaseTimeSlice();
