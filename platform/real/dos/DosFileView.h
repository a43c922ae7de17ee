#pragma once
// The DOS file view of the host file system: drive C: is "/", the current directory the host
// working directory; every entry is seen under its 8.3 alias only. A host name keeps the alias
// the view gave it at its path for as long as the view lives, whatever names come and go beside
// it, and an alias given is given to no other name (AliasMemory.h says why): what the walk lists
// is what it opens and what the program hands back. A link to a directory is never listed, so
// that no walk leaves the tree by one, but a path that names one goes through it.
//
// The DOS rules only: the directories come from a directory store, and what the walk does is
// told to whoever reads ahead of it. Used from one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/real/dos/DosPaths.h"
#include "platform/real/hostfs/DirectoryStore.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/hostfs/WalkHints.h"

namespace platform {

class DosFileView final : public DosPaths {
public:
    DosFileView(DirectoryStore& store, WalkHints& hints);
    ~DosFileView();
    DosFileView(const DosFileView&) = delete;
    DosFileView& operator=(const DosFileView&) = delete;

    // INT 21h AH=4Eh / AH=4Fh.
    std::uint16_t findFirst(std::string_view dosPath, std::uint16_t attributes, FindRecord& record);
    std::uint16_t findNext(FindRecord& record);

    // A DOS path (drive optional, \ or /, . and .., any case) to the host path: 0, or 2 when the
    // last component is missing, 3 when a directory of the path is missing or the syntax is bad.
    std::uint16_t resolve(std::string_view dosPath, std::string& hostPath) override;
    // As resolve, for a file to be opened: where it lies, to be opened relative to the directory
    // that holds it, whose descriptor the store keeps open until the next resolution.
    std::uint16_t locate(std::string_view dosPath, HostFileLocation& where) override;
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

    // A listing a find has not read to its end: a walk that may go on.
    bool findUnderway() const;

    // Listing snapshots kept at once; the least recently used is reused beyond this.
    static constexpr std::size_t SnapshotPoolSize = 64;
    // The longest DOS path; a subdirectory whose path would pass it is not listed.
    static constexpr std::size_t DosPathLimit = 67;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
