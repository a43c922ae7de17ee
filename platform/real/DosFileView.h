#pragma once
// The DOS file view of the host file system: drive C: is "/", the current directory the host
// working directory; every entry is seen under its 8.3 alias only.
//
// A view is used from one thread. Once a find first has listed a directory with subdirectories,
// the view reads the directories below it ahead of the walk on a few threads of its own, which
// block every signal but the faults they raise themselves.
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

    // Subdirectories a listing left out because their DOS path would pass DosPathLimit: how many
    // (each directory once, however often it was listed) and the host path of the first one's
    // parent.
    struct LeftOut {
        std::uint64_t tooDeep = 0;
        std::string firstParentHostPath;
    };
    const LeftOut& leftOut() const;

    // ---- for tests and benchmarks -------------------------------------------------------------
    // How many directory listings have been read from the host (cache misses and rebuilds).
    std::uint64_t listingsRead() const;
    // The wall clock (nanoseconds since the epoch) that decides whether a listing was made too
    // soon after its directory's last change to be trusted; nullptr restores the real clock.
    void setClock(std::int64_t (*now_ns)());

    // Listing snapshots kept at once; the least recently used is reused beyond this.
    static constexpr std::size_t SnapshotPoolSize = 64;
    // The longest DOS path; a subdirectory whose path would pass it is not listed.
    static constexpr std::size_t DosPathLimit = 67;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
