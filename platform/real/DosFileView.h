#pragma once
// The DOS file view of the host file system: drive C: is "/", the current directory the host
// working directory; every entry is seen under its 8.3 alias only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Machine.h"

namespace platform {

class DosFileView {
public:
    DosFileView();
    ~DosFileView();

    // INT 21h AH=4Eh / AH=4Fh.
    std::uint16_t findFirst(std::string_view dosPath, std::uint16_t attributes, FindRecord& record);
    std::uint16_t findNext(FindRecord& record);

    // A DOS path (drive optional, \ or /, . and .., any case) to the host path: 0, or 2 when the
    // last component is missing, 3 when a directory of the path is missing or the syntax is bad.
    std::uint16_t resolve(std::string_view dosPath, std::string& hostPath);
    // A host path (absolute, or relative to the working directory) to its DOS form, "C:\..."
    // with aliases; empty when it is not reachable in the view.
    std::string toDosPath(std::string_view hostPath);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
