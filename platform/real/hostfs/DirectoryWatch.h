#pragma once
// The directories a resolution passes, held open as levels, and the inotify watch of their
// changes. Private to the directory store (HostDirectories).
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/real/hostfs/AliasMemory.h"
#include "platform/real/hostfs/DirectoryStore.h"
#include "platform/real/hostfs/Listing.h"

struct inotify_event;

namespace platform {

class DirectoryWatch;

// One directory of a resolved path, held, so that a path through it is resolved from its names in
// memory and the next level found relative to it. Levels are shared by the
// paths that pass through them, and held by the snapshots of its listings; the last one to go
// closes it.
struct Level : HeldDirectory {
    std::shared_ptr<Level> parent;  // null for the root
    std::string name;               // the host name in the parent; empty for the root
    std::string hostPath;
    // Opened (O_PATH) when first needed: a walk lists most directories without one.
    int fd = -1;
    listing::DirKey key{};
    // Entered by a link to a directory named in a path: the directory it leads to may change
    // without a change of the names beside the link (the link or a directory of its target
    // renamed), so it is looked at again on every use.
    bool throughLink = false;
    // Where the aliases its names were given are kept: by its path, whatever directory lies there.
    listing::AliasMemory::Directory aliases = listing::AliasMemory::Root;
    // The watch of its changes, or -1: then its names are checked against its times on each use,
    // and the levels below it against their identities.
    int watch = -1;
    // Paths resolved through it; a level is watched once it has been used often enough.
    unsigned uses = 0;
    // Checked as an unwatched level's once more: its names (for a level whose watch is newer
    // than them) or its identity (for a level whose parent's watch is newer than it).
    bool checkOnce = false;
    // Its listing as last read; null: to be read on the next use.
    std::shared_ptr<const listing::Listing> names;
    // Its stat as made during resolution statusOf (a counter of the store's).
    struct stat status {};
    std::uint64_t statusOf = 0;
    // Cleared when the directory was renamed or removed, or its name in the parent changed hands.
    bool valid = true;
    DirectoryWatch* watcher = nullptr;

    Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level();
};
using LevelPtr = std::shared_ptr<Level>;

// The changes of the open levels' directories, from one inotify instance, made when the first
// level is watched. The view's thread takes what happened before each resolution: told of each
// change by a signal, it reads the queue only when one came.
//
// A watch removed is freed by the kernel only after a grace period, and an instance closed with
// watches, or soon after some were removed, waits for it: 0-25 ms at the exit of a process that
// has nothing else to wait for. So only directories used often are watched, and every watch is
// removed when the walk is over (unwatchAll), while the user looks at what it found.
class DirectoryWatch {
public:
    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    void add(Level& level);
    // Sets the level's watch. What was read of it before, and the levels kept below it, are
    // checked once more as for an unwatched level, so that no change before the watch is missed.
    void watch(Level& level);
    void forget(Level& level);
    // Applies what happened since the last call to the levels.
    void drain();
    // Removes every watch: the levels are checked by their times again.
    void unwatchAll();
    // Every open level.
    const std::vector<Level*>& levels() const { return levels_; }

private:
    bool signalThisThread();
    void readQueue();
    void apply(const inotify_event& event);

    int fd_ = -1;
    bool unavailable_ = false;
    // The kernel signals the changes it queues to the thread owner_ (a serial number of
    // threadSerial's), which then reads the queue only when the count of the signals moved
    // from seen_; any other thread reads it on every drain.
    bool signalled_ = false;
    std::uint64_t owner_ = 0;
    std::uint64_t seen_ = ~std::uint64_t{0};
    std::vector<Level*> levels_;  // every open level, watched or not
    std::unordered_map<int, std::vector<Level*>> watched_;
};

}  // namespace platform
