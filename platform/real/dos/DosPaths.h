#pragma once
// Where DOS paths lead on the host, as the file handles ask for it: the file view's resolution,
// or in the tests of the handles, host paths taken as they stand.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/real/hostfs/HostFiles.h"

namespace platform {

class DosPaths {
public:
    // A DOS path to its host path: 0, or the DOS code of the failure (2, 3).
    virtual std::uint16_t resolve(std::string_view dosPath, std::string& hostPath) = 0;
    // The same for a file about to be opened: where it lies for the open.
    virtual std::uint16_t locate(std::string_view dosPath, HostFileLocation& where) = 0;

protected:
    ~DosPaths() = default;
};

}  // namespace platform
