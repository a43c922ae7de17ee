// The files a walk opens are opened ahead on the view's threads: what the walk opens and reads is
// the file as it is when it opens and reads it, whatever happened to it since a thread opened it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "platform/real/readahead/HelperThreads.h"
#include "platform/real/readahead/WalkAhead.h"
#include "tests/platform_real/support/Descriptors.h"
#include "tests/platform_real/support/FaultyHostFiles.h"
#include "tests/platform_real/support/TemporaryDirectory.h"
#include "tests/support/FileTimes.h"

// The address and undefined-behaviour sanitizers' own checks open descriptors (a pipe to test
// whether memory can be read), and fail where none is free.
#if defined(__SANITIZE_ADDRESS__)
#define TFIND_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TFIND_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using test_support::farFuture;
using test_support::openDescriptorCount;
using test_support::TightDescriptors;
using test_support::waitForTheNextTimeStamp;

namespace fs = std::filesystem;
using platform::DosFiles;
using platform::DosFileView;
using platform::FindRecord;

constexpr std::uint16_t AllEntries = 0x3F;
constexpr std::size_t Block = 16384;

class FileViewReadAhead : public ::testing::Test {
public:
    void SetUp() override {
        if (platform::usableProcessors() < 2)
            GTEST_SKIP() << "nothing is read ahead on one processor";
        readAhead.readFilesFromTwoProcessors();
        if (readAheadEvenCached) readAhead.readFilesAheadEvenCached();
        ASSERT_FALSE(root.empty());
        fs::create_directories(root + "/d/sub");
        drive.clock().set(farFuture);
    }
    std::string host(const std::string& name) const { return root + "/d/" + name; }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(host(name), std::ios::binary | std::ios::trunc) << content;
    }
    static std::string bytes(char c, std::size_t n) { return std::string(n, c); }

    // The whole file as the content scan reads it: blocks until a read gives nothing.
    std::string readAll(std::uint16_t handle) {
        std::string out;
        std::vector<std::uint8_t> buffer(Block);
        for (int reads = 0; reads < 100; ++reads) {
            std::uint16_t got = 0;
            if (files.read(handle, buffer, got) != 0 || got == 0) break;
            out.append(reinterpret_cast<const char*>(buffer.data()), got);
        }
        return out;
    }

    // As the walk goes: the first file of dir (a DOS path ending in '\\') found and opened, which
    // has the view read the others ahead; back once they are read.
    void openTheFirstFile(const std::string& dir, FindRecord& r) {
        ASSERT_EQ(view.findFirst(dir + "*.TXT", AllEntries, r), 0);
        std::uint16_t handle = 0;
        ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
        EXPECT_EQ(files.close(handle), 0);
        readAhead.waitUntilIdle();
    }

    bool readAheadEvenCached = true;
    const test_support::TemporaryDirectory temporary{"ra"};
    const std::string& root = temporary.path();
    platform::HostDrive drive;
    DosFileView& view = drive.view();
    platform::WalkAhead& readAhead = drive.readAhead();
    // In front of the drive's host files, read-ahead and all, as faults strike the walk's calls.
    test_support::FaultyHostFiles faults{drive.hostFiles()};
    DosFiles files{view, faults};
};

// A file opened ahead, then changed before the walk opens it, and what the walk reads of it.
struct ChangedCase {
    const char* name;
    std::string before;
    // Made after the files were opened ahead, before the walk opens the file.
    std::function<void(FileViewReadAhead&)> change;
    std::string after;
    bool takenOver;  // the walk's open takes over the file a thread opened
};

std::vector<ChangedCase> changedCases() {
    const std::string big = FileViewReadAhead::bytes('h', 3 * Block);
    return {
        {"b.txt", "unchanged", nullptr, "unchanged", true},
        {"c.txt", "replaced by another file",
         [](FileViewReadAhead& t) {
             t.write("fresh.bin", "the new one, same size..");
             ASSERT_EQ(::rename(t.host("fresh.bin").c_str(), t.host("c.txt").c_str()), 0);
         },
         "the new one, same size..", false},
        {"e.txt", "rewritten in place",
         [](FileViewReadAhead& t) { t.write("e.txt", "REWRITTEN IN PLACE"); }, "REWRITTEN IN PLACE",
         false},
        {"f.txt", "grown", [](FileViewReadAhead& t) { t.write("f.txt", "grown, and more"); },
         "grown, and more", false},
        {"g.txt", FileViewReadAhead::bytes('g', Block + 10),
         [](FileViewReadAhead& t) { ASSERT_EQ(::truncate(t.host("g.txt").c_str(), 5), 0); },
         FileViewReadAhead::bytes('g', 5), false},
        {"h.txt", big, nullptr, big, true},
    };
}

TEST_F(FileViewReadAhead, WhatChangedSinceItWasReadAheadIsReadAsItIsNow) {
    const std::vector<ChangedCase> cases = changedCases();
    write("a.txt", "the first file the walk opens");
    for (const ChangedCase& c : cases) write(c.name, c.before);

    // As the walk goes: the first file found is opened, which tells the view to read the others
    // ahead.
    FindRecord r;
    ASSERT_EQ(view.findFirst(view.toDosPath(root + "/d") + "\\*.TXT", AllEntries, r), 0);
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    ASSERT_STREQ(r.name, "A.TXT");
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "the first file the walk opens");
    EXPECT_EQ(files.close(handle), 0);
    readAhead.waitUntilIdle();

    for (const ChangedCase& c : cases) {
        if (!c.change) continue;
        waitForTheNextTimeStamp(host(c.name));
        c.change(*this);
    }
    for (const ChangedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(view.findNext(r), 0);
        ASSERT_EQ(std::string(r.name),
                  std::string(1, static_cast<char>(c.name[0] - 'a' + 'A')) + ".TXT");
        const std::uint64_t before = readAhead.opensTakenOver();
        ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
        std::uint32_t size = 0;
        ASSERT_EQ(files.seek(handle, 2, 0, size), 0);
        EXPECT_EQ(size, c.after.size()) << "the size is the one at the walk's open";
        std::uint32_t start = 0;
        ASSERT_EQ(files.seek(handle, 0, 0, start), 0);
        EXPECT_EQ(readAll(handle), c.after);
        EXPECT_EQ(readAhead.opensTakenOver() > before, c.takenOver);
        EXPECT_EQ(files.close(handle), 0);
    }
}

// A file whose open took over the one a thread opened is read as it is when it is read: a change
// after the walk's open, between two reads or before the first, is seen by the next read.
TEST_F(FileViewReadAhead, AChangeAfterTheOpenIsSeenByTheNextRead) {
    write("a.txt", "first");
    write("b.txt", bytes('b', 3 * Block));
    write("c.txt", "sixteen bytes...");
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    std::uint16_t handle = 0;

    // Shrinks below the position after the first block: the reads end where the host's end.
    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    std::vector<std::uint8_t> buffer(Block);
    std::uint16_t got = 0;
    ASSERT_EQ(files.read(handle, buffer, got), 0);
    ASSERT_EQ(got, Block);
    EXPECT_EQ(readAhead.opensTakenOver(), 1u);
    waitForTheNextTimeStamp(host("b.txt"));
    ASSERT_EQ(::truncate(host("b.txt").c_str(), 100), 0);
    ASSERT_EQ(files.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 0);
    std::uint32_t size = 0;
    ASSERT_EQ(files.seek(handle, 2, 0, size), 0);
    EXPECT_EQ(size, Block) << "the file ends where the reads ended";
    EXPECT_EQ(files.close(handle), 0);

    // Rewritten in place between the open and the first read.
    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    waitForTheNextTimeStamp(host("c.txt"));
    write("c.txt", "SIXTEEN BYTES!!!");
    EXPECT_EQ(readAll(handle), "SIXTEEN BYTES!!!");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 2u);
}

// What changed between the find and the walk's open right after it is seen by the open, as
// without a read-ahead: another file that took the name is the one opened, a file rewritten in
// place is read whole as it is now.
TEST_F(FileViewReadAhead, TheOpenAfterTheFindIsOfTheFileAsItIsThen) {
    write("a.txt", "first");
    write("b.txt", "the file found");
    write("c.txt", "12345");
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    std::uint16_t handle = 0;

    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_STREQ(r.name, "B.TXT");
    write("fresh.bin", "another file, same size");
    ASSERT_EQ(::rename(host("fresh.bin").c_str(), host("b.txt").c_str()), 0);
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "another file, same size");
    EXPECT_EQ(files.close(handle), 0);

    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_STREQ(r.name, "C.TXT");
    waitForTheNextTimeStamp(host("c.txt"));
    write("c.txt", "ABCDEFGHIJ");
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "ABCDEFGHIJ");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 0u);
}

// No descriptor free for the directory of a find (not opened yet: its names only were read): the
// levels no longer used close theirs, but not those the directory is opened through.
TEST_F(FileViewReadAhead, ADirectoryIsOpenedThroughItsParentWhenOthersGiveWay) {
#ifdef TFIND_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
#endif
    fs::create_directories(host("other"));
    write("other/c.txt", "x");
    write("other/e.txt", "x");
    write("sub/a.txt", "x");
    fs::create_symlink(host("sub/a.txt"), host("sub/b.txt"));  // needs a look through sub
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    // OTHER is looked at through by a find that is not over: it stays open, and nobody uses it.
    FindRecord other;
    ASSERT_EQ(view.findFirst(dir + "OTHER\\*.TXT", AllEntries, other), 0);
    FindRecord r;
    ASSERT_EQ(view.findFirst(dir + "SUB\\*.TXT", AllEntries | platform::FindNamesOnly, r), 0);
    ASSERT_STREQ(r.name, "A.TXT");

    const TightDescriptors tight;
    ASSERT_EQ(view.findNext(r), 0) << "B.TXT left out";
    EXPECT_STREQ(r.name, "B.TXT");
}

// As a search finds them: the files are read ahead once the walk has opened one that the system
// did not hold in its cache; before, the walk opens each itself.
class FilesReadAheadOnceNotCached : public FileViewReadAhead {
public:
    FilesReadAheadOnceNotCached() { readAheadEvenCached = false; }

    // The next file found, opened and read whole as the content scan reads it.
    std::string readTheNext(const std::string& dir, FindRecord& r, bool first = false) {
        EXPECT_EQ(first ? view.findFirst(dir + "*.TXT", AllEntries, r) : view.findNext(r), 0);
        std::uint16_t handle = 0;
        EXPECT_EQ(files.open(dir + r.name, 0, handle), 0);
        std::string content = readAll(handle);
        EXPECT_EQ(files.close(handle), 0);
        readAhead.waitUntilIdle();
        return content;
    }
};

TEST_F(FilesReadAheadOnceNotCached, TheFilesAfterOneNotInTheCacheAreReadAhead) {
    for (const char c : std::string("abcde")) write(std::string(1, c) + ".txt", bytes(c, 100));
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    EXPECT_EQ(readTheNext(dir, r, true), bytes('a', 100));
    EXPECT_EQ(readTheNext(dir, r), bytes('b', 100));
    EXPECT_EQ(readAhead.opensTakenOver(), 0u) << "the files were all in the cache";

    // c.txt written out and dropped from the cache, where the file system lets it go.
    const int c = ::open(host("c.txt").c_str(), O_RDONLY);
    ASSERT_GE(c, 0);
    ASSERT_EQ(::fsync(c), 0);
    ASSERT_EQ(::posix_fadvise(c, 0, 0, POSIX_FADV_DONTNEED), 0);
    // Asked without a read, which would bring it back.
    void* mapped = ::mmap(nullptr, 100, PROT_READ, MAP_SHARED, c, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    unsigned char inCache = 1;
    ASSERT_EQ(::mincore(mapped, 100, &inCache), 0);
    ::munmap(mapped, 100);
    ::close(c);
    const bool dropped = (inCache & 1) == 0;
    if (!dropped) GTEST_SKIP() << "this file system keeps its files in the cache";

    EXPECT_EQ(readTheNext(dir, r), bytes('c', 100)) << "read whole all the same";
    // d.txt's open sets the threads to work, on the files behind it.
    EXPECT_EQ(readTheNext(dir, r), bytes('d', 100));
    EXPECT_EQ(readTheNext(dir, r), bytes('e', 100));
    EXPECT_EQ(readAhead.opensTakenOver(), 1u) << "e.txt, opened ahead";
}

// Only regular files are opened ahead: a link to a FIFO is opened by nobody, as the walk never
// opens one (an open of a FIFO lets a writer that waits on it go on); a link to a file is.
TEST_F(FileViewReadAhead, NothingButRegularFilesIsOpenedAhead) {
    write("a.txt", "first");
    write("c.txt", "behind a link");
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, host("b.txt"));
    fs::create_symlink(host("c.txt"), host("d.txt"));
    // Every open of the FIFO, by anybody, is told here.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, fifo.c_str(), IN_OPEN), 0);

    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    ASSERT_EQ(view.findNext(r), 0);
    EXPECT_STREQ(r.name, "C.TXT");  // the link to the FIFO is not shown
    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_STREQ(r.name, "D.TXT");
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "behind a link");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 1u);

    alignas(inotify_event) char events[4096];
    EXPECT_LT(::read(opens, events, sizeof events), 0) << "the FIFO was opened";
    ::close(opens);
}

std::atomic<std::int64_t> Now_ns{farFuture()};
std::int64_t movingClock() { return Now_ns.load(); }

// The drive settles while the dialog waits: a walk paused there keeps what was read ahead for it,
// for a while; left where it was for longer (a search the user stopped, whose finds never reach
// the end of their listings), it gives the files held back.
TEST_F(FileViewReadAhead, AWalkLeftWhereItWasGivesTheFilesHeldBack) {
    for (char c = 'a'; c <= 'j'; ++c) write(std::string(1, c) + ".txt", "content");
    drive.clock().set(movingClock);
    const std::size_t before = openDescriptorCount();
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    const std::size_t held = openDescriptorCount();
    ASSERT_GE(held, before + 9) << "the files were not opened ahead";

    // As the machine asks while a box waits for the user.
    EXPECT_FALSE(drive.settle());
    Now_ns += 9'000'000'000;
    EXPECT_FALSE(drive.settlePausedWalk());
    EXPECT_EQ(openDescriptorCount(), held);
    ASSERT_EQ(view.findNext(r), 0);  // the walk goes on
    EXPECT_STREQ(r.name, "B.TXT");

    EXPECT_FALSE(drive.settle());
    Now_ns += 9'000'000'000;
    EXPECT_FALSE(drive.settlePausedWalk());
    EXPECT_EQ(openDescriptorCount(), held);
    Now_ns += 1'000'000'000;
    EXPECT_TRUE(drive.settlePausedWalk());  // ten seconds without a find
    EXPECT_EQ(openDescriptorCount(), held - 9) << "B.TXT to J.TXT are closed";
}

// A process that may open no more descriptors than the files held leave free: the walk's own opens
// take their room back (no more files are opened ahead then), and find what they would with room
// to spare.
TEST_F(FileViewReadAhead, TheWalksOpensTakeBackTheRoomOfTheFilesHeld) {
#ifdef TFIND_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
#endif
    for (char c = 'a'; c <= 'h'; ++c) write(std::string(1, c) + ".txt", "held ahead");
    write("sub/deep.txt", "opened by the walk");
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));

    const TightDescriptors tight;

    // A level and a file of the walk's own, and a listing it reads itself.
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(dir + "SUB\\DEEP.TXT", 0, handle), 0);
    EXPECT_EQ(readAll(handle), "opened by the walk");
    EXPECT_EQ(files.close(handle), 0);
    ASSERT_EQ(view.findFirst(dir + "SUB\\*.TXT", AllEntries, r), 0);
    EXPECT_STREQ(r.name, "DEEP.TXT");
    for (const char* name : {"C.TXT", "H.TXT"}) {
        ASSERT_EQ(files.open(dir + name, 0, handle), 0) << name;
        EXPECT_EQ(readAll(handle), "held ahead");
        EXPECT_EQ(files.close(handle), 0);
    }
}

// Through a link to a directory typed in the path, files are opened ahead by the link's path too;
// once the link points elsewhere, the file a thread opened is another one and is not taken over.
TEST_F(FileViewReadAhead, FilesReadAheadThroughALinkAreTheLinksFiles) {
    write("a.txt", "first");
    write("b.txt", "b of d");
    fs::create_directories(root + "/e");
    std::ofstream(root + "/e/b.txt", std::ios::binary) << "b of e";
    fs::create_directory_symlink("d", root + "/ln");
    const std::string dir = view.toDosPath(root) + "\\LN\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_STREQ(r.name, "B.TXT");
    std::uint16_t handle = 0;
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "b of d");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 1u);

    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    fs::remove(root + "/ln");
    fs::create_directory_symlink("e", root + "/ln");
    ASSERT_EQ(files.open(dir + "B.TXT", 0, handle), 0);
    EXPECT_EQ(readAll(handle), "b of e");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 1u);
}

// A fault set for a file strikes the walk's own calls exactly as often as it is set, in front of
// the read-ahead: the file a thread opened is taken over only by an open its faults let through.
TEST_F(FileViewReadAhead, FaultsStrikeTheWalksOwnCalls) {
    write("a.txt", "first");
    write("b.txt", "faulty");
    write("c.txt", "clean");
    faults.set({
        test_support::FileFault{host("b.txt"), platform::FileOperation::read, EIO, 2, 0},
        test_support::FileFault{host("b.txt"), platform::FileOperation::open, ENXIO, 1, 0},
    });
    const std::string dir = view.toDosPath(root + "/d") + "\\";
    FindRecord r;
    ASSERT_NO_FATAL_FAILURE(openTheFirstFile(dir, r));
    std::uint16_t handle = 0;

    ASSERT_EQ(view.findNext(r), 0);
    EXPECT_EQ(files.open(dir + r.name, 0, handle), 152);
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    std::vector<std::uint8_t> buffer(Block);
    std::uint16_t got = 0;
    EXPECT_EQ(files.read(handle, buffer, got), 161);
    EXPECT_EQ(files.read(handle, buffer, got), 161);
    EXPECT_EQ(files.read(handle, buffer, got), 0);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(files.close(handle), 0);

    ASSERT_EQ(view.findNext(r), 0);
    ASSERT_EQ(files.open(dir + r.name, 0, handle), 0);
    EXPECT_EQ(readAll(handle), "clean");
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readAhead.opensTakenOver(), 2u) << "the faulty file's second open, and the clean one";
}

// The threads work with descriptor tables of their own: none keeps a copy of what the program had
// open when they began, so a pipe the program closes ends for its reader at once.
TEST_F(FileViewReadAhead, APipeTheProgramClosesEndsForItsReader) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    write("a.txt", "first");
    FindRecord r;
    // The walk meets a subdirectory: the threads start, and read it ahead.
    ASSERT_EQ(view.findFirst(view.toDosPath(root + "/d") + "\\*.*", AllEntries, r), 0);
    readAhead.waitUntilIdle();
    ASSERT_EQ(close(pipeFds[1]), 0);
    pollfd reader{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&reader, 1, 0), 1);
    EXPECT_NE(reader.revents & POLLHUP, 0) << "a thread still holds the pipe's writing end";
    close(pipeFds[0]);
}

}  // namespace

// inotify_add_watch of the test program, in front of the C library's: armed, it makes a file in
// the directory it is about to watch, as another process could at that moment.
namespace watch_race {
std::string ArmedFor;  // the directory
std::string Made;      // the file
}  // namespace watch_race

extern "C" int inotify_add_watch(int fd, const char* path, std::uint32_t mask) {
    using Real = int (*)(int, const char*, std::uint32_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "inotify_add_watch"));
    if (!watch_race::ArmedFor.empty()) {
        char target[PATH_MAX] = {};
        if (readlink(path, target, sizeof target - 1) > 0 && watch_race::ArmedFor == target) {
            std::ofstream(watch_race::Made) << "made as the watch was set";
            watch_race::ArmedFor.clear();
        }
    }
    return real(fd, path, mask);
}

namespace {

// A change made while the watch of a directory is set is seen by the finds after it.
TEST_F(FileViewReadAhead, AChangeAsTheWatchIsSetIsSeen) {
    write("a.txt", "first");
    // Typed, not made by toDosPath: the directory and its parent are used as often, so that the
    // parent's watch has the directory checked within the resolution that watches it.
    std::string base = root.substr(root.rfind('/') + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string dir = "C:\\TMP\\" + base + "\\D\\";
    const auto names = [&] {
        std::vector<std::string> out;
        FindRecord r;
        for (std::uint16_t code = view.findFirst(dir + "*.TXT", AllEntries, r); code == 0;
             code = view.findNext(r))
            out.emplace_back(r.name);
        return out;
    };
    waitForTheNextTimeStamp(root + "/d");
    watch_race::ArmedFor = root + "/d";
    watch_race::Made = host("new.txt");
    for (int i = 0; i < 40 && !watch_race::ArmedFor.empty(); ++i) names();
    ASSERT_TRUE(watch_race::ArmedFor.empty()) << "the directory was never watched";
    EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "NEW.TXT"}));
}

}  // namespace
