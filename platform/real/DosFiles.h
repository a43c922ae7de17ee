#pragma once
// DOS file handles on host files (open for reading, read, close, seek) and EXEC.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/real/DosFileView.h"

namespace platform {

class DosFiles {
public:
    explicit DosFiles(DosFileView& view);
    ~DosFiles();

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
