#pragma once
// The aliases the file view has given, for as long as it lives. Computed afresh from a
// directory's names, a name created later could take the alias of one listed before
// (longname_a.txt would take LONGNA~1.TXT from longname_b.txt), and the row, the file scanned and
// the path printed would name different files. So a name keeps its alias, an alias given goes to
// no other name, and a newcomer takes the first one free.
//
// Kept by the path that reached the directory (a row means that path, whatever directory lies
// there now), for every directory listed and never forgotten: its names packed, and their aliases
// only where they differ from the set's (a directory of 8.3 names needs its names too: README.TXT
// made after readme.txt went must not take its alias). Applied on the view's thread as a listing
// enters the store; listings are made anywhere with the aliases of their set alone.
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
