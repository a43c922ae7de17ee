// The host file calls, with the injected faults of the tests in front of them.
#include "platform/real/FileServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The fault that applies to this call, counted as used; nullptr when the call goes through.
const FileFault* takeFault(const std::string& path, FileOperation operation) {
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
    auto& table = faultTable();
    table.clear();
    for (FileFault& fault : faults) table.push_back(ArmedFault{std::move(fault), 0});
}

void clearFileFaults() { faultTable().clear(); }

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
