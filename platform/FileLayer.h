#pragma once
// The run-time's untyped file, over the machine's DOS handle calls: what the run-time's reset,
// block read, end-of-file test and close do with I/O checking off. An operation that fails leaves
// its DOS code in the layer's result code; ioResult reads and clears it. While a code is pending,
// the operations do nothing (as the run-time skips every I/O call until the code is read), so a
// caller must read the code after each step it cares about.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ShortString.h"

namespace platform {

// The DOS access mode Reset opens with (0 read, 1 write, 2 read/write). The run-time starts
// with 2; a program that only reads sets 0.
inline constexpr std::uint8_t InitialFileMode = 2;
extern std::uint8_t FileMode;

// The layer's own result codes, beside the DOS codes it passes on.
namespace FileError {
inline constexpr std::int16_t fileNotOpen = 103;
}

enum class FileState : std::uint8_t { closed, open };

struct UntypedFile {
    ShortString<79> name;
    std::uint16_t handle = 0;
    std::uint16_t recordSize = 128;  // the run-time's default, when Reset is given none
    FileState state = FileState::closed;
};

// The run-time start: FileMode back to 2, no pending code.
void resetFileGlobals();

void assignFile(UntypedFile& file, std::string_view name);
// Opens the assigned file with FileMode; the record size counts the units of blockRead.
void reset(UntypedFile& file, std::uint16_t recordSize);
// Reads up to count records into buffer (cut to the records that fit in it); got is the number
// of whole records read, 0 at the end of the file.
void blockRead(UntypedFile& file, std::span<std::uint8_t> buffer, std::uint16_t count,
               std::uint16_t& got);
// True when the position has reached the size (three AH=42h calls: where, how long, back).
// A failure counts as the end, so that no loop goes on over a file it cannot read.
bool eof(UntypedFile& file);
void close(UntypedFile& file);

// The pending result code (0 when the last steps worked), cleared by reading it.
std::int16_t ioResult();

}  // namespace platform
