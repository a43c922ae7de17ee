#pragma once
// DOS paths taken as the host paths they spell, so that a test of the file handles does not
// depend on the aliases, and reaches what the view never shows (a FIFO, /proc, /dev/null).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/real/dos/DosPaths.h"

namespace test_support {

class HostPathsAsIs final : public platform::DosPaths {
public:
    std::uint16_t resolve(std::string_view dosPath, std::string& hostPath) override {
        hostPath = dosPath;
        return 0;
    }
    std::uint16_t locate(std::string_view dosPath, platform::HostFileLocation& where) override {
        where.hostPath = dosPath;
        where.directoryFd = AT_FDCWD;
        where.nameAt = 0;
        return 0;
    }
};

}  // namespace test_support
