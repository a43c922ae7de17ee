#pragma once
// The process's descriptors as tests count and squeeze them.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace test_support {

// How many descriptors the process has open (the one that lists them among them).
inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// No descriptor free while it lives: every number below the highest open one is taken (by
// fillers where free) and the limit is put just above it; both are undone when it goes.
class TightDescriptors {
public:
    TightDescriptors() {
        int highest = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(e.path().filename().c_str()));
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
            if (fd > highest) {
                ::close(fd);
                break;
            }
            fillers_.push_back(fd);
        }
        getrlimit(RLIMIT_NOFILE, &before_);
        rlimit tight = before_;
        tight.rlim_cur = static_cast<rlim_t>(highest) + 1;
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~TightDescriptors() {
        setrlimit(RLIMIT_NOFILE, &before_);
        for (const int fd : fillers_) ::close(fd);
    }
    TightDescriptors(const TightDescriptors&) = delete;
    TightDescriptors& operator=(const TightDescriptors&) = delete;

private:
    std::vector<int> fillers_;
    rlimit before_{};
};

}  // namespace test_support
