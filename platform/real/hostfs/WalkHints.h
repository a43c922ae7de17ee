#pragma once
// What the DOS walk tells whoever reads ahead of it: the directory it has just listed and the
// file it is about to open. Hints only: nothing done with them changes what the walk sees.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DosNames.h"
#include "platform/real/hostfs/Listing.h"

namespace platform {

// The place of a listing in the walk, as the one who reads ahead counts it. The walk keeps it
// with the listing it found and hands it back, and reads nothing in it.
struct WalkMark {
    std::vector<std::uint32_t> order;
};

// A file the walk found in a listing and is about to open.
struct WalkFile {
    const WalkMark& mark;  // the listing's
    const FcbName& pattern;
    const std::shared_ptr<const listing::Listing>& listing;
    const std::string& directoryHostPath;
    std::size_t index;  // of its entry in listing->entries
};

class WalkHints {
public:
    // A find first has listed the directory at hostPath: listing is what the store has just
    // given it for the find. room: the characters a subdirectory may add to the DOS path of
    // the directory (its alias and '\') within the DOS limit, so that one it will not enter is
    // not read for it.
    virtual WalkMark listed(const std::shared_ptr<const listing::Listing>& listing,
                            const std::string& hostPath, std::size_t room) = 0;
    // The walk opens a file or a directory next: file, when it is the entry found last.
    virtual void opening(const WalkFile* file) = 0;

protected:
    ~WalkHints() = default;
};

}  // namespace platform
