// The host's file calls behind the DOS file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/real/hostfs/HostFiles.h"

namespace platform {
namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

class DiskFile final : public HostFile {
public:
    explicit DiskFile(int fd) : fd_(fd) {}
    ~DiskFile() override { close(); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    int status(struct stat& info) override { return ::fstat(fd_, &info); }
    ssize_t read(std::span<std::uint8_t> buffer, off_t offset) override {
        return ::pread(fd_, buffer.data(), buffer.size(), offset);
    }
    // RWF_NOWAIT makes the read fail with EAGAIN, or come back short, where it would have to wait
    // for the disk.
    ssize_t readCached(std::span<std::uint8_t> buffer, off_t offset) override {
        iovec part{buffer.data(), buffer.size()};
        return ::preadv2(fd_, &part, 1, offset, RWF_NOWAIT);
    }
    void advise(off_t length) override { ::posix_fadvise(fd_, 0, length, POSIX_FADV_WILLNEED); }
    int close() override {
        if (fd_ < 0) return 0;
        const int fd = fd_;
        // Forgotten before the call, even if that fails: a later close, the destructor's too,
        // returns 0 and cannot hit a reused descriptor number.
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<HostFile> DiskFiles::open(const HostFileLocation& where) {
    const int fd = ::openat(where.directoryFd, where.name(), OpenFlags);
    if (fd < 0) return nullptr;
    return std::make_unique<DiskFile>(fd);
}

int DiskFiles::status(const HostFileLocation& where, struct stat& info) {
    // Flags of 0 follow a link, as the openat above does.
    return ::fstatat(where.directoryFd, where.name(), &info, 0);
}

}  // namespace platform
