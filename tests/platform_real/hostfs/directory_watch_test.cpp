// The watch of the directories the view holds: a change made before a resolution is seen by it.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/machine/HostDrive.h"
#include "tests/platform_real/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

class DirectoryWatchChanges : public ::testing::Test {
protected:
    // Files o0.txt .. o(count-1).txt in d/, and d's level watched: resolved often enough.
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ + "/d");
        for (int i = 0; i < Count; ++i) std::ofstream(old(i)) << "x";
        dir_ = view_.toDosPath(root_ + "/d") + "\\";
        for (int i = 0; i < 40; ++i) ASSERT_EQ(resolved("O0.TXT"), old(0));
    }
    std::string old(int i) const { return root_ + "/d/o" + std::to_string(i) + ".txt"; }
    std::string renamed(int i) const { return root_ + "/d/n" + std::to_string(i) + ".txt"; }
    std::string resolved(const std::string& name) {
        std::string hostPath;
        const std::uint16_t code = view_.resolve(dir_ + name, hostPath);
        return code == 0 ? hostPath : "error " + std::to_string(code);
    }
    static std::string dosName(char first, int i) {
        return std::string(1, first) + std::to_string(i) + ".TXT";
    }

    static constexpr int Count = 20;
    const test_support::TemporaryDirectory temporary_{"dw"};
    const std::string& root_ = temporary_.path();
    std::string dir_;
    platform::HostDrive drive_;
    platform::DosFileView& view_ = drive_.view();
};

// A child of a fork resolves through the view it inherited: its own renames are seen.
TEST_F(DirectoryWatchChanges, AForkedChildSeesItsOwnChanges) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int missed = 0;
        for (int i = 0; i < 20; ++i) {
            if (::rename(old(i).c_str(), renamed(i).c_str()) != 0) _exit(100);
            if (resolved(dosName('N', i)) != renamed(i)) ++missed;
        }
        std::fprintf(stderr, "child: %d of 20 renames missed\n", missed);
        _exit(missed == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Renames made by another thread or another process, each told to this thread through a pipe
// once it is made: the resolution after this thread has heard of one sees it.
TEST_F(DirectoryWatchChanges, AChangeMadeElsewhereIsSeenOnceItsEndIsKnown) {
    const auto renameAndTell = [this](int tell, int first) {
        bool done = true;
        for (int i = first; i < first + Count / 2; ++i) {
            done = done && ::rename(old(i).c_str(), renamed(i).c_str()) == 0;
            const char byte = done ? 'y' : 'n';
            if (::write(tell, &byte, 1) != 1) done = false;
        }
        return done;
    };
    const auto expectEachSeen = [this](int heard, int first, const char* by) {
        for (int i = first; i < first + Count / 2; ++i) {
            char byte = 0;
            ASSERT_EQ(::read(heard, &byte, 1), 1) << by;
            ASSERT_EQ(byte, 'y') << by;
            EXPECT_EQ(resolved(dosName('N', i)), renamed(i)) << by << ": rename " << i;
            EXPECT_EQ(resolved(dosName('O', i)), "error 2") << by << ": rename " << i;
        }
    };

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread other([&] { renameAndTell(fds[1], 0); });
    expectEachSeen(fds[0], 0, "another thread");
    other.join();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(renameAndTell(fds[1], Count / 2) ? 0 : 1);
    expectEachSeen(fds[0], Count / 2, "another process");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
