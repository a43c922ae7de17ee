#pragma once
// The host calls behind the DOS file handles (open, fstat, read, close), in one narrow wrapper
// so that tests can make any of them fail with a chosen errno. The tests run as root, where
// permissions never fail and real I/O errors cannot be had on demand; without this seam most of
// the DOS error codes could not be made to happen.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/real/hostfs/HostFiles.h"

struct stat;

namespace platform {

struct FileFault {
    std::string path;  // the host path as it is opened
    FileOperation operation = FileOperation::open;
    int errorNumber = 0;              // the errno the call fails with; 0: the call succeeds
    std::uint32_t count = 0;          // only the first count calls are affected; 0: every call
    std::size_t readLimit_bytes = 0;  // a read that succeeds moves at most this much (0: no limit)
};

// Replaces the table of injected faults (empty: every call goes straight to the host).
void setFileFaults(std::vector<FileFault> faults);
void clearFileFaults();

// Whether a fault is set for the path, whatever its operation and count. Safe on any thread:
// the view's helper threads leave such a file to the program's own calls, so that every fault
// strikes where, when and as often as it would without them.
bool hasFileFaults(const std::string& path);

namespace hostfile {
// Each returns what the libc call returns, with errno set on failure. The path is the one the
// descriptor was opened with; it selects the faults that apply.
int open(const std::string& path, int flags);
// The same file opened by its name in an open directory (what the faults see is still path).
int openAt(const std::string& path, int directoryFd, const char* name, int flags);
int fstat(const std::string& path, int fd, struct stat& info);
// A read at the given offset, which leaves the descriptor's own offset alone.
ssize_t pread(const std::string& path, int fd, void* buffer, std::size_t size_bytes, off_t offset);
int close(const std::string& path, int fd);
}  // namespace hostfile

}  // namespace platform
