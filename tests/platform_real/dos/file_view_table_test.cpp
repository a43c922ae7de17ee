// The rows of the fake machine's file view (tests/support/FileViewCases.h) on the real one: the
// DOS file view and the DOS file handles over a temporary host tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "tests/support/FileViewCases.h"

namespace {

namespace fs = std::filesystem;

// The DOS calls of the real machine, as it forwards them.
struct RealFileCalls {
    platform::HostDrive drive;
    platform::DosFileView& view = drive.view();
    platform::DosFiles& files = drive.files();

    std::uint16_t findFirst(std::string_view path, std::uint16_t mask, platform::FindRecord& r) {
        return view.findFirst(path, mask, r);
    }
    std::uint16_t findNext(platform::FindRecord& r) { return view.findNext(r); }
    std::uint16_t openFile(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
        return files.open(path, mode, handle);
    }
    std::uint16_t readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                           std::uint16_t& got) {
        return files.read(handle, buffer, got);
    }
    std::uint16_t closeFile(std::uint16_t handle) { return files.close(handle); }
    std::uint16_t seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                           std::uint32_t& position) {
        return files.seek(handle, origin, offset, position);
    }
};

TEST(RealFileView, FileViewTable) {
    // An 8.3 name: its alias cannot shift while parallel tests add entries beside it.
    char pattern[] = "/tmp/fvXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(pattern, real), nullptr);
    const fs::path root = real;
    for (const std::string& path : file_view_cases::Tree) {
        if (path.ends_with('/')) {
            fs::create_directories(root / path);
        } else {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << path;
            if (file_view_cases::readOnly(path))
                fs::permissions(root / path, fs::perms::owner_read | fs::perms::group_read |
                                                 fs::perms::others_read);
        }
    }
    for (const auto& [link, target] : file_view_cases::DirectoryLinks)
        fs::create_directory_symlink(target, root / link);
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    {
        RealFileCalls m;
        const std::string dosRoot = m.view.toDosPath(root.string());
        ASSERT_FALSE(dosRoot.empty());
        file_view_cases::runAll(m, dosRoot);
    }
    fs::current_path(previous);
    fs::remove_all(root);
}

}  // namespace
