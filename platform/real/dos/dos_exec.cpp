// INT 21h AH=4Bh AL=00h (load and execute) on the host: the child runs while the caller waits,
// as a DOS parent is suspended inside the call.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/real/dos/DosFiles.h"
#include "platform/real/process/MemoryImage.h"

extern char** environ;

namespace platform {
namespace {

constexpr unsigned char lastSeparator = 0x20;

// EXEC codes beyond the shared DosError names.
constexpr std::uint16_t badEnvironment = 10;
constexpr std::uint16_t badFormat = 11;

std::uint16_t execErrorFromErrno(int errorNumber) {
    switch (errorNumber) {
    case ENOEXEC: return badFormat;
    case E2BIG: return badEnvironment;  // the tail is short; the environment is what is large
    case ETXTBSY: return DosError::accessDenied;
    // No process can be made: on DOS that is memory the child cannot have.
    case EAGAIN: return DosError::notEnoughMemory;
    default: return dosErrorFromErrno(errorNumber, FileOperation::open);
    }
}

}  // namespace

std::vector<std::string> splitCommandTail(std::string_view tail) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : tail) {
        if (static_cast<unsigned char>(c) <= lastSeparator) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::uint16_t runHostProgram(const std::string& hostPath,
                             const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(hostPath.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return DosError::notEnoughMemory;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return DosError::notEnoughMemory;
    }

    // The image is opened close-on-exec by whoever maps it; a dup2 onto itself clears that flag
    // in the child only. Without an image (started from a shell) there is nothing to hand on.
    int failure = 0;
    if (::fcntl(MemoryImage::LauncherFd, F_GETFD) >= 0)
        failure = posix_spawn_file_actions_adddup2(&actions, MemoryImage::LauncherFd,
                                                   MemoryImage::LauncherFd);
    // The child gets 0 to 3 and nothing else the caller may hold open without close-on-exec.
    if (failure == 0)
        failure = posix_spawn_file_actions_addclosefrom_np(&actions, MemoryImage::LauncherFd + 1);

    // The child starts as a fresh program would: nothing blocked, no handler of ours inherited
    // as an ignored signal.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (failure == 0) failure = posix_spawnattr_setsigmask(&attributes, &none);
    if (failure == 0) failure = posix_spawnattr_setsigdefault(&attributes, &all);
    if (failure == 0)
        failure = posix_spawnattr_setflags(
            &attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    pid_t child = -1;
    if (failure == 0)
        failure =
            posix_spawn(&child, hostPath.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return execErrorFromErrno(failure);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return DosError::none;
}

}  // namespace platform
