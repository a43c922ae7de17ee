// The read-ahead in front of the directory reads and the host files, steered by the walk's hints.
#include "platform/real/readahead/WalkAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/real/readahead/HelperThreads.h"
#include "platform/real/readahead/ReadAhead.h"

namespace platform {

using listing::Listing;

namespace {

// Threads of the listings' crew. More overlapped more of a wide tree (a folder of 30 siblings:
// 10.9 ms with six, 13.0 ms with four) and cost more where the walk goes deep (the kernel tree,
// names: 57.0 ms with six, 55.1 with four, and a tenth more processor time; 1M files: 118.6
// against 109.9 ms).
constexpr unsigned ReadAheadThreads = 4;
// Reading files ahead costs more work in all (each file is looked at twice); with fewer
// processors than this, that work is taken from the walk's own.
constexpr unsigned FilesReadAheadFrom = 4;

}  // namespace

// Listings for a find are taken from the threads while they are good, and read by the host's
// own reader otherwise; which it was is kept for the hint that follows.
class WalkAhead::Listings final : public DirectoryReader {
public:
    explicit Listings(State& state) : state_(state) {}
    std::shared_ptr<const Listing> read(const OpenDirectory& directory, ListingUse use) override;
    bool giveBackDescriptors() override;

private:
    State& state_;
};

// A file the threads may have opened: the open takes over the one a thread holds while a stat of
// the path shows that very file, unchanged.
class WalkAhead::Files final : public HostFiles {
public:
    explicit Files(State& state) : state_(state) {}
    std::unique_ptr<HostFile> open(const HostFileLocation& where) override;
    int status(const HostFileLocation& where, struct stat& info) override;

private:
    class File;
    class Probe;
    State& state_;
};

struct WalkAhead::State {
    HostListings& hostListings;
    HostFiles& hostFiles;
    const listing::ListingClock& clock;
    Listings listings{*this};
    Files files{*this};

    std::unique_ptr<ReadAhead> engine;  // made on first need
    bool unavailable = false;
    // The last listing for a find, when the store read it (not from its cache), until its hint.
    struct Read {
        bool pending = false;
        bool here = false;   // by the walk itself, not taken from the threads
        bool known = false;  // the threads had been asked for it
        WalkOrder order;     // its place in their walk
    } lastRead;
    // The threads read the files of their listings that match this pattern.
    bool filesAhead = false;
    bool filesAllowed = false;
    // A file the walk opened itself did not have its first bytes in the system's cache, or the
    // cache could not be asked: from now on the files are read ahead. Before, the walk waits for
    // no disk, and threads opening what it opens next would only double the work.
    bool filesCold = false;
    bool filesEvenCached = false;  // for tests: read ahead from the first file
    unsigned filesFrom = FilesReadAheadFrom;
    FcbName filesPattern{};
    WalkOrder openedOrder;  // of the file the walk opens, when it was the last one found
    std::uint64_t opensTakenOver = 0;

    State(HostListings& l, HostFiles& f, const listing::ListingClock& c)
        : hostListings(l), hostFiles(f), clock(c) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool start();
    void readBelow(const std::shared_ptr<const Listing>& listing, const std::string& hostPath,
                   std::size_t room, bool known, const WalkOrder& order);
    std::shared_ptr<ReadAheadFile> takeFile(const std::string& hostPath);
    bool giveBackDescriptors();
    std::shared_ptr<const Listing> readHere(const OpenDirectory& directory, ListingUse use);
};

// A file a thread opened, taken over by the walk's open: the stat of its path that found it
// stands for the stat of the open.
class WalkAhead::Files::File final : public HostFile {
public:
    File(std::unique_ptr<HostFile> file, const struct stat& opened)
        : file_(std::move(file)), opened_(opened) {}

    int status(struct stat& info) override {
        if (!opened_) return file_->status(info);
        info = *opened_;
        opened_.reset();
        return 0;
    }
    ssize_t read(std::span<std::uint8_t> buffer, off_t offset) override {
        return file_->read(buffer, offset);
    }
    void advise(off_t length) override { file_->advise(length); }
    int close() override { return file_->close(); }

private:
    std::unique_ptr<HostFile> file_;
    std::optional<struct stat> opened_;
};

// A file the walk opened itself while no file is read ahead: its first read tells whether the
// files are in the system's cache. When the read from its start, made so that it may take only
// what the cache holds, finds its first bytes missing, the files are read ahead from then on.
// (Further in, a part found missing may be there after all: a page the system marked to read
// ahead from is not handed over by a read that may not wait. The first page never carries the
// mark.)
class WalkAhead::Files::Probe final : public HostFile {
public:
    Probe(State& state, std::unique_ptr<HostFile> file) : state_(state), file_(std::move(file)) {}

    int status(struct stat& info) override { return file_->status(info); }
    ssize_t read(std::span<std::uint8_t> buffer, off_t offset) override {
        if (!probed_ && offset == 0 && !buffer.empty()) {
            probed_ = true;
            const ssize_t cached = file_->readCached(buffer, offset);
            if (cached > 0) return cached;  // a part: the caller reads on for the rest
            // Not in the cache, or no answer (a file or a system that cannot tell, a sandbox
            // that refuses the call): read ahead, as before the probe. What the file holds is
            // what the plain read says, its errors and its end included.
            if (cached < 0 && errno != EINTR) state_.filesCold = true;
        }
        probed_ = true;
        return file_->read(buffer, offset);
    }
    void advise(off_t length) override { file_->advise(length); }
    int close() override { return file_->close(); }

private:
    State& state_;
    std::unique_ptr<HostFile> file_;
    bool probed_ = false;
};

std::shared_ptr<const Listing> WalkAhead::Listings::read(const OpenDirectory& directory,
                                                         ListingUse use) {
    State& st = state_;
    if (use != ListingUse::find) return st.readHere(directory, use);
    State::Read& read = st.lastRead;
    read = {true, false, false, {}};
    std::shared_ptr<const Listing> listing;
    if (st.engine) {
        listing = st.engine->take(directory.hostPath, read.known, read.order);
        if (listing && !listing::stillCurrent(*listing, directory.status)) listing.reset();
    }
    read.here = !listing;
    if (!listing) listing = st.readHere(directory, use);
    return listing;
}

// The walk's own read: with the room of the files held, when no descriptor is free.
std::shared_ptr<const Listing> WalkAhead::State::readHere(const OpenDirectory& directory,
                                                          ListingUse use) {
    errno = 0;  // a listing may be refused without a failed call
    std::shared_ptr<const Listing> listing = hostListings.read(directory, use);
    if (!listing && outOfDescriptors() && giveBackDescriptors())
        listing = hostListings.read(directory, use);
    return listing;
}

bool WalkAhead::Listings::giveBackDescriptors() { return state_.giveBackDescriptors(); }

// The walk's own open found no descriptor free: the files held for it go, and no more are opened
// ahead while the drive lives. true when some went (the open is worth a second try).
bool WalkAhead::State::giveBackDescriptors() {
    const int error = errno;
    filesAllowed = false;
    filesAhead = false;
    const bool gave = engine && engine->stopReadingFiles();
    errno = error;
    return gave;
}

std::unique_ptr<HostFile> WalkAhead::Files::open(const HostFileLocation& where) {
    if (std::shared_ptr<ReadAheadFile> held = state_.takeFile(where.hostPath)) {
        // The open as the host would make it now finds the file the thread holds, unchanged:
        // the same file, opened a moment earlier.
        struct stat now {};
        if (state_.hostFiles.status(where, now) == 0 && held->sameFile(now)) {
            ++state_.opensTakenOver;
            return std::make_unique<File>(held->takeFile(), now);
        }
    }
    std::unique_ptr<HostFile> file = state_.hostFiles.open(where);
    if (!file && outOfDescriptors() && state_.giveBackDescriptors())
        file = state_.hostFiles.open(where);
    if (file && !state_.filesAhead && state_.filesAllowed && !state_.filesCold &&
        !state_.filesEvenCached)
        return std::make_unique<Probe>(state_, std::move(file));
    return file;
}

int WalkAhead::Files::status(const HostFileLocation& where, struct stat& info) {
    return state_.hostFiles.status(where, info);
}

std::shared_ptr<ReadAheadFile> WalkAhead::State::takeFile(const std::string& hostPath) {
    if (!filesAhead) return nullptr;
    return engine->takeFile(hostPath, openedOrder);
}

// The threads, made on first need; false when the process may use one processor only, or gets
// no thread.
bool WalkAhead::State::start() {
    if (engine) return true;
    // The processors this process may run on, not those of the machine: on one, a thread of
    // reading ahead would only take turns with the walk. On two, two threads: the walk waits for
    // the listing it needs, and its processor is then free for another.
    const unsigned cores = usableProcessors();
    if (cores < 2 || unavailable) return false;
    engine = std::make_unique<ReadAhead>(hostListings, hostFiles, clock,
                                         std::min(cores, ReadAheadThreads));
    filesAllowed = cores >= filesFrom;
    if (!engine->running()) {
        engine.reset();
        unavailable = true;
        return false;
    }
    return true;
}

// A listing the walk read itself: the directories below it are read ahead, and threads that did
// not see this one coming start afresh from here; its files are read ahead when the walk reads
// files.
void WalkAhead::State::readBelow(const std::shared_ptr<const Listing>& listing,
                                 const std::string& hostPath, std::size_t room, bool known,
                                 const WalkOrder& order) {
    std::vector<ReadAhead::Request> below;
    ReadAhead::below(*listing, hostPath, room, order, below);
    if (!below.empty() && start()) {
        if (!known) filesAhead = false;
        engine->request(std::move(below), !known);
    }
    if (filesAhead) engine->readFilesOf(filesPattern, listing, hostPath, order);
}

WalkAhead::WalkAhead(HostListings& listings, HostFiles& files, const listing::ListingClock& clock)
    : state_(std::make_unique<State>(listings, files, clock)) {}

WalkAhead::~WalkAhead() = default;

DirectoryReader& WalkAhead::listings() { return state_->listings; }

HostFiles& WalkAhead::files() { return state_->files; }

// A listing taken from the store's cache was read ahead of it already, if ever: what the walk
// finds below it is not read ahead again, nor the read-ahead of its other paths dropped.
WalkMark WalkAhead::listed(const std::shared_ptr<const Listing>& listing,
                           const std::string& hostPath, std::size_t room) {
    State& st = *state_;
    WalkMark mark;
    if (!st.lastRead.pending) return mark;
    st.lastRead.pending = false;
    mark.order = std::move(st.lastRead.order);
    if (st.lastRead.here) st.readBelow(listing, hostPath, room, st.lastRead.known, mark.order);
    return mark;
}

// The walk opens the file it has just found: the files its listings show are worth reading
// ahead from now on.
void WalkAhead::opening(const WalkFile* file) {
    State& st = *state_;
    st.openedOrder.clear();
    if (file == nullptr) return;
    st.openedOrder = ReadAhead::fileOrder(file->mark.order, file->index);
    if (st.filesAhead && st.filesPattern == file->pattern) return;
    if (!st.start() || !st.filesAllowed || !(st.filesCold || st.filesEvenCached)) return;
    if (!st.engine->readFiles(file->pattern, file->listing, file->directoryHostPath,
                              file->mark.order, file->index))
        return;
    st.filesAhead = true;
    st.filesPattern = file->pattern;
}

void WalkAhead::settle() {
    State& st = *state_;
    if (st.engine) st.engine->request({}, true);
    st.filesAhead = false;
    st.filesCold = false;
    st.openedOrder.clear();
}

void WalkAhead::waitUntilIdle() {
    if (state_->engine) state_->engine->waitUntilIdle();
}

void WalkAhead::readFilesFromTwoProcessors() {
    state_->filesFrom = 2;
    if (state_->engine) state_->filesAllowed = usableProcessors() >= 2;
}

void WalkAhead::readFilesAheadEvenCached() { state_->filesEvenCached = true; }

std::uint64_t WalkAhead::opensTakenOver() const { return state_->opensTakenOver; }

}  // namespace platform
