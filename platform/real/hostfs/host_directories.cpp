// The directory store on the host: levels held open and watched, listings cached, aliases kept.
#include "platform/real/hostfs/HostDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "platform/real/hostfs/AliasMemory.h"
#include "platform/real/hostfs/DirectoryWatch.h"

namespace platform {

using listing::DirKey;
using listing::DirKeyHash;
using listing::Entry;
using listing::Listing;

namespace {

// Bounds the memory of a walk over a huge tree; snapshots in use keep their listings alive.
constexpr std::size_t ListingCacheLimit = 16384;
// Deeper than this a path is refused: every level holds a descriptor.
constexpr std::size_t MaxLevels = 256;
// A directory the walk only lists (twice: its files, then its subdirectories) is not worth a
// watch, which costs two calls; one whose files are opened, or that lies above others, is.
constexpr unsigned WatchedFromUse = 3;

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

}  // namespace

struct HostDirectories::State {
    const listing::ListingContext& context;
    DirectoryReader& reader;
    // The full listings by directory identity and by the path that reached it, each checked
    // against its directory's times: one directory reached by two paths (a link typed) may show
    // its names under different aliases.
    std::unordered_map<CacheKey, std::shared_ptr<const Listing>, CacheKeyHash> cache;
    // The aliases given so far, which every listing made is brought in line with as it enters
    // the store (here, on the view's thread): the cache's and the levels' alike.
    listing::AliasMemory aliasMemory;
    std::uint64_t listingsRead = 0;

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

    const Listing* namesOf(Level& level);
    void startAtRoot();
    Entered enter(std::string_view name, const Entry* entry, bool trustEntry, bool throughLink);
    const LevelPtr* kept(std::string_view name, const Entry* entry, bool trustEntry,
                         bool throughLink);
    Entered open(std::string_view name, const Entry* entry, bool trustEntry, bool throughLink);
};

HostDirectories::HostDirectories(const listing::ListingContext& context, DirectoryReader& reader)
    : state_(std::make_unique<State>(context, reader)) {}

HostDirectories::~HostDirectories() = default;

// A watched level's names hold until its watch reports a change: they were read after the
// watch was set, so no change is missed, and no time stamp needs to settle. An unwatched one's
// are checked against its times on each use, as the full listings are.
const Listing* HostDirectories::State::namesOf(Level& level) {
    if (++level.uses == WatchedFromUse) watch.watch(level);
    const bool watched = level.watch >= 0 && !level.checkOnce;
    if (watched && level.names) return level.names.get();
    level.checkOnce = false;
    struct stat st {};
    if (level.fd < 0 || fstat(level.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    if (!watched && level.names && listing::stillCurrent(*level.names, st))
        return level.names.get();
    const int fd = ::openat(level.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    level.names = aliasMemory.apply(level.aliases,
                                    listing::readNames(fd, st, context.clock.now_ns(), scratch));
    if (fd >= 0) ::close(fd);
    return level.names.get();
}

void HostDirectories::State::startAtRoot() {
    building.clear();
    building.push_back(root);
}

void HostDirectories::beginAtRoot() {
    state_->watch.drain();
    state_->startAtRoot();
}

// The working directory's levels come from its host names: it need not be reachable through
// aliases (it may lie below a directory the view does not show). They are kept while the
// working directory is the same and none of them was renamed or removed.
bool HostDirectories::beginAtWorkingDirectory() {
    State& st = *state_;
    st.watch.drain();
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
        return true;
    }
    st.workingChain.clear();
    st.startAtRoot();
    std::string cwd;
    if (!workingDirectory(cwd)) return false;
    std::string_view rest = std::string_view(cwd).substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!name.empty() && st.enter(name, nullptr, false, false) != Entered::entered)
            return false;
    }
    st.workingChain = st.building;
    // Every level watched, the ones a relative path never looks into as well: an unwatched one
    // would have the chain made again from the working directory's path for every relative
    // path, a search's every file open among them.
    for (const LevelPtr& level : st.workingChain) st.watch.watch(*level);
    return true;
}

Named HostDirectories::lookUp(std::string_view component) {
    Level& here = *state_->building.back();
    Named named;
    const Listing* names = state_->namesOf(here);
    if (names == nullptr) return named;
    named.entry = listing::lookUp(*names, component, here.fd, named.kind);
    if (named.entry == nullptr) return named;
    named.hostName = names->hostName(*named.entry);
    named.fromListing = !names->namesOnly;
    return named;
}

Entered HostDirectories::enter(const Named& directory) {
    return state_->enter(directory.hostName, directory.entry, directory.fromListing,
                         directory.kind == listing::EntryKind::linkToDirectory);
}

// Steps into the subdirectory name of the last level. entry is its entry in the last level's
// names (nullptr for a name of the working directory's path); trustEntry: the entry comes from
// a full listing, whose identity of it stands. throughLink: name is a link to a directory.
Entered HostDirectories::State::enter(std::string_view name, const Entry* entry, bool trustEntry,
                                      bool throughLink) {
    if (building.size() >= MaxLevels) return Entered::failed;
    trustEntry = trustEntry && entry != nullptr && !throughLink;  // a link's entry has no identity
    if (const LevelPtr* level = kept(name, entry, trustEntry, throughLink)) {
        building.push_back(*level);
        return Entered::entered;
    }
    return open(name, entry, trustEntry, throughLink);
}

// The level the last resolution or the working directory holds for the step, when it is still
// the same directory.
const LevelPtr* HostDirectories::State::kept(std::string_view name, const Entry* entry,
                                             bool trustEntry, bool throughLink) {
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
        return &candidate;
    }
    return nullptr;
}

// A new level for the step, opened relative to the last.
Entered HostDirectories::State::open(std::string_view name, const Entry* entry, bool trustEntry,
                                     bool throughLink) {
    const LevelPtr& parent = building.back();
    auto level = std::make_shared<Level>();
    level->parent = parent;
    level->name = name;
    level->hostPath = parent->parent ? parent->hostPath + "/" + level->name : "/" + level->name;
    level->throughLink = throughLink;
    level->aliases = aliasMemory.directory(parent->aliases, level->name);
    level->fd = ::openat(parent->fd, level->name.c_str(),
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
        const std::vector<dev_t>& pseudo = context.pseudoDevices;
        const bool hidden =
            throughLink
                ? std::find(pseudo.begin(), pseudo.end(), st.st_dev) != pseudo.end()
                : entry != nullptr && listing::isPseudoMount(st.st_dev, parent->key.device, pseudo);
        if (hidden) return Entered::hidden;
    }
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
    State& st = *state_;
    Level& level = *st.building.back();
    struct stat status {};
    if (level.fd < 0 || fstat(level.fd, &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
    const CacheKey key{{status.st_dev, status.st_ino}, level.aliases};
    auto found = st.cache.find(key);
    std::shared_ptr<const Listing> listing;
    if (found != st.cache.end() && listing::stillCurrent(*found->second, status)) {
        listing = found->second;
    } else {
        listing = st.reader.read({level.fd, status, level.hostPath}, use);
        listing = st.aliasMemory.apply(level.aliases, std::move(listing));
        ++st.listingsRead;
        if (found != st.cache.end()) {
            found->second = listing;
        } else {
            if (st.cache.size() >= ListingCacheLimit) st.cache.clear();
            st.cache.emplace(key, listing);
        }
    }
    // A listing made, or found still good, after the level's watch was set serves the paths
    // through the level too.
    if (use == ListingUse::find) level.names = listing;
    return listing;
}

void HostDirectories::locate(std::string_view name, HostFileLocation& where) const {
    const std::vector<LevelPtr>& building = state_->building;
    where.hostPath = hostPathOf(name);
    if (!name.empty()) {
        where.directoryFd = building.back()->fd;
        where.nameAt = where.hostPath.size() - name.size();
    } else if (building.size() > 1) {
        where.directoryFd = building[building.size() - 2]->fd;
        where.nameAt = where.hostPath.rfind('/') + 1;
    } else {
        where.directoryFd = state_->root->fd;
        where.nameAt = HostFileLocation::Itself;
    }
}

std::uint64_t HostDirectories::listingsRead() const { return state_->listingsRead; }

}  // namespace platform
