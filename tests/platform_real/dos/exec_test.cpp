// EXEC on the host: the words of the tail as arguments, the image on fd 3 handed on, the caller
// waiting, and the DOS codes of programs that cannot be started.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/real/dos/DosFiles.h"
#include "platform/real/hostfs/HostFiles.h"
#include "tests/platform_real/support/HostPathsAsIs.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandTail, SplitsAtEveryCharacterUpToBlank) {
    struct Case {
        std::string tail;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"   ", {}},
        {"Ts C:\\FM\\ERROR_QX.WAV     792330528 ", {"Ts", "C:\\FM\\ERROR_QX.WAV", "792330528"}},
        {"Ts C:\\ERROR_QX.WAV   -1644167152 ", {"Ts", "C:\\ERROR_QX.WAV", "-1644167152"}},
        {"\ta\r\nb\x01"
         "c",
         {"a", "b", "c"}},
        {std::string("x\0y", 3), {"x", "y"}},   // no NUL ever reaches a host argument
        {"caf\x82 \xff", {"caf\x82", "\xff"}},  // bytes above 0x7F are not separators
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        EXPECT_EQ(platform::splitCommandTail(c.tail), c.words);
    }
}

class ExecTest : public ::testing::Test {
protected:
    ExecTest() {
        std::string pattern = (fs::temp_directory_path() / "exXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~ExecTest() override { fs::remove_all(dir_); }

    std::string writeFile(const std::string& name, const std::string& content, fs::perms perms) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, perms);
        return path;
    }

    std::string readOutput() const {
        std::ifstream in(dir_ / "out", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A program that reports its arguments and what it reads on fd 3, then fails: its exit code
    // must not matter.
    std::string reportingScript() {
        return writeFile(
            "report.sh",
            "#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/out\"\n"
            "sleep 0.1\n"
            "printf '[%s]\\n' \"$0\" \"$@\" > \"$out\"\n"
            "if { cat <&3 >> \"$out\"; } 2>/dev/null; then :; else echo 'no fd 3' >> \"$out\"; fi\n"
            "exit 7\n",
            fs::perms::owner_all);
    }

    fs::path dir_;
    test_support::HostPathsAsIs paths_;
    platform::DiskFiles disk_;
    platform::DosFiles files_{paths_, disk_};
};

// Puts a close-on-exec file holding the text on fd 3 for the test, as the launcher's image is.
class ImageOnFd3 {
public:
    ImageOnFd3(const fs::path& dir, const std::string& text) {
        saved_ = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
        const std::string path = (dir / "image").string();
        std::ofstream(path, std::ios::binary) << text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd != 3) {
            ::dup3(fd, 3, O_CLOEXEC);
            ::close(fd);
        }
    }
    ~ImageOnFd3() {
        if (saved_ >= 0) {
            ::dup3(saved_, 3, O_CLOEXEC);
            ::close(saved_);
        } else {
            ::close(3);
        }
    }
    ImageOnFd3(const ImageOnFd3&) = delete;
    ImageOnFd3& operator=(const ImageOnFd3&) = delete;

private:
    int saved_ = -1;
};

TEST_F(ExecTest, ChildGetsTheWordsAndTheImageAndIsWaitedFor) {
    const std::string script = reportingScript();
    {
        const ImageOnFd3 image(dir_, "IMAGE\n");
        ASSERT_EQ(files_.exec(script, "Ts  C:\\FM\\ERROR_QX.WAV\t   792330528 \r"), 0);
        EXPECT_EQ(::fcntl(3, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "the caller's flag is kept";
    }
    EXPECT_EQ(readOutput(), "[" + script + "]\n[Ts]\n[C:\\FM\\ERROR_QX.WAV]\n[792330528]\nIMAGE\n");
}

// A descriptor the caller holds without close-on-exec (as the launcher's error file once was)
// stays with the caller: the child gets 0 to 3 and nothing else.
TEST_F(ExecTest, ChildGetsOnlyTheStandardDescriptorsAndTheImage) {
    const std::string script = writeFile("fds.sh",
                                         "#!/bin/sh\n"
                                         "exec ls -l /proc/self/fd > \"$(dirname \"$0\")/out\"\n",
                                         fs::perms::owner_all);
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 20);
    ASSERT_GE(leaked, 20);
    {
        const ImageOnFd3 image(dir_, "IMAGE\n");
        ASSERT_EQ(files_.exec(script, ""), 0);
    }
    ::close(leaked);
    std::istringstream listing(readOutput());
    std::vector<int> fds;
    for (std::string line; std::getline(listing, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // ls's own descriptor of the directory it lists
        if (line.compare(arrow + 4, 6, "/proc/") == 0) continue;
        const std::size_t name = line.rfind(' ', arrow - 1) + 1;
        fds.push_back(std::stoi(line.substr(name, arrow - name)));
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 3})) << readOutput();
}

TEST_F(ExecTest, WithoutAnImageTheChildStillRuns) {
    const std::string script = reportingScript();
    const int saved = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
    ::close(3);
    EXPECT_EQ(files_.exec(script, ""), 0);
    if (saved >= 0) {
        ::dup3(saved, 3, O_CLOEXEC);
        ::close(saved);
    }
    EXPECT_EQ(readOutput(), "[" + script + "]\nno fd 3\n");
}

TEST_F(ExecTest, ProgramsThatCannotStartGiveTheirDosCode) {
    const std::string plain = writeFile("plain.txt", "hello", fs::perms::owner_read);
    const std::string garbage =
        writeFile("garbage.exe", std::string("MZ\x90\0\x03\0\0\0", 8), fs::perms::owner_all);
    fs::create_directory(dir_ / "sub");
    struct Case {
        std::string path;
        std::uint16_t code;
    };
    const std::vector<Case> cases{
        {(dir_ / "SNDPLAY.EXE").string(), 2},
        {(dir_ / "missing" / "SNDPLAY.EXE").string(), 2},
        {plain + "/SNDPLAY.EXE", 3},  // a file where a directory should be
        {plain, 5},                   // not executable
        {(dir_ / "sub").string(), 5},
        {garbage, 11},  // no format the host can run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files_.exec(c.path, "Ts x 1 "), c.code);
    }
}

TEST_F(ExecTest, ProgramPathIsResolvedFirst) {
    // Paths that lead nowhere: a directory of each is missing.
    struct Nowhere final : platform::DosPaths {
        std::uint16_t resolve(std::string_view, std::string&) override { return 3; }
        std::uint16_t locate(std::string_view, platform::HostFileLocation&) override { return 3; }
    } nowhere;
    platform::DosFiles files{nowhere, disk_};
    EXPECT_EQ(files.exec("C:\\NOWHERE\\SNDPLAY.EXE", "Ts"), 3);
}

}  // namespace
