// The real machine as the program meets it: which memory it runs on, what it refuses, and the DOS
// view of its own arguments. Each case runs in a child of its own, without a controlling
// terminal, so that descriptor 3 and /dev/tty are what the case makes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "platform/real/machine/RealMachine.h"
#include "platform/real/process/MemoryImage.h"

namespace {

using platform::MemoryImage;

struct ChildResult {
    std::string report;  // what the child wrote on its report pipe
    std::string stdoutBytes;
    int status = -1;
};

// Runs body in a child without a controlling terminal, standard output on a pipe; body writes
// its findings to the report descriptor.
ChildResult inChild(const std::function<void(int report)>& body) {
    int report[2], out[2];
    if (pipe(report) != 0 || pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        close(report[0]);
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        body(report[1]);
        _exit(0);
    }
    close(report[1]);
    close(out[1]);
    ChildResult r;
    char buffer[4096];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0)
        r.report.append(buffer, static_cast<std::size_t>(n));
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        r.stdoutBytes.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    close(out[0]);
    waitpid(child, &r.status, 0);
    return r;
}

void say(int fd, const std::string& text) {
    if (write(fd, text.data(), text.size()) < 0) _exit(99);
}

enum class Fd3 { closed, wrongSize, launcherImage };

void prepareFd3(Fd3 what, MemoryImage& keep) {
    close(MemoryImage::LauncherFd);
    std::string error;
    if (what == Fd3::wrongSize) {
        char name[] = "/tmp/tfind-fd3-XXXXXX";
        const int fd = mkstemp(name);
        unlink(name);
        if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(98);
        dup2(fd, MemoryImage::LauncherFd);
    } else if (what == Fd3::launcherImage) {
        auto image = MemoryImage::createShared(error);
        if (!image) _exit(97);
        image->bytes()[platform::Bda::videoMode] = 7;
        image->bytes()[platform::Bda::lastRow] = 49;
        dup2(image->fd(), MemoryImage::LauncherFd);
        keep = std::move(*image);
    }
}

TEST(RealMachine, WhichMemoryAndWhichLaunchesAreRefused) {
    struct Case {
        const char* name;
        Fd3 fd3;
        std::vector<std::string> args;  // after argument 0
        std::string expected;           // "refused: <error>" or the video mode and rows seen
    };
    const std::string token(platform::FinderLaunchToken);
    const Case cases[] = {
        {"from a shell", Fd3::closed, {}, "mode 3 rows 25"},
        {"a wrong token from a shell", Fd3::closed, {"xx"}, "mode 3 rows 25"},
        {"the token without the launcher's memory",
         Fd3::closed,
         {token, "1", "2", "3", "4"},
         "refused: launch refused: no launcher memory on fd 3"},
        {"a wrong-sized object on fd 3",
         Fd3::wrongSize,
         {token},
         "refused: fd 3 is not the launcher's memory (4096 bytes where 1114112 are expected)"},
        {"a wrong-sized object, no token",
         Fd3::wrongSize,
         {},
         "refused: fd 3 is not the launcher's memory (4096 bytes where 1114112 are expected)"},
        // The launcher's memory with a wrong token: the banner on the launcher's own screen.
        {"the launcher's memory, a wrong token", Fd3::launcherImage, {"Tx"}, "mode 7 rows 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = inChild([&](int report) {
            MemoryImage keep;
            prepareFd3(c.fd3, keep);
            std::vector<std::string> words = {"FINDER.EXE"};
            words.insert(words.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            std::string error;
            auto m =
                platform::createRealMachine(static_cast<int>(words.size()), argv.data(), error);
            if (!m) {
                say(report, "refused: " + error);
                return;
            }
            say(report, "mode " + std::to_string(m->peekByte(platform::Bda::videoMode)) + " rows " +
                            std::to_string(m->peekByte(platform::Bda::lastRow) + 1));
        });
        EXPECT_EQ(r.report, c.expected);
        EXPECT_EQ(r.stdoutBytes, "") << "nothing written before the program draws";
    }
}

TEST(RealMachine, ArgumentsTicksAndTheBannerWithoutATerminal) {
    const ChildResult r = inChild([](int report) {
        close(MemoryImage::LauncherFd);
        char a0[] = "FINDER.EXE", a1[] = "Tx", a2[] = "-1644167152", a3[] = "two words";
        char* argv[] = {a0, a1, a2, a3, nullptr};
        std::string error;
        auto m = platform::createRealMachine(4, argv, error);
        if (!m) _exit(10);
        say(report, m->commandTail() + "\n");
        const std::string self = m->programPath();
        say(report, self.rfind("C:\\", 0) == 0 ? "dos path\n" : "not a dos path: " + self + "\n");
        m->biosWait(60000);  // more than one tick
        const std::uint32_t ticks = m->readTickCount();
        say(report, ticks >= 1 && m->peekDword(platform::Bda::tickCount) == ticks
                        ? "ticks mirrored\n"
                        : "ticks " + std::to_string(ticks) + "\n");
        // The banner's draw with no terminal and standard output a pipe: nothing is written.
        m->pokeWord(platform::ColourVideo, 0x0941);
        m->setCursorPosition(0, 2, 0);
        m->terminate(0);
    });
    EXPECT_EQ(r.report, "Tx -1644167152 two words\ndos path\nticks mirrored\n");
    EXPECT_EQ(r.stdoutBytes, "");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

}  // namespace
