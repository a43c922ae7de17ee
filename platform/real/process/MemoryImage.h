#pragma once
// The real-mode address space of the real machine: ImageSize bytes, either a shared memory
// object that the launcher creates and hands to its children as file descriptor 3, or a private
// mapping when the program runs without a launcher.
//
// The launcher's side:
//     std::string error;
//     auto image = platform::MemoryImage::createShared(error);   // fd close-on-exec, mapped
//     if (!image) fail(error);
//     layOut(image->bytes());
//     ... in the child: dup2(image->fd(), platform::MemoryImage::LauncherFd); exec ...
//     ... after the child: read the result from image->bytes()
// The child's side: MemoryImage::attach(MemoryImage::LauncherFd, ...).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

class MemoryImage {
public:
    // The descriptor on which a child finds its launcher's memory.
    static constexpr int LauncherFd = 3;

    MemoryImage() = default;
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
    MemoryImage(MemoryImage&& other) noexcept;
    MemoryImage& operator=(MemoryImage&& other) noexcept;
    ~MemoryImage();

    // A new zero-filled shared memory object of ImageSize bytes, mapped shared. fd() owns it and
    // is close-on-exec (dup2 onto LauncherFd in the child clears that). Nothing with a one-line
    // reason in error when the system refuses.
    static std::optional<MemoryImage> createShared(std::string& error);

    // A zero-filled private image (no launcher).
    static std::optional<MemoryImage> createPrivate(std::string& error);

    enum class Attach {
        mapped,   // fd holds the launcher's memory; it is mapped shared into image
        absent,   // nothing that could be the launcher's memory is open on fd
        refused,  // fd holds a memory object, but not one of ImageSize bytes that maps: error
    };
    // Maps the object open on fd (the launcher's LauncherFd). fd stays open and is not owned:
    // the programs this one starts inherit it.
    static Attach attach(int fd, MemoryImage& image, std::string& error);

    std::span<std::uint8_t> bytes() const { return {base_, base_ ? size_ : 0}; }
    // The shared memory object this image created (createShared), else -1.
    int fd() const { return ownedFd_; }
    // Mapped shared with a launcher or with children (createShared, attach).
    bool shared() const { return shared_; }

private:
    void release();

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    int ownedFd_ = -1;
    bool shared_ = false;
};

}  // namespace platform
