// Reading ahead of the walk: the listings of the directories it will enter next, and the first
// bytes of the files it will open next.
#include "platform/real/readahead/ReadAhead.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

namespace platform {

using listing::Listing;

namespace {

constexpr std::size_t ResumeChunks = ReadAhead::ChunkCount / 2;

}  // namespace

// The lock of the read-ahead, the wake-up of its threads, and the room of the files read: the
// memory, a fixed number of pieces made on first use and given out last freed first so that a
// scan keeps touching the same few, and the count of the files held open. The room has a lock of
// its own: the walk gives one file's back at every open and close, and should not wait for the
// threads' work on the queues for that.
struct ReadAheadShared {
    AdaptiveMutex mutex;
    std::condition_variable_any wake;
    std::mutex chunkMutex;
    std::unique_ptr<std::uint8_t[]> memory;
    std::vector<std::uint16_t> freeChunks;
    unsigned heldFiles = 0;
    unsigned heldLimit = 0;
    // The room ran out: the threads go on only once a good part of it is back, so that the
    // walk's every close does not wake them for one piece.
    std::atomic<bool> outOfRoom{false};

    void giveBack(std::span<const std::uint16_t> chunks, bool file) {
        bool resume = false;
        {
            const std::lock_guard lock(chunkMutex);
            for (std::size_t i = chunks.size(); i-- > 0;) freeChunks.push_back(chunks[i]);
            if (file) --heldFiles;
            resume =
                outOfRoom.load() && freeChunks.size() >= ResumeChunks && heldFiles <= heldLimit / 2;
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

// Every piece of the content from the file; false on an error, or at an end before the stat's
// size (the walk then sees for itself).
bool readPieces(HostFile& file, ReadAheadContent& content) {
    for (std::size_t i = 0; i < content.pieces(); ++i) {
        const std::span<std::uint8_t> piece = content.piece(i);
        const auto start = static_cast<off_t>(i * ReadAhead::ChunkSize_bytes);
        std::size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n = file.read(piece.subspan(done), start + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
    }
    return true;
}

}  // namespace

// ---- the bytes of one file ----------------------------------------------------------------------

ReadAheadContent::ReadAheadContent(std::shared_ptr<ReadAheadShared> shared, const struct stat& st)
    : shared_(std::move(shared)),
      device_(st.st_dev),
      inode_(st.st_ino),
      size_bytes_(st.st_size),
      modified_(st.st_mtim),
      changed_(st.st_ctim) {}

ReadAheadContent::~ReadAheadContent() {
    file_.reset();
    if (chunkCount_ == 0 && !heldFile_) return;
    shared_->giveBack({chunks_, chunkCount_}, heldFile_);
}

// The file stays counted as held until the content goes, so that the walk gives the room back
// once, with the bytes.
std::unique_ptr<HostFile> ReadAheadContent::takeFile() { return std::move(file_); }

bool ReadAheadContent::sameFile(const struct stat& st) const {
    return st.st_dev == device_ && st.st_ino == inode_ && st.st_size == size_bytes_ &&
           listing::sameTime(st.st_mtim, modified_) && listing::sameTime(st.st_ctim, changed_);
}

void ReadAheadContent::reserve(std::uint32_t size_bytes, std::unique_ptr<HostFile>& file) {
    constexpr std::size_t chunk = ReadAhead::ChunkSize_bytes;
    const std::size_t wanted = std::min<std::size_t>((size_bytes + chunk - 1) / chunk, MaxChunks);
    const std::lock_guard lock(shared_->chunkMutex);
    auto& free = shared_->freeChunks;
    while (chunkCount_ < wanted && !free.empty()) {
        chunks_[chunkCount_++] = free.back();
        free.pop_back();
    }
    length_ = static_cast<std::uint32_t>(std::min<std::size_t>(size_bytes, chunkCount_ * chunk));
    if (shared_->heldFiles < shared_->heldLimit) {
        ++shared_->heldFiles;
        heldFile_ = true;
        file_ = std::move(file);
    }
    if (free.empty() || shared_->heldFiles >= shared_->heldLimit) shared_->outOfRoom.store(true);
}

std::span<std::uint8_t> ReadAheadContent::piece(std::size_t index) {
    constexpr std::size_t chunk = ReadAhead::ChunkSize_bytes;
    const std::size_t start = index * chunk;
    return {shared_->memory.get() + std::size_t{chunks_[index]} * chunk,
            std::min<std::size_t>(chunk, length_ - start)};
}

void ReadAheadContent::copy(std::uint32_t offset, std::span<std::uint8_t> out) const {
    constexpr std::size_t chunk = ReadAhead::ChunkSize_bytes;
    std::size_t at = offset;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t within = at % chunk;
        const std::size_t n = std::min(chunk - within, out.size() - done);
        std::memcpy(out.data() + done,
                    shared_->memory.get() + std::size_t{chunks_[at / chunk]} * chunk + within, n);
        done += n;
        at += n;
    }
}

// ---- the read-ahead -----------------------------------------------------------------------------

ReadAhead::ReadAhead(const HostListings& listings, HostFiles& files,
                     const listing::ListingClock& clock, unsigned threads)
    : listings_(listings),
      files_(files),
      clock_(clock),
      shared_(std::make_shared<ReadAheadShared>()) {
    // The files held count against the descriptors the process may open, which the walk's own
    // opens must never run out of: a few of them at most.
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        const rlim_t few = descriptors.rlim_cur / 16;
        shared_->heldLimit = static_cast<unsigned>(std::min<rlim_t>(few, HeldFileLimit));
    }
    fileThreads_ = std::min(threads, ThreadsWhileReadingFiles);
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
        for (unsigned i = 0; i < count; ++i) threads.emplace_back([this, crew] { work(crew); });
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
    parked_.notify_all();
    for (auto& worker : workers_) worker.join();
    for (auto& worker : fileWorkers_) worker.join();
    // The files read and not taken give their memory back here, without the lock held.
    batches_.clear();
    current_.reset();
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
    bool wake = false;
    {
        const std::lock_guard lock(shared_->mutex);
        if (afresh) {
            queue_.clear();
            for (auto it = known_.begin(); it != known_.end();) {
                it = it->second.status == Status::queued ? known_.erase(it) : std::next(it);
            }
            ready_.clear();
            readyFull_ = false;
            if (readingFiles_) {
                // The crews change places.
                parked_.notify_all();
                shared_->wake.notify_all();
            }
            readingFiles_ = false;
            dropFilesLocked(dropped);
        }
        pushLocked(pending);
        wake = !readyFull_ && idle_ > 0;
    }
    // One thread: it wakes another if there is more (see work).
    if (wake) shared_->wake.notify_one();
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
            lock.unlock();
            // The threads held back by the limit go on in one go, not at every listing taken.
            if (resume) shared_->wake.notify_one();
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
// nobody took; a file's slot goes from unclaimed through reading to ready, or to gone when the
// walk got there first (it never waits) or has passed it.
struct ReadAhead::FileBatch {
    enum State : std::uint8_t { unclaimed, reading, ready, gone };
    struct Slot {
        std::atomic<std::uint8_t> state{unclaimed};
        std::shared_ptr<ReadAheadContent> content;  // the reading thread's until ready
    };

    std::shared_ptr<const Listing> listing;
    std::string hostPath;                // of the directory
    WalkOrder order;                     // of the directory
    std::vector<std::uint32_t> entries;  // the files to read, by entry index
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
        {
            const std::lock_guard chunks(shared_->chunkMutex);
            if (!shared_->memory) {
                shared_->memory.reset(new std::uint8_t[ChunkCount * ChunkSize_bytes]);
                for (std::size_t i = ChunkCount; i-- > 0;)
                    shared_->freeChunks.push_back(static_cast<std::uint16_t>(i));
            }
        }
        // Once a walk: the listings ready so far are few.
        Batches more = batchOf(pattern, listing, hostPath, order, index + 1);
        batches_.merge(more);
        for (const auto& [path, ready] : ready_) {
            if (!ready.listing) continue;
            Batches batch = batchOf(pattern, ready.listing, path, ready.order, 0);
            batches_.merge(batch);
        }
    }
    // The crews change places.
    parked_.notify_all();
    shared_->wake.notify_all();
    return true;
}

void ReadAhead::readFilesOf(const FcbName& pattern, const std::shared_ptr<const Listing>& listing,
                            const std::string& hostPath, const WalkOrder& order) {
    Batches batch = batchOf(pattern, listing, hostPath, order, 0);
    if (batch.empty()) return;
    bool wake = false;
    {
        const std::lock_guard lock(shared_->mutex);
        if (!readingFiles_ || pattern != filePattern_) return;
        batches_.merge(batch);
        wake = !shared_->outOfRoom.load() && idle_ > 0;
    }
    if (wake) shared_->wake.notify_one();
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

std::shared_ptr<ReadAheadContent> ReadAhead::takeContent(const std::string& hostPath,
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
    // Not yet read, or still being read: the walk reads it itself rather than wait, and the
    // thread reading it lets it go.
    if (state != FileBatch::ready) return nullptr;
    return std::move(slot.content);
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

void ReadAhead::work(Crew crew) {
    blockSignalsOfAHelperThread();
    // A file the crew of the files opened is taken over by the walk: it must be the walk's own.
    if (crew == Crew::listings) useOwnDescriptorTable();
    listing::ListingScratch scratch;
    std::unique_lock lock(shared_->mutex);
    ++started_;
    if (waiting_ > 0) finished_.notify_all();
    for (;;) {
        if (parkedLocked(crew) && !stopping_) {
            // A wake-up this thread took was meant for one that may work: it goes on to one.
            shared_->wake.notify_one();
            parked_.wait(lock, [&] { return !parkedLocked(crew) || stopping_; });
        }
        const auto canList = [&] { return !queue_.empty() && !readyFull_; };
        FileBatch* batch = nullptr;
        const auto canReadFile = [&] {
            batch = readingFiles_ && !shared_->outOfRoom.load() ? nextBatchLocked() : nullptr;
            return batch != nullptr;
        };
        ++idle_;
        shared_->wake.wait(lock, [&] {
            // Both asked, so that batch is set whenever there is a file to read.
            const bool file = canReadFile();
            return stopping_ || parkedLocked(crew) || canList() || file;
        });
        --idle_;
        if (stopping_) return;
        if (parkedLocked(crew)) continue;
        bool list = canList();
        if (list && batch != nullptr) {
            // The listing of the directory at order is order + {0}.
            const std::size_t claimed = std::min(batch->claimed.load(), batch->entries.size() - 1);
            list = before(extended(queue_.begin()->first, ListingPart), batch->order, FilesPart,
                          batch->entries[claimed]);
        }
        // Wake-ups go one at a time: a thread that finds more than its own piece of work wakes
        // the next, so that no thread is woken for nothing.
        const bool more = list ? queue_.size() > 1 || batch != nullptr
                               : batch->claimed.load() + 1 < batch->entries.size() || canList();
        if (more && idle_ > 0) shared_->wake.notify_one();
        if (list) {
            readListing(lock, scratch);
        } else {
            readFile(lock, *batch);
        }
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
    if (idle_ > 0 && ((moreListings && !readyFull_) || (moreFiles && !shared_->outOfRoom.load())))
        shared_->wake.notify_one();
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
    bool wake = false;
    {
        const std::lock_guard lock(shared_->mutex);
        pushLocked(pending);
        wake = !readyFull_ && idle_ > 0;
    }
    if (wake) shared_->wake.notify_one();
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
        if (!slot.state.compare_exchange_strong(state, FileBatch::reading)) continue;  // passed
        const listing::Entry& e = batch->listing->entries[batch->entries[claim]];
        slot.content = readFileContent({joined(batch->hostPath, batch->listing->hostName(e))});
        state = FileBatch::reading;
        if (!slot.content || !slot.state.compare_exchange_strong(state, FileBatch::ready,
                                                                 std::memory_order_acq_rel)) {
            // Not read, or not wanted any more: the walk reads it itself.
            slot.content.reset();
            slot.state.store(FileBatch::gone, std::memory_order_release);
        }
    }
    // Let go before the lock is taken: the last owner gives the memory of its files back.
    batch.reset();
    lock.lock();
    --busy_;
}

// The file as a helper thread can read it on its own: nullptr when it cannot, or should not.
std::shared_ptr<ReadAheadContent> ReadAhead::readFileContent(const HostFileLocation& where) {
    std::unique_ptr<HostFile> file = files_.open(where);
    if (!file) return nullptr;
    std::shared_ptr<ReadAheadContent> content;
    struct stat st {};
    if (file->status(st) == 0 && S_ISREG(st.st_mode)) {
        // A file changed this lately may change again within the same time stamp, and the walk
        // could not tell: it is left to the walk.
        const std::int64_t lastChange =
            std::max(listing::nanos(st.st_mtim), listing::nanos(st.st_ctim));
        if (clock_.now_ns() - lastChange >= listing::SettleTime_ns) {
            content = std::make_shared<ReadAheadContent>(shared_, st);
            HostFile& reading = *file;
            content->reserve(
                static_cast<std::uint32_t>(std::min<off_t>(st.st_size, off_t{FileLimit_bytes})),
                file);
            // A file that shrank since its stat, or failed to read, is the walk's to read.
            if (content->length() != 0 && !readPieces(reading, *content)) content.reset();
            if (content && !content->holdsFile() && content->length() == 0) content.reset();
        }
    }
    // A file not held is closed here; one that cannot be closed cleanly is not trusted.
    if (file && file->close() != 0) content.reset();
    return content;
}

}  // namespace platform
