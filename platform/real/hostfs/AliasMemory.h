#pragma once
// The aliases the DOS file view has given, for as long as the view lives. An alias is computed
// from the set of a directory's names, so a name created later may take, in a fresh computation,
// the alias of a name listed before (longname_a.txt takes LONGNA~1.TXT from longname_b.txt):
// the row, the file its scan opens and the path its launcher prints would name different files.
// So a name keeps the alias it was given, an alias given goes to no other name (a row of a name
// gone names nothing), and a name new to the directory takes the first alias free.
//
// Kept by path (the host names from the root by which the view reached the directory), since a
// row means the host name it was listed under at the DOS path it was listed at, also when that
// path leads to another directory now (a folder replaced by a rebuilt copy). Kept for every
// directory listed, never forgotten, so that it holds on a tree of any size: its names, packed,
// and their aliases only where they are no longer those of the set. A directory whose names all
// fit 8.3 needs its names too: README.TXT made after readme.txt was removed must not take the
// alias readme.txt was listed under.
//
// Applied on the view's thread, where a listing enters the view; listings are made (on any
// thread) with the aliases of their set alone.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Aliases.h"
#include "platform/real/hostfs/Listing.h"

namespace platform::listing {

class AliasMemory {
public:
    using Directory = std::uint32_t;
    static constexpr Directory Root = 0;

    AliasMemory();

    // The directory of the host name name in parent: the same one for the same path whatever
    // lies there.
    Directory directory(Directory parent, std::string_view name);

    // The listing as the view shows it: made itself, or a copy with the aliases the names had
    // before, those new to it given the first free ones, and the aliases of the names gone
    // reserved. made: a listing just read (from the host or from the read-ahead) of directory.
    std::shared_ptr<const Listing> apply(Directory directory, std::shared_ptr<const Listing> made);

private:
    struct Gone {
        std::string name;
        DosAlias alias;
    };
    // The aliases of a directory whose names changed while the view lived.
    struct Adjusted {
        std::vector<DosAlias> aliases;  // of the names, in their order
        std::vector<Gone> gone;         // by name
    };
    struct Record {
        // The names the directory had when it last entered the view (shared with the listing
        // that showed them); null: nothing given yet.
        PackedNames names;
        std::unique_ptr<Adjusted> adjusted;  // null: the aliases of the set of names
    };

    std::deque<Record> records_;  // grows without the slack of a vector's doubling
    // The parent's number (its bytes) followed by the host name.
    std::unordered_map<std::string, Directory> children_;
    std::string key_;  // the key looked up, reused: a string is made only for a new one
    std::vector<char> scratch_;
};

}  // namespace platform::listing
