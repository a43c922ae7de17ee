// The read of a file's start that may take only what the system's cache holds: whatever it
// cannot tell, the file reads as a plain read reads it.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "platform/real/readahead/HelperThreads.h"
#include "tests/platform_real/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

// preadv2 fails with error, as in a sandbox whose filter does not list it.
bool denyPreadv2(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_preadv2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In a child: a search's listing (which starts the read-ahead) and the read of a file after it.
// The child's exit code is the DOS code of the open or read, 100 for content other than the
// file's.
int readUnderFilter(const std::string& root, int error) {
    if (!denyPreadv2(error)) return 99;
    platform::HostDrive drive;
    drive.readAhead().readFilesFromTwoProcessors();
    platform::DosFileView& view = drive.view();
    const std::string dir = view.toDosPath(root) + "\\";
    platform::FindRecord r;
    if (view.findFirst(dir + "*.*", 0x3F, r) != 0) return 98;
    platform::DosFiles& files = drive.files();
    std::uint16_t handle = 0;
    if (const std::uint16_t code = files.open(dir + "F.TXT", 0, handle); code != 0) return code;
    std::uint8_t buffer[64] = {};
    std::uint16_t got = 0;
    if (const std::uint16_t code = files.read(handle, buffer, got); code != 0) return code;
    files.close(handle);
    return std::string(reinterpret_cast<char*>(buffer), got) == "content" ? 0 : 100;
}

TEST(CacheProbe, AFileReadsWhereTheProbeIsRefused) {
    if (platform::usableProcessors() < 2) GTEST_SKIP() << "nothing is read ahead on one processor";
    const test_support::TemporaryDirectory temporary{"cp"};
    const std::string& root = temporary.path();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root + "/sub");
    std::ofstream(root + "/f.txt") << "content";
    for (const int error : {EPERM, EACCES, ENOSYS}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(readUnderFilter(root, error));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "preadv2 refused with " << strerrorname_np(error);
    }
}

}  // namespace
