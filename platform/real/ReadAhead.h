#pragma once
// Reading ahead of the walk on a few threads of the view's own: the listings of the directories
// the walk will enter next. The threads block every signal but the faults they raise
// themselves, and touch nothing but the host files and what they hand over here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/real/Listing.h"

namespace platform {

// Blocks every signal in the calling thread but the faults it raises itself: signals are the
// main thread's business.
void blockSignalsOfAHelperThread();

// A walk spends most of its time in the one stat per entry a listing needs; the directories it
// will enter next are known as soon as their parent is read, so a few threads read them, depth
// first in the walk's own order, while the walk works on what it has. The walk takes a listing
// read ahead only when it is still good (same directory, same times, settled), so nothing it
// sees differs from what it would read.
class ListingReadAhead {
public:
    struct Request {
        std::string hostPath;
        std::size_t dosLength = 0;  // of the directory's DOS path as the walk writes it, with '\\'
    };

    ListingReadAhead(const std::vector<dev_t>& pseudoDevices,
                     const std::atomic<std::int64_t (*)()>& clock, unsigned threads);
    ~ListingReadAhead();
    ListingReadAhead(const ListingReadAhead&) = delete;
    ListingReadAhead& operator=(const ListingReadAhead&) = delete;

    bool running() const { return !workers_.empty(); }

    // More directories to read, first things first. A walk that entered a directory nobody read
    // ahead for has ended or gone elsewhere: what is queued or read for it is dropped first.
    void request(std::vector<Request>&& requests, bool afresh);

    // The listing read ahead for the path, waiting while a thread reads it; nullptr when none is
    // (then the caller reads it, and nobody else will). known: the path was asked for.
    std::shared_ptr<const listing::Listing> take(const std::string& hostPath, bool& known);

    // The subdirectories of a listing that the walk may enter, as requests: those whose DOS
    // path (dosLength, the listing's own, plus alias and '\\') stays within the DOS limit.
    static void below(const listing::Listing& listing, const std::string& hostPath,
                      std::size_t dosLength, std::vector<Request>& out);

private:
    enum class Status : std::uint8_t { queued, reading };
    static constexpr std::size_t ReadyLimit = 1024;  // listings read and not yet taken
    static constexpr std::size_t QueueLimit = 8192;

    void pushLocked(std::vector<Request>&& requests);
    void work();

    const std::vector<dev_t>& pseudoDevices_;
    const std::atomic<std::int64_t (*)()>& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Request> stack_;
    std::unordered_map<std::string, Status> known_;
    std::unordered_map<std::string, std::shared_ptr<const listing::Listing>> ready_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace platform
