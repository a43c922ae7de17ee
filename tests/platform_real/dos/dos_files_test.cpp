// The DOS file handles on real host files: round trips, the frozen size, refused kinds of file,
// the handle table, and every DOS code of the error table through the fault seam.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/real/dos/DosFiles.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "tests/platform_real/support/Descriptors.h"
#include "tests/platform_real/support/FaultyHostFiles.h"
#include "tests/platform_real/support/HostPathsAsIs.h"

#if defined(__SANITIZE_THREAD__)
#define TFIND_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TFIND_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using platform::DosFiles;
using platform::FileOperation;
using test_support::FileFault;
using test_support::openDescriptorCount;

struct ChangeCase;

class DosFilesTest : public ::testing::Test {
protected:
    DosFilesTest() {
        // An 8.3 name: its alias stays the same while parallel tests add entries beside it.
        std::string pattern = (fs::temp_directory_path() / "dfXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~DosFilesTest() override { fs::remove_all(dir_); }

    // A file whose byte i is i mod 251, so that any misplaced block shows.
    std::string makeFile(const std::string& name, std::size_t size_bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size_bytes; ++i) out.put(static_cast<char>(i % 251));
        return path;
    }

    void readsToItsEnd(const ChangeCase& c);

    static std::uint8_t byteAt(std::size_t offset) {
        return static_cast<std::uint8_t>(offset % 251);
    }

    fs::path dir_;
    // Host paths are taken as they stand, so that these tests do not depend on the aliases.
    test_support::HostPathsAsIs paths_;
    platform::DiskFiles disk_;
    test_support::FaultyHostFiles faults_{disk_};
    DosFiles files_{paths_, faults_};
};

TEST_F(DosFilesTest, ReadsInBlocksSeeksAndCloses) {
    const std::string path = makeFile("data.bin", 40000);
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    EXPECT_EQ(handle, DosFiles::firstFileHandle);

    std::uint32_t position = 1;
    ASSERT_EQ(files_.seek(handle, 2, 0, position), 0);
    EXPECT_EQ(position, 40000u);
    ASSERT_EQ(files_.seek(handle, 0, 0, position), 0);
    EXPECT_EQ(position, 0u);

    std::vector<std::uint8_t> buffer(16384);
    std::size_t offset = 0;
    for (const std::uint16_t expected : std::array<std::uint16_t, 4>{16384, 16384, 7232, 0}) {
        std::uint16_t got = 1;
        ASSERT_EQ(files_.read(handle, buffer, got), 0);
        ASSERT_EQ(got, expected) << "at offset " << offset;
        for (std::size_t i = 0; i < got; ++i)
            ASSERT_EQ(buffer[i], byteAt(offset + i)) << offset + i;
        offset += got;
        ASSERT_EQ(files_.seek(handle, 1, 0, position), 0);
        EXPECT_EQ(position, offset);
    }

    struct SeekCase {
        std::uint8_t origin;
        std::int32_t offset;
        std::uint32_t position;
        std::uint16_t got;  // of a read of 10 bytes there
    };
    constexpr std::array seeks{
        SeekCase{0, 1000, 1000, 10},     SeekCase{1, -500, 510, 10},  // from 1010, behind the read
        SeekCase{2, -4, 39996, 4},                                    // the last bytes only
        SeekCase{2, 100, 40100, 0},       // beyond the end: nothing to read
        SeekCase{0, -1, 0xFFFFFFFFu, 0},  // DOS wraps a position before the start
    };
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(::testing::Message() << "origin " << int{c.origin} << " offset " << c.offset);
        ASSERT_EQ(files_.seek(handle, c.origin, c.offset, position), 0);
        EXPECT_EQ(position, c.position);
        std::array<std::uint8_t, 10> small{};
        std::uint16_t got = 99;
        ASSERT_EQ(files_.read(handle, small, got), 0);
        EXPECT_EQ(got, c.got);
        for (std::size_t i = 0; i < got; ++i) EXPECT_EQ(small[i], byteAt(c.position + i));
    }
    EXPECT_EQ(files_.seek(handle, 3, 0, position), 1) << "an origin above 2 is no function";

    EXPECT_EQ(files_.close(handle), 0);
    std::uint16_t got = 0;
    EXPECT_EQ(files_.read(handle, buffer, got), 6);
    EXPECT_EQ(files_.close(handle), 6);
}

TEST_F(DosFilesTest, SizeIsFrozenAtOpen) {
    const std::string path = makeFile("grows.txt", 100);
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    {
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more << std::string(5000, 'x');
    }
    std::vector<std::uint8_t> buffer(8192);
    std::uint16_t got = 0;
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 100);
    std::uint32_t position = 0;
    ASSERT_EQ(files_.seek(handle, 2, 0, position), 0);
    EXPECT_EQ(position, 100u);

    // A file that shrank under an open handle ends the read where the host file ends.
    ASSERT_EQ(::truncate(path.c_str(), 30), 0);
    ASSERT_EQ(files_.seek(handle, 0, 0, position), 0);
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 30);
    EXPECT_EQ(files_.close(handle), 0);
}

// A host file that changes after its first block was read, and where its reads end.
struct ChangeCase {
    const char* what;
    std::uint32_t size;  // at open
    // What happens to the host file after the first block was read.
    std::function<void(const std::string& path)> change;
    std::uint32_t end;  // where the reads end
};

// Reads the case's file as the scan reads it: while the position is short of the size, read on.
void DosFilesTest::readsToItsEnd(const ChangeCase& c) {
    constexpr std::uint32_t Block = 16384;
    const std::string path = (dir_ / "changing.bin").string();
    fs::remove(path);
    { std::ofstream(path, std::ios::binary) << std::string(100, 'a'); }
    ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    std::vector<std::uint8_t> buffer(Block);
    std::uint16_t got = 0;
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    ASSERT_EQ(got, Block);
    c.change(path);
    std::uint32_t position = Block;
    std::uint32_t size = 0;
    int reads = 0;
    for (;;) {
        ASSERT_EQ(files_.seek(handle, 1, 0, position), 0);
        ASSERT_EQ(files_.seek(handle, 2, 0, size), 0);
        ASSERT_EQ(files_.seek(handle, 0, static_cast<std::int32_t>(position), position), 0);
        if (position >= size) break;
        ASSERT_LT(++reads, 10) << "the end is never reached: position " << position << ", size "
                               << size;
        ASSERT_EQ(files_.read(handle, buffer, got), 0);
    }
    EXPECT_EQ(position, c.end);
    EXPECT_EQ(size, c.end);
    EXPECT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(files_.close(handle), 0);
}

// Regression: a file that shrank below the position reached gave reads of 0 bytes while the
// size frozen at open still lay ahead, so the end test never came true and the scan spun
// forever. A read the host ends early is the end of the file: the size becomes the position.
TEST_F(DosFilesTest, AFileThatChangesWhileItIsReadEndsWhereTheReadsEnd) {
    constexpr std::uint32_t Block = 16384;
    constexpr std::uint32_t Big = 3u << 30;  // sparse: nothing is written
    const auto resize = [](std::uint64_t size) {
        return [size](const std::string& path) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        };
    };
    const ChangeCase cases[] = {
        {"shrinks below the position", Big, resize(1000), Block},
        {"shrinks ahead of the position", Big, resize(Block * 3 + 5), Block * 3 + 5},
        {"shrinks to nothing", 5 * Block, resize(0), Block},
        {"grows: read up to its size at open", 5 * Block, resize(Big), 5 * Block},
        // Replaced by another file under the same name: the open one is read to its end.
        {"replaced", 5 * Block,
         [&](const std::string& path) {
             const std::string fresh = makeFile("fresh.bin", 100);
             ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
         },
         5 * Block},
        // Emptied and written again in place (a shell's redirection): the same file, shorter.
        {"rewritten in place", 5 * Block,
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(Block + 7, 'x');
         },
         Block + 7},
    };
    // One case a call, so that a case that fails its assertions leaves the others to run.
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        readsToItsEnd(c);
    }
}

TEST_F(DosFilesTest, ShortAndInterruptedHostReadsAreContinued) {
    const std::string path = makeFile("slow.bin", 20000);
    faults_.set({
        FileFault{path, FileOperation::read, EINTR, 2, 0},
        FileFault{path, FileOperation::read, 0, 0, 7},  // every other read moves 7 bytes at most
    });
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    std::vector<std::uint8_t> buffer(16384);
    std::uint16_t got = 0;
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 16384) << "short only at the end of the file";
    for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], byteAt(i)) << i;
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 20000 - 16384);
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(files_.close(handle), 0);
}

TEST_F(DosFilesTest, RefusesWhatIsNotARegularFile) {
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(makeFile("target.txt", 12), link);
    const std::size_t descriptors = openDescriptorCount();

    struct Case {
        std::string path;
        std::uint16_t code;
    };
    const std::vector<Case> cases{
        {fifo, 5},  // opened without blocking, then refused
        {dir_.string(), 5},
        {"/dev/null", 5},
        {link, 0},  // a link is what it points to
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint16_t handle = 0xFFFF;
        EXPECT_EQ(files_.open(c.path, 0, handle), c.code);
        if (c.code == 0) {
            EXPECT_EQ(files_.close(handle), 0);
        } else {
            EXPECT_EQ(handle, 0);
        }
    }
    EXPECT_EQ(openDescriptorCount(), descriptors) << "a refused open leaks no descriptor";
}

TEST_F(DosFilesTest, ProcFileOfSizeZeroReadsAsEmpty) {
    for (const char* path : {"/proc/self/status", "/proc/self/cmdline"}) {
        SCOPED_TRACE(path);
        std::uint16_t handle = 0;
        ASSERT_EQ(files_.open(path, 0, handle), 0);
        std::uint32_t position = 1;
        ASSERT_EQ(files_.seek(handle, 2, 0, position), 0);
        EXPECT_EQ(position, 0u);
        std::vector<std::uint8_t> buffer(512);
        std::uint16_t got = 1;
        EXPECT_EQ(files_.read(handle, buffer, got), 0);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(files_.close(handle), 0);
    }
}

TEST_F(DosFilesTest, OnlyReadAccessIsGranted) {
    const std::string path = makeFile("mode.txt", 3);
    struct Case {
        std::uint8_t mode;
        std::uint16_t code;
    };
    constexpr std::array cases{
        Case{0x00, 0},  Case{0x40, 0},  // sharing bits do not matter
        Case{0x01, 5},  Case{0x02, 5},  // nothing in the view may be written
        Case{0x03, 12}, Case{0x07, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode});
        std::uint16_t handle = 0;
        ASSERT_EQ(files_.open(path, c.mode, handle), c.code);
        if (c.code == 0) {
            EXPECT_EQ(files_.close(handle), 0);
        }
    }
}

TEST_F(DosFilesTest, HandleTableHoldsFifteenFiles) {
    const std::string path = makeFile("many.txt", 1);
    std::vector<std::uint16_t> handles;
    for (std::uint16_t expected = DosFiles::firstFileHandle; expected < DosFiles::handleCount;
         ++expected) {
        std::uint16_t handle = 0;
        ASSERT_EQ(files_.open(path, 0, handle), 0);
        EXPECT_EQ(handle, expected);
        handles.push_back(handle);
    }
    std::uint16_t handle = 0;
    EXPECT_EQ(files_.open(path, 0, handle), 4);
    ASSERT_EQ(files_.close(9), 0);
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    EXPECT_EQ(handle, 9) << "the lowest free handle is reused";
    for (const std::uint16_t h : handles) EXPECT_EQ(files_.close(h), 0);
}

TEST_F(DosFilesTest, InvalidHandles) {
    std::array<std::uint8_t, 4> buffer{};
    // The standard devices are not files of the view; the rest were never opened.
    for (const std::uint16_t handle : std::array<std::uint16_t, 8>{0, 1, 2, 4, 5, 19, 20, 0xFFFF}) {
        SCOPED_TRACE(handle);
        std::uint16_t got = 7;
        std::uint32_t position = 0;
        EXPECT_EQ(files_.read(handle, buffer, got), 6);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(files_.seek(handle, 0, 0, position), 6);
        EXPECT_EQ(files_.close(handle), 6);
    }
}

TEST(DosErrorTable, EveryHostConditionHasItsCode) {
    struct Case {
        int errorNumber;
        FileOperation operation;
        std::uint16_t code;
    };
    constexpr std::array cases{
        Case{ENOENT, FileOperation::open, 2},      Case{ENOTDIR, FileOperation::open, 3},
        Case{ELOOP, FileOperation::open, 3},       Case{ENAMETOOLONG, FileOperation::open, 3},
        Case{EMFILE, FileOperation::open, 4},      Case{ENFILE, FileOperation::open, 4},
        Case{EACCES, FileOperation::open, 5},      Case{EPERM, FileOperation::open, 5},
        Case{EISDIR, FileOperation::read, 5},      Case{ENOMEM, FileOperation::fstat, 8},
        Case{EIO, FileOperation::read, 161},       Case{EIO, FileOperation::open, 162},
        Case{EIO, FileOperation::close, 162},      Case{ENXIO, FileOperation::open, 152},
        Case{ENODEV, FileOperation::open, 152},    Case{ENOMEDIUM, FileOperation::read, 152},
        Case{ETIMEDOUT, FileOperation::read, 152}, Case{EHOSTDOWN, FileOperation::open, 152},
        Case{ESTALE, FileOperation::fstat, 152},   Case{EAGAIN, FileOperation::read, 152},
        Case{EINVAL, FileOperation::read, 162},    Case{EBADF, FileOperation::close, 162},
        Case{EROFS, FileOperation::open, 162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::strerror(c.errorNumber) << " in operation "
                                          << static_cast<int>(c.operation));
        EXPECT_EQ(platform::dosErrorFromErrno(c.errorNumber, c.operation), c.code);
    }
}

// The same codes from the real calls, each host call failing in turn through the seam.
TEST_F(DosFilesTest, InjectedFaultsGiveTheirCodes) {
    const std::string path = makeFile("faulty.txt", 100);
    const std::size_t descriptors = openDescriptorCount();
    struct Case {
        FileOperation operation;
        int errorNumber;
        std::uint16_t code;
    };
    constexpr std::array cases{
        Case{FileOperation::open, ENOENT, 2},      Case{FileOperation::open, ENOTDIR, 3},
        Case{FileOperation::open, ELOOP, 3},       Case{FileOperation::open, ENAMETOOLONG, 3},
        Case{FileOperation::open, EMFILE, 4},      Case{FileOperation::open, ENFILE, 4},
        Case{FileOperation::open, EACCES, 5},      Case{FileOperation::open, EPERM, 5},
        Case{FileOperation::open, EISDIR, 5},      Case{FileOperation::open, ENOMEM, 8},
        Case{FileOperation::open, ENXIO, 152},     Case{FileOperation::open, ENODEV, 152},
        Case{FileOperation::open, ENOMEDIUM, 152}, Case{FileOperation::open, ETIMEDOUT, 152},
        Case{FileOperation::open, EHOSTDOWN, 152}, Case{FileOperation::open, ESTALE, 152},
        Case{FileOperation::open, EAGAIN, 152},    Case{FileOperation::open, EIO, 162},
        Case{FileOperation::fstat, ENOMEM, 8},     Case{FileOperation::fstat, EIO, 162},
        Case{FileOperation::read, EIO, 161},       Case{FileOperation::read, EAGAIN, 152},
        Case{FileOperation::read, ENOMEM, 8},      Case{FileOperation::read, EINVAL, 162},
        Case{FileOperation::close, EIO, 162},      Case{FileOperation::close, ENOSPC, 162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::strerror(c.errorNumber) << " in operation "
                                          << static_cast<int>(c.operation));
        faults_.set({FileFault{path, c.operation, c.errorNumber, 0, 0}});
        std::uint16_t handle = 0;
        const std::uint16_t openCode = files_.open(path, 0, handle);
        if (c.operation == FileOperation::open || c.operation == FileOperation::fstat) {
            EXPECT_EQ(openCode, c.code);
            continue;
        }
        ASSERT_EQ(openCode, 0);
        std::array<std::uint8_t, 10> buffer{};
        std::uint16_t got = 0;
        EXPECT_EQ(files_.read(handle, buffer, got),
                  c.operation == FileOperation::read ? c.code : 0);
        if (c.operation == FileOperation::read) {
            EXPECT_EQ(files_.close(handle), 0);
        } else {
            EXPECT_EQ(files_.close(handle), c.code);
            // The host descriptor is released whatever close reports, and the handle with it;
            // a retried close succeeds quietly and closes nothing twice.
            EXPECT_EQ(files_.read(handle, buffer, got), 6);
            EXPECT_EQ(files_.close(handle), 0);
        }
        EXPECT_EQ(files_.close(handle), 6);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// Regression: a failed close kept its DOS handle, so that after 15 of them (a network or FUSE
// file system that fails every close) every open gave 4 and the files after them vanished.
TEST_F(DosFilesTest, FailedClosesReleaseTheirHandles) {
    const std::string path = makeFile("net.txt", 5);
    const std::string other = makeFile("other.txt", 5);
    const std::size_t descriptors = openDescriptorCount();
    faults_.set({FileFault{path, FileOperation::close, EIO, 0, 0}});
    for (int i = 0; i < 3 * DosFiles::handleCount; ++i) {
        SCOPED_TRACE(i);
        std::uint16_t handle = 0;
        ASSERT_EQ(files_.open(path, 0, handle), 0);
        EXPECT_EQ(handle, DosFiles::firstFileHandle);
        EXPECT_EQ(files_.close(handle), 162);
        if (i % 2 == 0) {
            EXPECT_EQ(files_.close(handle), 0) << "the retry succeeds quietly";
        }
    }
    // A handle given out again after a failed close is the new file's: its close is a real one.
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_EQ(files_.open(path, 0, first), 0);
    EXPECT_EQ(files_.close(first), 162);
    ASSERT_EQ(files_.open(other, 0, second), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(files_.close(second), 0);
    EXPECT_EQ(files_.close(second), 6);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// Regression: a failed read that had already moved the host offset made the retry skip bytes.
TEST_F(DosFilesTest, RetriedReadGetsTheSameBytes) {
    const std::string path = makeFile("retry.bin", 300);
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.open(path, 0, handle), 0);
    // The first host read moves 50 bytes, the second fails: the DOS read fails as a whole.
    faults_.set({
        FileFault{path, FileOperation::read, 0, 1, 50},
        FileFault{path, FileOperation::read, EIO, 1, 0},
    });
    std::array<std::uint8_t, 200> buffer{};
    std::uint16_t got = 0;
    EXPECT_EQ(files_.read(handle, buffer, got), 161);
    EXPECT_EQ(got, 0);
    std::uint32_t position = 1;
    ASSERT_EQ(files_.seek(handle, 1, 0, position), 0);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(files_.read(handle, buffer, got), 0);
    ASSERT_EQ(got, 200);
    for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], byteAt(i)) << i;
    EXPECT_EQ(files_.close(handle), 0);
}

TEST_F(DosFilesTest, OpenFilesAreClosedWithTheHandleTable) {
    const std::string path = makeFile("left.txt", 5);
    const std::size_t descriptors = openDescriptorCount();
    {
        DosFiles files{paths_, disk_};
        std::uint16_t handle = 0;
        ASSERT_EQ(files.open(path, 0, handle), 0);
        ASSERT_EQ(files.open(path, 0, handle), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors + 2);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(DosFilesTest, ResolvesThroughTheFileView) {
    const std::string path = makeFile("viewed.txt", 5);
    platform::HostDrive drive;
    platform::DosFileView& view = drive.view();
    DosFiles& files = drive.files();
    const std::string dosPath = view.toDosPath(path);
    ASSERT_FALSE(dosPath.empty());
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(dosPath, 0, handle), 0);
    std::array<std::uint8_t, 8> buffer{};
    std::uint16_t got = 0;
    ASSERT_EQ(files.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(files.close(handle), 0);

    const std::string parent = view.toDosPath(dir_.string());
    EXPECT_EQ(files.open(parent + "\\NOSUCH.TXT", 0, handle), 2);
    EXPECT_EQ(files.open(parent + "\\NODIR\\FILE.TXT", 0, handle), 3);
}

// Regression: the walk found LONGNA~1.TXT, a file created before the walk opened it took that
// alias (longname_a.txt sorts before longname_b.txt), and the scan read the newcomer.
TEST_F(DosFilesTest, TheFileFoundIsTheFileOpened) {
    std::ofstream(dir_ / "longname_b.txt") << "listed";
    platform::HostDrive drive;
    platform::DosFileView& view = drive.view();
    DosFiles& files = drive.files();
    const std::string parent = view.toDosPath(dir_.string());
    platform::FindRecord found;
    ASSERT_EQ(view.findFirst(parent + "\\LONGNA*.TXT", 0, found), 0);
    ASSERT_STREQ(found.name, "LONGNA~1.TXT");
    std::ofstream(dir_ / "longname_a.txt") << "newcomer";
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(parent + "\\" + found.name, 0, handle), 0);
    std::array<std::uint8_t, 16> buffer{};
    std::uint16_t got = 0;
    ASSERT_EQ(files.read(handle, buffer, got), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), "listed");
    EXPECT_EQ(files.close(handle), 0);
}

}  // namespace

// The preloaded shim of the end-to-end runs, between the real calls and the C library: this
// test program runs again with it, and the child side below checks what the handles report.
constexpr const char* shimChildFile = "TFIND_SHIM_TEST_FILE";

TEST(FaultShim, MakesTheCLibraryCallsFail) {
    const fs::path shim = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" /
                          "libtfind_faults.so";
    ASSERT_TRUE(fs::exists(shim)) << "build the tfind_faults target first: " << shim;
    std::string pattern = (fs::temp_directory_path() / "shXXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    const std::string file = (dir / "data.txt").string();
    std::ofstream(file) << "hello";
    const std::string done = (dir / "done").string();
    const std::string fortified = (dir / "fortified.txt").string();
    std::ofstream(fortified) << "x";
    std::ofstream(dir / "unreadable.txt") << "x";
    std::ofstream(dir / "clean.txt") << "x";

    const std::string faults = "garbage;;" + file + ":bogus:EIO;" + file + ":open:EACCES:1;" +
                               file + ":read:5:2;" + file + ":close:EIO:1;" + fortified +
                               ":open:ENXIO;" + (dir / "unreadable.txt").string() + ":read:EIO";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("LD_PRELOAD", shim.c_str(), 1);
        ::setenv("TFIND_FAULTS", faults.c_str(), 1);
        ::setenv(shimChildFile, file.c_str(), 1);
        // A sanitizer build wants its runtime first; the shim after it is what is tested here.
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=FaultShim.DISABLED_ChildSide",
                "--gtest_also_run_disabled_tests", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(done)) << "the child side did not run to its end";
    fs::remove_all(dir);
}

// Gives the calling thread a descriptor table of its own, emptied but for the standard
// descriptors (which carry what the test reports), as the read-ahead threads have one: its
// descriptors are numbered from 3 again, whatever the other tables hold.
void takeOwnTable() {
    ASSERT_EQ(::unshare(CLONE_FILES), 0);
    ASSERT_EQ(::close_range(3, ~0U, 0), 0);
}

void onThreadWithOwnTable(const std::function<void()>& step) {
    std::thread([&] {
        takeOwnTable();
        step();
    }).join();
}

// A read on fd fails as the fault of unreadable.txt says (a read of a thread other than the
// main one always fails).
void expectReadFault(int fd, const char* what) {
    char byte = 0;
    errno = 0;
    EXPECT_EQ(::read(fd, &byte, 1), -1) << what;
    EXPECT_EQ(errno, EIO) << what;
}

// Regression: the shim noted a descriptor's faults by its number alone, while a number means
// something only in one descriptor table. A thread with a table of its own that opened another
// file under the same number overwrote the note, and its close cleared it, so that a read fault
// never struck (the read-ahead threads then read a faulty file, and the walk never met its box);
// and a name relative to a directory such a thread opened was made whole through the main
// thread's table.
void checkTablesOfTheirOwn(const fs::path& dir) {
#if !defined(TFIND_TEST_THREAD_SANITIZER)
    // The thread sanitizer keeps one table for the process: the same number in two tables would
    // be a race to it.
    const std::string unreadable = (dir / "unreadable.txt").string();
    const std::string clean = (dir / "clean.txt").string();

    // The main thread's note, against a thread that opens and closes a clean file as that number.
    const int fd = ::open(unreadable.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    onThreadWithOwnTable([&] {
        std::vector<int> opened;
        for (int got = -1; got < fd;) {
            got = ::open(clean.c_str(), O_RDONLY);
            ASSERT_GE(got, 0);
            opened.push_back(got);
        }
        for (const int own : opened) ::close(own);
    });
    expectReadFault(fd, "the main thread's descriptor");
    ::close(fd);

    // Two threads with tables of their own, the same number in each.
    std::binary_semaphore opened{0}, overwritten{0};
    std::thread first([&] {
        takeOwnTable();
        const int own = ::open(unreadable.c_str(), O_RDONLY);
        EXPECT_EQ(own, 3);
        opened.release();
        overwritten.acquire();
        expectReadFault(own, "a thread's own descriptor");
        ::close(own);
    });
    opened.acquire();
    onThreadWithOwnTable([&] {
        const int own = ::open(clean.c_str(), O_RDONLY);
        EXPECT_EQ(own, 3);
        char byte = 0;
        EXPECT_EQ(::read(own, &byte, 1), 1) << "the clean file reads";
        ::close(own);
    });
    overwritten.release();
    first.join();

    // An open relative to a directory of the thread's own table meets the fault of the whole
    // path (any open of another thread fails).
    onThreadWithOwnTable([&] {
        const int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(directory, 0);
        errno = 0;
        EXPECT_EQ(::openat(directory, "data.txt", O_RDONLY), -1);
        EXPECT_EQ(errno, EACCES);
        ::close(directory);
    });
#else
    (void)dir;
#endif
}

// Disabled in a normal run: only the test above runs it, in the child with the shim.
TEST(FaultShim, DISABLED_ChildSide) {
    const char* file = std::getenv(shimChildFile);
    ASSERT_NE(file, nullptr);
    test_support::HostPathsAsIs paths;
    platform::DiskFiles disk;
    DosFiles files{paths, disk};
    std::uint16_t handle = 0;
    EXPECT_EQ(files.open(file, 0, handle), 5) << "the first open fails";
    ASSERT_EQ(files.open(file, 0, handle), 0) << "and only the first";
    std::array<std::uint8_t, 16> buffer{};
    std::uint16_t got = 0;
    EXPECT_EQ(files.read(handle, buffer, got), 161);
    EXPECT_EQ(files.read(handle, buffer, got), 161);
    ASSERT_EQ(files.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(files.close(handle), 162);

    // Regression: a build with _FORTIFY_SOURCE opens through __open_2 and __openat_2, which
    // passed the shim by, so that no open fault ever struck in such a build.
    using OpenChk = int (*)(const char*, int);
    using OpenAtChk = int (*)(int, const char*, int);
    const auto openChk = reinterpret_cast<OpenChk>(::dlsym(RTLD_DEFAULT, "__open_2"));
    const auto openAtChk = reinterpret_cast<OpenAtChk>(::dlsym(RTLD_DEFAULT, "__openat_2"));
    ASSERT_NE(openChk, nullptr);
    ASSERT_NE(openAtChk, nullptr);
    const std::string fortified = (fs::path(file).parent_path() / "fortified.txt").string();
    errno = 0;
    EXPECT_EQ(openChk(fortified.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENXIO);
    errno = 0;
    EXPECT_EQ(openAtChk(AT_FDCWD, fortified.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENXIO);
    const int fd = openChk(file, O_RDONLY);  // a path without an open fault goes through
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);

    // The read that may take only what the cache holds finds nothing of a file with a read
    // fault, so that the plain read after it meets the fault; without the flag, it is a read.
    const fs::path dir = fs::path(file).parent_path();
    for (const auto& [name, flags, result, error] :
         {std::tuple{"unreadable.txt", RWF_NOWAIT, -1, EAGAIN},
          {"unreadable.txt", 0, -1, EIO},
          {"clean.txt", RWF_NOWAIT, 1, 0}}) {
        const int readable = ::open((dir / name).c_str(), O_RDONLY);
        ASSERT_GE(readable, 0) << name;
        char byte = 0;
        iovec part{&byte, 1};
        errno = 0;
        EXPECT_EQ(::preadv2(readable, &part, 1, 0, flags), result) << name << " " << flags;
        EXPECT_EQ(errno, error) << name << " " << flags;
        ::close(readable);
    }

    checkTablesOfTheirOwn(fs::path(file).parent_path());

    if (!::testing::Test::HasFailure())
        std::ofstream(fs::path(file).parent_path() / "done") << "ok";
}
