// The machine's memory: what may stand on the launcher's descriptor, and that the launcher and
// the program see one image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/Machine.h"
#include "platform/real/process/MemoryImage.h"

namespace {

using platform::MemoryImage;

// A regular file of the given size, opened with the given flags (unlinked at once).
int sizedFile(off_t size, int flags) {
    // mkstemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tfind-image-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || ftruncate(fd, size) != 0) return -1;
    // mkstemp's own descriptor is read-write, so the read-only case needs a second open. It goes
    // by name and must come before the unlink; the open descriptor then keeps the file alive
    // without a name.
    const int reopened = open(name, flags);
    unlink(name);
    close(fd);
    return reopened;
}

TEST(MemoryImage, WhatStandsOnTheLauncherDescriptor) {
    struct Case {
        const char* name;
        // Called only when the case's turn comes, so the files are made one at a time.
        std::function<int()> open;  // the descriptor to attach (-1: a closed one)
        MemoryImage::Attach expected;
    };
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    const Case cases[] = {
        {"nothing open", [] { return -1; }, MemoryImage::Attach::absent},
        {"a pipe", [&] { return pipeFds[0]; }, MemoryImage::Attach::absent},
        {"a directory", [] { return open("/tmp", O_RDONLY | O_DIRECTORY); },
         MemoryImage::Attach::absent},
        {"a file of the wrong size", [] { return sizedFile(4096, O_RDWR); },
         MemoryImage::Attach::refused},
        {"an empty file", [] { return sizedFile(0, O_RDWR); }, MemoryImage::Attach::refused},
        {"the right size, read-only", [] { return sizedFile(platform::ImageSize, O_RDONLY); },
         MemoryImage::Attach::refused},
        {"the right size", [] { return sizedFile(platform::ImageSize, O_RDWR); },
         MemoryImage::Attach::mapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = c.open();
        // A sizedFile that failed also gives -1 and ends up here; attach then finds nothing open,
        // and a case that expects refused or mapped fails.
        if (fd < 0) fd = 1000;  // far above anything open
        MemoryImage image;
        std::string error;
        EXPECT_EQ(MemoryImage::attach(fd, image, error), c.expected);
        if (c.expected == MemoryImage::Attach::refused) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        }
        EXPECT_EQ(image.bytes().size(),
                  c.expected == MemoryImage::Attach::mapped ? platform::ImageSize : 0u);
        if (fd != 1000) {
            EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor stays open";
        }
        // The pipe's read end is closed after the loop, together with its write end.
        if (fd != 1000 && fd != pipeFds[0]) close(fd);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(MemoryImage, LauncherAndChildShareOneImage) {
    std::string error;
    auto launcher = MemoryImage::createShared(error);
    ASSERT_TRUE(launcher) << error;
    ASSERT_EQ(launcher->bytes().size(), platform::ImageSize);
    EXPECT_TRUE(fcntl(launcher->fd(), F_GETFD) & FD_CLOEXEC)
        << "only the child's copy is inherited";
    // Written before the fork, but the child reads it through a mapping made from the descriptor,
    // so the byte must have reached the shared memory behind it.
    launcher->bytes()[0x90000] = 0x42;

    const pid_t child = fork();
    // The child reports by exit code, a different one for each step that fails, and leaves by
    // _exit so that the parent's exit handlers and buffered output don't run twice.
    if (child == 0) {
        // The child's side, as the program finds it: the image on the launcher's descriptor.
        if (dup2(launcher->fd(), MemoryImage::LauncherFd) < 0) _exit(10);
        MemoryImage image;
        std::string e;
        if (MemoryImage::attach(MemoryImage::LauncherFd, image, e) != MemoryImage::Attach::mapped)
            _exit(11);
        if (image.bytes()[0x90000] != 0x42) _exit(12);
        // The address is 0xFFFF * 16 + 0xFFFF = 0x10FFEF.
        image.bytes()[platform::ImageSize - 1] = 0x99;  // FFFF:FFFF, the last byte
        _exit(0);
    }
    int status = 0;
    // Waiting first guarantees that the child's write is done before the parent looks for it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(launcher->bytes()[platform::ImageSize - 1], 0x99) << "the child's edit is seen";
}

TEST(MemoryImage, PrivateImageIsZeroAndAlone) {
    std::string error;
    auto image = MemoryImage::createPrivate(error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->bytes().size(), platform::ImageSize);
    EXPECT_EQ(image->fd(), -1);
    EXPECT_FALSE(image->shared());
    // ASSERT ends the test at the first nonzero byte, where EXPECT could report a failure for each
    // byte of the image.
    for (std::uint8_t b : image->bytes()) ASSERT_EQ(b, 0);
}

}  // namespace
