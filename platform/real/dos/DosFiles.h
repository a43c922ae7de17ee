#pragma once
// DOS file handles on host files (open for reading, read, close, seek) and EXEC.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/dos/DosPaths.h"
#include "platform/real/hostfs/HostFiles.h"

namespace platform {

// The DOS code of a failed host call (errno), in the numbering of the DOS error table; an EIO
// is a read fault only while reading.
std::uint16_t dosErrorFromErrno(int errorNumber, FileOperation operation);

// The words of a DOS command tail, split at every character up to 0x20 (blank, tab, CR, and the
// control characters, so that no NUL ever reaches a host argument).
std::vector<std::string> splitCommandTail(std::string_view tail);

// Runs a host program with the given arguments after argv[0] (its path), fd 3 inherited, and
// waits for it to end: 0, or the DOS code of why it could not be started. Its exit code is not
// examined.
std::uint16_t runHostProgram(const std::string& hostPath,
                             const std::vector<std::string>& arguments);

class DosFiles {
public:
    // The handle table: DOS keeps 20 per program, of which 0-4 are the standard devices.
    static constexpr std::uint16_t handleCount = 20;
    static constexpr std::uint16_t firstFileHandle = 5;

    // Paths lead where paths says (the file view), and files are opened through files.
    DosFiles(DosPaths& paths, HostFiles& files);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    std::uint16_t open(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle);
    std::uint16_t read(std::uint16_t handle, std::span<std::uint8_t> buffer, std::uint16_t& got);
    std::uint16_t close(std::uint16_t handle);
    std::uint16_t seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                       std::uint32_t& position);

    // AH=4Bh AL=00h: resolves the program's DOS path, runs it with the words of the tail as its
    // arguments and fd 3 inherited, and waits for it.
    std::uint16_t exec(std::string_view program, std::string_view tail);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
