// Reading ahead of the walk: the listings of the directories it will enter next, and the files
// it will open next.
#include "platform/real/readahead/ReadAhead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

namespace platform {

using listing::Listing;

// The lock of the read-ahead, the wake-up of its threads, and the count of the files held open.
// The count has a lock of its own: the walk gives one back at every open it takes over, and
// should not wait for the threads' work on the queues for that.
struct ReadAheadShared {
    AdaptiveMutex mutex;
    std::condition_variable_any wake;
    std::mutex heldMutex;
    unsigned heldFiles = 0;
    unsigned heldLimit = 0;
    // As many files are held as may be: the threads go on only once half of them are taken, so
    // that the walk's every open does not wake them for one file.
    std::atomic<bool> outOfRoom{false};
    // The walk ran short of descriptors: no file is opened ahead any more.
    std::atomic<bool> filesStopped{false};

    // One more file held, when there is room for it.
    bool hold() {
        const std::lock_guard lock(heldMutex);
        if (heldFiles >= heldLimit || filesStopped.load()) {
            outOfRoom.store(true);  // no room at all: the crew stops until some is given back
            return false;
        }
        if (++heldFiles == heldLimit) outOfRoom.store(true);
        return true;
    }
    void giveBack() {
        bool resume = false;
        {
            const std::lock_guard lock(heldMutex);
            --heldFiles;
            resume = outOfRoom.load() && heldFiles <= heldLimit / 2;
            if (resume) outOfRoom.store(false);
        }
        if (resume) {
            // Through the queues' lock, so that no thread about to wait misses it. One thread
            // fills the room faster than the walk empties it; it wakes the others if there is
            // more.
            { const std::lock_guard lock(mutex); }
            wake.notify_one();
        }
    }
};

namespace {

constexpr std::uint32_t ListingPart = 0;
constexpr std::uint32_t FilesPart = 1;
constexpr std::uint32_t DirectoriesPart = 2;

WalkOrder extended(const WalkOrder& order, std::uint32_t part) {
    WalkOrder out;
    out.reserve(order.size() + 2);
    out = order;
    out.push_back(part);
    return out;
}

WalkOrder extended(const WalkOrder& order, std::uint32_t part, std::uint32_t index) {
    WalkOrder out = extended(order, part);
    out.push_back(index);
    return out;
}

// a < b in the walk's order, with b given as directory + {part, index}.
bool before(const WalkOrder& a, const WalkOrder& directory, std::uint32_t part,
            std::uint32_t index) {
    const std::uint32_t tail[] = {part, index};
    for (std::size_t i = 0; i < directory.size() + 2; ++i) {
        if (i == a.size()) return true;  // a prefix comes first
        const std::uint32_t other =
            i < directory.size() ? directory[i] : tail[i - directory.size()];
        if (a[i] != other) return a[i] < other;
    }
    return false;
}

std::string joined(const std::string& directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (directory != "/") path += '/';
    path += name;
    return path;
}

}  // namespace

// ---- a file held ----------------------------------------------------------------------------

ReadAheadFile::ReadAheadFile(std::shared_ptr<ReadAheadShared> shared, const struct stat& st,
                             std::unique_ptr<HostFile> file)
    : shared_(std::move(shared)),
      device_(st.st_dev),
      inode_(st.st_ino),
      size_bytes_(st.st_size),
      modified_(st.st_mtim),
      changed_(st.st_ctim),
      file_(std::move(file)) {}

ReadAheadFile::~ReadAheadFile() {
    file_.reset();
    shared_->giveBack();
}

bool ReadAheadFile::sameFile(const struct stat& st) const {
    return st.st_dev == device_ && st.st_ino == inode_ && st.st_size == size_bytes_ &&
           listing::sameTime(st.st_mtim, modified_) && listing::sameTime(st.st_ctim, changed_);
}

// ---- the read-ahead -----------------------------------------------------------------------------

namespace {

// The descriptors the walk's table is made to hold before any thread shares it: the files held,
// the walk's own levels and files, and room to spare.
constexpr int DescriptorTableSize = 1024;

// The kernel grows a table of descriptors that several threads share only after a grace period
// of its own (tens of milliseconds, the walk waiting in its open), and the crew of the files
// shares the walk's: it is grown once, here, while the walk is the only one using it.
void growDescriptorTable(rlim_t limit) {
    const int highest = static_cast<int>(std::min<rlim_t>(limit, DescriptorTableSize)) - 1;
    if (highest < 0) return;
    const int any = ::open("/", O_PATH | O_CLOEXEC);
    if (any < 0) return;
    const int far = ::fcntl(any, F_DUPFD_CLOEXEC, highest);
    if (far >= 0) ::close(far);
    ::close(any);
}

}  // namespace

ReadAhead::ReadAhead(const HostListings& listings, HostFiles& files,
                     const listing::ListingClock& clock, unsigned threads)
    : listings_(listings),
      files_(files),
      clock_(clock),
      shared_(std::make_shared<ReadAheadShared>()) {
    fileThreads_ = std::min(threads, ThreadsWhileReadingFiles);
    // The crew of the files opens in the walk's own table of descriptors, which the walk's opens
    // must never run out of: a quarter of them at most, the files held and those being opened,
    // and the directory each of these threads may have open for a listing.
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        const rlim_t quarter = descriptors.rlim_cur / 4;
        const rlim_t forFiles = quarter > fileThreads_ ? quarter - fileThreads_ : 0;
        shared_->heldLimit = static_cast<unsigned>(std::min<rlim_t>(forFiles, HeldFileLimit));
    }
    growDescriptorTable(descriptors.rlim_cur);
    // Beside the walk and the crew of the files, on processors of their own only: where there
    // are fewer, they would take turns with the walk.
    const unsigned processors = usableProcessors();
    const unsigned spare = processors > fileThreads_ + 1 ? processors - fileThreads_ - 1 : 0;
    workingListers_ = std::min({spare, threads, ThreadsWhileReadingFiles});
    startThreads(Crew::listings, threads, workers_);
}

void ReadAhead::startThreads(Crew crew, unsigned count, std::vector<std::thread>& threads) {
    // A thread starts with the mask of the one that makes it: every signal is blocked while they
    // are made, so that none is taken by a helper before it blocks them itself (a SIGWINCH or
    // SIGTSTP handler running beside the main thread's terminal work).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    // Threads the system cannot give just mean less reading ahead; none means none.
    try {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this, crew, i] { work(crew, i); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(shared_->mutex);
        stopping_ = true;
    }
    shared_->wake.notify_all();
    listersWake_.notify_all();
    parked_.notify_all();
    for (auto& worker : workers_) worker.join();
    for (auto& worker : fileWorkers_) worker.join();
    // The files opened and not taken are closed here, without the lock held.
    batches_.clear();
    current_.reset();
}

std::condition_variable_any* ReadAhead::listerToWakeLocked() {
    if (idleListers_ > 0) return &listersWake_;
    if (readingFiles_ && idleFileOpeners_ > 0) return &shared_->wake;
    return nullptr;
}

std::condition_variable_any* ReadAhead::fileOpenerToWakeLocked() {
    return idleFileOpeners_ > 0 && !shared_->outOfRoom.load() ? &shared_->wake : nullptr;
}

// A thread for each kind of work there is more of: a thread of the listings' crew never opens a
// file, so it could not pass a wake-up for files on. One of the files' crew woken for a listing
// does both, and passes the other kind on itself.
void ReadAhead::wakeForLocked(bool listings, bool files) {
    std::condition_variable_any* lister = listings ? listerToWakeLocked() : nullptr;
    std::condition_variable_any* opener = files ? fileOpenerToWakeLocked() : nullptr;
    if (lister != nullptr) lister->notify_one();
    if (opener != nullptr && opener != lister) opener->notify_one();
}

void ReadAhead::wakeEveryoneLocked() {
    parked_.notify_all();
    listersWake_.notify_all();
    shared_->wake.notify_all();
}

void ReadAhead::below(const Listing& listing, const std::string& hostPath, std::size_t room,
                      const WalkOrder& order, std::vector<Request>& out) {
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const listing::Entry& e = listing.entries[i];
        const std::size_t added = std::size_t{e.alias.length} + 1;
        if (!e.isDirectory() || added > room) continue;
        out.push_back({joined(hostPath, listing.hostName(e)), room - added,
                       extended(order, DirectoriesPart, static_cast<std::uint32_t>(i))});
    }
}

void ReadAhead::request(std::vector<Request>&& requests, bool afresh) {
    Dropped dropped;
    Pending pending = prepare(std::move(requests));
    std::condition_variable_any* wake = nullptr;
    {
        const std::lock_guard lock(shared_->mutex);
        if (afresh) {
            queue_.clear();
            for (auto it = known_.begin(); it != known_.end();) {
                it = it->second.status == Status::queued ? known_.erase(it) : std::next(it);
            }
            ready_.clear();
            readyFull_ = false;
            if (readingFiles_) wakeEveryoneLocked();  // the crews change places
            readingFiles_ = false;
            dropFilesLocked(dropped);
        }
        pushLocked(pending);
        if (!readyFull_) wake = listerToWakeLocked();
    }
    // One thread: it wakes another if there is more (see work).
    if (wake != nullptr) wake->notify_one();
}

std::shared_ptr<const Listing> ReadAhead::take(const std::string& hostPath, bool& known,
                                               WalkOrder& order) {
    Dropped dropped;
    std::unique_lock lock(shared_->mutex);
    known = true;
    order.clear();
    for (;;) {
        const auto done = ready_.find(hostPath);
        if (done != ready_.end()) {
            std::shared_ptr<const Listing> listing = std::move(done->second.listing);
            order = std::move(done->second.order);
            ready_.erase(done);
            dropFilesBeforeLocked(order, dropped);
            const bool resume = readyFull_ && ready_.size() + ReadyResume <= ReadyLimit;
            if (resume) readyFull_ = false;
            std::condition_variable_any* wake = resume ? listerToWakeLocked() : nullptr;
            lock.unlock();
            // The threads held back by the limit go on in one go, not at every listing taken.
            if (wake != nullptr) wake->notify_one();
            return listing;
        }
        const auto it = known_.find(hostPath);
        if (it == known_.end()) {
            known = false;
            return nullptr;
        }
        if (it->second.status == Status::queued) {
            order = std::move(it->second.order);
            queue_.erase(order);
            known_.erase(it);
            dropFilesBeforeLocked(order, dropped);
            return nullptr;
        }
        ++waiting_;
        finished_.wait(lock);
        --waiting_;
    }
}

ReadAhead::Pending ReadAhead::prepare(std::vector<Request>&& requests) {
    Pending pending;
    for (Request& request : requests) {
        if (!pending.known.emplace(request.hostPath, Known{Status::queued, request.order}).second)
            continue;
        WalkOrder order = request.order;
        pending.queue.emplace(std::move(order), std::move(request));
    }
    return pending;
}

// A request keeps the place its order gives it; beyond the limit, the farthest ones go. What is
// not taken stays in pending.
void ReadAhead::pushLocked(Pending& pending) {
    for (auto it = pending.queue.begin(); it != pending.queue.end();) {
        const std::string& path = it->second.hostPath;
        const bool taken =
            known_.count(path) != 0 || ready_.count(path) != 0 || queue_.count(it->first) != 0;
        if (taken) pending.known.erase(path);
        it = taken ? pending.queue.erase(it) : std::next(it);
    }
    known_.merge(pending.known);
    queue_.merge(pending.queue);
    while (queue_.size() > QueueLimit) {
        const auto last = std::prev(queue_.end());
        known_.erase(last->second.hostPath);
        queue_.erase(last);
    }
}

// The files of one listing that the walk will open, in its order. Any thread takes the next one
// nobody took; a file's slot goes from unclaimed through opening to ready, or to gone when the
// walk got there first (it never waits) or has passed it.
struct ReadAhead::FileBatch {
    enum State : std::uint8_t { unclaimed, opening, ready, gone };
    struct Slot {
        std::atomic<std::uint8_t> state{unclaimed};
        std::shared_ptr<ReadAheadFile> file;  // the opening thread's until ready
    };

    std::shared_ptr<const Listing> listing;
    std::string hostPath;                // of the directory
    WalkOrder order;                     // of the directory
    std::vector<std::uint32_t> entries;  // the files to open, by entry index
    std::unique_ptr<Slot[]> slots;
    std::atomic<std::size_t> claimed{0};

    bool exhausted() const { return claimed.load(std::memory_order_relaxed) >= entries.size(); }
};

WalkOrder ReadAhead::fileOrder(const WalkOrder& directory, std::size_t index) {
    return extended(directory, FilesPart, static_cast<std::uint32_t>(index));
}

bool ReadAhead::readFiles(const FcbName& pattern, const std::shared_ptr<const Listing>& listing,
                          const std::string& hostPath, const WalkOrder& order, std::size_t index) {
    if (fileWorkers_.empty()) startThreads(Crew::files, fileThreads_, fileWorkers_);
    if (fileWorkers_.empty()) return false;
    Dropped dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        if (readingFiles_ && pattern == filePattern_) return true;
        dropFilesLocked(dropped);
        readingFiles_ = true;
        filePattern_ = pattern;
        // Once a walk: the listings ready so far are few.
        Batches more = batchOf(pattern, listing, hostPath, order, index + 1);
        batches_.merge(more);
        for (const auto& [path, ready] : ready_) {
            if (!ready.listing) continue;
            Batches batch = batchOf(pattern, ready.listing, path, ready.order, 0);
            batches_.merge(batch);
        }
        wakeEveryoneLocked();  // the crews change places
    }
    return true;
}

void ReadAhead::readFilesOf(const FcbName& pattern, const std::shared_ptr<const Listing>& listing,
                            const std::string& hostPath, const WalkOrder& order) {
    Batches batch = batchOf(pattern, listing, hostPath, order, 0);
    if (batch.empty()) return;
    std::condition_variable_any* wake = nullptr;
    {
        const std::lock_guard lock(shared_->mutex);
        if (!readingFiles_ || pattern != filePattern_) return;
        batches_.merge(batch);
        wake = fileOpenerToWakeLocked();
    }
    if (wake != nullptr) wake->notify_one();
}

ReadAhead::Batches ReadAhead::batchOf(const FcbName& pattern,
                                      const std::shared_ptr<const Listing>& listing,
                                      const std::string& hostPath, const WalkOrder& order,
                                      std::size_t from) {
    Batches out;
    auto batch = std::make_shared<FileBatch>();
    for (std::size_t i = from; i < listing->entries.size(); ++i) {
        const listing::Entry& e = listing->entries[i];
        // A listing holds no sizes: an empty file is let go once the thread that opens it sees
        // its size.
        if (!e.isDirectory() && listing::matchesAlias(pattern, e.alias.view()))
            batch->entries.push_back(static_cast<std::uint32_t>(i));
    }
    if (batch->entries.empty()) return out;
    batch->listing = listing;
    batch->hostPath = hostPath;
    batch->order = order;
    batch->slots = std::make_unique<FileBatch::Slot[]>(batch->entries.size());
    out.emplace(order, std::move(batch));
    return out;
}

void ReadAhead::dropFilesBeforeLocked(const WalkOrder& order, Dropped& dropped) {
    for (auto it = batches_.begin(); it != batches_.end() && it->first < order;) {
        // A directory's batch stays while the walk is among its files.
        if (order.size() > it->first.size() && order[it->first.size()] == FilesPart &&
            std::equal(it->first.begin(), it->first.end(), order.begin())) {
            ++it;
            continue;
        }
        dropped.push_back(std::move(it->second));
        it = batches_.erase(it);
    }
}

bool ReadAhead::stopReadingFiles() {
    Dropped dropped;
    std::unique_lock lock(shared_->mutex);
    if (shared_->filesStopped.exchange(true)) return false;
    readingFiles_ = false;
    dropFilesLocked(dropped);
    wakeEveryoneLocked();  // the crews change places
    // The crew of the files parks once done with what it is at; a file it was opening goes with
    // its batch when it lets go.
    ++waiting_;
    finished_.wait(lock, [&] { return fileCrewAtWork_ == 0; });
    --waiting_;
    lock.unlock();
    dropped.clear();
    return true;
}

void ReadAhead::dropFilesLocked(Dropped& dropped) {
    for (auto& [order, batch] : batches_) dropped.push_back(std::move(batch));
    batches_.clear();
    dropped.push_back(std::move(current_));
}

ReadAhead::FileBatch* ReadAhead::nextBatchLocked() {
    for (auto& [order, batch] : batches_) {
        if (!batch->exhausted()) return batch.get();
    }
    return nullptr;
}

std::shared_ptr<ReadAheadFile> ReadAhead::takeFile(const std::string& hostPath,
                                                   const WalkOrder& order) {
    if (order.size() < 2) return nullptr;
    const WalkOrder directory(order.begin(), order.end() - 2);
    const std::uint32_t index = order.back();
    // The directory part of the path, without its last '/' but for the root's.
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string_view directoryPath(hostPath.data(), slash == 0 ? 1 : slash);
    const std::string_view name = std::string_view(hostPath).substr(slash + 1);
    if (!current_ || current_->order != directory || current_->hostPath != directoryPath) {
        // A directory of its own: the batches before it are behind the walk.
        Dropped dropped;
        const std::lock_guard lock(shared_->mutex);
        if (!readingFiles_) return nullptr;
        dropped.push_back(std::move(current_));
        dropFilesBeforeLocked(order, dropped);
        const auto it = batches_.find(directory);
        if (it != batches_.end()) current_ = it->second;
    }
    // The batch must be the directory's, and the entry the file.
    if (!current_ || current_->hostPath != directoryPath) return nullptr;
    FileBatch& batch = *current_;
    const auto at = std::lower_bound(batch.entries.begin(), batch.entries.end(), index);
    if (at == batch.entries.end() || *at != index) return nullptr;
    if (batch.listing->hostName(batch.listing->entries[index]) != name) return nullptr;
    FileBatch::Slot& slot = batch.slots[static_cast<std::size_t>(at - batch.entries.begin())];
    std::uint8_t state = slot.state.load(std::memory_order_acquire);
    for (;;) {
        if (state == FileBatch::gone) return nullptr;
        const std::uint8_t next = FileBatch::gone;
        if (slot.state.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
    }
    // Not yet opened, or still being opened: the walk opens it itself rather than wait, and the
    // thread opening it lets it go.
    if (state != FileBatch::ready) return nullptr;
    return std::move(slot.file);
}

void ReadAhead::waitUntilIdle() {
    std::unique_lock lock(shared_->mutex);
    ++waiting_;
    finished_.wait(lock, [&] {
        const bool listings = queue_.empty() || readyFull_;
        const bool files = !readingFiles_ || nextBatchLocked() == nullptr || shared_->outOfRoom;
        return started_ == workers_.size() + fileWorkers_.size() && busy_ == 0 && listings && files;
    });
    --waiting_;
}

void ReadAhead::work(Crew crew, unsigned index) {
    blockSignalsOfAHelperThread();
    // A file the crew of the files opened is taken over by the walk: it must be the walk's own.
    if (crew == Crew::listings) useOwnDescriptorTable();
    listing::ListingScratch scratch;
    std::unique_lock lock(shared_->mutex);
    ++started_;
    if (waiting_ > 0) finished_.notify_all();
    for (;;) {
        if (parkedLocked(crew, index) && !stopping_) {
            // A wake-up this thread took was meant for one that may work: it goes on to one.
            listersWake_.notify_one();
            shared_->wake.notify_one();
            parked_.wait(lock, [&] { return !parkedLocked(crew, index) || stopping_; });
        }
        const auto canList = [&] { return !queue_.empty() && !readyFull_; };
        FileBatch* batch = nullptr;
        const auto canReadFile = [&] {
            // Only the crew of the files opens them: the others' descriptors are not the walk's.
            batch = crew == Crew::files && readingFiles_ && !shared_->outOfRoom.load()
                        ? nextBatchLocked()
                        : nullptr;
            return batch != nullptr;
        };
        unsigned& idle = crew == Crew::listings ? idleListers_ : idleFileOpeners_;
        ++idle;
        (crew == Crew::listings ? listersWake_ : shared_->wake).wait(lock, [&] {
            // Both asked, so that batch is set whenever there is a file to open.
            const bool file = canReadFile();
            return stopping_ || parkedLocked(crew, index) || canList() || file;
        });
        --idle;
        if (stopping_) return;
        if (parkedLocked(crew, index)) continue;
        bool list = canList();
        if (list && batch != nullptr) {
            // The listing of the directory at order is order + {0}.
            const std::size_t claimed = std::min(batch->claimed.load(), batch->entries.size() - 1);
            list = before(extended(queue_.begin()->first, ListingPart), batch->order, FilesPart,
                          batch->entries[claimed]);
        }
        // Wake-ups go one at a time: a thread that finds more than its own piece of work wakes
        // the next that can do it, so that no thread is woken for nothing.
        const bool moreListings = list ? queue_.size() > 1 : canList();
        const bool moreFiles =
            list ? batch != nullptr : batch->claimed.load() + 1 < batch->entries.size();
        wakeForLocked(moreListings, moreFiles);
        // The crew of the files works in the walk's table of descriptors: counted while it does.
        if (crew == Crew::files) ++fileCrewAtWork_;
        if (list) {
            readListing(lock, scratch);
        } else {
            readFile(lock, *batch);
        }
        if (crew == Crew::files) --fileCrewAtWork_;
        // For the walk waiting for a listing being read, and for a test waiting for the end.
        if (waiting_ > 0) {
            lock.unlock();
            finished_.notify_all();
            lock.lock();
        }
    }
}

void ReadAhead::readListing(std::unique_lock<AdaptiveMutex>& lock,
                            listing::ListingScratch& scratch) {
    const auto next = queue_.begin();
    Request request = std::move(next->second);
    queue_.erase(next);
    const auto it = known_.find(request.hostPath);
    if (it == known_.end() || it->second.status != Status::queued) return;  // taken by the walk
    it->second.status = Status::reading;
    const bool files = readingFiles_;
    const FcbName pattern = filePattern_;
    ++busy_;
    lock.unlock();

    std::shared_ptr<const Listing> listing = listings_.readAt(
        request.hostPath, scratch,
        [&](const listing::ListingScratch& names) { requestOnlySubdirectory(names, request); });
    std::vector<Request> deeper;
    if (listing) below(*listing, request.hostPath, request.room, request.order, deeper);
    Pending pending = prepare(std::move(deeper));
    Batches batch;
    if (files && listing) batch = batchOf(pattern, listing, request.hostPath, request.order, 0);
    // Even a directory that could not be read is answered, so that the walk reads it itself
    // without taking the read-ahead for lost.
    decltype(ready_) answer;
    answer.emplace(request.hostPath, Ready{std::move(listing), request.order});

    lock.lock();
    --busy_;
    known_.erase(request.hostPath);
    const bool moreFiles = !batch.empty() && readingFiles_ && pattern == filePattern_;
    if (moreFiles) batches_.merge(batch);
    const bool moreListings = !pending.queue.empty();
    pushLocked(pending);
    ready_.merge(answer);
    if (ready_.size() >= ReadyLimit) readyFull_ = true;
    // The other threads may be waiting for what this one found.
    wakeForLocked(moreListings && !readyFull_, moreFiles);
}

// A directory with one subdirectory gives the other threads nothing to read beside it: its
// subdirectory is asked for as soon as the names are read, before the aliases are made, so that
// a chain of such directories is read one level below the other without a wait for each listing
// to be finished. Its place among the directory's entries is not known yet; as the only
// subdirectory, it needs none (the request made once the listing is finished is then known).
void ReadAhead::requestOnlySubdirectory(const listing::ListingScratch& names,
                                        const Request& parent) {
    std::size_t only = names.entries.size();
    for (std::size_t i = 0; i < names.entries.size(); ++i) {
        if (!names.shown[i] || !names.entries[i].isDirectory()) continue;
        if (only != names.entries.size()) return;  // a second one
        only = i;
    }
    if (only == names.entries.size()) return;
    const listing::Entry& e = names.entries[only];
    const std::string_view name(names.nameBytes.data() + e.nameOffset, e.nameLength);
    const std::size_t added = likelyAliasLength(name) + 1;
    if (added > parent.room) return;
    std::vector<Request> one;
    one.push_back({joined(parent.hostPath, name), parent.room - added,
                   extended(parent.order, DirectoriesPart, 0)});
    Pending pending = prepare(std::move(one));
    std::condition_variable_any* wake = nullptr;
    {
        const std::lock_guard lock(shared_->mutex);
        pushLocked(pending);
        if (!readyFull_) wake = listerToWakeLocked();
    }
    if (wake != nullptr) wake->notify_one();
}

void ReadAhead::readFile(std::unique_lock<AdaptiveMutex>& lock, FileBatch& picked) {
    // The batch stays while this thread reads from it, whatever the walk drops meanwhile.
    std::shared_ptr<FileBatch> batch = batches_.at(picked.order);
    ++busy_;
    lock.unlock();
    // Files of the batch one after the other, for as long as there is room and nobody else took
    // the rest: one look at the queues for many files.
    while (!shared_->outOfRoom.load()) {
        const std::size_t claim = batch->claimed.fetch_add(1);
        if (claim >= batch->entries.size()) break;
        FileBatch::Slot& slot = batch->slots[claim];
        std::uint8_t state = FileBatch::unclaimed;
        if (!slot.state.compare_exchange_strong(state, FileBatch::opening)) continue;  // passed
        const listing::Entry& e = batch->listing->entries[batch->entries[claim]];
        slot.file = openFile({joined(batch->hostPath, batch->listing->hostName(e))}, e.unresolved);
        state = FileBatch::opening;
        if (!slot.file || !slot.state.compare_exchange_strong(state, FileBatch::ready,
                                                              std::memory_order_acq_rel)) {
            // Not held, or not wanted any more: the walk opens it itself.
            slot.file.reset();
            slot.state.store(FileBatch::gone, std::memory_order_release);
        }
    }
    // Let go before the lock is taken: the last owner closes the files nobody took.
    batch.reset();
    lock.lock();
    --busy_;
}

// The file as a helper thread opens it, held for the walk, with its first bytes asked for;
// nullptr when it is not held (it is closed then, and its bytes may still be on their way).
// unresolved: its listing does not tell what it is (a link, or no type given).
std::shared_ptr<ReadAheadFile> ReadAhead::openFile(const HostFileLocation& where, bool unresolved) {
    // Only a regular file is ever opened ahead: an open of a FIFO, a device or a socket does
    // something (a writer waiting on a FIFO goes on), and the walk opens none of them.
    struct stat st {};
    if (unresolved && (files_.status(where, st) != 0 || !S_ISREG(st.st_mode))) return nullptr;
    // Its place among the files held is taken before the open: no more descriptors are ever
    // open for them than there is room for.
    if (!shared_->hold()) return nullptr;
    std::unique_ptr<HostFile> file = files_.open(where);
    std::shared_ptr<ReadAheadFile> held;
    if (file && file->status(st) == 0 && S_ISREG(st.st_mode)) {
        // Read while the walk gets there: the disk is asked for many files at once, and the
        // walk's reads find them in the system's cache.
        if (st.st_size > 0) file->advise(std::min<off_t>(st.st_size, AdvisedLimit_bytes));
        // A file changed this lately may change again within the same time stamp, and the walk
        // could not tell: it is left to the walk.
        const std::int64_t lastChange =
            std::max(listing::nanos(st.st_mtim), listing::nanos(st.st_ctim));
        if (clock_.now_ns() - lastChange >= listing::SettleTime_ns)
            held = std::make_shared<ReadAheadFile>(shared_, st, std::move(file));
    }
    if (file) file->close();  // not held
    if (!held) shared_->giveBack();
    return held;
}

}  // namespace platform
