// tfind_faults: a preloaded shim that makes the C library's open, openat, read, pread, preadv2
// and close
// fail on chosen paths, so that end-to-end runs can meet the DOS error codes that a root-run test
// machine never produces by itself. Everything else goes straight through. The fortified entry
// points (__open_2, __openat_2, __read_chk, __pread_chk, which a build with _FORTIFY_SOURCE calls
// instead) are hooked as well. Calls the C library makes inside itself (fopen, opendir) never reach
// a shim.
//
//   TFIND_FAULTS="/abs/path:read:EIO:3;/other:open:EACCES"
//
// Each entry is path:operation:errno[:count]; the path is compared with the one the program
// passes, byte for byte (for a name opened relative to a directory: that directory's path, '/'
// and the name); the errno is a name from the table below or a number; count makes only
// the first count matching calls fail (none: every call). A path may hold colons: the fields are
// taken from the right.
//
// The count is the program's main thread's. A call on a faulty path from any other thread (the
// file view reads files ahead of its walk on threads of its own) always fails and is not
// counted: such a thread leaves the file to the main thread's own calls, where each fault then
// strikes exactly as often as it is set, as if nothing had been read ahead.
//
// What a descriptor was opened with is noted by its number, and a number means something only in
// one descriptor table: a thread that took a table of its own (unshare(CLONE_FILES), as the
// read-ahead threads do) keeps its notes to itself, and the names relative to a directory it
// opened are made whole through its own table. (Threads such a thread starts itself are not
// followed: they would read the shared notes.)
//
// The table is read once at load; the hooks allocate nothing and take no lock, since they run
// under every open and read of the process.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum class Operation : std::uint8_t { open, read, close };

constexpr std::size_t maxFaults = 16;
constexpr std::size_t maxPath_bytes = 4096;
// Descriptors above this are not followed (a read or close on them always goes through).
constexpr int trackedDescriptors = 4096;

struct Fault {
    char path[maxPath_bytes] = {};
    Operation operation = Operation::open;
    int errorNumber = 0;
    std::uint64_t count = 0;  // 0: every call
    std::atomic<std::uint64_t> calls{0};
};

struct ErrnoName {
    const char* name;
    int value;
};
constexpr ErrnoName errnoNames[] = {
    {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR},
    {"ELOOP", ELOOP},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EISDIR", EISDIR},
    {"ENOMEM", ENOMEM},
    {"EIO", EIO},
    {"ENXIO", ENXIO},
    {"ENODEV", ENODEV},
    {"ENOMEDIUM", ENOMEDIUM},
    {"ETIMEDOUT", ETIMEDOUT},
    {"EHOSTDOWN", EHOSTDOWN},
    {"ESTALE", ESTALE},
    {"EAGAIN", EAGAIN},
    {"EINVAL", EINVAL},
    {"EINTR", EINTR},
    {"EROFS", EROFS},
    {"ENOSPC", ENOSPC},
    {"EBADF", EBADF},
};

Fault Faults[maxFaults];
std::size_t FaultCount = 0;
// Per descriptor of the process's table, the faults whose path it was opened with (one bit per
// fault).
using DescriptorNotes = std::atomic<std::uint16_t>[trackedDescriptors];
DescriptorNotes DescriptorFaults;
static_assert(maxFaults <= 16, "one bit per fault in a descriptor's mask");
// The same for a thread with a table of its own. Initial-exec: the shim is loaded with the
// program, so its thread-local block is set up with each thread and a hook's access to it is a
// plain load, safe in a signal handler and free of any allocation.
__attribute__((tls_model("initial-exec"))) thread_local bool OwnTable = false;
__attribute__((tls_model("initial-exec"))) thread_local DescriptorNotes OwnTableFaults;

DescriptorNotes& notesOfThisTable() { return OwnTable ? OwnTableFaults : DescriptorFaults; }

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using OpenChkFn = int (*)(const char*, int);
using OpenAtChkFn = int (*)(int, const char*, int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using ReadChkFn = ssize_t (*)(int, void*, size_t, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PreadChkFn = ssize_t (*)(int, void*, size_t, off_t, size_t);
using Preadv2Fn = ssize_t (*)(int, const iovec*, int, off_t, int);
using CloseFn = int (*)(int);
using UnshareFn = int (*)(int);
using CloseRangeFn = int (*)(unsigned, unsigned, int);

// Looked up in our constructor, so that a hook run later (in a signal handler, say) takes no
// lock of the dynamic linker; and on first use as well, since another library's constructor may
// open a file before ours has run.
template <typename Fn>
Fn next(std::atomic<void*>& slot, const char* name) {
    void* fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = dlsym(RTLD_NEXT, name);
        slot.store(fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(fn);
}

std::atomic<void*> RealOpen{nullptr};
std::atomic<void*> RealOpen64{nullptr};
std::atomic<void*> RealOpenAt{nullptr};
std::atomic<void*> RealOpenAt64{nullptr};
std::atomic<void*> RealOpenChk{nullptr};
std::atomic<void*> RealOpen64Chk{nullptr};
std::atomic<void*> RealOpenAtChk{nullptr};
std::atomic<void*> RealOpenAt64Chk{nullptr};
std::atomic<void*> RealRead{nullptr};
std::atomic<void*> RealReadChk{nullptr};
std::atomic<void*> RealPread{nullptr};
std::atomic<void*> RealPread64{nullptr};
std::atomic<void*> RealPreadChk{nullptr};
std::atomic<void*> RealPread64Chk{nullptr};
std::atomic<void*> RealPreadv2{nullptr};
std::atomic<void*> RealPreadv64v2{nullptr};
std::atomic<void*> RealClose{nullptr};
std::atomic<void*> RealUnshare{nullptr};
std::atomic<void*> RealCloseRange{nullptr};

bool parseNumber(const char* text, std::size_t length, std::uint64_t& value) {
    if (length == 0 || length > 18) return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return true;
}

bool parseErrno(const char* text, std::size_t length, int& value) {
    std::uint64_t number = 0;
    if (parseNumber(text, length, number)) {
        if (number == 0 || number > 4095) return false;
        value = static_cast<int>(number);
        return true;
    }
    for (const ErrnoName& entry : errnoNames) {
        if (std::strlen(entry.name) == length && std::memcmp(entry.name, text, length) == 0) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

bool parseOperation(const char* text, std::size_t length, Operation& operation) {
    struct Name {
        const char* name;
        Operation operation;
    };
    constexpr Name names[] = {
        {"open", Operation::open}, {"read", Operation::read}, {"close", Operation::close}};
    for (const Name& entry : names) {
        if (std::strlen(entry.name) == length && std::memcmp(entry.name, text, length) == 0) {
            operation = entry.operation;
            return true;
        }
    }
    return false;
}

// The position of the last colon in [begin, end), or nullptr.
const char* lastColon(const char* begin, const char* end) {
    for (const char* p = end; p != begin; --p) {
        if (p[-1] == ':') return p - 1;
    }
    return nullptr;
}

// One entry [begin, end); a malformed entry is skipped, so that a typo never turns into a fault
// on some other path.
void parseEntry(const char* begin, const char* end) {
    if (FaultCount == maxFaults) return;
    Fault& fault = Faults[FaultCount];
    const char* colon = lastColon(begin, end);
    if (colon == nullptr) return;
    std::uint64_t count = 0;
    if (parseNumber(colon + 1, static_cast<std::size_t>(end - colon - 1), count)) {
        // A trailing number is the count only when an errno field stands before it.
        const char* before = lastColon(begin, colon);
        int probe = 0;
        if (before != nullptr &&
            parseErrno(before + 1, static_cast<std::size_t>(colon - before - 1), probe) &&
            lastColon(begin, before) != nullptr) {
            end = colon;
            colon = before;
        } else {
            count = 0;
        }
    }
    if (!parseErrno(colon + 1, static_cast<std::size_t>(end - colon - 1), fault.errorNumber))
        return;
    const char* operationColon = lastColon(begin, colon);
    if (operationColon == nullptr ||
        !parseOperation(operationColon + 1, static_cast<std::size_t>(colon - operationColon - 1),
                        fault.operation))
        return;
    const auto pathLength = static_cast<std::size_t>(operationColon - begin);
    if (pathLength == 0 || pathLength >= maxPath_bytes) return;
    std::memcpy(fault.path, begin, pathLength);
    fault.path[pathLength] = '\0';
    fault.count = count;
    ++FaultCount;
}

void resolveAll() {
    next<OpenFn>(RealOpen, "open");
    next<OpenFn>(RealOpen64, "open64");
    next<OpenAtFn>(RealOpenAt, "openat");
    next<OpenAtFn>(RealOpenAt64, "openat64");
    next<OpenChkFn>(RealOpenChk, "__open_2");
    next<OpenChkFn>(RealOpen64Chk, "__open64_2");
    next<OpenAtChkFn>(RealOpenAtChk, "__openat_2");
    next<OpenAtChkFn>(RealOpenAt64Chk, "__openat64_2");
    next<ReadFn>(RealRead, "read");
    next<ReadChkFn>(RealReadChk, "__read_chk");
    next<PreadFn>(RealPread, "pread");
    next<PreadFn>(RealPread64, "pread64");
    next<PreadChkFn>(RealPreadChk, "__pread_chk");
    next<PreadChkFn>(RealPread64Chk, "__pread64_chk");
    next<Preadv2Fn>(RealPreadv2, "preadv2");
    next<Preadv2Fn>(RealPreadv64v2, "preadv64v2");
    next<CloseFn>(RealClose, "close");
    next<UnshareFn>(RealUnshare, "unshare");
    next<CloseRangeFn>(RealCloseRange, "close_range");
}

// The whole table, entries separated by ';'.
void parseTable(const char* table) {
    const char* begin = table;
    for (const char* p = table;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (p != begin) parseEntry(begin, p);
            if (*p == '\0') break;
            begin = p + 1;
        }
    }
}

#ifndef TFIND_FAULTS_PARSER_ONLY
__attribute__((constructor)) void loadFaults() {
    resolveAll();
    if (const char* table = std::getenv("TFIND_FAULTS"); table != nullptr) parseTable(table);
}
#endif

bool onMainThread() { return syscall(SYS_gettid) == getpid(); }

// True when this call must fail; counts it when it is the main thread's.
bool strikes(Fault& fault) {
    if (!onMainThread()) return true;
    const std::uint64_t previous = fault.calls.fetch_add(1, std::memory_order_relaxed);
    return fault.count == 0 || previous < fault.count;
}

// For an open of path: the errno to fail with (0: none), and the mask of faults on the path.
int openFault(const char* path, std::uint16_t& mask) {
    mask = 0;
    int failure = 0;
    if (path == nullptr) return 0;
    for (std::size_t i = 0; i < FaultCount; ++i) {
        if (std::strcmp(Faults[i].path, path) != 0) continue;
        if (Faults[i].operation == Operation::open) {
            if (failure == 0 && strikes(Faults[i])) failure = Faults[i].errorNumber;
        } else {
            mask = static_cast<std::uint16_t>(mask | (1u << i));
        }
    }
    return failure;
}

int descriptorFault(int fd, Operation operation) {
    if (fd < 0 || fd >= trackedDescriptors) return 0;
    const std::uint16_t mask = notesOfThisTable()[fd].load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < FaultCount; ++i) {
        if ((mask & (1u << i)) != 0 && Faults[i].operation == operation && strikes(Faults[i]))
            return Faults[i].errorNumber;
    }
    return 0;
}

// Whether a fault of operation is set on the descriptor, without counting a call.
bool faultSet(int fd, Operation operation) {
    if (fd < 0 || fd >= trackedDescriptors) return false;
    const std::uint16_t mask = notesOfThisTable()[fd].load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < FaultCount; ++i) {
        if ((mask & (1u << i)) != 0 && Faults[i].operation == operation) return true;
    }
    return false;
}

void noteOpened(int fd, std::uint16_t mask) {
    if (fd >= 0 && fd < trackedDescriptors)
        notesOfThisTable()[fd].store(mask, std::memory_order_relaxed);
}

// The calling thread's table has just become a copy of the one it shared: so do its notes.
void takeOwnTable() {
    DescriptorNotes& shared = notesOfThisTable();
    if (!OwnTable) {
        for (int fd = 0; fd < trackedDescriptors; ++fd)
            OwnTableFaults[fd].store(shared[fd].load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
    }
    OwnTable = true;
}

void forgetClosed(unsigned first, unsigned last) {
    DescriptorNotes& notes = notesOfThisTable();
    for (unsigned fd = first; fd <= last && fd < unsigned{trackedDescriptors}; ++fd)
        notes[fd].store(0, std::memory_order_relaxed);
}

// Only O_CREAT and O_TMPFILE carry a mode argument.
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// A path relative to an open directory, made absolute through that directory's link in /proc,
// so that an open relative to a directory meets the faults of the file's whole path. Into
// buffer; path itself when it is absolute, relative to the working directory, or no fault is set.
// The link is the calling thread's: /proc/self is the main thread's table, and a number there
// may be another directory, or none.
const char* wholePath(int dirfd, const char* path, char (&buffer)[maxPath_bytes]) {
    if (FaultCount == 0 || path == nullptr || path[0] == '/' || dirfd == AT_FDCWD) return path;
    char link[40] = "/proc/thread-self/fd/";
    std::size_t at = std::strlen(link);
    char digits[12];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(dirfd); count == 0 || value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count != 0) link[at++] = digits[--count];
    link[at] = '\0';
    const ssize_t length = readlink(link, buffer, maxPath_bytes - 1);
    const std::size_t rest = std::strlen(path);
    if (length <= 0 || static_cast<std::size_t>(length) + 1 + rest >= maxPath_bytes) return path;
    std::size_t end = static_cast<std::size_t>(length);
    if (buffer[end - 1] != '/') buffer[end++] = '/';
    std::memcpy(buffer + end, path, rest + 1);
    return buffer;
}

// A hook's call: the injected failure when there is one, else the real call, given the C
// library's own entry point (ENOSYS when it cannot be found).
template <typename Fn, typename Call>
auto failOrCall(int failure, std::atomic<void*>& slot, const char* name, Call call) {
    using Result = decltype(call(Fn{}));
    if (failure != 0) {
        errno = failure;
        return Result{-1};
    }
    const auto real = next<Fn>(slot, name);
    if (real == nullptr) {
        errno = ENOSYS;
        return Result{-1};
    }
    return call(real);
}

// Every open hook notes the descriptor it gives, so that the reads and the close on it can fail.
template <typename Fn, typename Call>
int hookedOpen(std::atomic<void*>& slot, const char* name, const char* path, Call call,
               int dirfd = AT_FDCWD) {
    std::uint16_t mask = 0;
    char whole[maxPath_bytes];
    const int failure = openFault(wholePath(dirfd, path, whole), mask);
    const int fd = failOrCall<Fn>(failure, slot, name, call);
    noteOpened(fd, mask);  // no descriptor, nothing noted
    return fd;
}

template <typename Fn, typename Call>
ssize_t hookedRead(std::atomic<void*>& slot, const char* name, int fd, Call call) {
    return failOrCall<Fn>(descriptorFault(fd, Operation::read), slot, name, call);
}

mode_t modeArgument(int flags, va_list arguments) {
    return takesMode(flags) ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

}  // namespace

// The fuzz target of the table's parser takes this file without its hooks, so as not to stand
// between itself and the C library.
#ifndef TFIND_FAULTS_PARSER_ONLY
extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return hookedOpen<OpenFn>(RealOpen, "open", path,
                              [&](OpenFn real) { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return hookedOpen<OpenFn>(RealOpen64, "open64", path,
                              [&](OpenFn real) { return real(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return hookedOpen<OpenAtFn>(
        RealOpenAt, "openat", path, [&](OpenAtFn real) { return real(dirfd, path, flags, mode); },
        dirfd);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return hookedOpen<OpenAtFn>(
        RealOpenAt64, "openat64", path,
        [&](OpenAtFn real) { return real(dirfd, path, flags, mode); }, dirfd);
}

// The fortified opens, without a mode argument.
int __open_2(const char* path, int flags) {
    return hookedOpen<OpenChkFn>(RealOpenChk, "__open_2", path,
                                 [&](OpenChkFn real) { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
    return hookedOpen<OpenChkFn>(RealOpen64Chk, "__open64_2", path,
                                 [&](OpenChkFn real) { return real(path, flags); });
}

int __openat_2(int dirfd, const char* path, int flags) {
    return hookedOpen<OpenAtChkFn>(
        RealOpenAtChk, "__openat_2", path,
        [&](OpenAtChkFn real) { return real(dirfd, path, flags); }, dirfd);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    return hookedOpen<OpenAtChkFn>(
        RealOpenAt64Chk, "__openat64_2", path,
        [&](OpenAtChkFn real) { return real(dirfd, path, flags); }, dirfd);
}

ssize_t read(int fd, void* buffer, size_t size) {
    return hookedRead<ReadFn>(RealRead, "read", fd,
                              [&](ReadFn real) { return real(fd, buffer, size); });
}

// The fortified read of builds with _FORTIFY_SOURCE.
ssize_t __read_chk(int fd, void* buffer, size_t size, size_t bufferSize) {
    return hookedRead<ReadChkFn>(RealReadChk, "__read_chk", fd, [&](ReadChkFn real) {
        return real(fd, buffer, size, bufferSize);
    });
}

// The reads at an offset, plain and fortified.
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    return hookedRead<PreadFn>(RealPread, "pread", fd,
                               [&](PreadFn real) { return real(fd, buffer, size, offset); });
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    return hookedRead<PreadFn>(RealPread64, "pread64", fd,
                               [&](PreadFn real) { return real(fd, buffer, size, offset); });
}

ssize_t __pread_chk(int fd, void* buffer, size_t size, off_t offset, size_t bufferSize) {
    return hookedRead<PreadChkFn>(RealPreadChk, "__pread_chk", fd, [&](PreadChkFn real) {
        return real(fd, buffer, size, offset, bufferSize);
    });
}

ssize_t __pread64_chk(int fd, void* buffer, size_t size, off_t offset, size_t bufferSize) {
    return hookedRead<PreadChkFn>(RealPread64Chk, "__pread64_chk", fd, [&](PreadChkFn real) {
        return real(fd, buffer, size, offset, bufferSize);
    });
}

// The read at an offset with flags. A read of the cache only (RWF_NOWAIT) of a file with a read
// fault finds nothing there and counts no call: the plain read that follows meets the fault.
ssize_t preadv2(int fd, const iovec* parts, int count, off_t offset, int flags) {
    if ((flags & RWF_NOWAIT) != 0 && faultSet(fd, Operation::read)) {
        errno = EAGAIN;
        return -1;
    }
    return hookedRead<Preadv2Fn>(RealPreadv2, "preadv2", fd, [&](Preadv2Fn real) {
        return real(fd, parts, count, offset, flags);
    });
}

ssize_t preadv64v2(int fd, const iovec* parts, int count, off_t offset, int flags) {
    if ((flags & RWF_NOWAIT) != 0 && faultSet(fd, Operation::read)) {
        errno = EAGAIN;
        return -1;
    }
    return hookedRead<Preadv2Fn>(RealPreadv64v2, "preadv64v2", fd, [&](Preadv2Fn real) {
        return real(fd, parts, count, offset, flags);
    });
}

int close(int fd) {
    const int failure = descriptorFault(fd, Operation::close);
    if (fd >= 0) forgetClosed(static_cast<unsigned>(fd), static_cast<unsigned>(fd));
    const auto real = next<CloseFn>(RealClose, "close");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // The descriptor is released in any case, as Linux releases it whatever close reports.
    const int result = real(fd);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return result;
}

// A table of the thread's own, as a copy of the shared one: the notes follow.
int unshare(int flags) {
    const auto real = next<UnshareFn>(RealUnshare, "unshare");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(flags);
    if (result == 0 && (flags & CLONE_FILES) != 0) takeOwnTable();
    return result;
}

int close_range(unsigned first, unsigned last, int flags) {
    const auto real = next<CloseRangeFn>(RealCloseRange, "close_range");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(first, last, flags);
    if (result != 0) return result;
    const auto given = static_cast<unsigned>(flags);
    if ((given & CLOSE_RANGE_UNSHARE) != 0) takeOwnTable();
    // Marked close-on-exec only, the descriptors stay open.
    if ((given & CLOSE_RANGE_CLOEXEC) == 0) forgetClosed(first, last);
    return result;
}

}  // extern "C"
#endif
