#pragma once
// The file times of the tests of the real file view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

namespace test_support {

// A clock far past every file's last change: every listing and file read counts as settled.
inline std::int64_t farFuture() { return std::int64_t{4'000'000'000} * 1'000'000'000; }

// File times come from a coarse clock: two changes within one of its ticks carry the same time.
// Waiting until it has moved past the file's last change makes a change made now visible in its
// times (and in its directory's).
inline void waitForTheNextTimeStamp(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const auto ns = [](const timespec& t) {
        return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    };
    const std::int64_t last = std::max(ns(st.st_mtim), ns(st.st_ctim));
    timespec now{};
    do {
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (ns(now) <= last);
}

}  // namespace test_support
