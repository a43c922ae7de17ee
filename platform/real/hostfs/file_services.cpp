// The host file calls, with the injected faults of the tests in front of them.
#include "platform/real/hostfs/FileServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct ArmedFault {
    FileFault fault;
    std::uint32_t calls = 0;
};

std::vector<ArmedFault>& faultTable() {
    static std::vector<ArmedFault> table;
    return table;
}

// The table is the tests' and is empty in a real run: the flag spares every host call the lock.
// The lock is there for the view's helper threads, which ask whether a path has faults.
std::atomic<bool> FaultsSet{false};
std::mutex& faultLock() {
    static std::mutex lock;
    return lock;
}

// The fault that applies to this call, counted as used; nullptr when the call goes through.
// What it points to stays while the table does, which only the thread that makes the calls
// (a test) replaces.
const FileFault* takeFault(const std::string& path, FileOperation operation) {
    if (!FaultsSet.load(std::memory_order_acquire)) return nullptr;
    const std::lock_guard lock(faultLock());
    for (ArmedFault& armed : faultTable()) {
        if (armed.fault.operation != operation || armed.fault.path != path) continue;
        if (armed.fault.count != 0 && armed.calls >= armed.fault.count) continue;
        ++armed.calls;
        return &armed.fault;
    }
    return nullptr;
}

}  // namespace

void setFileFaults(std::vector<FileFault> faults) {
    const std::lock_guard lock(faultLock());
    auto& table = faultTable();
    table.clear();
    for (FileFault& fault : faults) table.push_back(ArmedFault{std::move(fault), 0});
    FaultsSet.store(!table.empty(), std::memory_order_release);
}

void clearFileFaults() { setFileFaults({}); }

bool hasFileFaults(const std::string& path) {
    if (!FaultsSet.load(std::memory_order_acquire)) return false;
    const std::lock_guard lock(faultLock());
    const auto& table = faultTable();
    return std::any_of(table.begin(), table.end(),
                       [&](const ArmedFault& armed) { return armed.fault.path == path; });
}

namespace hostfile {

int open(const std::string& path, int flags) {
    if (const FileFault* fault = takeFault(path, FileOperation::open);
        fault != nullptr && fault->errorNumber != 0) {
        errno = fault->errorNumber;
        return -1;
    }
    return ::open(path.c_str(), flags);
}

int openAt(const std::string& path, int directoryFd, const char* name, int flags) {
    if (const FileFault* fault = takeFault(path, FileOperation::open);
        fault != nullptr && fault->errorNumber != 0) {
        errno = fault->errorNumber;
        return -1;
    }
    return ::openat(directoryFd, name, flags);
}

int fstat(const std::string& path, int fd, struct stat& info) {
    if (const FileFault* fault = takeFault(path, FileOperation::fstat);
        fault != nullptr && fault->errorNumber != 0) {
        errno = fault->errorNumber;
        return -1;
    }
    return ::fstat(fd, &info);
}

ssize_t pread(const std::string& path, int fd, void* buffer, std::size_t size_bytes, off_t offset) {
    if (const FileFault* fault = takeFault(path, FileOperation::read); fault != nullptr) {
        if (fault->errorNumber != 0) {
            errno = fault->errorNumber;
            return -1;
        }
        if (fault->readLimit_bytes != 0) size_bytes = std::min(size_bytes, fault->readLimit_bytes);
    }
    return ::pread(fd, buffer, size_bytes, offset);
}

int close(const std::string& path, int fd) {
    if (const FileFault* fault = takeFault(path, FileOperation::close);
        fault != nullptr && fault->errorNumber != 0) {
        // The descriptor is released all the same, as Linux releases it whatever close reports;
        // a test of a failing close must not leak it.
        ::close(fd);
        errno = fault->errorNumber;
        return -1;
    }
    return ::close(fd);
}

}  // namespace hostfile
}  // namespace platform
