#include "platform/FileLayer.h"

#include <algorithm>

#include "platform/Machine.h"

namespace platform {

std::uint8_t FileMode = InitialFileMode;

namespace {

std::int16_t PendingResult = 0;

constexpr std::uint8_t SeekFromStart = 0;
constexpr std::uint8_t SeekFromCurrent = 1;
constexpr std::uint8_t SeekFromEnd = 2;
constexpr std::size_t MaxTransfer_bytes = 0xFFFF;  // CX of one DOS read

// The run-time numbers the DOS codes as DOS does; they all fit in the signed result word.
void note(std::uint16_t code) { PendingResult = static_cast<std::int16_t>(code); }

bool pending() { return PendingResult != 0; }

bool requireOpen(const UntypedFile& file) {
    if (file.state == FileState::open) return true;
    PendingResult = FileError::fileNotOpen;
    return false;
}

}  // namespace

void resetFileGlobals() {
    FileMode = InitialFileMode;
    PendingResult = 0;
}

void assignFile(UntypedFile& file, std::string_view name) {
    file.name = name;
    file.handle = 0;
    file.state = FileState::closed;
}

void reset(UntypedFile& file, std::uint16_t recordSize) {
    if (pending()) return;
    // Reset of a file that is still open starts it afresh, as the run-time does.
    if (file.state == FileState::open) {
        machine().closeFile(file.handle);
        file.state = FileState::closed;
    }
    std::uint16_t handle = 0;
    const std::uint16_t code = machine().openFile(file.name.view(), FileMode, handle);
    if (code != 0) {
        note(code);
        return;
    }
    file.handle = handle;
    file.recordSize = recordSize;
    file.state = FileState::open;
}

void blockRead(UntypedFile& file, std::span<std::uint8_t> buffer, std::uint16_t count,
               std::uint16_t& got) {
    got = 0;
    if (pending() || !requireOpen(file) || file.recordSize == 0) return;
    // Only whole records that fit in the caller's buffer are asked for.
    const std::size_t fits = std::min(buffer.size(), MaxTransfer_bytes) / file.recordSize;
    const std::size_t records = std::min<std::size_t>(count, fits);
    std::uint16_t gotBytes = 0;
    const std::uint16_t code =
        machine().readFile(file.handle, buffer.first(records * file.recordSize), gotBytes);
    if (code != 0) {
        note(code);
        return;
    }
    got = static_cast<std::uint16_t>(gotBytes / file.recordSize);
}

bool eof(UntypedFile& file) {
    if (pending() || !requireOpen(file)) return true;
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint32_t back = 0;
    std::uint16_t code = machine().seekFile(file.handle, SeekFromCurrent, 0, position);
    if (code == 0) code = machine().seekFile(file.handle, SeekFromEnd, 0, size);
    if (code == 0) {
        code = machine().seekFile(file.handle, SeekFromStart, static_cast<std::int32_t>(position),
                                  back);
    }
    if (code != 0) {
        note(code);
        return true;
    }
    return position >= size;
}

void close(UntypedFile& file) {
    if (pending() || !requireOpen(file)) return;
    // A close that failed leaves the file open, so that a retry the user asks for reaches DOS
    // again instead of failing on a file the layer believes closed.
    const std::uint16_t code = machine().closeFile(file.handle);
    if (code != 0) {
        note(code);
        return;
    }
    file.state = FileState::closed;
}

std::int16_t ioResult() {
    const std::int16_t code = PendingResult;
    PendingResult = 0;
    return code;
}

}  // namespace platform
