#pragma once
// The DOS/BIOS machine the system runs on: the only way the system reaches the outside world.
// Each operation is one BIOS, mouse-driver or DOS call, named as a programmer of that machine
// would name it. The real machine (Linux terminal and file system) and the fake one (scripted,
// in memory, for the tests) implement the same interface.
//
// What is the same on every machine is written once, here and in Machine.cpp: the memory image
// with its BIOS data area, the video BIOS (which works on video memory inside the image, as a
// real BIOS does), bounds-checked far pointers and the heap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Heap.h"

namespace platform {

// The real-mode address space: linear address = segment * 16 + offset, so that every far pointer
// up to FFFF:FFFF lands inside.
inline constexpr std::uint32_t ImageSize = 0x110000;

struct FarPointer {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    constexpr std::uint32_t linear() const {
        return static_cast<std::uint32_t>(segment) * 16u + offset;
    }
    constexpr bool isNull() const { return segment == 0 && offset == 0; }
    // The 32-bit pattern the launcher writes on the command line: segment in the high half.
    static constexpr FarPointer fromPacked(std::uint32_t packed) {
        return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed)};
    }
    constexpr std::uint32_t packed() const {
        return (static_cast<std::uint32_t>(segment) << 16) | offset;
    }
};

// Linear addresses of the BIOS data area bytes and other fixed places the system reads.
namespace Bda {
inline constexpr std::uint32_t mouseVector = 0x0CC;    // INT 33h vector: non-zero = driver
inline constexpr std::uint32_t keyboardFlags = 0x417;  // shift flags; bit 7 = Insert state
inline constexpr std::uint32_t keyboardFlags2 = 0x418;
// The keyboard BIOS's ring in the data area: head and tail are offsets from 0040:0000 into
// keyBufferStart..keyBufferEnd (16 words, one always free); head == tail is empty.
inline constexpr std::uint32_t keyBufferHead = 0x41A;  // word: the next key to take
inline constexpr std::uint32_t keyBufferTail = 0x41C;  // word: where the next key goes
inline constexpr std::uint32_t keyBufferStart = 0x41E;
inline constexpr std::uint32_t keyBufferEnd = 0x43E;
inline constexpr std::uint32_t videoMode = 0x449;       // 3 colour text, 7 monochrome text
inline constexpr std::uint32_t screenColumns = 0x44A;   // word
inline constexpr std::uint32_t cursorPosition = 0x450;  // 8 words (page 0 first): column, row
inline constexpr std::uint32_t cursorEndLine = 0x460;
inline constexpr std::uint32_t cursorStartLine = 0x461;
inline constexpr std::uint32_t activePage = 0x462;
// The CGA's colour select register as the BIOS keeps it: in text modes its low nibble is the
// border (overscan) colour, what the terminal shows around a screen smaller than itself.
inline constexpr std::uint32_t colourSelect = 0x466;
inline constexpr std::uint32_t tickCount = 0x46C;  // dword, ticks since start of day
inline constexpr std::uint32_t lastRow = 0x484;    // number of screen rows - 1
}  // namespace Bda

namespace Border {
inline constexpr std::uint8_t colourMask = 0x0F;
// A bit the CGA leaves unused: no border colour of the machine's own, the terminal's background
// stays around the screen.
inline constexpr std::uint8_t hostDefault = 0x80;
}  // namespace Border

namespace KeyboardFlags {
inline constexpr std::uint8_t insert = 0x80;
}

inline constexpr std::uint32_t ColourVideo = 0xB8000;
inline constexpr std::uint32_t MonoVideo = 0xB0000;

// DOS file attribute bits.
namespace Attr {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volumeLabel = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
}  // namespace Attr

// A bit of find first's attribute word above the DOS mask (DOS reads the mask from CL alone): the
// caller reads of what it lists only the names and the attribute bits the names and their kinds
// give (directory, hidden). The size, date and time of every entry and the read-only bit then
// stay 0, which spares a host file system a look at each file; a machine that does not know
// the bit fills them as ever.
inline constexpr std::uint16_t FindNamesOnly = 0x8000;

// The DOS find record (the disk transfer area of find first / find next).
#pragma pack(push, 1)
struct FindRecord {
    std::uint8_t reserved[21] = {};  // the machine's own: which listing and where in it
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // packed: hour 11-15, minute 5-10, seconds / 2 in 0-4
    std::uint16_t date = 0;  // packed: year - 1980 in 9-15, month 5-8, day 0-4
    std::uint32_t size = 0;
    char name[13] = {};  // NUL-terminated 8.3 name
};
#pragma pack(pop)
static_assert(sizeof(FindRecord) == 43, "the DOS find record is 43 bytes");

// DOS error codes the machine's DOS calls return (0 = success), in the numbering the file layer
// uses: DOS codes below 100, critical errors as 150 + the critical-error number.
namespace DosError {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t notEnoughMemory = 8;
inline constexpr std::uint16_t invalidDrive = 15;
inline constexpr std::uint16_t noMoreFiles = 18;
inline constexpr std::uint16_t driveNotReady = 152;
inline constexpr std::uint16_t readFault = 161;
inline constexpr std::uint16_t generalFailure = 162;
}  // namespace DosError

struct MouseStatus {
    std::uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    std::uint16_t x = 0;        // virtual pixels, 8 per text cell
    std::uint16_t y = 0;
};

class Machine {
public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    virtual ~Machine() = default;

    // ---- memory -------------------------------------------------------------------------------
    std::span<std::uint8_t> memory() { return image_; }
    std::uint8_t peekByte(std::uint32_t linear) const;
    void pokeByte(std::uint32_t linear, std::uint8_t value);
    std::uint16_t peekWord(std::uint32_t linear) const;
    void pokeWord(std::uint32_t linear, std::uint16_t value);
    std::uint32_t peekDword(std::uint32_t linear) const;
    void pokeDword(std::uint32_t linear, std::uint32_t value);
    // The bytes of a record of the given size at a far address, or nullptr when the record does
    // not lie wholly inside the image. Every access through a far pointer goes through here.
    std::uint8_t* farBytes(FarPointer where, std::size_t size_bytes);

    // ---- INT 10h: video BIOS (the same on every machine; works on the image) ------------------
    void setCursorShape(std::uint8_t startLine, std::uint8_t endLine);                 // AH=01h
    void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column);  // AH=02h
    // AH=06h / AH=07h: the window (top, left)..(bottom, right), 0-based and inclusive; lines 0
    // blanks the whole window.
    void scrollWindowUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                        std::uint8_t bottom, std::uint8_t right);
    void scrollWindowDown(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                          std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
    std::uint32_t videoBase() const;  // linear address of text video memory for the video mode

    // ---- INT 16h: keyboard BIOS ---------------------------------------------------------------
    virtual bool checkKeystroke() = 0;          // AH=11h: true when a key waits (ZF clear)
    virtual std::uint16_t readKeystroke() = 0;  // AH=10h: scan code * 256 + character

    // ---- INT 33h: mouse driver ----------------------------------------------------------------
    virtual std::uint16_t mouseReset() = 0;    // AX=0: returns AX, 0xFFFF when installed
    virtual void mouseShowPointer() = 0;       // AX=1
    virtual void mouseHidePointer() = 0;       // AX=2
    virtual MouseStatus mouseGetStatus() = 0;  // AX=3
    virtual void mouseSetPosition(std::uint16_t x, std::uint16_t y) = 0;             // AX=4
    virtual void mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) = 0;  // AX=7
    virtual void mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) = 0;    // AX=8

    // ---- timer and idle -----------------------------------------------------------------------
    // The tick count at 0040:006C, brought up to date first (on DOS the timer interrupt does it).
    virtual std::uint32_t readTickCount() = 0;
    // INT 2Fh AX=1680h: the dialog found nothing to do in this pass.
    virtual void releaseTimeSlice() = 0;
    // INT 15h AH=86h: waits about that long; the busy waits call it with 1000 (1 ms steps).
    virtual void biosWait(std::uint32_t microseconds) = 0;

    // ---- INT 21h: DOS -------------------------------------------------------------------------
    // The command tail as DOS keeps it behind the PSP: the words of the command line.
    virtual std::string commandTail() = 0;
    // Argument 0: the program's own full path in DOS form, as DOS stores it behind the
    // environment.
    virtual std::string programPath() = 0;
    virtual std::uint16_t findFirst(std::string_view path, std::uint16_t attributes,
                                    FindRecord& record) = 0;  // AH=4Eh
    virtual std::uint16_t findNext(FindRecord& record) = 0;   // AH=4Fh
    virtual std::uint16_t openFile(std::string_view path, std::uint8_t mode,
                                   std::uint16_t& handle) = 0;  // AH=3Dh
    virtual std::uint16_t readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                                   std::uint16_t& got) = 0;     // AH=3Fh
    virtual std::uint16_t closeFile(std::uint16_t handle) = 0;  // AH=3Eh
    // AH=42h: origin 0 start, 1 current, 2 end; the new position in position.
    virtual std::uint16_t seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                                   std::uint32_t& position) = 0;
    // AH=4Bh AL=00h: runs the program with the command tail and returns when it has ended.
    virtual std::uint16_t exec(std::string_view program, std::string_view tail) = 0;
    // The run-time's SwapVectors around EXEC.
    virtual void swapVectors() = 0;
    // Writes to standard error (the run-time's error output).
    virtual void writeError(std::string_view text) = 0;
    // AH=4Ch: ends the program with the exit code. Never returns.
    [[noreturn]] virtual void terminate(std::uint8_t exitCode) = 0;
    // The run-time's fatal error: "Runtime error N" on standard error, then exit code N.
    [[noreturn]] void runtimeError(std::uint8_t code);

    Heap& heap() { return heap_; }

protected:
    // Lays out a fresh BIOS data area: the given video mode and rows, an 80-column screen.
    void initBiosDataArea(std::uint8_t videoMode, std::uint8_t rows);
    void setImage(std::span<std::uint8_t> image) { image_ = image; }

private:
    std::span<std::uint8_t> image_;
    Heap heap_{*this};
};

// The machine the system runs on. The program's start installs one; tests install the fake.
Machine& machine();
void installMachine(Machine* m);

}  // namespace platform
