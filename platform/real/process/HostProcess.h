#pragma once
// What every host process of the family (tfind, FINDER.EXE, SNDPLAY.EXE, the benchmark drivers)
// does the same way with its descriptors, its executable and its terminal. Each rule has its one
// definition here.
#include <csignal>
#include <string>
#include <string_view>

namespace platform {

// Writes all of bytes to fd, retrying short writes and interrupts. False on any other failure
// (errno tells). Only write(2): safe in a signal handler.
bool writeAll(int fd, std::string_view bytes);

// The running program's executable as the kernel names it (/proc/self/exe); empty when that
// cannot be read in full.
std::string ownExecutable();

// The process's group is the foreground group of the terminal open on fd.
bool inForeground(int fd);

// Returns once the process's group is the terminal's foreground group. A group in the background
// is stopped by the kernel (SIGTTOU) at a tcsetattr, as any full-screen program is, until the
// shell brings its job back; the tcsetattr changes nothing. False when the wait cannot end: the
// group is orphaned (the kernel refuses the change instead of stopping it), SIGTTOU is ignored
// and the change went through from the background, or *giveUp (set by a signal handler) is no
// longer 0. Safe in a signal handler.
bool awaitForeground(int fd, const volatile sig_atomic_t* giveUp = nullptr);

}  // namespace platform
