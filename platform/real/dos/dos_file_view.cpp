// The DOS file view: path resolution through the aliases in both directions, and find
// first/next over the cached listings.
#include "platform/real/dos/DosFileView.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/real/hostfs/AliasMemory.h"
#include "platform/real/hostfs/Listing.h"
#include "platform/real/readahead/ReadAhead.h"

namespace platform {

using listing::DirKey;
using listing::DirKeyHash;
using listing::Entry;
using listing::Listing;

namespace {

// Bounds the memory of a walk over a huge tree; snapshots in use keep their listings alive.
constexpr std::size_t ListingCacheLimit = 16384;
constexpr std::uint8_t RecordSignature = 0xD7;
constexpr unsigned ReadAheadThreads = 6;
// Reading files ahead costs more work in all (each file is opened twice); with fewer processors
// than this, that work is taken from the walk's own.
constexpr unsigned FilesReadAheadFrom = 4;
constexpr std::size_t DotEntries = 2;
// Deeper than this a path is refused: every level holds a descriptor.
constexpr std::size_t MaxLevels = 256;
// What changes a directory's names, or the directory itself; changes of the files in it do not
// matter to a path through it.
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t SelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::uint32_t NamesChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// A directory the walk only lists (twice: its files, then its subdirectories) is not worth a
// watch, which costs two calls; one whose files are opened, or that lies above others, is.
constexpr unsigned WatchedFromUse = 3;

struct Snapshot {
    std::shared_ptr<const Listing> listing;
    FcbName pattern{};
    std::uint8_t mask = 0;
    std::size_t directoryPartLength = 0;
    std::string hostPath;      // of the directory
    WalkOrder order;           // of the directory in the walk the read-ahead follows
    std::size_t position = 0;  // 0 and 1: "." and ".."; then entries[position - 2]
    std::uint32_t generation = 0;
    std::uint64_t lastUse = 0;
    bool live = false;
};

class DirectoryWatch;

// One directory of a resolved path, held open (O_PATH), so that a path through it is resolved
// from its names in memory and the next level opened relative to it. Levels are shared by the
// paths that pass through them; the last one to go closes it.
struct Level {
    std::shared_ptr<Level> parent;  // null for the root
    std::string name;               // the host name in the parent; empty for the root
    std::string hostPath;
    int fd = -1;
    DirKey key{};
    // Entered by a link to a directory named in a path: the directory it leads to may change
    // without a change of the names beside the link (the link or a directory of its target
    // renamed), so it is looked at again on every use.
    bool throughLink = false;
    // Where the aliases its names were given are kept: by its path, whatever directory lies there.
    listing::AliasMemory::Directory aliases = listing::AliasMemory::Root;
    // The watch of its changes, or -1: then its names are checked against its times on each use,
    // and the levels below it against their identities.
    int watch = -1;
    // Paths resolved through it; a level is watched from its WatchedFromUse-th on.
    unsigned uses = 0;
    // Checked as an unwatched level's once more: its names (for a level whose watch is newer
    // than them) or its identity (for a level whose parent's watch is newer than it).
    bool checkOnce = false;
    // Its names as last read (a full listing or names only); null: to be read on the next use.
    std::shared_ptr<const Listing> names;
    // Cleared when the directory was renamed or removed, or its name in the parent changed hands.
    bool valid = true;
    DirectoryWatch* watcher = nullptr;

    Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level();
};
using LevelPtr = std::shared_ptr<Level>;

// The changes of the open levels' directories, from one inotify instance. The main thread reads
// what happened before each resolution: one call that finds nothing in a quiet tree.
class DirectoryWatch {
public:
    DirectoryWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~DirectoryWatch() {
        if (fd_ >= 0) close(fd_);
    }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    void add(Level& level) {
        level.watcher = this;
        levels_.push_back(&level);
    }

    // Sets the level's watch. What was read of it before, and the levels kept below it, are
    // checked once more as for an unwatched level, so that no change before the watch is missed.
    void watch(Level& level) {
        if (fd_ < 0 || level.watch >= 0) return;
        char path[48];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", level.fd);
        const int wd = inotify_add_watch(fd_, path, WatchedChanges);
        if (wd < 0) return;  // no more watches: the level is checked by its times
        level.watch = wd;
        level.checkOnce = true;
        for (Level* child : levels_) {
            if (child->parent.get() == &level) child->checkOnce = true;
        }
        watched_[wd].push_back(&level);
    }

    void forget(Level& level) {
        levels_.erase(std::find(levels_.begin(), levels_.end(), &level));
        if (level.watch < 0) return;
        auto it = watched_.find(level.watch);
        if (it == watched_.end()) return;
        auto& sharing = it->second;
        sharing.erase(std::find(sharing.begin(), sharing.end(), &level));
        if (sharing.empty()) {
            inotify_rm_watch(fd_, level.watch);
            watched_.erase(it);
        }
    }

    void drain() {
        if (fd_ < 0) return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;  // EAGAIN: nothing more happened
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                apply(*event);
            }
        }
    }

private:
    void apply(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Changes were lost: nothing below the root is trusted any more.
            for (Level* level : levels_) {
                level->names.reset();
                if (level->parent) level->valid = false;
            }
            return;
        }
        const auto it = watched_.find(event.wd);
        if (it == watched_.end()) return;
        const std::string_view name = event.len != 0 ? std::string_view(event.name) : "";
        for (Level* level : it->second) {
            if ((event.mask & SelfGone) != 0) {
                level->names.reset();
                if (level->parent) level->valid = false;
            }
            if ((event.mask & NamesChanged) == 0) continue;
            // Any new or lost name may move the aliases of the others.
            level->names.reset();
            for (Level* child : levels_) {
                if (child->parent.get() == level && child->name == name) child->valid = false;
            }
        }
    }

    int fd_ = -1;
    std::vector<Level*> levels_;  // every open level, watched or not
    std::unordered_map<int, std::vector<Level*>> watched_;
};

Level::~Level() {
    if (watcher != nullptr) watcher->forget(*this);
    if (fd >= 0) close(fd);
}

enum class Entered : std::uint8_t { entered, hidden, failed };

struct CacheKey {
    DirKey directory;
    listing::AliasMemory::Directory path = 0;
    bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const {
        return DirKeyHash{}(k.directory) ^ (std::size_t{k.path} * 0x9E3779B97F4A7C15ull);
    }
};

bool currentDirectory(std::string& out) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return false;
    out = buffer;
    return true;
}

}  // namespace

struct DosFileView::State {
    std::vector<dev_t> pseudoDevices = listing::readPseudoMounts();
    // The full listings by directory identity and by the path that reached it, each checked
    // against its directory's times: one directory reached by two paths (a link typed) may show
    // its names under different aliases.
    std::unordered_map<CacheKey, std::shared_ptr<const Listing>, CacheKeyHash> cache;
    // The aliases given so far, which every listing made is brought in line with as it enters
    // the view (here, on the view's thread): the cache's and the levels' alike.
    listing::AliasMemory aliasMemory;
    std::array<Snapshot, SnapshotPoolSize> pool;
    std::uint64_t useCount = 0;
    std::uint64_t listingsRead = 0;
    std::atomic<std::int64_t (*)()> clock{listing::realClock};
    std::unique_ptr<ReadAhead> readAhead;
    bool readAheadUnavailable = false;
    bool readHere = false;      // the last listingOf read the directory itself
    bool readAheadFor = false;  // and the read-ahead had been asked for it
    WalkOrder lastOrder;        // the last listingOf's place in the read-ahead's walk
    // The read-ahead reads the files of its listings that match this pattern.
    bool filesAhead = false;
    bool filesReadAheadAllowed = false;
    unsigned filesReadAheadFrom = FilesReadAheadFrom;
    FcbName filesPattern{};
    std::size_t lastSnapshot = 0;  // the snapshot of the last entry found
    WalkOrder openedOrder;         // of the file the walk opens, when it was the last one found
    LeftOut leftOut;
    std::unordered_set<DirKey, DirKeyHash> leftOutSeen;

    // Declared before the levels, which tell it when they go.
    DirectoryWatch watch;
    LevelPtr root;
    // The levels of the last resolution and of the working directory, the root first: a new
    // resolution takes over the levels it shares with them.
    std::vector<LevelPtr> chain;
    std::vector<LevelPtr> workingChain;
    std::vector<LevelPtr> building;

    listing::ListingScratch scratch;

    State() {
        root = std::make_shared<Level>();
        root->hostPath = "/";
        root->fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (root->fd >= 0 && fstat(root->fd, &st) == 0) root->key = {st.st_dev, st.st_ino};
        watch.add(*root);
    }
    ~State() {
        readAhead.reset();
        building.clear();
        chain.clear();
        workingChain.clear();
        root.reset();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // The full listing of the level's directory, checked against its times. With the host path,
    // a listing read ahead for that path is taken when it is still good.
    std::shared_ptr<const Listing> listingOf(Level& level, const std::string* hostPath = nullptr);
    // The names a path through the level is resolved with.
    const Listing* namesOf(Level& level);
    bool startReadAhead();
    void readAheadBelow(const std::shared_ptr<const Listing>& listing, const std::string& hostPath,
                        std::size_t dosLength);
    void noteFileOpened(const std::string& directoryHostPath, std::string_view name);

    // A resolution builds its levels in building, from the root or from the working directory.
    void beginAtRoot();
    bool beginAtWorkingDirectory();
    Entered enter(std::string_view name, const Entry* entry, bool trustEntry,
                  bool throughLink = false);
    void leave();
    void finish();
    std::string hostPathOf(std::string_view lastName = {}) const;

    std::uint16_t walk(std::string_view dosPath, std::string& lastName, bool& isDirectory);
    bool nextMatch(Snapshot& snapshot, FindRecord& record);
    Snapshot* snapshotOf(const FindRecord& record);
};

std::shared_ptr<const Listing> DosFileView::State::listingOf(Level& level,
                                                             const std::string* hostPath) {
    // A listing taken from the cache was read ahead of it already, if ever: what the walk finds
    // below it must not be read ahead again, nor the read-ahead of its other paths dropped.
    readHere = false;
    lastOrder.clear();
    struct stat st {};
    if (level.fd < 0 || fstat(level.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const DirKey key{st.st_dev, st.st_ino};
    auto found = cache.find({key, level.aliases});
    if (found != cache.end()) {
        const Listing& cached = *found->second;
        if (cached.settled && listing::sameTime(cached.modified, st.st_mtim) &&
            listing::sameTime(cached.changed, st.st_ctim)) {
            return found->second;
        }
    }
    std::shared_ptr<const Listing> listing;
    readAheadFor = false;
    if (hostPath != nullptr && readAhead) {
        listing = readAhead->take(*hostPath, readAheadFor, lastOrder);
        if (listing && !(listing->settled && listing->key == key &&
                         listing::sameTime(listing->modified, st.st_mtim) &&
                         listing::sameTime(listing->changed, st.st_ctim))) {
            listing.reset();
        }
    }
    readHere = !listing;
    if (!listing) {
        // A directory that cannot be read is seen as an empty one: it exists, it lists nothing.
        const int fd = openat(level.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        listing = listing::readListing(fd, st, pseudoDevices, clock.load()(), scratch);
        if (fd >= 0) close(fd);
    }
    listing = aliasMemory.apply(level.aliases, std::move(listing));
    ++listingsRead;
    if (found != cache.end()) {
        found->second = listing;
    } else {
        if (cache.size() >= ListingCacheLimit) cache.clear();
        cache.emplace(CacheKey{key, level.aliases}, listing);
    }
    return listing;
}

// A watched level's names hold until its watch reports a change: they were read after the
// watch was set, so no change is missed, and no time stamp needs to settle. An unwatched one's
// are checked against its times on each use, as the full listings are.
const Listing* DosFileView::State::namesOf(Level& level) {
    if (++level.uses == WatchedFromUse) watch.watch(level);
    const bool watched = level.watch >= 0 && !level.checkOnce;
    if (watched && level.names) return level.names.get();
    level.checkOnce = false;
    struct stat st {};
    if (level.fd < 0 || fstat(level.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    if (!watched && level.names && level.names->settled &&
        level.names->key == DirKey{st.st_dev, st.st_ino} &&
        listing::sameTime(level.names->modified, st.st_mtim) &&
        listing::sameTime(level.names->changed, st.st_ctim)) {
        return level.names.get();
    }
    const int fd = openat(level.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    level.names =
        aliasMemory.apply(level.aliases, listing::readNames(fd, st, clock.load()(), scratch));
    if (fd >= 0) close(fd);
    return level.names.get();
}

void DosFileView::State::beginAtRoot() {
    building.clear();
    building.push_back(root);
}

// The working directory's levels come from its host names: it need not be reachable through
// aliases (it may lie below a directory the view does not show). They are kept while the
// working directory is the same and none of them was renamed or removed.
bool DosFileView::State::beginAtWorkingDirectory() {
    // The one call every relative path makes: the working directory as it is now, without a
    // look-up of "." (a third cheaper than stat(".")).
    struct stat st {};
    if (fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH) != 0) return false;
    const DirKey here{st.st_dev, st.st_ino};
    const bool usable =
        !workingChain.empty() && workingChain.back()->key == here &&
        std::all_of(workingChain.begin(), workingChain.end(),
                    [](const LevelPtr& level) { return level->valid && level->watch >= 0; });
    if (usable) {
        building = workingChain;
        return true;
    }
    workingChain.clear();
    beginAtRoot();
    std::string cwd;
    if (!currentDirectory(cwd)) return false;
    std::string_view rest = std::string_view(cwd).substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!name.empty() && enter(name, nullptr, false) != Entered::entered) return false;
    }
    workingChain = building;
    // Every level watched, the ones a relative path never looks into as well: an unwatched one
    // would have the chain made again from the working directory's path for every relative
    // path, a search's every file open among them.
    for (const LevelPtr& level : workingChain) watch.watch(*level);
    return true;
}

// Steps into the subdirectory name of the last level. entry is its entry in the last level's
// names (nullptr for a name of the working directory's path); trustEntry: the entry comes from
// a full listing, whose identity of it stands. throughLink: name is a link to a directory.
Entered DosFileView::State::enter(std::string_view name, const Entry* entry, bool trustEntry,
                                  bool throughLink) {
    if (building.size() >= MaxLevels) return Entered::failed;
    const LevelPtr& parent = building.back();
    const std::size_t at = building.size();
    trustEntry = trustEntry && entry != nullptr && !throughLink;  // a link's entry has no identity
    const int follow = throughLink ? 0 : AT_SYMLINK_NOFOLLOW;
    for (const std::vector<LevelPtr>* kept : {&chain, &workingChain}) {
        if (at >= kept->size()) continue;
        const LevelPtr& candidate = (*kept)[at];
        if (!candidate->valid || candidate->parent != parent || candidate->name != name ||
            candidate->throughLink != throughLink)
            continue;
        if (parent->watch < 0 || candidate->checkOnce || throughLink) {
            // Nothing reports a change here: the entry must still be the same directory.
            DirKey key{};
            struct stat st {};
            if (trustEntry) {
                key = {entry->device, entry->inode};
            } else if (fstatat(parent->fd, candidate->name.c_str(), &st, follow) == 0) {
                key = {st.st_dev, st.st_ino};
            }
            if (!(key == candidate->key)) continue;
            if (parent->watch >= 0) candidate->checkOnce = false;
        }
        building.push_back(candidate);
        return Entered::entered;
    }

    auto level = std::make_shared<Level>();
    level->parent = parent;
    level->name = name;
    level->hostPath = parent->parent ? parent->hostPath + "/" + level->name : "/" + level->name;
    level->throughLink = throughLink;
    level->aliases = aliasMemory.directory(parent->aliases, level->name);
    level->fd = openat(parent->fd, level->name.c_str(),
                       O_PATH | O_DIRECTORY | (throughLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (level->fd < 0) return Entered::failed;
    if (trustEntry) {
        level->key = {entry->device, entry->inode};
    } else {
        struct stat st {};
        if (fstat(level->fd, &st) != 0) return Entered::failed;
        level->key = {st.st_dev, st.st_ino};
        // A names listing has not looked at the mount points of the pseudo file systems, and a
        // link may lead into one anywhere.
        const bool pseudo =
            throughLink ? std::find(pseudoDevices.begin(), pseudoDevices.end(), st.st_dev) !=
                              pseudoDevices.end()
                        : entry != nullptr &&
                              listing::isPseudoMount(st.st_dev, parent->key.device, pseudoDevices);
        if (pseudo) return Entered::hidden;
    }
    watch.add(*level);
    building.push_back(std::move(level));
    return Entered::entered;
}

void DosFileView::State::leave() {
    if (building.size() > 1) building.pop_back();  // above the root stays at the root
}

// building becomes the chain; the levels nothing holds any more are closed.
void DosFileView::State::finish() {
    if (building.empty()) return;  // refused before it began: the chain stays as it was
    chain.swap(building);
    building.clear();
}

std::string DosFileView::State::hostPathOf(std::string_view lastName) const {
    const std::string& directory = building.back()->hostPath;
    if (lastName.empty()) return directory;
    std::string path;
    path.reserve(directory.size() + 1 + lastName.size());
    path = directory;
    if (building.size() > 1) path += '/';
    path += lastName;
    return path;
}

// The read-ahead's threads, made on first need; false when the process may use one processor
// only, or gets no thread.
bool DosFileView::State::startReadAhead() {
    if (readAhead) return true;
    // The processors this process may run on, not those of the machine: on one, a thread of
    // reading ahead would only take turns with the walk. On two, two threads: the walk waits for
    // the listing it needs, and its processor is then free for another.
    const unsigned cores = usableProcessors();
    if (cores < 2 || readAheadUnavailable) return false;
    readAhead =
        std::make_unique<ReadAhead>(pseudoDevices, clock, std::min(cores, ReadAheadThreads));
    filesReadAheadAllowed = cores >= filesReadAheadFrom;
    if (!readAhead->running()) {
        readAhead.reset();
        readAheadUnavailable = true;
        return false;
    }
    return true;
}

// A listing the walk read itself: the directories below it are read ahead, and a read-ahead
// that did not see this one coming is started afresh from here; its files are read ahead when
// the walk reads files.
void DosFileView::State::readAheadBelow(const std::shared_ptr<const Listing>& listing,
                                        const std::string& hostPath, std::size_t dosLength) {
    std::vector<ReadAhead::Request> below;
    ReadAhead::below(*listing, hostPath, dosLength, lastOrder, below);
    if (!below.empty() && startReadAhead()) {
        if (!readAheadFor) filesAhead = false;
        readAhead->request(std::move(below), !readAheadFor);
    }
    if (filesAhead) readAhead->readFilesOf(filesPattern, listing, hostPath, lastOrder);
}

// The walk opens the file it has just found: the files its listings show are worth reading
// ahead from now on.
void DosFileView::State::noteFileOpened(const std::string& directoryHostPath,
                                        std::string_view name) {
    const Snapshot& s = pool[lastSnapshot];
    if (!s.live || s.position <= DotEntries || s.hostPath != directoryHostPath) return;
    const std::size_t index = s.position - 1 - DotEntries;
    const Entry& e = s.listing->entries[index];
    if (e.isDirectory() || s.listing->hostName(e) != name) return;
    openedOrder = ReadAhead::fileOrder(s.order, index);
    if (filesAhead && filesPattern == s.pattern) return;
    if (!startReadAhead() || !filesReadAheadAllowed) return;
    readAhead->readFiles(s.pattern, s.listing, s.hostPath, s.order, index);
    filesAhead = true;
    filesPattern = s.pattern;
}

// Resolves the path into building: its directories as levels, and the last component's host
// name in lastName when it is a file. The caller finishes the resolution.
std::uint16_t DosFileView::State::walk(std::string_view dosPath, std::string& lastName,
                                       bool& isDirectory) {
    lastName.clear();
    isDirectory = true;
    building.clear();
    if (dosPath.find('\0') != std::string_view::npos) return DosError::pathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        // C: is the only drive; a path on any other is a missing path.
        if (listing::upper(dosPath[0]) != 'C') return DosError::pathNotFound;
        dosPath.remove_prefix(2);
    }
    if (dosPath.find(':') != std::string_view::npos) return DosError::pathNotFound;

    watch.drain();
    if (!dosPath.empty() && listing::isSeparator(dosPath.front())) {
        beginAtRoot();
        dosPath.remove_prefix(1);
    } else if (!beginAtWorkingDirectory()) {
        return DosError::pathNotFound;
    }

    while (!dosPath.empty()) {
        const std::size_t end = std::min(
            dosPath.size(), static_cast<std::size_t>(
                                std::find_if(dosPath.begin(), dosPath.end(), listing::isSeparator) -
                                dosPath.begin()));
        const std::string_view component = dosPath.substr(0, end);
        // A component with a separator after it names a directory even when it is the last.
        const bool last = end == dosPath.size();
        dosPath.remove_prefix(last ? end : end + 1);
        if (component.empty()) return DosError::pathNotFound;  // "\\" inside a path
        if (!isDirectory) return DosError::pathNotFound;       // a file used as a directory

        if (component == ".") continue;
        if (component == "..") {
            leave();
            continue;
        }
        Level& here = *building.back();
        const Listing* names = namesOf(here);
        listing::EntryKind kind = listing::EntryKind::file;
        const Entry* entry =
            names != nullptr ? listing::lookUp(*names, component, here.fd, kind) : nullptr;
        const std::uint16_t missing = last ? DosError::fileNotFound : DosError::pathNotFound;
        if (entry == nullptr) return missing;
        if (kind != listing::EntryKind::file) {
            switch (enter(names->hostName(*entry), entry, !names->namesOnly,
                          kind == listing::EntryKind::linkToDirectory)) {
            case Entered::entered: break;
            case Entered::hidden: return missing;
            case Entered::failed: return DosError::pathNotFound;
            }
        } else {
            isDirectory = false;
            lastName = names->hostName(*entry);
            if (!last) return DosError::pathNotFound;
        }
    }
    return DosError::none;
}

bool DosFileView::State::nextMatch(Snapshot& s, FindRecord& record) {
    const Listing& listing = *s.listing;
    constexpr std::uint8_t selecting =
        Attr::hidden | Attr::system | Attr::volumeLabel | Attr::directory;
    while (s.position < DotEntries + listing.entries.size()) {
        const std::size_t at = s.position++;
        std::string_view name;
        std::uint8_t attribute = Attr::directory;
        std::uint16_t time = listing.time;
        std::uint16_t date = listing.date;
        std::uint32_t size = 0;
        if (at < DotEntries) {
            name = at == 0 ? std::string_view(".") : std::string_view("..");
            if (!matchesFcbPattern(s.pattern, toFcbName(name))) continue;
        } else {
            const Entry& e = listing.entries[at - DotEntries];
            if (!matchesFcbPattern(s.pattern, e.fcb)) continue;
            // So that no deeper path is ever cut, a subdirectory whose path would pass the DOS
            // limit is not shown at all; what was left out is counted for the user.
            if (e.isDirectory() && s.directoryPartLength + e.alias.length + 1 > DosPathLimit) {
                if ((e.attribute & selecting & ~s.mask) == 0 &&
                    leftOutSeen.insert(DirKey{e.device, e.inode}).second &&
                    leftOut.tooDeep++ == 0) {
                    leftOut.firstParentHostPath = s.hostPath;
                }
                continue;
            }
            name = e.alias.view();
            attribute = e.attribute;
            time = e.time;
            date = e.date;
            size = e.size;
        }
        if ((attribute & selecting & ~s.mask) != 0) continue;
        record.attribute = attribute;
        record.time = time;
        record.date = date;
        record.size = size;
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name - 1));
        s.lastUse = ++useCount;
        return true;
    }
    // DOS has no find-close: a listing read to its end is the only sign that its place is free.
    s.live = false;
    s.listing.reset();
    return false;
}

// The reserved bytes: signature, pool slot, generation of the slot. A record from an earlier
// use of the slot (or any stray bytes) no longer matches and just ends its listing.
namespace {
constexpr std::size_t SignatureByte = 0;
constexpr std::size_t SlotByte = 1;
constexpr std::size_t GenerationBytes = 2;

void writeHandle(FindRecord& record, std::size_t slot, std::uint32_t generation) {
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.reserved[SignatureByte] = RecordSignature;
    record.reserved[SlotByte] = static_cast<std::uint8_t>(slot);
    std::memcpy(record.reserved + GenerationBytes, &generation, sizeof generation);
}
}  // namespace

Snapshot* DosFileView::State::snapshotOf(const FindRecord& record) {
    if (record.reserved[SignatureByte] != RecordSignature) return nullptr;
    const std::size_t slot = record.reserved[SlotByte];
    std::uint32_t generation = 0;
    std::memcpy(&generation, record.reserved + GenerationBytes, sizeof generation);
    if (slot >= pool.size()) return nullptr;
    Snapshot& s = pool[slot];
    if (!s.live || s.generation != generation) return nullptr;
    return &s;
}

DosFileView::DosFileView() : state_(std::make_unique<State>()) {}
DosFileView::~DosFileView() = default;

std::uint16_t DosFileView::findFirst(std::string_view dosPath, std::uint16_t attributes,
                                     FindRecord& record) {
    std::size_t cut = dosPath.find_last_of("\\/:");
    const std::size_t directoryPartLength = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view directoryPart = dosPath.substr(0, directoryPartLength);
    const std::string_view pattern = dosPath.substr(directoryPartLength);
    std::memset(record.reserved, 0, sizeof record.reserved);

    State& st = *state_;
    std::string fileName;
    bool isDirectory = false;
    const std::uint16_t code = st.walk(directoryPart, fileName, isDirectory);
    std::shared_ptr<const Listing> listing;
    bool root = false;
    std::string hostPath;
    if (code == DosError::none && isDirectory) {
        Level& level = *st.building.back();
        hostPath = level.hostPath;
        listing = st.listingOf(level, &hostPath);
        // The listing was made, or found still good, after the level's watch was set: it serves
        // the paths through the level too.
        if (listing) level.names = listing;
        root = st.building.size() == 1;
        if (listing && st.readHere) st.readAheadBelow(listing, hostPath, directoryPartLength);
    }
    st.finish();
    if (!listing) return DosError::pathNotFound;

    // A free place first; else the one whose walk has gone longest without asking for more.
    auto& pool = st.pool;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!pool[i].live) {
            slot = i;
            break;
        }
        if (pool[i].lastUse < pool[slot].lastUse) slot = i;
    }
    Snapshot& s = pool[slot];
    s.listing = std::move(listing);
    s.pattern = toFcbName(pattern);
    s.mask = static_cast<std::uint8_t>(attributes);
    s.directoryPartLength = directoryPartLength;
    s.hostPath = std::move(hostPath);
    s.order = st.lastOrder;
    s.position = root ? DotEntries : 0;  // the root has no "." and ".."
    s.generation = s.generation + 1;
    s.lastUse = ++st.useCount;
    s.live = true;
    if (!st.nextMatch(s, record)) return DosError::noMoreFiles;
    writeHandle(record, slot, s.generation);
    st.lastSnapshot = slot;
    return DosError::none;
}

std::uint16_t DosFileView::findNext(FindRecord& record) {
    Snapshot* s = state_->snapshotOf(record);
    if (s == nullptr || !state_->nextMatch(*s, record)) return DosError::noMoreFiles;
    state_->lastSnapshot = static_cast<std::size_t>(s - state_->pool.data());
    return DosError::none;
}

std::uint16_t DosFileView::resolve(std::string_view dosPath, std::string& hostPath) {
    bool isDirectory = false;
    std::string fileName;
    const std::uint16_t code = state_->walk(dosPath, fileName, isDirectory);
    if (code == DosError::none) hostPath = state_->hostPathOf(fileName);
    state_->finish();
    return code;
}

std::uint16_t DosFileView::locate(std::string_view dosPath, Located& where) {
    bool isDirectory = false;
    std::string fileName;
    State& st = *state_;
    st.openedOrder.clear();
    const std::uint16_t code = st.walk(dosPath, fileName, isDirectory);
    if (code == DosError::none) {
        const Level& directory = isDirectory && st.building.size() > 1
                                     ? *st.building[st.building.size() - 2]
                                     : *st.building.back();
        where.hostPath = st.hostPathOf(fileName);
        where.directoryFd = directory.fd;
        // A directory is opened through its parent too, so that the open refuses it as DOS does.
        const std::size_t slash = where.hostPath.find_last_of('/');
        where.name = slash + 1 < where.hostPath.size()
                         ? std::string_view(where.hostPath).substr(slash + 1)
                         : std::string_view(".");
        if (isDirectory && st.building.size() == 1) where.directoryFd = st.root->fd;
        if (!isDirectory) st.noteFileOpened(directory.hostPath, fileName);
    }
    st.finish();
    return code;
}

std::shared_ptr<const ReadAheadContent> DosFileView::takeReadAhead(const std::string& hostPath,
                                                                   const struct stat& opened) {
    State& st = *state_;
    if (!st.filesAhead) return nullptr;
    return st.readAhead->takeContent(hostPath, opened, st.openedOrder);
}

void DosFileView::waitForReadAhead() {
    if (state_->readAhead) state_->readAhead->waitUntilIdle();
}

std::string DosFileView::toDosPath(std::string_view hostPath) {
    if (hostPath.empty()) return {};
    std::string absolute;
    if (hostPath.front() != '/') {
        if (!currentDirectory(absolute)) return {};
        absolute += '/';
    }
    absolute.append(hostPath);

    std::vector<std::string_view> components;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }

    std::string dos = "C:\\";
    State& st = *state_;
    st.watch.drain();
    st.beginAtRoot();
    bool reachable = true;
    for (std::size_t i = 0; i < components.size() && reachable; ++i) {
        const std::shared_ptr<const Listing> listing = st.listingOf(*st.building.back());
        if (!listing) {
            reachable = false;
            break;
        }
        // A link to a directory is no entry a listing shows, but a path through it is reached
        // by its alias.
        const auto named = [&](const Entry& e) { return listing->hostName(e) == components[i]; };
        const Entry* found = nullptr;
        if (const auto it = std::find_if(listing->entries.begin(), listing->entries.end(), named);
            it != listing->entries.end()) {
            found = &*it;
        } else if (const auto link =
                       std::find_if(listing->hidden.begin(), listing->hidden.end(), named);
                   link != listing->hidden.end() && link->linkToDirectory) {
            found = &*link;
        }
        const bool last = i + 1 == components.size();
        if (found == nullptr || (!last && !found->isDirectory() && !found->linkToDirectory)) {
            reachable = false;
            break;
        }
        dos.append(found->alias.view());
        if (!last) {
            dos += '\\';
            reachable =
                st.enter(components[i], found, true, found->linkToDirectory) == Entered::entered;
        }
    }
    st.finish();
    return reachable ? dos : std::string();
}

std::uint64_t DosFileView::listingsRead() const { return state_->listingsRead; }

const DosFileView::LeftOut& DosFileView::leftOut() const { return state_->leftOut; }

void DosFileView::setClock(std::int64_t (*now_ns)()) {
    state_->clock = now_ns ? now_ns : listing::realClock;
}

void DosFileView::readFilesAheadFromTwoProcessors() {
    state_->filesReadAheadFrom = 2;
    if (state_->readAhead) state_->filesReadAheadAllowed = usableProcessors() >= 2;
}

}  // namespace platform
