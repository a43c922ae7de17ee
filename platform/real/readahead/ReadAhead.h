#pragma once
// The threads that read ahead of the walk, their queues and the memory of what they read: the
// listings of the directories the walk will enter next and, once it reads the files it lists,
// the first bytes of the files it will open next (WalkAhead hands them to the walk). The threads
// block every signal but the faults they raise themselves, and touch nothing but the host's
// listings and files and what they hand over here.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/DosNames.h"
#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/hostfs/Listing.h"
#include "platform/real/readahead/HelperThreads.h"

namespace platform {

// The place of a piece of work in the walk's order: the listing of the directory at order o is
// o + {0}, its file i o + {1, i}, its subdirectory i o + {2, i}; orders compare element by
// element, a prefix first, as the walk goes.
using WalkOrder = std::vector<std::uint32_t>;

struct ReadAheadShared;

// A file a helper thread opened ahead of the walk, with its stat of just after the open, while
// the read-ahead holds it. It had settled, so any later change moves its times: a stat of its
// path that shows the same identity, size and times finds the very file held, unchanged, which
// the walk's open then takes over instead of opening it again. The system was asked to read its
// first bytes into its cache meanwhile: every read of it is the host's own. Its place among the
// files held is given back when it goes.
class ReadAheadFile {
public:
    ReadAheadFile(std::shared_ptr<ReadAheadShared> shared, const struct stat& st,
                  std::unique_ptr<HostFile> file);
    ~ReadAheadFile();
    ReadAheadFile(const ReadAheadFile&) = delete;
    ReadAheadFile& operator=(const ReadAheadFile&) = delete;

    // The same file, unchanged since it was opened, as far as a stat can tell.
    bool sameFile(const struct stat& st) const;
    std::unique_ptr<HostFile> takeFile() { return std::move(file_); }

private:
    std::shared_ptr<ReadAheadShared> shared_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_bytes_ = 0;
    timespec modified_{};
    timespec changed_{};
    std::unique_ptr<HostFile> file_;
};

// A walk spends most of its time in the one stat per entry a listing needs, and a content scan
// in reading the files; what it will read next is known as soon as the directory above is read,
// so a few threads read it, earliest first in the walk's own order, while the walk works on what
// it has. What a thread could not read (an error, a file changed too lately to be trusted) is
// simply not there, and the walk reads it itself, with its own calls.
//
// Two crews of threads: one for the listings, whose threads have descriptor tables of their own,
// and, once the walk opens files, one that opens the files and reads listings too, beside a few
// of the first. The second shares the program's table, so that the walk takes over a file a
// thread opened; a walk that reads names only never meets it.
class ReadAhead {
public:
    struct Request {
        std::string hostPath;
        std::size_t room = 0;  // what its subdirectories may add to its DOS path (WalkHints)
        WalkOrder order;       // of the directory
    };

    // The threads read listings and files through the host's own calls, listings and files;
    // clock decides whether a file has settled.
    ReadAhead(const HostListings& listings, HostFiles& files, const listing::ListingClock& clock,
              unsigned threads);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool running() const { return !workers_.empty(); }

    // More directories to read. A walk that entered a directory nobody read ahead for has ended
    // or gone elsewhere: what is queued or read for it is dropped first.
    void request(std::vector<Request>&& requests, bool afresh);

    // The listing read ahead for the path, waiting while a thread reads it; nullptr when none is
    // (then the caller reads it, and nobody else will). known: the path was asked for; order:
    // its place in the walk (empty when not known). What the walk has passed is dropped.
    std::shared_ptr<const listing::Listing> take(const std::string& hostPath, bool& known,
                                                 WalkOrder& order);

    // The subdirectories of a listing that the walk may enter, as requests: those whose alias
    // and '\\' fit the room its DOS path has left.
    static void below(const listing::Listing& listing, const std::string& hostPath,
                      std::size_t room, const WalkOrder& order, std::vector<Request>& out);

    // The walk opens the files its listings of pattern show: from now on the files of every
    // listing read ahead that match it are read ahead too, and those of this listing (of the
    // directory at order, host path hostPath) behind entry index. false: no thread could be made
    // to read them.
    bool readFiles(const FcbName& pattern, const std::shared_ptr<const listing::Listing>& listing,
                   const std::string& hostPath, const WalkOrder& order, std::size_t index);
    // A listing the walk read itself, while files of pattern are read ahead: its files are read
    // ahead too.
    void readFilesOf(const FcbName& pattern, const std::shared_ptr<const listing::Listing>& listing,
                     const std::string& hostPath, const WalkOrder& order);

    // The file a thread opened for the one the walk opens now; nullptr when none did. Whether
    // the path still leads to it, the walk's stat of the path tells. order: the file's place in
    // the walk (the directory's order + {1, entry index}); a file still being opened is not
    // waited for. The files before it are behind the walk and go.
    std::shared_ptr<ReadAheadFile> takeFile(const std::string& hostPath, const WalkOrder& order);

    // The place of entry index of the directory at order, among the directory's files.
    static WalkOrder fileOrder(const WalkOrder& directory, std::size_t index);

    // The walk ran short of descriptors: no file is opened ahead from now on, and every file
    // held is closed before this returns. false when that was done already.
    bool stopReadingFiles();

    // For tests: waits until every thread has started and nothing is queued or being read.
    void waitUntilIdle();

    // Bounds of the memory: listings read and not yet taken, requests queued; of the files held
    // open, at most HeldFileLimit (fewer where the process may open few); and of how much of a
    // file the system is asked to read ahead.
    static constexpr std::size_t ReadyLimit = 1024;
    // Held back by it, the threads go on once the walk has taken this many.
    static constexpr std::size_t ReadyResume = ReadyLimit / 4;
    static constexpr std::size_t QueueLimit = 8192;
    static constexpr unsigned HeldFileLimit = 256;
    static constexpr off_t AdvisedLimit_bytes = 256 * 1024;
    // While files are read, the crew of the files has this many threads, and the crew of the
    // listings keeps as many of its own at work as there are processors for them: more threads
    // made the walk's own open and stat of each file dearer, and a disk gets more done the more
    // it is asked at once.
    static constexpr unsigned ThreadsWhileReadingFiles = 3;

private:
    enum class Status : std::uint8_t { queued, reading };
    struct Known {
        Status status = Status::queued;
        WalkOrder order;
    };
    struct Ready {
        std::shared_ptr<const listing::Listing> listing;
        WalkOrder order;
    };
    struct FileBatch;
    using Dropped = std::vector<std::shared_ptr<FileBatch>>;
    using Batches = std::map<WalkOrder, std::shared_ptr<FileBatch>>;
    // Requests made ready to be queued: the entries of the maps are made before the lock is
    // taken, and only moved in under it.
    struct Pending {
        std::map<WalkOrder, Request> queue;
        std::unordered_map<std::string, Known> known;
    };

    static Pending prepare(std::vector<Request>&& requests);
    void pushLocked(Pending& pending);
    // The batch of the files of pattern in a listing, from entry from on; empty when it has none.
    static Batches batchOf(const FcbName& pattern,
                           const std::shared_ptr<const listing::Listing>& listing,
                           const std::string& hostPath, const WalkOrder& order, std::size_t from);
    // The batches of the directories before order go; they are released once the lock is let
    // go.
    void dropFilesBeforeLocked(const WalkOrder& order, Dropped& dropped);
    void dropFilesLocked(Dropped& dropped);
    // The first batch with a file nobody took yet; nullptr when there is none.
    FileBatch* nextBatchLocked();
    enum class Crew : std::uint8_t { listings, files };
    // Threads of a crew, made with every signal blocked; fewer when the system gives fewer.
    void startThreads(Crew crew, unsigned count, std::vector<std::thread>& threads);
    // Whether thread index of a crew waits: the crew of the files while none are read, the
    // crew of the listings beyond the first few while they are.
    bool parkedLocked(Crew crew, unsigned index) const {
        return crew == Crew::listings ? readingFiles_ && index >= workingListers_ : !readingFiles_;
    }
    // Wake-ups go to a thread that can do the work: a listing to one of the crew of the listings
    // at work, or of the crew of the files while files are read, and a file to the crew of the
    // files; nullptr when no such thread waits.
    std::condition_variable_any* listerToWakeLocked();
    std::condition_variable_any* fileOpenerToWakeLocked();
    void wakeForLocked(bool listings, bool files);
    void wakeEveryoneLocked();  // the crews change places
    void work(Crew crew, unsigned index);
    void readListing(std::unique_lock<AdaptiveMutex>& lock, listing::ListingScratch& scratch);
    void requestOnlySubdirectory(const listing::ListingScratch& names, const Request& parent);
    void readFile(std::unique_lock<AdaptiveMutex>& lock, FileBatch& batch);
    std::shared_ptr<ReadAheadFile> openFile(const HostFileLocation& where, bool unresolved);

    const HostListings& listings_;
    HostFiles& files_;
    const listing::ListingClock& clock_;
    // The lock, the wake-up of the crew of the files, and the files held.
    std::shared_ptr<ReadAheadShared> shared_;
    std::condition_variable_any listersWake_;  // of the crew of the listings
    std::condition_variable_any finished_;
    std::condition_variable_any parked_;  // for the threads of a crew that waits
    unsigned fileThreads_ = 0;            // in the crew of the files, once it is made
    unsigned workingListers_ = 0;         // of the crew of the listings, while files are read
    std::map<WalkOrder, Request> queue_;
    std::unordered_map<std::string, Known> known_;
    std::unordered_map<std::string, Ready> ready_;
    bool readyFull_ = false;       // the threads wait until the walk has taken ReadyResume
    unsigned started_ = 0;         // threads past their start (signals, descriptor table)
    unsigned busy_ = 0;            // threads reading
    unsigned fileCrewAtWork_ = 0;  // of them, of the crew of the files
    unsigned idleListers_ = 0;     // threads of each crew waiting for work
    unsigned idleFileOpeners_ = 0;
    unsigned waiting_ = 0;  // waiting for the threads: the walk for a listing, or a test

    bool readingFiles_ = false;
    FcbName filePattern_{};
    // By the order of their directories: the files still to be read, being read or read.
    Batches batches_;
    // The walk's: the batch of the directory whose files it opens, looked up once per directory.
    std::shared_ptr<FileBatch> current_;

    bool stopping_ = false;
    std::vector<std::thread> workers_;      // the listings' crew
    std::vector<std::thread> fileWorkers_;  // the files' crew, made on first need
};

}  // namespace platform
