// The helper threads' share of the process: their lock, signals, descriptor table, processors.
#include "platform/real/readahead/HelperThreads.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define TFIND_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TFIND_THREAD_SANITIZER 1
#endif
#endif

namespace platform {

AdaptiveMutex::AdaptiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
#if defined(__GLIBC__)
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void AdaptiveMutex::lockContended() {
    // Each round a pause of the processor: some tens of nanoseconds.
    constexpr int Rounds = 2000;
    for (int round = 0; round < Rounds; ++round) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
        if (pthread_mutex_trylock(&mutex_) == 0) return;
    }
    pthread_mutex_lock(&mutex_);
}

void blockSignalsOfAHelperThread() {
    sigset_t others;
    sigfillset(&others);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&others, fault);
    // The whole mask: the thread was made with every signal blocked, the faults among them.
    pthread_sigmask(SIG_SETMASK, &others, nullptr);
}

bool useOwnDescriptorTable() {
#if defined(TFIND_THREAD_SANITIZER)
    // The thread sanitizer keeps one table of descriptors for the whole process: the same number
    // in two tables would be one descriptor to it, and every open a race.
    return false;
#else
    if (unshare(CLONE_FILES) != 0) return false;
    if (close_range(0, 1, 0) == 0 && close_range(3, ~0U, 0) == 0) return true;
    // A kernel before 5.9: the copies one by one, as the thread's own table lists them.
    DIR* listed = opendir("/proc/thread-self/fd");
    if (listed == nullptr) return false;
    std::vector<int> copies;
    while (const dirent* entry = readdir(listed)) {
        if (entry->d_name[0] != '.') copies.push_back(std::atoi(entry->d_name));
    }
    const int own = dirfd(listed);
    for (const int fd : copies) {
        if (fd != own && fd != STDERR_FILENO) close(fd);
    }
    closedir(listed);
    return true;
#endif
}

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace platform
