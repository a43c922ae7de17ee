#pragma once
// What DOS asks of the host's files: an open by where the file lies, then a stat of the
// descriptor, reads at an offset and a close; and a stat by where the file lies, for whoever
// holds a file open already and must know whether the path still leads to it. An interface, so
// that what stands in front of the host calls (the read-ahead; in the tests, a table of faults)
// decorates it.
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct stat;

namespace platform {

// Whether the call that just failed found no descriptor free, in the process or the system.
inline bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

// The host calls behind a DOS file handle, as the DOS error table tells them apart.
enum class FileOperation : std::uint8_t { open, fstat, read, close };

// Where a file lies for its open: its whole host path, and the directory that holds it, open,
// with the file's name in it, so that the kernel does not walk the whole path again.
struct HostFileLocation {
    static constexpr std::size_t Itself = std::string::npos;

    std::string hostPath;
    int directoryFd = AT_FDCWD;  // AT_FDCWD: the name is the host path as it stands
    // Where the name in directoryFd begins in hostPath; Itself: the directory itself (".").
    std::size_t nameAt = 0;

    const char* name() const { return nameAt < hostPath.size() ? hostPath.c_str() + nameAt : "."; }
};

// A host file open for reading. Each call returns what its libc call returns, with errno set on
// failure.
class HostFile {
public:
    virtual ~HostFile() = default;  // closes a file that was not closed

    virtual int status(struct stat& info) = 0;
    // pread: the descriptor's own offset is left alone.
    virtual ssize_t read(std::span<std::uint8_t> buffer, off_t offset) = 0;
    // The same read, of what the system's cache holds only: what read returns, as far as it is
    // there; -1 with EAGAIN when its first byte is not. A file that cannot tell fails with
    // EOPNOTSUPP, as this default does.
    virtual ssize_t readCached(std::span<std::uint8_t> buffer, off_t offset);
    // Asks the system to read the first length bytes into its cache, and does not wait for
    // them: a hint, which changes nothing any read returns.
    virtual void advise(off_t length) = 0;
    // The descriptor is released whatever the close reports (Linux releases it either way), and
    // the file is closed once only.
    virtual int close() = 0;
};

inline ssize_t HostFile::readCached(std::span<std::uint8_t>, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

class HostFiles {
public:
    virtual ~HostFiles() = default;
    // Open for reading as DOS reads: never blocking, never the controlling terminal. nullptr with
    // errno set when the file cannot be opened.
    virtual std::unique_ptr<HostFile> open(const HostFileLocation& where) = 0;
    // The stat of what an open of where would open now (a link followed, as the open follows
    // it); what fstatat returns.
    virtual int status(const HostFileLocation& where, struct stat& info) = 0;
};

// The host's own calls; safe on any thread.
class DiskFiles final : public HostFiles {
public:
    std::unique_ptr<HostFile> open(const HostFileLocation& where) override;
    int status(const HostFileLocation& where, struct stat& info) override;
};

}  // namespace platform
