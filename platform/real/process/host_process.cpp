/*
 * Stateless helpers over write, readlink and the terminal calls; awaitForeground loops on
 * inForeground, and the others stand alone.
 */
#include "platform/real/process/HostProcess.h"

#include <limits.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After 4 of 10 bytes are written, the next round starts at the fifth with 6 left.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string ownExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A link as long as the buffer may have been cut: no path is better than a wrong one.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// When fd is no terminal, tcgetpgrp gives -1, which no process group equals, so the answer is
// false.
bool inForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

bool awaitForeground(int fd, const volatile sig_atomic_t* giveUp) {
    const auto givenUp = [giveUp] { return giveUp && *giveUp != 0; };
    while (!givenUp() && !inForeground(fd)) {
        termios now{};
        if (::tcgetattr(fd, &now) != 0) return false;
        if (::tcsetattr(fd, TCSANOW, &now) != 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Success while still in the background means nothing stops the process here, so another
        // round would only spin.
        if (!inForeground(fd)) return false;
    }
    return !givenUp();
}

}  // namespace platform
