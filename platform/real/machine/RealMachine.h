#pragma once
// The machine on a Linux terminal and file system.
#include <memory>
#include <string>

#include "platform/Machine.h"

namespace platform {

// The program's machine: the memory image from fd 3 (or a private one), the terminal on
// /dev/tty, the file view. nullptr with a one-line reason in error when it cannot be had.
std::unique_ptr<Machine> createRealMachine(int argc, char** argv, std::string& error);

}  // namespace platform
