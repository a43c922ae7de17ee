#pragma once
// The listings of the DOS file view: what one read of a host directory showed, its entries by
// alias. Shared by the view, which finds and resolves through them, and the read-ahead, which
// makes them on other threads; nothing here keeps state between calls.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Aliases.h"
#include "platform/DosNames.h"
#include "platform/Machine.h"

namespace platform::listing {

inline constexpr std::int64_t NanosPerSecond = 1'000'000'000;
// Directory times of many file systems are coarse: a listing made this soon after the last
// change may have missed a second change with the same time stamp, so it is made again.
inline constexpr std::int64_t SettleTime_ns = 2 * NanosPerSecond;

inline std::int64_t nanos(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * NanosPerSecond + t.tv_nsec;
}
inline bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
std::int64_t realClock();

// The wall clock that decides whether a listing, or a file read ahead, was made long enough after
// its last change to be trusted; read on any thread. Tests set a clock of their own (nullptr
// gives the real one back).
class ListingClock {
public:
    std::int64_t now_ns() const { return now_.load()(); }
    void set(std::int64_t (*clock)()) { now_.store(clock != nullptr ? clock : realClock); }

private:
    std::atomic<std::int64_t (*)()> now_{realClock};
};

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// One host name of a listing, as its directory entry tells it: its alias and kind. What a stat
// tells (the size, the stamp, whether anybody may write) is looked up for the entries a find
// hands back (describe), so that a listing costs no stat of the entries nobody asks about.
struct Entry {
    std::uint32_t nameOffset = 0;
    std::uint8_t nameLength = 0;  // a host name has at most 255 bytes
    // directory or archive, and hidden for a dot name; 0 for an unresolved entry
    std::uint8_t attribute = 0;
    // A link or an entry of unknown type: what it is takes a stat.
    bool unresolved = false;
    DosAlias alias;

    bool isDirectory() const { return (attribute & Attr::directory) != 0; }
};
static_assert(sizeof(Entry) <= 24);

struct DirKey {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const DirKey&) const = default;
};
struct DirKeyHash {
    std::size_t operator()(const DirKey& k) const {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.inode) *
                                              0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(k.device));
    }
};

// A listing's host names in the order of their aliases, packed: each as the number of bytes it
// shares with the one before (up to 255), the rest of it, and a NUL (which no host name holds).
// Neighbours by alias often begin alike (f01 f02, libz.so.1 libz.so.1.3), which need not be kept
// twice. What the memory of the aliases keeps of a directory (AliasMemory); made with the
// listing, on the thread that reads it, and shared by the two: one block each.
class PackedNames {
public:
    PackedNames() = default;  // no names
    explicit PackedNames(std::string_view bytes)
        : bytes_(std::make_shared_for_overwrite<char[]>(bytes.size())),
          size_(static_cast<std::uint32_t>(bytes.size())) {
        std::copy(bytes.begin(), bytes.end(), bytes_.get());
    }

    std::string_view view() const { return {bytes_.get(), size_}; }
    explicit operator bool() const { return size_ != 0; }
    bool operator==(const PackedNames& other) const {
        return bytes_ == other.bytes_ || view() == other.view();
    }

private:
    std::shared_ptr<char[]> bytes_;
    std::uint32_t size_ = 0;
};

// What one read of a directory showed. Immutable once made: a snapshot keeps reading it while
// the cache may already hold a newer one.
struct Listing {
    std::string names;  // every entry's host name, back to back
    // The entries it may show, by alias: files, directories, and the links and entries of
    // unknown type that a stat tells apart.
    std::vector<Entry> entries;
    // The entries it never shows (a FIFO, a socket, a device, what the launcher excludes), with
    // their aliases, by alias: every name takes part in the aliases, and the view remembers them
    // all (AliasMemory).
    std::vector<Entry> hidden;
    // The aliases given to names the directory no longer has, by alias: given to no other name
    // while the view lives, they name nothing (AliasMemory).
    std::vector<DosAlias> reserved;
    DirKey key{};
    timespec modified{};
    timespec changed{};
    bool settled = false;    // made long enough after the last change to be trusted
    std::uint16_t time = 0;  // the directory's own stamp, for "." and ".."
    std::uint16_t date = 0;
    PackedNames packedNames;

    std::string_view hostName(const Entry& e) const {
        return {names.data() + e.nameOffset, e.nameLength};
    }
};

// Whether the listing still shows its directory as the stat st of it does now: made once the
// directory's times had settled, of the same directory, which has the same times still.
inline bool stillCurrent(const Listing& listing, const struct stat& st) {
    return listing.settled && listing.key == DirKey{st.st_dev, st.st_ino} &&
           sameTime(listing.modified, st.st_mtim) && sameTime(listing.changed, st.st_ctim);
}

// The local time's offset from UTC over whole hours, as localtime_r gave it. localtime_r takes
// a lock of the C library for every call, for which the threads reading listings would queue
// once per entry; an hour whose first and last second convert by plain arithmetic on one offset
// (no change of offset, no leap second in it) converts every stamp in it without the library.
// Kept with the scratch of one thread, for the life of its view: a change of TZ while the view
// lives is not seen (the system sets none).
struct StampHours {
    struct Hour {
        std::int64_t hour = std::numeric_limits<std::int64_t>::min();
        long offset_s = 0;
        bool plain = false;
    };
    std::array<Hour, 64> hours{};
};

// Buffers reused from one listing to the next (one set per thread that reads listings), so
// that reading a directory allocates only what the listing keeps.
// The 13 bytes of an alias's text (padded with NULs, which no alias holds) compare as the
// aliases do: here as two numbers that order as the bytes.
struct AliasKey {
    std::uint64_t first = 0;
    std::uint64_t rest = 0;  // the last five bytes, in the top 40 bits
    auto operator<=>(const AliasKey&) const = default;
};
inline AliasKey aliasKey(const DosAlias& alias) {
    AliasKey key;
    std::memcpy(&key.first, alias.text.data(), sizeof key.first);
    std::memcpy(&key.rest, alias.text.data() + sizeof key.first,
                alias.text.size() - sizeof key.first);
    key.first = __builtin_bswap64(key.first);
    key.rest = __builtin_bswap64(key.rest);
    return key;
}

struct ListingScratch {
    std::vector<Entry> entries;
    std::vector<std::string_view> names;
    std::string nameBytes;
    std::vector<std::uint8_t> shown;
    std::vector<AliasKey> keys;
    std::vector<std::uint32_t> order;
    std::vector<char> packed;
    StampHours stampHours;
};

// Told the entries of a directory as soon as they are read, before their aliases are made: the
// scratch's entries, their names in nameBytes, and which are shown.
using NamesRead = std::function<void(const ListingScratch&)>;

// The listing of the open directory dirFd (-1: an unreadable one, listed as empty) from the
// names and types the directory gives, without a stat of any entry. dirStat is the directory's
// own; now_ns decides whether it has settled.
std::shared_ptr<const Listing> readListing(int dirFd, const struct stat& dirStat,
                                           std::int64_t now_ns, ListingScratch& scratch,
                                           const NamesRead& namesRead = {});
// Lets go of scratch buffers grown for a directory of many entries, so that one large
// directory does not keep its size in every thread that read it.
void trimScratch(ListingScratch& scratch);

// What a find hands back of an entry, as a DOS directory entry holds it.
struct EntryStatus {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t size = 0;
    DirKey key{};  // of a directory that was looked at: which one it is
};
// How much the caller of a find reads of what it lists: everything, or the names and kinds only
// (then an entry of known type takes no stat, and its size, stamp and read-only bit stay 0, and
// its identity unknown).
enum class Detail : std::uint8_t { full, kinds };
struct PseudoMounts;
// The entry as a stat through its directory dirFd shows it now; false when it is no longer
// anything the view shows (gone, a link to a directory or to nothing, a FIFO, the mount point of
// a pseudo file system). A subdirectory of a directory that holds such a mount point is always
// looked at: only its device tells.
bool describe(int dirFd, const Listing& listing, const Entry& e, Detail detail,
              const PseudoMounts& pseudo, StampHours& hours, EntryStatus& out);
// Whether describe looks at the entry through its directory (else dirFd is not used).
bool takesALook(const Listing& listing, const Entry& e, Detail detail, const PseudoMounts& pseudo);

// Whether the alias matches a pattern brought into the 11-character form.
bool matchesAlias(const FcbName& pattern, std::string_view alias);

void sortByAlias(std::vector<Entry>& entries);

// Every entry of the listing, shown or hidden, in the order of their aliases.
template <typename Visit>
void forEachByAlias(const Listing& listing, Visit visit) {
    if (listing.hidden.empty()) {  // most directories: no merge, no comparison of aliases
        for (const Entry& e : listing.entries) visit(e);
        return;
    }
    auto shown = listing.entries.begin();
    auto hidden = listing.hidden.begin();
    while (shown != listing.entries.end() || hidden != listing.hidden.end()) {
        const bool takeShown =
            hidden == listing.hidden.end() ||
            (shown != listing.entries.end() && shown->alias.view() < hidden->alias.view());
        visit(takeShown ? *shown++ : *hidden++);
    }
}

// The listing's names packed (scratch: reused from one listing to the next), and back: the
// names whole, one after the other in names, with views of them.
PackedNames packNames(const Listing& listing, std::vector<char>& scratch);
std::vector<std::string_view> unpackNames(const PackedNames& packed, std::string& names);

// What a path component found names.
enum class EntryKind : std::uint8_t { file, directory, linkToDirectory };

// The entry a path component names: its alias, any case; failing that, unless it is a reserved
// alias, a host name equal to it in any case (the exact spelling first, then the first in byte
// order). Found are the entries the view shows and the links to directories, which a path may
// go through although no listing shows them; an unresolved entry is looked at through dirFd.
// kind tells what the entry found is.
const Entry* lookUp(const Listing& listing, std::string_view component, int dirFd, EntryKind& kind);
// The same for a host name given exactly.
const Entry* lookUpHostName(const Listing& listing, std::string_view name, int dirFd,
                            EntryKind& kind);

// The mounted pseudo file systems, whose mount points the view does not show: their devices, and
// the directories that hold their mount points, the only ones in which a subdirectory can be one
// (by their identity, whatever path reaches them).
struct PseudoMounts {
    std::vector<dev_t> devices;
    std::vector<DirKey> holders;
    bool holdersKnown = true;  // false: every directory may hold one

    bool mayHoldOne(const DirKey& directory) const {
        return !holdersKnown ||
               std::find(holders.begin(), holders.end(), directory) != holders.end();
    }
};
// As /proc/self/mountinfo tells them now.
PseudoMounts readPseudoMounts();

// What every reader of listings shares, on any thread: the pseudo file systems, read once, and
// the clock.
struct ListingContext {
    PseudoMounts pseudo = readPseudoMounts();
    ListingClock clock;
};
// Whether a directory entry on device entryDevice in a directory on parentDevice is the mount
// point of one of them.
bool isPseudoMount(dev_t entryDevice, dev_t parentDevice, const PseudoMounts& pseudo);

}  // namespace platform::listing
