#pragma once
// What a helper thread of the file view needs of the process: a lock that is cheap when held
// briefly, its signals left to the main thread, a descriptor table of its own, and the number of
// processors there are to run on.
#include <pthread.h>

namespace platform {

// A lock whose holders keep it for a few map operations, taken by the walk for every directory
// while a few threads take it for every listing they read: a plain mutex would put the walk
// to sleep and wake it again for a wait shorter than that costs. This one spins before it
// sleeps: glibc's adaptive kind spins a hundred rounds, too few for these holders (a sleep and a
// wake-up cost more than the wait: the kernel tree, names *.sh, 63-67 -> 52 ms, a tenth less
// processor time), so a lock first tries for a while itself.
class AdaptiveMutex {
public:
    AdaptiveMutex();
    ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() {
        if (pthread_mutex_trylock(&mutex_) != 0) lockContended();
    }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    void lockContended();

    pthread_mutex_t mutex_;
};

// Blocks every signal in the calling thread but the faults it raises itself: signals are the
// main thread's business.
void blockSignalsOfAHelperThread();

// Gives the calling thread a descriptor table of its own, with standard error alone of what the
// program had open (so that a fault the thread raises is still reported): the main thread's
// calls on its descriptors then take the kernel's path for a table nobody shares, and the
// helpers' opens and closes no longer contend with its own for the table's lock. No other
// descriptor of the program's is held open by a copy: a pipe it closes ends as it would without
// the helpers. false: the table stays shared (also in a build for the thread sanitizer), or could
// not be emptied (then the copies the helper could not close stay open until it ends).
bool useOwnDescriptorTable();

// The processors this process may run on (its affinity, not the machine's count).
unsigned usableProcessors();

}  // namespace platform
