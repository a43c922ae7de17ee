#pragma once
// A fresh directory under /tmp for one test, known by its real path (no link on the way, as the
// view resolves it), and removed with all it holds when the test lets it go.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TemporaryDirectory {
public:
    // Named prefix and six characters: with a prefix of two, an 8.3 name, whose alias cannot
    // shift while parallel tests add entries beside it.
    explicit TemporaryDirectory(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        char real[PATH_MAX];
        if (mkdtemp(pattern.data()) != nullptr && realpath(pattern.c_str(), real) != nullptr)
            path_ = real;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when none could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace test_support
