// The DOS file view: find first/next over cached directory listings, and path resolution
// through the aliases in both directions.
#include "platform/real/DosFileView.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Aliases.h"
#include "platform/DosNames.h"
#include "platform/real/Cp437.h"

namespace platform {

namespace {

constexpr std::int64_t NanosPerSecond = 1'000'000'000;
// Directory times of many file systems are coarse: a listing made this soon after the last
// change may have missed a second change with the same time stamp, so it is made again.
constexpr std::int64_t SettleTime_ns = 2 * NanosPerSecond;
// Bounds the memory of a walk over a huge tree; snapshots in use keep their listings alive.
constexpr std::size_t ListingCacheLimit = 16384;
constexpr std::uint8_t RecordSignature = 0xD7;
constexpr std::size_t DirectoryBuffer_bytes = 32768;
constexpr unsigned ReadAheadThreads = 3;
// The pseudo file systems whose mount points are left out: walking them reads kernel state,
// and some of their files block or never end.
constexpr std::string_view PseudoFileSystems[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "debugfs", "tracefs", "cgroup", "cgroup2", "securityfs"};

constexpr std::uint16_t packDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t packTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::int64_t nanos(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * NanosPerSecond + t.tv_nsec;
}
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t realClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanos(now);
}

// The local time of a host time stamp, packed, clamped to what the DOS fields can hold.
void packStamp(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
    std::tm local{};
    // A stamp too far off to be converted at all lies on the side of its sign.
    const bool converted = localtime_r(&when, &local) != nullptr;
    if (converted ? local.tm_year + 1900 < 1980 : when < 0) {
        date = packDate(1980, 1, 1);
        time = packTime(0, 0, 0);
    } else if (!converted || local.tm_year + 1900 > 2107) {
        date = packDate(2107, 12, 31);
        time = packTime(23, 59, 58);
    } else {
        date = packDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        time = packTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    }
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

struct Entry {
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    DosAlias alias;
    FcbName fcb{};
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t size = 0;
    dev_t device = 0;  // what the entry's stat gave: for a mount point, the mounted root
    ino_t inode = 0;

    bool isDirectory() const { return (attribute & Attr::directory) != 0; }
};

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

// What one read of a directory showed. Immutable once made: a snapshot keeps reading it while
// the cache may already hold a newer one.
struct Listing {
    std::string names;           // every shown entry's host name, back to back
    std::vector<Entry> entries;  // the shown entries, by alias
    DirKey key{};
    timespec modified{};
    timespec changed{};
    bool settled = false;    // made long enough after the last change to be trusted
    std::uint16_t time = 0;  // the directory's own stamp, for "." and ".."
    std::uint16_t date = 0;

    std::string_view hostName(const Entry& e) const {
        return {names.data() + e.nameOffset, e.nameLength};
    }
};

// Buffers reused from one listing to the next (one set per thread that reads listings), so
// that reading a directory allocates only what the listing keeps.
struct ListingScratch {
    std::vector<Entry> entries;
    std::vector<std::string_view> names;
    std::string nameBytes;
    std::vector<std::uint8_t> shown;
};

std::shared_ptr<const Listing> readListing(int dirFd, const struct stat& dirStat,
                                           const std::vector<dev_t>& pseudoDevices,
                                           std::int64_t now_ns, ListingScratch& scratch);

struct Snapshot {
    std::shared_ptr<const Listing> listing;
    FcbName pattern{};
    std::uint8_t mask = 0;
    std::size_t directoryPartLength = 0;
    std::size_t position = 0;  // 0 and 1: "." and ".."; then entries[position - 2]
    std::uint32_t generation = 0;
    std::uint64_t lastUse = 0;
    bool live = false;
};

constexpr std::size_t DotEntries = 2;

// One directory of a resolved path, held open (O_PATH) so that the next resolution through it
// checks its listing with an fstat instead of walking the whole host path again, and reads its
// entries relative to it.
struct Level {
    std::string name;  // the host name in its parent; empty for the root
    int fd = -1;
    DirKey key{};
};

// Deeper than this a path is refused: every level holds a descriptor.
constexpr std::size_t MaxLevels = 256;

// Reads listings ahead of a walk on other threads. A walk spends most of its time in the one
// stat per entry a listing needs; the directories it will enter next are known as soon as their
// parent is read, so a few threads read them, depth first in the walk's own order, while the
// walk works on what it has. The walk takes a listing read ahead only when it is still good
// (same directory, same times, settled), so nothing it sees differs from what it would read.
class Prefetcher {
public:
    struct Request {
        std::string hostPath;
        std::size_t dosLength = 0;  // of the directory's DOS path as the walk writes it, with '\\'
    };

    Prefetcher(const std::vector<dev_t>& pseudoDevices,
               const std::atomic<std::int64_t (*)()>& clock, unsigned threads)
        : pseudoDevices_(pseudoDevices), clock_(clock) {
        // Threads the system cannot give just mean less reading ahead; none means none.
        try {
            for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    ~Prefetcher() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    bool running() const { return !workers_.empty(); }

    // More directories to read, first things first. A walk that entered a directory nobody read
    // ahead for has ended or gone elsewhere: what is queued or read for it is dropped first.
    void request(std::vector<Request>&& requests, bool afresh) {
        {
            const std::lock_guard lock(mutex_);
            if (afresh) {
                stack_.clear();
                for (auto it = known_.begin(); it != known_.end();) {
                    it = it->second == Status::queued ? known_.erase(it) : std::next(it);
                }
                ready_.clear();
            }
            pushLocked(std::move(requests));
        }
        wake_.notify_all();
    }

    // The listing read ahead for the path, waiting while a thread reads it; nullptr when none is
    // (then the caller reads it, and nobody else will). known: the path was asked for.
    std::shared_ptr<const Listing> take(const std::string& hostPath, bool& known) {
        std::unique_lock lock(mutex_);
        known = true;
        for (;;) {
            const auto done = ready_.find(hostPath);
            if (done != ready_.end()) {
                std::shared_ptr<const Listing> listing = std::move(done->second);
                ready_.erase(done);
                lock.unlock();
                wake_.notify_one();
                return listing;
            }
            const auto it = known_.find(hostPath);
            if (it == known_.end()) {
                known = false;
                return nullptr;
            }
            if (it->second == Status::queued) {
                known_.erase(it);
                return nullptr;
            }
            finished_.wait(lock);
        }
    }

private:
    enum class Status : std::uint8_t { queued, reading };
    static constexpr std::size_t ReadyLimit = 1024;  // listings read and not yet taken
    static constexpr std::size_t QueueLimit = 8192;

    // The first request is to be read first: the stack is taken from its end.
    void pushLocked(std::vector<Request>&& requests) {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (known_.count(it->hostPath) != 0 || ready_.count(it->hostPath) != 0) continue;
            known_.emplace(it->hostPath, Status::queued);
            stack_.push_back(std::move(*it));
        }
        while (stack_.size() > QueueLimit) {
            const auto it = known_.find(stack_.front().hostPath);
            if (it != known_.end() && it->second == Status::queued) known_.erase(it);
            stack_.pop_front();
        }
    }

    void work() {
        // Signals are the main thread's business, except the faults this thread itself raises.
        sigset_t others;
        sigfillset(&others);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&others, fault);
        pthread_sigmask(SIG_BLOCK, &others, nullptr);
        ListingScratch scratch;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(
                lock, [&] { return stopping_ || (!stack_.empty() && ready_.size() < ReadyLimit); });
            if (stopping_) return;
            Request request = std::move(stack_.back());
            stack_.pop_back();
            const auto it = known_.find(request.hostPath);
            if (it == known_.end() || it->second != Status::queued) continue;  // taken by the walk
            it->second = Status::reading;
            lock.unlock();

            std::shared_ptr<const Listing> listing;
            const int fd =
                open(request.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && fstat(fd, &st) == 0)
                listing = readListing(fd, st, pseudoDevices_, clock_.load()(), scratch);
            if (fd >= 0) close(fd);
            std::vector<Request> below;
            if (listing) {
                for (const Entry& e : listing->entries) {
                    const std::size_t dosLength = request.dosLength + e.alias.length + 1;
                    if (!e.isDirectory() || dosLength > DosFileView::DosPathLimit) continue;
                    below.push_back(
                        {request.hostPath + "/" + std::string(listing->hostName(e)), dosLength});
                }
            }

            lock.lock();
            known_.erase(request.hostPath);
            // Even a directory that could not be read is answered, so that the walk reads it
            // itself without taking the read-ahead for lost.
            ready_.emplace(std::move(request.hostPath), std::move(listing));
            pushLocked(std::move(below));
            finished_.notify_all();
        }
    }

    const std::vector<dev_t>& pseudoDevices_;
    const std::atomic<std::int64_t (*)()>& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Request> stack_;
    std::unordered_map<std::string, Status> known_;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> ready_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

struct DosFileView::State {
    std::vector<dev_t> pseudoDevices;
    std::unordered_map<DirKey, std::shared_ptr<const Listing>, DirKeyHash> cache;
    std::array<Snapshot, SnapshotPoolSize> pool;
    std::uint64_t useCount = 0;
    std::uint64_t listingsRead = 0;
    std::atomic<std::int64_t (*)()> clock{realClock};
    std::unique_ptr<Prefetcher> prefetcher;
    bool readAheadUnavailable = false;
    bool readHere = false;      // the last listingOf read the directory itself
    bool readAheadFor = false;  // and the read-ahead had been asked for it

    // The levels of the last resolution, the root first. A new resolution takes over the
    // levels it shares with it and closes the rest.
    std::vector<Level> chain;
    std::vector<Level> building;
    std::size_t shared = 0;  // levels of building that are chain's levels

    ListingScratch scratch;

    State() {
        readPseudoMounts();
        Level root;
        root.fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (root.fd >= 0 && fstat(root.fd, &st) == 0) root.key = {st.st_dev, st.st_ino};
        chain.push_back(std::move(root));
    }
    ~State() {
        prefetcher.reset();
        for (const Level& level : chain) {
            if (level.fd >= 0) close(level.fd);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void readPseudoMounts();
    // The listing of the level's directory, checked against its times. With the host path, a
    // listing read ahead for that path is taken when it is still good.
    std::shared_ptr<const Listing> listingOf(const Level& level,
                                             const std::string* hostPath = nullptr);
    void readAheadBelow(const Listing& listing, const std::string& hostPath, std::size_t dosLength);

    // A resolution builds its levels in building, from the root or from the working directory.
    void beginAtRoot();
    bool beginAtWorkingDirectory();
    bool enter(std::string_view name, const Entry* entry);
    void leave();
    void finish();
    std::string hostPathOf(std::string_view lastName = {}) const;

    std::uint16_t walk(std::string_view dosPath, std::string& lastName, bool& isDirectory);
    bool nextMatch(Snapshot& snapshot, FindRecord& record);
    Snapshot* snapshotOf(const FindRecord& record);
};

// /proc/self/mountinfo: "id parent major:minor root mountpoint options ... - fstype source ..."
void DosFileView::State::readPseudoMounts() {
    std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (file == nullptr) return;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(line, "%*s %*s %u:%u", &major, &minor) != 2) continue;
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        std::string_view type(separator + 3);
        type = type.substr(0, type.find(' '));
        if (std::find(std::begin(PseudoFileSystems), std::end(PseudoFileSystems), type) !=
            std::end(PseudoFileSystems)) {
            pseudoDevices.push_back(makedev(major, minor));
        }
    }
    std::fclose(file);
}

std::shared_ptr<const Listing> DosFileView::State::listingOf(const Level& level,
                                                             const std::string* hostPath) {
    // A listing taken from the cache was read ahead of it already, if ever: what the walk finds
    // below it must not be read ahead again, nor the read-ahead of its other paths dropped.
    readHere = false;
    struct stat st {};
    if (level.fd < 0 || fstat(level.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const DirKey key{st.st_dev, st.st_ino};
    auto found = cache.find(key);
    if (found != cache.end()) {
        const Listing& cached = *found->second;
        if (cached.settled && sameTime(cached.modified, st.st_mtim) &&
            sameTime(cached.changed, st.st_ctim)) {
            return found->second;
        }
    }
    std::shared_ptr<const Listing> listing;
    readAheadFor = false;
    if (hostPath != nullptr && prefetcher) {
        listing = prefetcher->take(*hostPath, readAheadFor);
        if (listing &&
            !(listing->settled && listing->key == key && sameTime(listing->modified, st.st_mtim) &&
              sameTime(listing->changed, st.st_ctim))) {
            listing.reset();
        }
    }
    readHere = !listing;
    if (!listing) {
        // A directory that cannot be read is seen as an empty one: it exists, it lists nothing.
        const int fd = openat(level.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        listing = readListing(fd, st, pseudoDevices, clock.load()(), scratch);
        if (fd >= 0) close(fd);
    }
    ++listingsRead;
    if (found != cache.end()) {
        found->second = listing;
    } else {
        if (cache.size() >= ListingCacheLimit) cache.clear();
        cache.emplace(key, listing);
    }
    return listing;
}

namespace {
std::shared_ptr<const Listing> readListing(int dirFd, const struct stat& dirStat,
                                           const std::vector<dev_t>& pseudoDevices,
                                           std::int64_t now_ns, ListingScratch& scratch) {
    auto listing = std::make_shared<Listing>();
    listing->key = {dirStat.st_dev, dirStat.st_ino};
    listing->modified = dirStat.st_mtim;
    listing->changed = dirStat.st_ctim;
    const std::int64_t lastChange = std::max(nanos(dirStat.st_mtim), nanos(dirStat.st_ctim));
    listing->settled = now_ns - lastChange >= SettleTime_ns;
    packStamp(dirStat.st_mtim.tv_sec, listing->date, listing->time);

    scratch.entries.clear();
    scratch.nameBytes.clear();
    scratch.shown.clear();
    alignas(8) static thread_local char buffer[DirectoryBuffer_bytes];
    for (;;) {
        const ssize_t got = dirFd >= 0 ? getdents64(dirFd, buffer, sizeof buffer) : -1;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            Entry e;
            e.nameOffset = static_cast<std::uint32_t>(scratch.nameBytes.size());
            e.nameLength = static_cast<std::uint32_t>(name.size());
            scratch.nameBytes.append(name);

            // Every name takes part in the aliases, shown or not, so that an alias does not
            // change when, say, a dangling link's target appears.
            bool shown = false;
            const unsigned char type = d->d_type;
            if (type == DT_REG || type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN) {
                struct stat st {};
                const int follow = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
                bool ok = fstatat(dirFd, d->d_name, &st, follow) == 0;
                const bool link = type == DT_LNK || (ok && S_ISLNK(st.st_mode));
                if (ok && S_ISLNK(st.st_mode)) ok = fstatat(dirFd, d->d_name, &st, 0) == 0;
                if (ok && S_ISREG(st.st_mode)) {
                    shown = true;
                    e.attribute = Attr::archive;
                    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
                        e.attribute |= Attr::readOnly;
                    e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                        static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
                        std::numeric_limits<std::uint32_t>::max()));
                } else if (ok && S_ISDIR(st.st_mode) && !link) {
                    const bool pseudoMount = st.st_dev != dirStat.st_dev &&
                                             std::find(pseudoDevices.begin(), pseudoDevices.end(),
                                                       st.st_dev) != pseudoDevices.end();
                    shown = !pseudoMount;
                    e.attribute = Attr::directory;
                }
                if (shown) {
                    e.device = st.st_dev;
                    e.inode = st.st_ino;
                    if (name.front() == '.') e.attribute |= Attr::hidden;
                    packStamp(st.st_mtim.tv_sec, e.date, e.time);
                }
            }
            scratch.shown.push_back(shown ? 1 : 0);
            scratch.entries.push_back(e);
        }
    }

    scratch.names.clear();
    for (const Entry& e : scratch.entries) {
        scratch.names.emplace_back(scratch.nameBytes.data() + e.nameOffset, e.nameLength);
    }
    const std::vector<DosAlias> aliases = makeAliases(scratch.names);

    std::size_t shownCount = 0;
    std::size_t shownBytes = 0;
    for (std::size_t i = 0; i < scratch.entries.size(); ++i) {
        if (scratch.shown[i] && aliases[i].length != 0) {
            ++shownCount;
            shownBytes += scratch.entries[i].nameLength;
        }
    }
    listing->entries.reserve(shownCount);
    listing->names.reserve(shownBytes);
    for (std::size_t i = 0; i < scratch.entries.size(); ++i) {
        if (!scratch.shown[i] || aliases[i].length == 0) continue;
        Entry e = scratch.entries[i];
        e.alias = aliases[i];
        e.fcb = toFcbName(e.alias.view());
        e.nameOffset = static_cast<std::uint32_t>(listing->names.size());
        listing->names.append(scratch.names[i]);
        listing->entries.push_back(e);
    }
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const Entry& a, const Entry& b) { return a.alias.view() < b.alias.view(); });
    return listing;
}

// The entry a path component names: its alias, any case; failing that, a host name equal to it
// in any case (the exact spelling first, then the first in byte order).
const Entry* lookUp(const Listing& listing, std::string_view component) {
    if (component.size() <= 12) {
        std::array<char, 12> wanted{};
        for (std::size_t i = 0; i < component.size(); ++i) wanted[i] = upper(component[i]);
        const std::string_view key(wanted.data(), component.size());
        const auto it =
            std::lower_bound(listing.entries.begin(), listing.entries.end(), key,
                             [](const Entry& e, std::string_view k) { return e.alias.view() < k; });
        if (it != listing.entries.end() && it->alias.view() == key) return &*it;
    }
    // A component with characters beyond ASCII was typed in the DOS code page; the host names
    // are UTF-8, so they are compared in their code-page form too.
    const bool dosText = std::any_of(component.begin(), component.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::string converted;
    const Entry* best = nullptr;
    for (const Entry& e : listing.entries) {
        const std::string_view name = listing.hostName(e);
        if (name == component) return &e;
        const bool same =
            equalsIgnoringCase(name, component) ||
            (dosText && utf8ToCp437(name, converted) && equalsIgnoringCase(converted, component));
        if (same && (best == nullptr || name < listing.hostName(*best))) best = &e;
    }
    return best;
}

bool currentDirectory(std::string& out) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return false;
    out = buffer;
    return true;
}
}  // namespace

void DosFileView::State::beginAtRoot() {
    building.clear();
    building.push_back(chain.front());
    shared = 1;
}

// The working directory's levels come from its host names: it need not be reachable through
// aliases (it may lie below a directory the view does not show).
bool DosFileView::State::beginAtWorkingDirectory() {
    beginAtRoot();
    std::string cwd;
    if (!currentDirectory(cwd)) return false;
    std::string_view rest = std::string_view(cwd).substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!name.empty() && !enter(name, nullptr)) return false;
    }
    return true;
}

// Steps into the subdirectory name of the last level: entry is its entry in the last level's
// listing, or nullptr for a name of the working directory's path, which is checked with a stat.
bool DosFileView::State::enter(std::string_view name, const Entry* entry) {
    if (building.size() >= MaxLevels) return false;
    const Level& parent = building.back();
    DirKey key{};
    if (entry != nullptr) {
        key = {entry->device, entry->inode};
    } else {
        struct stat st {};
        if (fstatat(parent.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            return false;
        }
        key = {st.st_dev, st.st_ino};
    }
    const std::size_t at = building.size();
    if (shared == at && at < chain.size() && chain[at].name == name && chain[at].key == key) {
        building.push_back(chain[at]);
        ++shared;
        return true;
    }
    Level level;
    level.name = name;
    level.key = key;
    level.fd = openat(parent.fd, level.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (level.fd < 0) return false;
    building.push_back(std::move(level));
    return true;
}

void DosFileView::State::leave() {
    if (building.size() <= 1) return;  // above the root stays at the root
    if (shared == building.size())
        --shared;
    else if (building.back().fd >= 0)
        close(building.back().fd);
    building.pop_back();
}

// building becomes the chain; the levels of the old chain it did not take over are closed.
void DosFileView::State::finish() {
    if (building.empty()) return;  // refused before it began: the chain stays as it was
    for (std::size_t i = shared; i < chain.size(); ++i) {
        if (chain[i].fd >= 0) close(chain[i].fd);
    }
    chain.swap(building);
    building.clear();
    shared = 0;
}

std::string DosFileView::State::hostPathOf(std::string_view lastName) const {
    std::string path;
    for (std::size_t i = 1; i < building.size(); ++i) {
        path += '/';
        path += building[i].name;
    }
    if (!lastName.empty()) {
        path += '/';
        path += lastName;
    }
    return path.empty() ? std::string("/") : path;
}

// Resolves the path into building: its directories as levels, and the last component's host
// name in lastName when it is a file. The caller finishes the resolution.
// A listing the walk read itself: the directories below it are read ahead, and a read-ahead
// that did not see this one coming is started afresh from here.
void DosFileView::State::readAheadBelow(const Listing& listing, const std::string& hostPath,
                                        std::size_t dosLength) {
    std::vector<Prefetcher::Request> below;
    for (const Entry& e : listing.entries) {
        const std::size_t length = dosLength + e.alias.length + 1;
        if (!e.isDirectory() || length > DosPathLimit) continue;
        below.push_back(
            {(hostPath == "/" ? hostPath : hostPath + "/") + std::string(listing.hostName(e)),
             length});
    }
    if (below.empty()) return;
    if (!prefetcher) {
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores < 2 || readAheadUnavailable) return;
        prefetcher = std::make_unique<Prefetcher>(pseudoDevices, clock,
                                                  std::min(cores - 1, ReadAheadThreads));
        if (!prefetcher->running()) {
            prefetcher.reset();
            readAheadUnavailable = true;
            return;
        }
    }
    prefetcher->request(std::move(below), !readAheadFor);
}

std::uint16_t DosFileView::State::walk(std::string_view dosPath, std::string& lastName,
                                       bool& isDirectory) {
    lastName.clear();
    isDirectory = true;
    if (dosPath.find('\0') != std::string_view::npos) return DosError::pathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        // C: is the only drive; a path on any other is a missing path.
        if (upper(dosPath[0]) != 'C') return DosError::pathNotFound;
        dosPath.remove_prefix(2);
    }
    if (dosPath.find(':') != std::string_view::npos) return DosError::pathNotFound;

    if (!dosPath.empty() && isSeparator(dosPath.front())) {
        beginAtRoot();
        dosPath.remove_prefix(1);
    } else if (!beginAtWorkingDirectory()) {
        return DosError::pathNotFound;
    }

    while (!dosPath.empty()) {
        const std::size_t end = std::min(
            dosPath.size(),
            static_cast<std::size_t>(std::find_if(dosPath.begin(), dosPath.end(), isSeparator) -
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
        const std::shared_ptr<const Listing> listing = listingOf(building.back());
        const Entry* entry = listing ? lookUp(*listing, component) : nullptr;
        if (entry == nullptr) return last ? DosError::fileNotFound : DosError::pathNotFound;
        if (entry->isDirectory()) {
            if (!enter(listing->hostName(*entry), entry)) return DosError::pathNotFound;
        } else {
            isDirectory = false;
            lastName = listing->hostName(*entry);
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
            // limit is not shown at all.
            if (e.isDirectory() && s.directoryPartLength + e.alias.length + 1 > DosPathLimit)
                continue;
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

    std::string fileName;
    bool isDirectory = false;
    const std::uint16_t code = state_->walk(directoryPart, fileName, isDirectory);
    std::shared_ptr<const Listing> listing;
    bool root = false;
    if (code == DosError::none && isDirectory) {
        const std::string hostPath = state_->hostPathOf();
        listing = state_->listingOf(state_->building.back(), &hostPath);
        root = state_->building.size() == 1;
        if (listing && state_->readHere)
            state_->readAheadBelow(*listing, hostPath, directoryPartLength);
    }
    state_->finish();
    if (!listing) return DosError::pathNotFound;

    // A free place first; else the one whose walk has gone longest without asking for more.
    auto& pool = state_->pool;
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
    s.position = root ? DotEntries : 0;  // the root has no "." and ".."
    s.generation = s.generation + 1;
    s.lastUse = ++state_->useCount;
    s.live = true;
    if (!state_->nextMatch(s, record)) return DosError::noMoreFiles;
    writeHandle(record, slot, s.generation);
    return DosError::none;
}

std::uint16_t DosFileView::findNext(FindRecord& record) {
    Snapshot* s = state_->snapshotOf(record);
    if (s == nullptr || !state_->nextMatch(*s, record)) return DosError::noMoreFiles;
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
    st.beginAtRoot();
    bool reachable = true;
    for (std::size_t i = 0; i < components.size() && reachable; ++i) {
        const std::shared_ptr<const Listing> listing = st.listingOf(st.building.back());
        if (!listing) {
            reachable = false;
            break;
        }
        const auto it =
            std::find_if(listing->entries.begin(), listing->entries.end(),
                         [&](const Entry& e) { return listing->hostName(e) == components[i]; });
        const bool last = i + 1 == components.size();
        if (it == listing->entries.end() || (!last && !it->isDirectory())) {
            reachable = false;
            break;
        }
        dos.append(it->alias.view());
        if (!last) {
            dos += '\\';
            reachable = st.enter(components[i], &*it);
        }
    }
    st.finish();
    return reachable ? dos : std::string();
}

std::uint64_t DosFileView::listingsRead() const { return state_->listingsRead; }

void DosFileView::setClock(std::int64_t (*now_ns)()) {
    state_->clock = now_ns ? now_ns : realClock;
}

}  // namespace platform
