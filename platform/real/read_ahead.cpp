// Reading ahead of the walk: the listings of the directories it will enter next.
#include "platform/real/ReadAhead.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "platform/real/DosFileView.h"

namespace platform {

using listing::Listing;

void blockSignalsOfAHelperThread() {
    sigset_t others;
    sigfillset(&others);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&others, fault);
    pthread_sigmask(SIG_BLOCK, &others, nullptr);
}

ListingReadAhead::ListingReadAhead(const std::vector<dev_t>& pseudoDevices,
                                   const std::atomic<std::int64_t (*)()>& clock, unsigned threads)
    : pseudoDevices_(pseudoDevices), clock_(clock) {
    // Threads the system cannot give just mean less reading ahead; none means none.
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

ListingReadAhead::~ListingReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ListingReadAhead::below(const Listing& listing, const std::string& hostPath,
                             std::size_t dosLength, std::vector<Request>& out) {
    for (const listing::Entry& e : listing.entries) {
        const std::size_t length = dosLength + e.alias.length + 1;
        if (!e.isDirectory() || length > DosFileView::DosPathLimit) continue;
        out.push_back(
            {(hostPath == "/" ? hostPath : hostPath + "/") + std::string(listing.hostName(e)),
             length});
    }
}

void ListingReadAhead::request(std::vector<Request>&& requests, bool afresh) {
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

std::shared_ptr<const Listing> ListingReadAhead::take(const std::string& hostPath, bool& known) {
    std::unique_lock lock(mutex_);
    known = true;
    for (;;) {
        const auto done = ready_.find(hostPath);
        if (done != ready_.end()) {
            std::shared_ptr<const Listing> listing = std::move(done->second);
            const bool wasFull = ready_.size() >= ReadyLimit;
            ready_.erase(done);
            lock.unlock();
            // Only a thread held back by the limit waits for this; waking one costs a call.
            if (wasFull) wake_.notify_one();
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

// The first request is to be read first: the stack is taken from its end.
void ListingReadAhead::pushLocked(std::vector<Request>&& requests) {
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

void ListingReadAhead::work() {
    blockSignalsOfAHelperThread();
    listing::ListingScratch scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock,
                   [&] { return stopping_ || (!stack_.empty() && ready_.size() < ReadyLimit); });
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
            listing = listing::readListing(fd, st, pseudoDevices_, clock_.load()(), scratch);
        if (fd >= 0) close(fd);
        std::vector<Request> deeper;
        if (listing) below(*listing, request.hostPath, request.dosLength, deeper);

        lock.lock();
        known_.erase(request.hostPath);
        // Even a directory that could not be read is answered, so that the walk reads it
        // itself without taking the read-ahead for lost.
        ready_.emplace(std::move(request.hostPath), std::move(listing));
        pushLocked(std::move(deeper));
        // Only the walk waits for an answer, and only while a thread reads what it asked for.
        finished_.notify_all();
    }
}

}  // namespace platform
