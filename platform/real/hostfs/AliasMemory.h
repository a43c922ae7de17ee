#pragma once
// The aliases the DOS file view has given, directory by directory, for as long as the view
// lives. An alias is computed from the set of a directory's host names; a name created later may
// take, in a fresh computation, the alias an earlier name had (longname_a.txt comes before
// longname_b.txt and takes its LONGNA~1.TXT; README.TXT takes README.TXT from readme.txt). A
// row the finder listed, the file its scan opens and the path its launcher prints would then name
// different files. So once the view has given a name an alias in a directory, the name keeps it;
// an alias once given is given to no other name, also when its name is gone (a stale row then
// names nothing); a name new to the directory takes the first alias free by the usual rules.
// This departs from "computed from the set of host names" only for directories whose names
// change while the view lives: a directory read once, or read again with the same names, has
// the aliases the set gives.
//
// The memory is applied on the view's thread, where a listing enters the view: listings made on
// the read-ahead's threads carry the aliases of their set alone, and one of a directory listed
// for the first time is taken as it is (it costs a hash entry, no copy). Bounded like the cache
// of listings: beyond DirectoryLimit directories the least recently listed are forgotten, and
// one of them that changes after that may give its names new aliases.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Aliases.h"
#include "platform/real/hostfs/Listing.h"

namespace platform::listing {

class AliasMemory {
public:
    explicit AliasMemory(std::size_t directoryLimit) : directoryLimit_(directoryLimit) {}

    // The listing as the view shows it: made, or a copy of it with the aliases the directory's
    // names were given before, those new to it given the first free ones, and the aliases of the
    // names gone reserved. made: a listing just read (from the host or from the read-ahead),
    // never one the view has shown already.
    std::shared_ptr<const Listing> apply(std::shared_ptr<const Listing> made);

    std::size_t directories() const { return directories_.size(); }

private:
    struct Gone {
        std::string name;
        DosAlias alias;
    };
    struct Directory {
        // The last listing that entered the view: its names have the aliases it shows.
        std::shared_ptr<const Listing> last;
        std::vector<Gone> gone;  // by name
        std::uint64_t lastUse = 0;
    };

    void forgetLeastRecent();

    std::size_t directoryLimit_;
    std::unordered_map<DirKey, Directory, DirKeyHash> directories_;
    std::uint64_t uses_ = 0;
};

}  // namespace platform::listing
