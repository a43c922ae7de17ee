// The directory store on the host: levels held open and watched, listings cached, aliases kept.
#include "platform/real/hostfs/HostDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <list>
#include <unordered_map>
#include <vector>

#include "platform/real/hostfs/AliasMemory.h"
#include "platform/real/hostfs/DirectoryWatch.h"
#include "platform/real/hostfs/HostFiles.h"

namespace platform {

using listing::DirKey;
using listing::DirKeyHash;
using listing::Entry;
using listing::Listing;

namespace {

// Bounds the memory of the listings kept for directories no level holds: entries in all.
constexpr std::size_t ListingCacheEntries = 131072;
// Deeper than this a path is refused: every level holds a descriptor.
constexpr std::size_t MaxLevels = 256;
// A level is checked by a stat on each use until it has been used this often; then a watch
// (two calls, and a kernel grace period when it goes) costs less than the stats it saves.
constexpr unsigned WatchedFromUse = 16;
// The same for the working directory's levels, counted in relative paths resolved.
constexpr unsigned WorkingWatchedFromUse = 8;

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

// The listings of the directories met lately, the least recently used going first beyond the
// bound: a directory the walk comes back to after its level went (the paths of the rows, one
// after the other) is not read again.
class ListingCache {
public:
    std::shared_ptr<const Listing> find(const CacheKey& key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->listing;
    }

    void put(const CacheKey& key, std::shared_ptr<const Listing> listing) {
        if (const auto it = index_.find(key); it != index_.end()) {
            entries_ -= size(*it->second->listing);
            order_.erase(it->second);
            index_.erase(it);
        }
        entries_ += size(*listing);
        order_.push_front({key, std::move(listing)});
        index_.emplace(key, order_.begin());
        while (entries_ > ListingCacheEntries && order_.size() > 1) {
            entries_ -= size(*order_.back().listing);
            index_.erase(order_.back().key);
            order_.pop_back();
        }
    }

    void clear() {
        index_.clear();
        order_.clear();
        entries_ = 0;
    }

private:
    struct Kept {
        CacheKey key;
        std::shared_ptr<const Listing> listing;
    };
    static std::size_t size(const Listing& l) { return l.entries.size() + l.hidden.size() + 1; }

    std::list<Kept> order_;
    std::unordered_map<CacheKey, std::list<Kept>::iterator, CacheKeyHash> index_;
    std::size_t entries_ = 0;
};

}  // namespace

struct HostDirectories::State {
    const listing::ListingContext& context;
    DirectoryReader& reader;
    ListingCache cache;
    // The aliases given so far, which every listing made is brought in line with as it enters
    // the store (here, on the view's thread): the cache's and the levels' alike.
    listing::AliasMemory aliasMemory;
    std::uint64_t listingsRead = 0;
    // Counts the resolutions: a stat of a level made during one serves the rest of it.
    std::uint64_t resolution = 0;
    unsigned workingUses = 0;

    // Declared before the levels, which tell it when they go.
    DirectoryWatch watch;
    LevelPtr root;
    // The levels of the last resolution and of the working directory, the root first: a new
    // resolution takes over the levels it shares with them.
    std::vector<LevelPtr> chain;
    std::vector<LevelPtr> workingChain;
    std::vector<LevelPtr> building;

    listing::ListingScratch scratch;

    State(const listing::ListingContext& c, DirectoryReader& r) : context(c), reader(r) {
        root = std::make_shared<Level>();
        root->hostPath = "/";
        root->fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (root->fd >= 0 && fstat(root->fd, &st) == 0) root->key = {st.st_dev, st.st_ino};
        watch.add(*root);
    }
    ~State() {
        building.clear();
        chain.clear();
        workingChain.clear();
        root.reset();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void begin();
    int fdOf(Level& level);
    bool closeIdleLevels(const Level& opening);
    const struct stat* statusOf(Level& level);
    void noteStatus(Level& level, const struct stat& st);
    std::shared_ptr<const Listing> listingOf(Level& level, ListingUse use);
    void startAtRoot();
    bool enterWorkingDirectory();
    Entered enter(std::string_view name, bool throughLink, bool fromWorkingPath);
    const LevelPtr* kept(std::string_view name, bool throughLink);
    Entered open(std::string_view name, bool throughLink, bool fromWorkingPath);
};

HostDirectories::HostDirectories(const listing::ListingContext& context, DirectoryReader& reader)
    : state_(std::make_unique<State>(context, reader)) {}

HostDirectories::~HostDirectories() = default;

void HostDirectories::State::begin() {
    watch.drain();
    ++resolution;
}

// The level's descriptor, opened when first needed: of the directory that still has the level's
// name in its parent, and is still the level's directory.
int HostDirectories::State::fdOf(Level& level) {
    if (level.fd >= 0 || !level.parent) return level.fd;
    if (!level.valid) return -1;
    const int parentFd = fdOf(*level.parent);
    if (parentFd < 0) return -1;
    const int flags = O_PATH | O_DIRECTORY | (level.throughLink ? 0 : O_NOFOLLOW) | O_CLOEXEC;
    int fd = ::openat(parentFd, level.name.c_str(), flags);
    if (fd < 0 && outOfDescriptors()) {
        // Both let go of what they hold for speed only.
        const bool freed = closeIdleLevels(level) | reader.giveBackDescriptors();
        if (freed) fd = ::openat(parentFd, level.name.c_str(), flags);
        // Still none: the level is still its directory, only not open.
        if (fd < 0 && outOfDescriptors()) return -1;
    }
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && DirKey{st.st_dev, st.st_ino} == level.key) {
        level.fd = fd;
        noteStatus(level, st);
        return fd;
    }
    if (fd >= 0) ::close(fd);
    level.valid = false;  // another directory has its name now
    return -1;
}

// No descriptor is free for the level opening: the levels neither the resolution under way nor
// the one opening goes through close theirs. Each is opened again when next needed, and must
// then still be its directory.
bool HostDirectories::State::closeIdleLevels(const Level& opening) {
    const auto onTheWay = [&](const Level* level) {
        for (const Level* up = opening.parent.get(); up != nullptr; up = up->parent.get()) {
            if (up == level) return true;
        }
        return std::any_of(building.begin(), building.end(),
                           [&](const LevelPtr& b) { return b.get() == level; });
    };
    bool closed = false;
    for (Level* level : watch.levels()) {
        if (level->fd < 0 || !level->parent || onTheWay(level)) continue;
        ::close(level->fd);
        level->fd = -1;
        closed = true;
    }
    return closed;
}

// The level's stat, made once per resolution: through its descriptor, or, not opened yet, by its
// name in its parent, which must still be the level's directory.
const struct stat* HostDirectories::State::statusOf(Level& level) {
    if (level.statusOf == resolution) return &level.status;
    if (level.fd >= 0) {
        if (fstat(level.fd, &level.status) != 0) return nullptr;
    } else {
        const int parentFd = level.parent && level.valid ? fdOf(*level.parent) : -1;
        const int follow = level.throughLink ? 0 : AT_SYMLINK_NOFOLLOW;
        if (parentFd < 0 || fstatat(parentFd, level.name.c_str(), &level.status, follow) != 0 ||
            !(DirKey{level.status.st_dev, level.status.st_ino} == level.key))
            return nullptr;
    }
    level.statusOf = resolution;
    return &level.status;
}

void HostDirectories::State::noteStatus(Level& level, const struct stat& st) {
    level.status = st;
    level.statusOf = resolution;
}

// A watched level's listing holds until its watch reports a change: it was read after the watch
// was set, so no change is missed, and no time stamp needs to settle. An unwatched one's is
// checked against its times on each use. Failing that, a listing of the directory met before
// (by its identity and the path that reached it), and failing that, a read.
std::shared_ptr<const Listing> HostDirectories::State::listingOf(Level& level, ListingUse use) {
    if (++level.uses == WatchedFromUse && fdOf(level) >= 0) watch.watch(level);
    const bool watched = level.watch >= 0 && !level.checkOnce;
    if (watched && level.names) return level.names;
    level.checkOnce = false;
    const struct stat* st = statusOf(level);
    if (st == nullptr || !S_ISDIR(st->st_mode)) return nullptr;
    if (level.names && listing::stillCurrent(*level.names, *st)) return level.names;
    const CacheKey key{{st->st_dev, st->st_ino}, level.aliases};
    std::shared_ptr<const Listing> found = cache.find(key);
    if (!found || !listing::stillCurrent(*found, *st)) {
        const int parentFd = level.fd < 0 ? fdOf(*level.parent) : -1;
        const OpenDirectory directory{
            level.fd, *st, level.hostPath, parentFd, level.name.c_str(), level.throughLink};
        found = aliasMemory.apply(level.aliases, reader.read(directory, use));
        ++listingsRead;
        if (!found) return nullptr;
        cache.put(key, found);
    }
    level.names = found;
    return found;
}

void HostDirectories::State::startAtRoot() {
    building.clear();
    building.push_back(root);
}

void HostDirectories::beginAtRoot() {
    state_->begin();
    state_->startAtRoot();
}

// The working directory's levels come from its host names: it need not be reachable through
// aliases (it may lie below a directory the view does not show). They are kept while the
// working directory is the same and none of them was renamed or removed: watched, that is
// known; before they are, each is looked at again.
bool HostDirectories::beginAtWorkingDirectory() {
    State& st = *state_;
    st.begin();
    // The one call every relative path makes: the working directory as it is now, without a
    // look-up of "." (a third cheaper than stat(".")).
    struct stat here {};
    if (fstatat(AT_FDCWD, "", &here, AT_EMPTY_PATH) != 0) return false;
    const bool usable =
        !st.workingChain.empty() &&
        st.workingChain.back()->key == DirKey{here.st_dev, here.st_ino} &&
        std::all_of(st.workingChain.begin(), st.workingChain.end(),
                    [](const LevelPtr& level) { return level->valid && level->watch >= 0; });
    if (usable) {
        st.building = st.workingChain;
        st.noteStatus(*st.building.back(), here);
        return true;
    }
    if (!st.enterWorkingDirectory()) return false;
    // Watched once relative paths are many (a search's every file open among them): unwatched,
    // the levels are looked at again for each.
    if (++st.workingUses >= WorkingWatchedFromUse) {
        for (const LevelPtr& level : st.workingChain) {
            if (st.fdOf(*level) >= 0) st.watch.watch(*level);
        }
    }
    return true;
}

bool HostDirectories::State::enterWorkingDirectory() {
    workingChain.clear();
    startAtRoot();
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/') return false;
    std::string_view rest = std::string_view(cwd).substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!name.empty() && enter(name, false, true) != Entered::entered) return false;
    }
    workingChain = building;
    return true;
}

Named HostDirectories::lookUp(std::string_view component) {
    Level& here = *state_->building.back();
    Named named;
    const std::shared_ptr<const Listing> names = state_->listingOf(here, ListingUse::path);
    if (!names) return named;
    named.entry = listing::lookUp(*names, component, state_->fdOf(here), named.kind);
    if (named.entry != nullptr) named.hostName = names->hostName(*named.entry);
    return named;
}

Named HostDirectories::lookUpHostName(std::string_view name) {
    Level& here = *state_->building.back();
    Named named;
    const std::shared_ptr<const Listing> names = state_->listingOf(here, ListingUse::path);
    if (!names) return named;
    named.entry = listing::lookUpHostName(*names, name, state_->fdOf(here), named.kind);
    if (named.entry != nullptr) named.hostName = names->hostName(*named.entry);
    return named;
}

Entered HostDirectories::enter(const Named& directory) {
    return state_->enter(directory.hostName, directory.kind == listing::EntryKind::linkToDirectory,
                         false);
}

// Steps into the subdirectory name of the last level. throughLink: name is a link to a
// directory; fromWorkingPath: a name of the working directory's path, not one looked up.
Entered HostDirectories::State::enter(std::string_view name, bool throughLink,
                                      bool fromWorkingPath) {
    if (building.size() >= MaxLevels) return Entered::failed;
    if (const LevelPtr* level = kept(name, throughLink)) {
        building.push_back(*level);
        return Entered::entered;
    }
    return open(name, throughLink, fromWorkingPath);
}

// The level the last resolution or the working directory holds for the step, when it is still
// the same directory.
const LevelPtr* HostDirectories::State::kept(std::string_view name, bool throughLink) {
    const LevelPtr& parent = building.back();
    const std::size_t at = building.size();
    const int follow = throughLink ? 0 : AT_SYMLINK_NOFOLLOW;
    for (const std::vector<LevelPtr>* levels : {&chain, &workingChain}) {
        if (at >= levels->size()) continue;
        const LevelPtr& candidate = (*levels)[at];
        if (!candidate->valid || candidate->parent != parent || candidate->name != name ||
            candidate->throughLink != throughLink)
            continue;
        if (parent->watch < 0 || candidate->checkOnce || throughLink) {
            // Nothing reports a change here: the entry must still be the same directory. Its
            // stat serves the check of its names too.
            struct stat st {};
            const int parentFd = fdOf(*parent);
            if (parentFd < 0 || fstatat(parentFd, candidate->name.c_str(), &st, follow) != 0 ||
                !(DirKey{st.st_dev, st.st_ino} == candidate->key))
                continue;
            noteStatus(*candidate, st);
            if (parent->watch >= 0) candidate->checkOnce = false;
        }
        return &candidate;
    }
    return nullptr;
}

// A new level for the step, opened relative to the last.
Entered HostDirectories::State::open(std::string_view name, bool throughLink,
                                     bool fromWorkingPath) {
    const LevelPtr& parent = building.back();
    auto level = std::make_shared<Level>();
    level->parent = parent;
    level->name = name;
    level->hostPath = parent->parent ? parent->hostPath + "/" + level->name : "/" + level->name;
    level->throughLink = throughLink;
    level->aliases = aliasMemory.directory(parent->aliases, level->name);
    // Known by a stat through the parent; opened only when something is looked at through it.
    const int parentFd = fdOf(*parent);
    struct stat st {};
    if (parentFd < 0 ||
        fstatat(parentFd, level->name.c_str(), &st, throughLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
        return Entered::failed;
    level->key = {st.st_dev, st.st_ino};
    noteStatus(*level, st);
    // A listing does not look at the mount points of the pseudo file systems, and a link may
    // lead into one anywhere.
    const listing::PseudoMounts& pseudo = context.pseudo;
    const bool hidden =
        throughLink
            ? std::find(pseudo.devices.begin(), pseudo.devices.end(), st.st_dev) !=
                  pseudo.devices.end()
            : !fromWorkingPath && listing::isPseudoMount(st.st_dev, parent->key.device, pseudo);
    if (hidden) return Entered::hidden;
    watch.add(*level);
    building.push_back(std::move(level));
    return Entered::entered;
}

void HostDirectories::leave() {
    if (state_->building.size() > 1) state_->building.pop_back();
}

// building becomes the chain; the levels nothing holds any more are closed.
void HostDirectories::finish() {
    State& st = *state_;
    if (st.building.empty()) return;  // refused before it began: the chain stays as it was
    st.chain.swap(st.building);
    st.building.clear();
}

bool HostDirectories::workingDirectory(std::string& hostPath) const {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return false;
    hostPath = buffer;
    return true;
}

bool HostDirectories::atRoot() const { return state_->building.size() == 1; }

const std::string& HostDirectories::hostPath() const { return state_->building.back()->hostPath; }

std::string HostDirectories::hostPathOf(std::string_view name) const {
    const std::string& directory = hostPath();
    if (name.empty()) return directory;
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (!atRoot()) path += '/';
    path += name;
    return path;
}

std::shared_ptr<const Listing> HostDirectories::listing(ListingUse use) {
    return state_->listingOf(*state_->building.back(), use);
}

std::shared_ptr<HeldDirectory> HostDirectories::held() const { return state_->building.back(); }

bool HostDirectories::describe(HeldDirectory& directory, const Listing& listing, const Entry& entry,
                               listing::Detail detail, listing::EntryStatus& status) {
    // Only the store makes held directories: its levels. What needs no look needs no descriptor.
    const listing::PseudoMounts& pseudo = state_->context.pseudo;
    const int fd = listing::takesALook(listing, entry, detail, pseudo)
                       ? state_->fdOf(static_cast<Level&>(directory))
                       : -1;
    return listing::describe(fd, listing, entry, detail, pseudo, state_->scratch.stampHours,
                             status);
}

void HostDirectories::settle() {
    State& st = *state_;
    st.watch.unwatchAll();
    st.workingUses = 0;
    st.cache.clear();
    for (const std::vector<LevelPtr>* levels : {&st.chain, &st.workingChain}) {
        for (const LevelPtr& level : *levels) level->names.reset();
    }
    listing::trimScratch(st.scratch);
}

void HostDirectories::locate(std::string_view name, HostFileLocation& where) const {
    const std::vector<LevelPtr>& building = state_->building;
    where.hostPath = hostPathOf(name);
    if (!name.empty()) {
        where.directoryFd = state_->fdOf(*building.back());
        where.nameAt = where.hostPath.size() - name.size();
    } else if (building.size() > 1) {
        where.directoryFd = state_->fdOf(*building[building.size() - 2]);
        where.nameAt = where.hostPath.rfind('/') + 1;
    } else {
        where.directoryFd = state_->root->fd;
        where.nameAt = HostFileLocation::Itself;
    }
    if (where.directoryFd < 0) {
        // The directory of the path was replaced since it was resolved: the file is opened by
        // its path, as the row means it.
        where.directoryFd = AT_FDCWD;
        where.nameAt = 0;
    }
}

std::uint64_t HostDirectories::listingsRead() const { return state_->listingsRead; }

}  // namespace platform
