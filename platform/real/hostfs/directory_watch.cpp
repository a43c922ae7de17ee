// The inotify watch of the directories a resolution holds open.
#include "platform/real/hostfs/DirectoryWatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace platform {

namespace {

// What changes a directory's names, or the directory itself; changes of the files in it do not
// matter to a path through it.
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t SelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::uint32_t NamesChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The kernel tells of every change it queues, with a SIGIO to the thread that resolves paths,
// before the call that made the change returns (or, from elsewhere, before that thread's next
// return from a call): so while the count of those signals stands still, the queue holds
// nothing new, and a resolution need not ask for it. The handler counts for every instance in
// the process; each reads its own queue when the count has moved.
std::atomic<std::uint64_t> ChangesSignalled{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

void onChangesQueued(int) { ChangesSignalled.fetch_add(1, std::memory_order_relaxed); }

void renumberForkedThread();

// The handler, once for the process; false where SIGIO has a handler of somebody else's.
bool installChangesHandler() {
    static const bool installed = [] {
        struct sigaction old {};
        if (sigaction(SIGIO, nullptr, &old) != 0) return false;
        if ((old.sa_flags & SA_SIGINFO) != 0 ||
            (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN))
            return false;
        struct sigaction act {};
        act.sa_handler = onChangesQueued;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        return pthread_atfork(nullptr, nullptr, renumberForkedThread) == 0 &&
               sigaction(SIGIO, &act, nullptr) == 0;
    }();
    return installed;
}

// The thread sanitizer runs a handler only at its own next call, which may come too late.
#if defined(__SANITIZE_THREAD__)
constexpr bool SignalsDeferred = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool SignalsDeferred = true;
#else
constexpr bool SignalsDeferred = false;
#endif
#else
constexpr bool SignalsDeferred = false;
#endif

// A serial number of the calling thread, never given to another. The child of a fork takes a
// new one: the kernel goes on signalling the parent's thread, never the child.
std::atomic<std::uint64_t> NextSerial{1};
thread_local std::uint64_t Serial = 0;

std::uint64_t threadSerial() {
    if (Serial == 0) Serial = NextSerial.fetch_add(1, std::memory_order_relaxed);
    return Serial;
}

void renumberForkedThread() { Serial = NextSerial.fetch_add(1, std::memory_order_relaxed); }

// Whether the calling thread takes SIGIO when it comes.
bool takesChangesSignal() {
    sigset_t mask;
    return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGIO) == 0;
}

}  // namespace

Level::~Level() {
    if (watcher != nullptr) watcher->forget(*this);
    if (fd >= 0) ::close(fd);
}

DirectoryWatch::DirectoryWatch() = default;

DirectoryWatch::~DirectoryWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void DirectoryWatch::add(Level& level) {
    level.watcher = this;
    levels_.push_back(&level);
}

void DirectoryWatch::watch(Level& level) {
    if (level.watch >= 0 || level.fd < 0 || unavailable_) return;
    if (fd_ < 0) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        unavailable_ = fd_ < 0;  // no instance: every level is checked by its times
        if (unavailable_) return;
        signalled_ = signalThisThread();
    }
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", level.fd);
    const int wd = inotify_add_watch(fd_, path, WatchedChanges);
    if (wd < 0) return;  // no more watches: the level is checked by its times
    level.watch = wd;
    level.checkOnce = true;
    // Checked by a stat made after the watch: one made before it in the same resolution would
    // miss a change in between.
    level.statusOf = 0;
    for (Level* child : levels_) {
        if (child->parent.get() == &level) child->checkOnce = true;
    }
    watched_[wd].push_back(&level);
}

void DirectoryWatch::forget(Level& level) {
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

void DirectoryWatch::unwatchAll() {
    if (fd_ < 0) return;
    readQueue();  // what happened so far still counts
    for (const auto& [wd, sharing] : watched_) {
        inotify_rm_watch(fd_, wd);
        for (Level* level : sharing) level->watch = -1;
    }
    watched_.clear();
}

// The changes queued are signalled to this thread from now on, where the process lets them be:
// SIGIO free for this handler (nobody else may take it over later), and not blocked while this
// thread resolves paths.
bool DirectoryWatch::signalThisThread() {
    if (SignalsDeferred || !installChangesHandler() || !takesChangesSignal()) return false;
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETOWN_EX, &owner) != 0 ||
        fcntl(fd_, F_SETFL, flags | O_ASYNC) != 0)
        return false;
    owner_ = threadSerial();
    return true;
}

void DirectoryWatch::drain() {
    if (fd_ < 0) return;
    if (signalled_) {
        // Read before the queue: a change queued after the read moves it again.
        const std::uint64_t now = ChangesSignalled.load(std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_acquire);
        if (now == seen_ && owner_ == threadSerial()) return;
        readQueue();
        seen_ = now;
        return;
    }
    readQueue();
}

void DirectoryWatch::readQueue() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) return;  // EAGAIN: nothing more happened
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            apply(*event);
        }
    }
}

void DirectoryWatch::apply(const inotify_event& event) {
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

}  // namespace platform
