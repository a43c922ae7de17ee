// The inotify watch of the directories a resolution holds open.
#include "platform/real/hostfs/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// What changes a directory's names, or the directory itself; changes of the files in it do not
// matter to a path through it.
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t SelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::uint32_t NamesChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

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
    drain();  // what happened so far still counts
    for (const auto& [wd, sharing] : watched_) {
        inotify_rm_watch(fd_, wd);
        for (Level* level : sharing) level->watch = -1;
    }
    watched_.clear();
}

void DirectoryWatch::drain() {
    if (fd_ < 0) return;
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
