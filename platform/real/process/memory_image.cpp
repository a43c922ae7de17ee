/*
 * Obtains ImageSize bytes with mmap in one of three ways: from a new memfd, from anonymous memory,
 * or from a file already open on a descriptor. An image is filled in only once its mapping has
 * succeeded, so a failure leaves no half-made object. From then on the object owns the mapping,
 * and the descriptor too if it created one; moves hand both over, and release gives them back.
 */
#include "platform/real/process/MemoryImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Machine.h"

namespace platform {

namespace {
// Reads errno, so call it before anything that may change it, such as the close on a failure path.
std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::uint8_t* mapImage(int fd, int flags) {
    void* p = ::mmap(nullptr, ImageSize, PROT_READ | PROT_WRITE, flags, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}
}  // namespace

// The source ends up like a default-constructed image, so its destructor unmaps and closes
// nothing.
MemoryImage::MemoryImage(MemoryImage&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      ownedFd_(std::exchange(other.ownedFd_, -1)),
      shared_(std::exchange(other.shared_, false)) {}

MemoryImage& MemoryImage::operator=(MemoryImage&& other) noexcept {
    // Without this test a move onto itself would unmap the memory and leave the image empty.
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        ownedFd_ = std::exchange(other.ownedFd_, -1);
        shared_ = std::exchange(other.shared_, false);
    }
    return *this;
}

MemoryImage::~MemoryImage() { release(); }

void MemoryImage::release() {
    if (base_) ::munmap(base_, size_);
    // 0 is a valid descriptor, so -1 marks that none is owned.
    if (ownedFd_ >= 0) ::close(ownedFd_);
    base_ = nullptr;
    size_ = 0;
    ownedFd_ = -1;
    shared_ = false;
}

std::optional<MemoryImage> MemoryImage::createShared(std::string& error) {
    const int fd = ::memfd_create("tfind-machine", MFD_CLOEXEC);
    if (fd < 0) {
        error = reason("cannot create the machine's memory");
        return std::nullopt;
    }
    // A new memfd has no bytes, and touching a mapped page past the end of its object raises
    // SIGBUS, so the size is set before the memory is used.
    if (::ftruncate(fd, ImageSize) != 0) {
        error = reason("cannot size the machine's memory");
        ::close(fd);
        return std::nullopt;
    }
    std::uint8_t* base = mapImage(fd, MAP_SHARED);
    if (!base) {
        error = reason("cannot map the machine's memory");
        ::close(fd);
        return std::nullopt;
    }
    MemoryImage image;
    image.base_ = base;
    image.size_ = ImageSize;
    image.ownedFd_ = fd;
    image.shared_ = true;
    return image;
}

std::optional<MemoryImage> MemoryImage::createPrivate(std::string& error) {
    std::uint8_t* base = mapImage(-1, MAP_PRIVATE | MAP_ANONYMOUS);
    if (!base) {
        error = reason("cannot make the machine's memory");
        return std::nullopt;
    }
    MemoryImage image;
    image.base_ = base;
    image.size_ = ImageSize;
    return image;
}

MemoryImage::Attach MemoryImage::attach(int fd, MemoryImage& image, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Attach::absent;
    // A shell may leave a pipe, a terminal or a socket open on fd 3; none of them can be a
    // launcher's memory, so the program runs as if started without one (and shows its banner)
    // rather than refusing. A regular object of the wrong size is the launcher's memory gone
    // wrong, and is refused.
    if (!S_ISREG(st.st_mode)) return Attach::absent;
    // A shorter object could still be mapped in full, but would fault at the first access to a
    // page beyond its end.
    if (st.st_size != static_cast<off_t>(ImageSize)) {
        error = "fd " + std::to_string(fd) + " is not the launcher's memory (" +
                std::to_string(st.st_size) + " bytes where " + std::to_string(ImageSize) +
                " are expected)";
        return Attach::refused;
    }
    std::uint8_t* base = mapImage(fd, MAP_SHARED);
    if (!base) {
        error = "cannot map the launcher's memory on fd " + std::to_string(fd) + ": " +
                std::strerror(errno);
        return Attach::refused;
    }
    // Built aside and moved in last, so image keeps what it held on every other outcome. ownedFd_
    // stays -1, which is why release leaves fd open.
    MemoryImage attached;
    attached.base_ = base;
    attached.size_ = ImageSize;
    attached.shared_ = true;
    image = std::move(attached);
    return Attach::mapped;
}

}  // namespace platform
