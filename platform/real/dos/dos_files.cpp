// INT 21h file handles on host files: AH=3Dh open, AH=3Fh read, AH=3Eh close, AH=42h seek.
// The view only reads; every host call goes through the host files given.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "platform/real/dos/DosFiles.h"

namespace platform {
namespace {

// Codes of this module beyond the shared DosError names.
constexpr std::uint16_t invalidFunction = 1;  // AH=42h with an origin above 2
constexpr std::uint16_t invalidAccessCode = 12;

// The access code in the low three bits of the open mode; the sharing bits above are
// meaningless on a single-tasking view and ignored.
constexpr std::uint8_t accessMask = 0x07;
constexpr std::uint8_t accessRead = 0;
constexpr std::uint8_t accessWrite = 1;
constexpr std::uint8_t accessReadWrite = 2;

// CX is a 16-bit count: DOS never moves more in one read.
constexpr std::size_t maxRead_bytes = std::numeric_limits<std::uint16_t>::max();
// Sizes and positions are the 32-bit numbers of DOS; a larger host file is seen cut there.
constexpr std::uint64_t maxDosSize_bytes = std::numeric_limits<std::uint32_t>::max();

enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

struct OpenFile {
    std::unique_ptr<HostFile> file;
    // Frozen at open, so that the size query and the reads agree while the file changes, and
    // a /proc file that claims 0 bytes reads as empty instead of blocking or streaming; lowered
    // to the position reached when a read finds the host file ending before it.
    std::uint32_t size_bytes = 0;
    // Reads are made at this offset (pread), so that a seek or a failed read costs no host call.
    std::uint32_t position = 0;
};

}  // namespace

std::uint16_t dosErrorFromErrno(int errorNumber, FileOperation operation) {
    switch (errorNumber) {
    case ENOENT: return DosError::fileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return DosError::pathNotFound;
    case EMFILE:
    case ENFILE: return DosError::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return DosError::accessDenied;
    case ENOMEM: return DosError::notEnoughMemory;
    case EIO:
        return operation == FileOperation::read ? DosError::readFault : DosError::generalFailure;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case ESTALE:
    case EAGAIN: return DosError::driveNotReady;
    default: return DosError::generalFailure;
    }
}

struct DosFiles::State {
    DosPaths& paths;
    HostFiles& host;
    HostFileLocation located;  // reused, so that an open allocates only what it keeps
    // Indexed by DOS handle; 0-4 are the standard devices and never hold a file of the view.
    std::array<std::optional<OpenFile>, handleCount> handles{};
    // The handles whose last close failed: already free, and the retry the caller may make
    // succeeds quietly (until an open gives the handle out again).
    std::array<bool, handleCount> closedAfterFailure{};

    State(DosPaths& p, HostFiles& h) : paths(p), host(h) {}

    OpenFile* file(std::uint16_t handle) {
        if (handle < firstFileHandle || handle >= handleCount) return nullptr;
        auto& slot = handles[handle];
        return slot ? &*slot : nullptr;
    }
    std::uint16_t openHostFile(const HostFileLocation& where, OpenFile& opened);
};

DosFiles::DosFiles(DosPaths& paths, HostFiles& files)
    : state_(std::make_unique<State>(paths, files)) {}

DosFiles::~DosFiles() {
    for (auto& slot : state_->handles) {
        if (slot) slot->file->close();
    }
}

// The host file of an open: a regular file, its size frozen; or the DOS code of why not.
std::uint16_t DosFiles::State::openHostFile(const HostFileLocation& where, OpenFile& opened) {
    std::unique_ptr<HostFile> file;
    do {
        file = host.open(where);
    } while (!file && errno == EINTR);
    if (!file) return dosErrorFromErrno(errno, FileOperation::open);

    struct stat info {};
    int statResult = -1;
    do {
        statResult = file->status(info);
    } while (statResult < 0 && errno == EINTR);
    if (statResult < 0) {
        const int failure = errno;
        file->close();
        return dosErrorFromErrno(failure, FileOperation::fstat);
    }
    // FIFOs, devices and sockets could block or never end; directories are not files to DOS.
    if (!S_ISREG(info.st_mode)) {
        file->close();
        return DosError::accessDenied;
    }
    opened.file = std::move(file);
    opened.size_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)), maxDosSize_bytes));
    return DosError::none;
}

std::uint16_t DosFiles::open(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle) {
    handle = 0;
    switch (mode & accessMask) {
    case accessRead: break;
    // Nothing in this view may be written: as on a write-protected medium, the open is refused.
    case accessWrite:
    case accessReadWrite: return DosError::accessDenied;
    default: return invalidAccessCode;
    }

    auto& handles = state_->handles;
    const auto freeSlot = std::find_if(handles.begin() + firstFileHandle, handles.end(),
                                       [](const auto& slot) { return !slot.has_value(); });
    if (freeSlot == handles.end()) return DosError::tooManyOpenFiles;

    // Opened relative to its directory, which the view keeps open: the kernel does not walk the
    // whole path again.
    HostFileLocation& where = state_->located;
    if (const std::uint16_t code = state_->paths.locate(dosPath, where); code != DosError::none)
        return code;
    OpenFile opened;
    if (const std::uint16_t code = state_->openHostFile(where, opened); code != DosError::none)
        return code;
    *freeSlot = std::move(opened);
    handle = static_cast<std::uint16_t>(freeSlot - handles.begin());
    state_->closedAfterFailure[handle] = false;
    return DosError::none;
}

std::uint16_t DosFiles::read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                             std::uint16_t& got) {
    got = 0;
    OpenFile* file = state_->file(handle);
    if (file == nullptr) return DosError::invalidHandle;
    if (file->position >= file->size_bytes) return DosError::none;

    const std::size_t wanted =
        std::min({buffer.size(), maxRead_bytes, std::size_t{file->size_bytes - file->position}});
    if (wanted == 0) return DosError::none;

    // DOS gives fewer bytes than asked only at the end of the file, so short host reads are
    // continued; a host file that shrank since the open ends the read early.
    std::size_t done = 0;
    bool endedEarly = false;
    while (done < wanted) {
        const ssize_t n = file->file->read(buffer.subspan(done, wanted - done),
                                           off_t{file->position} + off_t(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            endedEarly = true;
            break;
        }
        if (errno == EINTR) continue;
        // A failed read moves nothing, so that the caller's retry reads the same bytes again
        // into the same place instead of skipping what the host had already handed over.
        return dosErrorFromErrno(errno, FileOperation::read);
    }
    file->position += static_cast<std::uint32_t>(done);
    // The file ends where the host's reads end: with the size frozen at open still ahead, the
    // end test would never come true, and a loop that reads to the end would spin for ever.
    if (endedEarly) file->size_bytes = file->position;
    got = static_cast<std::uint16_t>(done);
    return DosError::none;
}

std::uint16_t DosFiles::close(std::uint16_t handle) {
    OpenFile* file = state_->file(handle);
    if (file == nullptr) {
        if (handle >= handleCount || !state_->closedAfterFailure[handle])
            return DosError::invalidHandle;
        // The close that failed released everything; its retry has nothing left to do.
        state_->closedAfterFailure[handle] = false;
        return DosError::none;
    }
    const OpenFile closing = std::move(*file);
    state_->handles[handle].reset();
    // Linux releases the descriptor whatever close reports (an interrupted close too), so the
    // DOS handle goes with it: a handle kept for a retry would be one the table never gets back
    // when every close fails, as on some network and FUSE file systems, and a descriptor is
    // never closed twice, since its number may already belong to another file.
    if (closing.file->close() < 0 && errno != EINTR) {
        state_->closedAfterFailure[handle] = true;
        return dosErrorFromErrno(errno, FileOperation::close);
    }
    return DosError::none;
}

std::uint16_t DosFiles::seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                             std::uint32_t& position) {
    OpenFile* file = state_->file(handle);
    if (file == nullptr) return DosError::invalidHandle;
    std::int64_t base = 0;
    switch (static_cast<SeekOrigin>(origin)) {
    case SeekOrigin::start: base = 0; break;
    case SeekOrigin::current: base = file->position; break;
    case SeekOrigin::end: base = file->size_bytes; break;
    default: return invalidFunction;
    }
    // DOS keeps the position as an unsigned 32-bit number and does not check it: a seek before
    // the start wraps to a position far beyond the end, where reads give nothing.
    file->position = static_cast<std::uint32_t>(static_cast<std::uint64_t>(base + offset));
    position = file->position;
    return DosError::none;
}

std::uint16_t DosFiles::exec(std::string_view program, std::string_view tail) {
    std::string hostPath;
    if (const std::uint16_t code = state_->paths.resolve(program, hostPath); code != DosError::none)
        return code;
    return runHostProgram(hostPath, splitCommandTail(tail));
}

}  // namespace platform
