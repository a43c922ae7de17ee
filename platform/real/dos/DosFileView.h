#pragma once
// The DOS file view of the host file system: drive C: is "/", the current directory the host
// working directory; every entry is seen under its 8.3 alias only. A host name keeps the alias
// the view gave it at its path for as long as the view lives, whatever names come and go beside
// it, and an alias given is given to no other name (AliasMemory.h says why): what the walk lists
// is what it opens and what the program hands back. A link to a directory is never listed, so
// that no walk leaves the tree by one, but a path that names one goes through it.
//
// A view is used from one thread. Once a find first has listed a directory with subdirectories,
// the view reads the directories below it ahead of the walk on a few threads of its own, which
// block every signal but the faults they raise themselves; once the walk opens the files it
// finds, those threads read ahead the files it will open next as well.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/real/hostfs/HostFiles.h"

struct stat;

namespace platform {

class ReadAheadContent;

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

    // As resolve, for a file to be opened: where it lies, opened relative to the directory that
    // holds it. The directory's descriptor belongs to the view and stays open until its next call.
    std::uint16_t locate(std::string_view dosPath, HostFileLocation& where);

    // The first bytes of a file its walk is about to read, read ahead for the handle that has
    // just opened it (opened: the stat of its descriptor); nullptr when there are none. They are
    // the file's content from its start for as long as a stat of the file shows the same.
    std::shared_ptr<const ReadAheadContent> takeReadAhead(const std::string& hostPath,
                                                          const struct stat& opened);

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
    // Waits until the read-ahead has nothing left to do that it may do.
    void waitForReadAhead();
    // Files are read ahead with two usable processors already (the view reads them only from
    // four on, where it saves time), so that the tests meet that read-ahead on any machine.
    void readFilesAheadFromTwoProcessors();

    // Listing snapshots kept at once; the least recently used is reused beyond this.
    static constexpr std::size_t SnapshotPoolSize = 64;
    // The longest DOS path; a subdirectory whose path would pass it is not listed.
    static constexpr std::size_t DosPathLimit = 67;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
