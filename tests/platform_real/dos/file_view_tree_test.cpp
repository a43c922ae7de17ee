// The DOS file view on temporary trees of the real file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/machine/HostDrive.h"
#include "tests/support/FileTimes.h"

namespace {

using test_support::farFuture;
using test_support::waitForTheNextTimeStamp;

using platform::DosFileView;
using platform::FindRecord;
namespace DosError = platform::DosError;
namespace fs = std::filesystem;

constexpr std::uint16_t AllEntries = 0x3F;

// A fresh directory made the working directory (the DOS current directory) for one test.
class FileViewTree : public ::testing::Test {
protected:
    void SetUp() override {
        // An 8.3 name: its alias cannot shift while parallel tests add entries beside it.
        char pattern[] = "/tmp/fvXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(pattern, real), nullptr);
        root_ = real;
        previous_ = fs::current_path();
        fs::current_path(root_);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void file(const std::string& path, std::string_view content = "x") {
        std::ofstream(root_ + "/" + path, std::ios::binary) << content;
    }
    void dir(const std::string& path) { fs::create_directories(root_ + "/" + path); }
    std::string host(const std::string& path) const { return root_ + "/" + path; }

    struct Found {
        std::string name;
        std::uint8_t attribute;
        bool operator==(const Found&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& os, const Found& f) {
        return os << f.name << "/" << std::hex << int{f.attribute};
    }

    std::vector<Found> list(const std::string& path, std::uint16_t mask = AllEntries) {
        std::vector<Found> out;
        FindRecord r;
        for (auto code = view_.findFirst(path, mask, r); code == 0; code = view_.findNext(r)) {
            out.push_back({r.name, r.attribute});
        }
        return out;
    }
    std::vector<std::string> names(const std::string& path, std::uint16_t mask = AllEntries) {
        std::vector<std::string> out;
        for (const auto& f : list(path, mask)) out.push_back(f.name);
        return out;
    }
    // The host path of a DOS path, or "error N".
    std::string resolved(const std::string& dosPath) {
        std::string hostPath;
        const std::uint16_t code = view_.resolve(dosPath, hostPath);
        return code == 0 ? hostPath : "error " + std::to_string(code);
    }
    // What a DOS open of the path reads, or "error N": the file the finder's scan would read.
    std::string contentOf(const std::string& dosPath) {
        platform::DosFiles files(view_, drive_.hostFiles());
        std::uint16_t handle = 0;
        if (const std::uint16_t code = files.open(dosPath, 0, handle); code != 0)
            return "error " + std::to_string(code);
        std::string content(256, '\0');
        std::uint16_t got = 0;
        const std::uint16_t code = files.read(
            handle, {reinterpret_cast<std::uint8_t*>(content.data()), content.size()}, got);
        files.close(handle);
        if (code != 0) return "error " + std::to_string(code);
        content.resize(got);
        return content;
    }

    // real/ and other/, each with its afile.h, and linkdir, a link to real.
    void linkedTree() {
        dir("real/sub");
        dir("other");
        file("real/afile.h", "a");
        file("real/sub/deep.h", "d");
        file("other/afile.h", "o");
        ASSERT_EQ(symlink("real", host("linkdir").c_str()), 0);
    }

    std::string root_;
    fs::path previous_;
    platform::HostDrive drive_;
    DosFileView& view_ = drive_.view();
};

TEST_F(FileViewTree, ShowsFilesDirectoriesAndLinksToFilesOnly) {
    dir("top/sub");
    dir("top/.git");
    file("top/plain.txt", "12345");
    file("top/.hidden");
    file("top/locked.txt");
    chmod(host("top/locked.txt").c_str(), 0444);
    mkfifo(host("top/pipe").c_str(), 0644);
    ASSERT_EQ(symlink("nowhere", host("top/dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", host("top/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", host("top/linkfile").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, host("top/sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);

    // "." and ".." first, then by alias; read-only is decided by the mode bits alone, since the
    // tests may run as root, who may write anything.
    const std::vector<Found> expected = {
        {".", 0x10},        {"..", 0x10},         {"GIT", 0x12},       {"HIDDEN", 0x22},
        {"LINKFILE", 0x20}, {"LOCKED.TXT", 0x21}, {"PLAIN.TXT", 0x20}, {"SUB", 0x10},
    };
    EXPECT_EQ(list("TOP\\*.*"), expected);

    FindRecord r;
    ASSERT_EQ(view_.findFirst("top\\linkfile", AllEntries, r), 0);
    EXPECT_EQ(std::uint32_t{r.size}, 5u);  // the link shows what it points to
}

TEST_F(FileViewTree, AttributeMaskSelectsDirectoriesAndHiddenEntries) {
    file("a.txt");
    file(".h");
    dir("d");
    dir(".hd");
    struct Case {
        std::uint16_t mask;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0x00, {"A.TXT"}},
        {0x01 | 0x20, {"A.TXT"}},  // read-only and archive select nothing
        {0x02, {"A.TXT", "H"}},
        {0x10, {".", "..", "A.TXT", "D"}},
        {0x12, {".", "..", "A.TXT", "D", "H", "HD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(names("*.*", c.mask), c.names);
    }
    EXPECT_EQ(names("C:*.*"), names("*.*"));  // C: alone is the current directory
}

TEST_F(FileViewTree, PatternsMatchTheAliases) {
    for (const char* n :
         {"readme", "read.me", "readx.mex", "dosshell.exe", "a.pas", "Long Name.pas"})
        file(n);
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*", {".", "..", "README"}},
        {"READ?.ME*", {"READ.ME", "READX.MEX"}},
        {"DOS*.*", {"DOSSHELL.EXE"}},
        {"*.pas", {"A.PAS", "LONGNAME.PAS"}},
        {"LONGNA~1.PAS", {}},  // "Long Name.pas" fits once its blank is dropped
        {"*.xyz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(names(c.pattern), c.names);
    }
}

TEST_F(FileViewTree, ListingErrors) {
    file("a.txt");
    FindRecord r;
    EXPECT_EQ(view_.findFirst("*.zzz", AllEntries, r), DosError::noMoreFiles);
    EXPECT_EQ(view_.findNext(r), DosError::noMoreFiles);
    EXPECT_EQ(view_.findFirst("missing\\*.*", AllEntries, r), DosError::pathNotFound);
    EXPECT_EQ(view_.findFirst("a.txt\\*.*", AllEntries, r), DosError::pathNotFound);
    EXPECT_EQ(view_.findFirst("D:\\*.*", AllEntries, r), DosError::pathNotFound);
    ASSERT_EQ(view_.findFirst("*.txt", AllEntries, r), 0);
    EXPECT_EQ(view_.findNext(r), DosError::noMoreFiles);
    EXPECT_EQ(view_.findNext(r), DosError::noMoreFiles);  // the end stays the end
    FindRecord garbage;
    std::memset(garbage.reserved, 0xA5, sizeof garbage.reserved);
    EXPECT_EQ(view_.findNext(garbage), DosError::noMoreFiles);
}

TEST_F(FileViewTree, TheRootHasNoDotEntries) {
    const auto entries = names("C:\\*.*");
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.front(), ".");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), ".."), 0);
    // Kernel file systems are not walked, also where a find of names only looks at no entry
    // of a directory that holds no mount point.
    struct statfs proc {};
    if (statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC) {
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "PROC"), 0);
    }
    EXPECT_EQ(names("C:\\*.*", AllEntries | platform::FindNamesOnly), entries);
}

TEST_F(FileViewTree, DatesAreLocalAndClamped) {
    file("old");
    file("new");
    file("mid");
    const auto stamp = [&](const char* name, std::time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host(name).c_str(), times, 0), 0);
    };
    stamp("old", 86400);           // 1970
    stamp("new", 42'000'000'000);  // far beyond 2107
    stamp("mid", 857'552'847);     // 1997-03-05 09:07:27 UTC
    struct Case {
        const char* name;
        std::uint16_t date;
        std::uint16_t time;
    };
    const Case cases[] = {
        {"OLD", (0 << 9) | (1 << 5) | 1, 0},
        {"NEW", (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {"MID", (17 << 9) | (3 << 5) | 5, (9 << 11) | (7 << 5) | 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FindRecord r;
        ASSERT_EQ(view_.findFirst(c.name, AllEntries, r), 0);
        EXPECT_EQ(std::uint16_t{r.date}, c.date);
        EXPECT_EQ(std::uint16_t{r.time}, c.time);
    }
}

// The listings convert stamps without localtime_r where an hour allows it: what they give is
// what localtime_r gives, about changes of offset (whole hours, half hours), in zones of odd
// offsets, and in a zone that counts leap seconds.
TEST_F(FileViewTree, DatesAreThoseOfLocaltimeInEveryZone) {
    std::vector<std::time_t> stamps = {
        1616893199, 1616893200, 1616894999, 1616895000,  // Berlin, spring 2021, about 01:00 UTC
        1635641999, 1635642000, 1635643800,              // Berlin, autumn 2021
        1617463799, 1617463800, 1617465600,              // Lord Howe, half an hour back, 2021
        1615698000, 1615699799, 1615699800, 1615701599,  // St. John's, spring 2021, 05:30 UTC
        1483228799, 1483228800, 1483228826, 1483228827,  // about the leap second of 2016
        315532800,  4354819199,                          // 1980-01-01, 2107-12-31 (UTC)
    };
    std::uint64_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        stamps.push_back(static_cast<std::time_t>(315532800 + (seed >> 20) % 4039286400ull));
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) file("f" + std::to_string(i));
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata",
                             "America/St_Johns", "right/Europe/Berlin", "UTC"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const timespec times[2] = {{stamps[i], 0}, {stamps[i], 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, host("f" + std::to_string(i)).c_str(), times, 0), 0);
        }
        platform::HostDrive viewDrive;  // its listings are read afresh, under this zone
        DosFileView& view = viewDrive.view();
        std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> listed;
        FindRecord r;
        for (auto code = view.findFirst("F*", AllEntries, r); code == 0; code = view.findNext(r))
            listed[r.name] = {r.date, r.time};
        ASSERT_EQ(listed.size(), stamps.size());
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            std::tm local{};
            ASSERT_NE(localtime_r(&stamps[i], &local), nullptr);
            const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
            if (year != local.tm_year + 1900) continue;  // clamped: another test's matter
            const auto date = static_cast<std::uint16_t>(((year - 1980) << 9) |
                                                         ((local.tm_mon + 1) << 5) | local.tm_mday);
            const auto time = static_cast<std::uint16_t>(
                (local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
            const std::string name = "F" + std::to_string(i);
            EXPECT_EQ(listed[name].first, date) << name << " at " << stamps[i];
            EXPECT_EQ(listed[name].second, time) << name << " at " << stamps[i];
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(FileViewTree, SizeIsClampedTo32Bits) {
    const int fd = open(host("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);  // sparse
    close(fd);
    FindRecord r;
    ASSERT_EQ(view_.findFirst("BIG", AllEntries, r), 0);
    EXPECT_EQ(std::uint32_t{r.size}, 0xFFFFFFFFu);
}

TEST_F(FileViewTree, SubdirectoriesWhosePathWouldPassTheLimitAreNotListed) {
    for (const char* n : {"sub", "subd", "subdi"}) dir(n);
    file("longfile.txt");
    // ".\" keeps the directory and lengthens the path the caller writes: 62 characters.
    std::string part;
    for (int i = 0; i < 31; ++i) part += ".\\";
    EXPECT_EQ(names(part + "*.*", 0x10),
              (std::vector<std::string>{".", "..", "LONGFILE.TXT", "SUB", "SUBD"}));
    EXPECT_EQ(names(part.substr(2) + "*.*", 0x10),
              (std::vector<std::string>{".", "..", "LONGFILE.TXT", "SUB", "SUBD", "SUBDI"}));
}

// What tfind tells the user about: each directory left out once, however often it was listed,
// and where the first one lies.
TEST_F(FileViewTree, DirectoriesLeftOutByTheLimitAreCountedOnce) {
    for (const char* n : {"subdi", "o/subdi", "o/subd"}) dir(n);
    std::string part;
    for (int i = 0; i < 31; ++i) part += ".\\";  // 62 characters: SUBDI\ would make 68
    EXPECT_EQ(view_.leftOut().tooDeep, 0u);
    names(part + "*.*");
    names(part + "*.*");
    names(part + "*.*", 0);  // directories not asked for are not left out
    EXPECT_EQ(view_.leftOut().tooDeep, 1u);
    EXPECT_EQ(view_.leftOut().firstParentHostPath, root_);
    // Below O\ (64 characters) SUBD\ passes the limit too.
    names(part + "O\\*.*");
    EXPECT_EQ(view_.leftOut().tooDeep, 3u);
    EXPECT_EQ(view_.leftOut().firstParentHostPath, root_);
}

struct ResolveCase {
    const char* dosPath;
    std::uint16_t code;
    const char* hostPath;  // relative to the tree; "/" for the host root
};

TEST_F(FileViewTree, ResolvesByAliasAndByLongName) {
    dir("sub");
    file("sub/a.txt");
    dir("Long Directory Name");
    file("Long Directory Name/File.txt");
    ASSERT_EQ(symlink("sub", host("linkdir").c_str()), 0);
    const ResolveCase cases[] = {
        {"SUB\\A.TXT", 0, "sub/a.txt"},
        {"sub/a.txt", 0, "sub/a.txt"},
        {"LONGDI~1\\FILE.TXT", 0, "Long Directory Name/File.txt"},
        {"long directory name\\file.txt", 0, "Long Directory Name/File.txt"},
        {"c:sub\\.\\..\\sub\\a.txt", 0, "sub/a.txt"},
        {"SUB\\", 0, "sub"},
        {"SUB\\MISSING.TXT", DosError::fileNotFound, nullptr},
        {"MISSING\\A.TXT", DosError::pathNotFound, nullptr},
        {"MISSING\\", DosError::pathNotFound, nullptr},
        {"SUB\\A.TXT\\B", DosError::pathNotFound, nullptr},
        {"SUB\\A.TXT\\", DosError::pathNotFound, nullptr},
        {"SUB\\\\A.TXT", DosError::pathNotFound, nullptr},
        {"LINKDIR\\A.TXT", 0, "linkdir/a.txt"},  // a link typed in a path is followed
        {"D:\\SUB", DosError::pathNotFound, nullptr},
        {"d:sub", DosError::pathNotFound, nullptr},
        {"SUB:\\A.TXT", DosError::pathNotFound, nullptr},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", 0, "/"},
        {"C:\\..\\..", 0, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        std::string hostPath = "untouched";
        EXPECT_EQ(view_.resolve(c.dosPath, hostPath), c.code);
        if (c.hostPath == nullptr) {
            EXPECT_EQ(hostPath, "untouched");
        } else {
            EXPECT_EQ(hostPath, std::string(c.hostPath) == "/" ? "/" : host(c.hostPath));
        }
    }
}

TEST_F(FileViewTree, HostPathsMapBackToAliases) {
    dir("Long Directory Name");
    file("Long Directory Name/File.txt");
    mkfifo(host("pipe").c_str(), 0644);
    const std::string dos = view_.toDosPath(host("Long Directory Name/File.txt"));
    ASSERT_EQ(dos.substr(0, 3), "C:\\");
    EXPECT_EQ(dos.substr(dos.size() - 18), "\\LONGDI~1\\FILE.TXT");
    std::string back;
    ASSERT_EQ(view_.resolve(dos, back), 0);
    EXPECT_EQ(back, host("Long Directory Name/File.txt"));
    EXPECT_EQ(view_.toDosPath("Long Directory Name/./File.txt"), dos);  // relative to the cwd
    EXPECT_EQ(view_.toDosPath("/"), "C:\\");
    EXPECT_EQ(view_.toDosPath(host("pipe")), "");
    EXPECT_EQ(view_.toDosPath(host("missing")), "");
}

// Walks like the finder: each level keeps its own find record while its children are walked.
void walk(DosFileView& view, const std::string& directory, std::vector<std::string>& out) {
    FindRecord r;
    for (auto code = view.findFirst(directory + "*.*", AllEntries, r); code == 0;
         code = view.findNext(r)) {
        if (r.attribute & 0x10) continue;
        out.push_back(directory + r.name);
    }
    for (auto code = view.findFirst(directory + "*.*", AllEntries, r); code == 0;
         code = view.findNext(r)) {
        if ((r.attribute & 0x10) && r.name[0] != '.') walk(view, directory + r.name + "\\", out);
    }
}

TEST_F(FileViewTree, NestedWalksKeepTheirPlaceBeyondThePoolSize) {
    std::vector<std::string> expected;
    // 3 levels of 5 subdirectories: 155 listings, more than the pool holds at once.
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 5; ++c) {
                const std::string d =
                    "D" + std::to_string(a) + "\\D" + std::to_string(b) + "\\D" + std::to_string(c);
                std::string hostDir = d;
                std::replace(hostDir.begin(), hostDir.end(), '\\', '/');
                dir(hostDir);
                file(hostDir + "/f.txt");
                expected.push_back(d + "\\F.TXT");
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    walk(view_, "", found);
    EXPECT_EQ(found, expected);
}

TEST_F(FileViewTree, TheLeastRecentlyUsedSnapshotIsReused) {
    for (const char* n : {"a", "b", "c"}) file(n);
    FindRecord oldest;
    ASSERT_EQ(view_.findFirst("*.*", AllEntries, oldest), 0);
    FindRecord recent;
    ASSERT_EQ(view_.findFirst("*.*", AllEntries, recent), 0);
    for (std::size_t i = 0; i < DosFileView::SnapshotPoolSize - 2; ++i) {
        FindRecord abandoned;
        ASSERT_EQ(view_.findFirst("*.*", AllEntries, abandoned), 0);
    }
    ASSERT_EQ(view_.findNext(recent), 0);  // the pool is full; "oldest" is now the coldest
    FindRecord newcomer;
    ASSERT_EQ(view_.findFirst("*.*", AllEntries, newcomer), 0);
    EXPECT_EQ(view_.findNext(oldest), DosError::noMoreFiles);
    ASSERT_EQ(view_.findNext(recent), 0);
    EXPECT_STREQ(recent.name, "A");
    ASSERT_EQ(view_.findNext(newcomer), 0);
    EXPECT_STREQ(newcomer.name, "..");
}

TEST_F(FileViewTree, TheCacheSeesAChange) {
    file("a.txt");
    drive_.clock().set(
        farFuture);  // every listing counts as made long after its directory's change
    EXPECT_EQ(names("*.TXT"), std::vector<std::string>{"A.TXT"});
    const auto read = drive_.directories().listingsRead();
    EXPECT_EQ(names("*.TXT"), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(drive_.directories().listingsRead(), read);

    waitForTheNextTimeStamp(root_);
    file("b.txt");
    EXPECT_EQ(names("*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(drive_.directories().listingsRead(), read + 1);

    // A change that leaves the modification time alone still moves the change time.
    waitForTheNextTimeStamp(root_);
    chmod(root_.c_str(), 0700);
    names("*.TXT");
    EXPECT_EQ(drive_.directories().listingsRead(), read + 2);
}

// The directories below a listed one are read ahead on other threads; whatever the timing, a
// listing read ahead before its directory changed is not what the walk gets.
TEST_F(FileViewTree, AListingReadAheadIsNotTakenOnceItsDirectoryChanged) {
    for (const char* d : {"top/a", "top/b", "top/c"}) dir(d);
    for (const char* f : {"top/a/old.txt", "top/b/old.txt", "top/c/old.txt"}) file(f);
    drive_.clock().set(farFuture);
    EXPECT_EQ(names("TOP\\*.*"), (std::vector<std::string>{".", "..", "A", "B", "C"}));
    for (const char* d : {"top/a", "top/b", "top/c"}) {
        waitForTheNextTimeStamp(host(d));
        file(std::string(d) + "/new.txt");
    }
    for (const char* d : {"TOP\\A\\*.*", "TOP\\B\\*.*", "TOP\\C\\*.*"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(names(d), (std::vector<std::string>{".", "..", "NEW.TXT", "OLD.TXT"}));
    }
}

TEST_F(FileViewTree, AListingMadeSoonAfterAChangeIsMadeAgain) {
    file("a.txt");
    drive_.clock().set(nullptr);  // the directory has just changed
    names("*.*");
    const auto read = drive_.directories().listingsRead();
    names("*.*");
    EXPECT_EQ(drive_.directories().listingsRead(), read + 1);
}

// Paths are resolved through the directories of the last path, kept open: whatever happens to
// them between two resolutions, the second sees the tree as it is then.
TEST_F(FileViewTree, KeptDirectoriesFollowTheirChanges) {
    const auto mustFail = [](std::uint16_t code) { return "error " + std::to_string(code); };
    dir("a/b");
    file("a/b/f.txt");
    dir("d");
    file("d/f.txt");
    dir("l");
    file("l/f.txt");
    for (const char* path : {"A\\B\\F.TXT", "D\\F.TXT", "L\\F.TXT"}) {
        ASSERT_NE(resolved(path).substr(0, 5), "error") << path;
        ASSERT_NE(resolved(std::string("C:") + view_.toDosPath(root_).substr(2) + "\\" + path)
                      .substr(0, 5),
                  "error");
    }

    // A renamed ancestor, and a new one under its old name: the old path leads into the new one,
    // the new name to the same file.
    ASSERT_EQ(resolved("A\\B\\F.TXT"), host("a/b/f.txt"));  // the path kept is this one
    ASSERT_EQ(::rename(host("a").c_str(), host("a2").c_str()), 0);
    dir("a");
    EXPECT_EQ(resolved("A\\B\\F.TXT"), mustFail(DosError::pathNotFound));
    EXPECT_EQ(resolved("A2\\B\\F.TXT"), host("a2/b/f.txt"));

    // A directory replaced by a file: a path through it fails, the name is the file's.
    ASSERT_EQ(resolved("D\\F.TXT"), host("d/f.txt"));
    fs::remove_all(host("d"));
    file("d");
    EXPECT_EQ(resolved("D\\F.TXT"), mustFail(DosError::pathNotFound));
    EXPECT_EQ(resolved("D"), host("d"));
    FindRecord r;
    EXPECT_EQ(view_.findFirst("D\\*.*", AllEntries, r), DosError::pathNotFound);

    // A new name beside a kept directory that would take its alias afresh (L sorts before l)
    // takes the next one: the directory keeps L, for as long as the view lives.
    ASSERT_EQ(resolved("L\\F.TXT"), host("l/f.txt"));
    file("L");
    EXPECT_EQ(resolved("L"), host("l"));
    EXPECT_EQ(resolved("L\\F.TXT"), host("l/f.txt"));
    EXPECT_EQ(resolved("L~1"), host("L"));
    EXPECT_EQ(resolved("L~1\\F.TXT"), mustFail(DosError::pathNotFound));

    // A file made just after its directory was listed is there for the next listing and path.
    EXPECT_EQ(names("A2\\B\\*.TXT"), std::vector<std::string>{"F.TXT"});
    file("a2/b/g.txt");
    EXPECT_EQ(names("A2\\B\\*.TXT"), (std::vector<std::string>{"F.TXT", "G.TXT"}));
    EXPECT_EQ(resolved("A2\\B\\G.TXT"), host("a2/b/g.txt"));
}

// Relative paths are resolved through the kept directories of the working directory: they
// follow it when it changes, and when it or one of its ancestors is renamed.
TEST_F(FileViewTree, RelativePathsFollowTheWorkingDirectory) {
    dir("a2/b");
    file("a2/b/f.txt");
    ASSERT_EQ(resolved("A2\\B\\F.TXT"), host("a2/b/f.txt"));

    // The working directory changes: relative paths follow it.
    fs::current_path(host("a2"));
    EXPECT_EQ(resolved("B\\F.TXT"), host("a2/b/f.txt"));
    fs::current_path(root_);
    EXPECT_EQ(resolved("A2\\B\\F.TXT"), host("a2/b/f.txt"));

    // The levels of the working directory are kept from one relative path to the next: a rename
    // of the working directory or of one of its ancestors is followed all the same.
    dir("w/cwd");
    file("w/cwd/f.txt");
    fs::current_path(host("w/cwd"));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(resolved("F.TXT"), host("w/cwd/f.txt"));
    ASSERT_EQ(::rename(host("w/cwd").c_str(), host("w/cwd2").c_str()), 0);
    EXPECT_EQ(resolved("F.TXT"), host("w/cwd2/f.txt"));
    ASSERT_EQ(::rename(host("w").c_str(), host("w2").c_str()), 0);
    EXPECT_EQ(resolved("F.TXT"), host("w2/cwd2/f.txt"));
    fs::current_path(root_);
}

// Regression: an alias was computed afresh from the names at each listing, so a name created
// after a directory was listed could take the alias of a row (longname_a.txt sorts before
// longname_b.txt, README.TXT before readme.txt): the row named another file when it was opened
// or resolved. A name keeps the alias the view gave it; a removed name's alias names nothing
// and goes to no other name.
TEST_F(FileViewTree, AliasesStayWithTheirNamesWhileTheViewLives) {
    file("longname_b.txt");
    file("readme.txt");
    ASSERT_EQ(symlink("nowhere", host("Dangling.txt").c_str()),
              0);  // a name the listings do not show
    file("dangling.txt");
    ASSERT_EQ(names("*.*"),
              (std::vector<std::string>{".", "..", "DANGLI~1.TXT", "LONGNA~1.TXT", "README.TXT"}));

    // Newcomers that would take an alias afresh take the next free one, in listings and paths
    // alike: the names listings of the paths and the full ones of the finds, whichever is first.
    file("longname_a.txt");
    file("README.TXT");
    EXPECT_EQ(resolved("LONGNA~1.TXT"), host("longname_b.txt"));
    EXPECT_EQ(resolved("README.TXT"), host("readme.txt"));
    EXPECT_EQ(names("*.*"),
              (std::vector<std::string>{".", "..", "DANGLI~1.TXT", "LONGNA~1.TXT", "LONGNA~2.TXT",
                                        "README.TXT", "README~1.TXT"}));
    EXPECT_EQ(resolved("LONGNA~2.TXT"), host("longname_a.txt"));
    EXPECT_EQ(resolved("README~1.TXT"), host("README.TXT"));
    // A host name that is not shown keeps its alias too, and is no name gone: the long name
    // beside it is still found by its spelling.
    EXPECT_EQ(resolved("dangling.txt"), host("dangling.txt"));

    // A removed name's alias names nothing, not even the host name spelled like it, and is given
    // to no newcomer; the name itself, back again, has its alias back.
    fs::remove(host("longname_b.txt"));
    fs::remove(host("readme.txt"));
    file("longname_0.txt");
    EXPECT_EQ(resolved("LONGNA~1.TXT"), "error 2");
    EXPECT_EQ(resolved("README.TXT"), "error 2");
    EXPECT_EQ(names("*.*"), (std::vector<std::string>{".", "..", "DANGLI~1.TXT", "LONGNA~2.TXT",
                                                      "LONGNA~3.TXT", "README~1.TXT"}));
    EXPECT_EQ(resolved("LONGNA~3.TXT"), host("longname_0.txt"));
    file("longname_b.txt");
    EXPECT_EQ(resolved("LONGNA~1.TXT"), host("longname_b.txt"));
    EXPECT_EQ(view_.toDosPath(host("longname_b.txt")).substr(view_.toDosPath(root_).size()),
              "\\LONGNA~1.TXT");

    // The aliases of a directory's names as they are now: for a view made now.
    platform::HostDrive freshDrive;
    DosFileView& fresh = freshDrive.view();
    std::string hostPath;
    ASSERT_EQ(fresh.resolve("LONGNA~1.TXT", hostPath), 0);
    EXPECT_EQ(hostPath, host("longname_0.txt"));
}

TEST_F(FileViewTree, LongNamesTypedInTheDosCodePageResolve) {
    // The dialog types in code page 437, the host names are UTF-8: "\x81" is u-umlaut.
    dir("\xc3\xbctf8 d\xc3\xafr");
    file("\xc3\xbctf8 d\xc3\xafr/na\xc3\xafve.txt");
    file("caf\xe2\x82\xac.txt");  // the euro sign has no place in the code page
    const ResolveCase cases[] = {
        {"\x81TF8 D\x8bR\\NA\x8bVE.TXT", 0, "\xc3\xbctf8 d\xc3\xafr/na\xc3\xafve.txt"},
        {"\x81tf8 d\x8br\\", 0, "\xc3\xbctf8 d\xc3\xafr"},
        {"\xc3\xbctf8 d\xc3\xafr\\", 0, "\xc3\xbctf8 d\xc3\xafr"},  // as given on a command line
        {"caf\xee.txt", DosError::fileNotFound, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        std::string hostPath = "untouched";
        EXPECT_EQ(view_.resolve(c.dosPath, hostPath), c.code);
        if (c.hostPath != nullptr) {
            EXPECT_EQ(hostPath, host(c.hostPath));
        }
    }
}

// A directory reached by a typed link and by its own path: each path keeps the aliases it
// listed, also where the listings of the two are trusted from the cache. What a listing shows
// of each file (its size: b 1, a 3) is the file of that alias on that path.
TEST_F(FileViewTree, OneDirectoryByTwoPathsKeepsTheAliasesOfEach) {
    dir("real");
    ASSERT_EQ(symlink("real", host("linkdir").c_str()), 0);
    file("real/longname_b.txt", "b");
    drive_.clock().set(farFuture);
    const auto sizes = [&](const std::string& path) {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        FindRecord r;
        for (auto code = view_.findFirst(path, AllEntries, r); code == 0; code = view_.findNext(r))
            out.emplace_back(r.name, std::uint32_t{r.size});  // a copy: the record is packed
        return out;
    };
    using Sizes = std::vector<std::pair<std::string, std::uint32_t>>;
    ASSERT_EQ(sizes("REAL\\*.TXT"), (Sizes{{"LONGNA~1.TXT", 1}}));
    waitForTheNextTimeStamp(host("real"));
    file("real/longname_a.txt", "aaa");
    // Listed now through the link for the first time: both names are new to that path.
    EXPECT_EQ(sizes("LINKDIR\\*.TXT"), (Sizes{{"LONGNA~1.TXT", 3}, {"LONGNA~2.TXT", 1}}));
    EXPECT_EQ(sizes("REAL\\*.TXT"), (Sizes{{"LONGNA~1.TXT", 1}, {"LONGNA~2.TXT", 3}}));
    EXPECT_EQ(sizes("LINKDIR\\*.TXT"), (Sizes{{"LONGNA~1.TXT", 3}, {"LONGNA~2.TXT", 1}}));
    EXPECT_EQ(contentOf("LINKDIR\\LONGNA~1.TXT"), "aaa");
    EXPECT_EQ(contentOf("REAL\\LONGNA~1.TXT"), "b");
}

// Regression: past 16,384 directories the memory of the aliases given forgot the least recently
// listed quarter, and a directory changed after that was dealt its aliases afresh: the row
// LONGNA~1.TXT (longname_b.txt) named longname_a.txt once that had been created. The tree is
// the one users search (/usr has 18,000 directories), walked as the finder walks it.
TEST_F(FileViewTree, AnAliasKeepsItsFileOnATreeOfAnySize) {
    file("longname_b.txt", "b");
    for (int i = 0; i < 17'000; ++i) dir("d" + std::to_string(i));
    std::vector<std::string> found;
    walk(view_, "", found);
    ASSERT_EQ(found, std::vector<std::string>{"LONGNA~1.TXT"});
    file("longname_a.txt", "a");
    EXPECT_EQ(resolved("LONGNA~1.TXT"), host("longname_b.txt"));
    EXPECT_EQ(contentOf("LONGNA~1.TXT"), "b");
    EXPECT_EQ(names("LONGNA*.TXT"), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
}

// Regression: the memory of the aliases given was keyed by the directory's device and inode, so
// a directory replaced by a rebuilt copy (the usual atomic update of a folder) was dealt fresh
// aliases, and the row SUB\LONGNA~1.TXT named sub/longname_a.txt. A row means the host name it
// was listed under at the DOS path it was listed at; once that name is gone, nothing.
TEST_F(FileViewTree, ARowKeepsItsNameWhenItsDirectoryIsReplaced) {
    dir("sub");
    file("sub/longname_b.txt", "b");
    ASSERT_EQ(names("SUB\\*.TXT"), std::vector<std::string>{"LONGNA~1.TXT"});
    const auto replaceSub = [&](const std::vector<std::pair<std::string, std::string>>& files,
                                const std::string& keptAs) {
        dir("new");
        for (const auto& [name, content] : files) file("new/" + name, content);
        ASSERT_EQ(::rename(host("sub").c_str(), host(keptAs).c_str()), 0);
        ASSERT_EQ(::rename(host("new").c_str(), host("sub").c_str()), 0);
    };
    replaceSub({{"longname_b.txt", "b2"}, {"longname_a.txt", "a"}}, "old");
    EXPECT_EQ(resolved("SUB\\LONGNA~1.TXT"), host("sub/longname_b.txt"));
    EXPECT_EQ(contentOf("SUB\\LONGNA~1.TXT"), "b2");
    EXPECT_EQ(names("SUB\\*.TXT"), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
    EXPECT_EQ(contentOf("SUB\\LONGNA~2.TXT"), "a");
    // The directory moved away is another path: its names are dealt as they are there.
    EXPECT_EQ(resolved("OLD\\LONGNA~1.TXT"), host("old/longname_b.txt"));

    replaceSub({{"longname_a.txt", "a2"}}, "older");
    EXPECT_EQ(resolved("SUB\\LONGNA~1.TXT"), "error 2");
    EXPECT_EQ(contentOf("SUB\\LONGNA~1.TXT"), "error 2");
    EXPECT_EQ(contentOf("SUB\\LONGNA~2.TXT"), "a2");
}

// Regression: a path typed through a link to a directory found nothing, while the same path
// typed from inside the link worked. A component naming such a link is followed, and the path
// goes on through the link's name; listings still never show the link, so no walk takes it.
TEST_F(FileViewTree, APathTypedThroughALinkToADirectoryFollowsIt) {
    ASSERT_NO_FATAL_FAILURE(linkedTree());
    ASSERT_EQ(symlink((root_ + "/real").c_str(), host("Absolute Link").c_str()), 0);
    ASSERT_EQ(symlink("linkdir", host("chain").c_str()), 0);
    ASSERT_EQ(symlink("real/afile.h", host("filelink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", host("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", host("loop").c_str()), 0);

    EXPECT_EQ(names("*.*"), (std::vector<std::string>{".", "..", "FILELINK", "OTHER", "REAL"}));
    std::vector<std::string> found;
    walk(view_, "", found);
    EXPECT_EQ(found, (std::vector<std::string>{"FILELINK", "OTHER\\AFILE.H", "REAL\\AFILE.H",
                                               "REAL\\SUB\\DEEP.H"}));
    found.clear();
    walk(view_, "LINKDIR\\", found);
    EXPECT_EQ(found, (std::vector<std::string>{"LINKDIR\\AFILE.H", "LINKDIR\\SUB\\DEEP.H"}));
    EXPECT_EQ(names("linkdir/*.*"), (std::vector<std::string>{".", "..", "AFILE.H", "SUB"}));

    const ResolveCase cases[] = {
        {"LINKDIR\\AFILE.H", 0, "linkdir/afile.h"},
        {"linkdir/sub/deep.h", 0, "linkdir/sub/deep.h"},
        {"LINKDIR\\", 0, "linkdir"},
        {"absolute link\\AFILE.H", 0, "Absolute Link/afile.h"},
        {"ABSOLU~1\\AFILE.H", 0, "Absolute Link/afile.h"},  // its alias, though never shown
        {"CHAIN\\SUB\\DEEP.H", 0, "chain/sub/deep.h"},
        {"LINKDIR\\..\\OTHER\\AFILE.H", 0, "other/afile.h"},  // ".." goes back the way it came
        {"LINKDIR\\MISSING.H", DosError::fileNotFound, nullptr},
        {"FILELINK\\X", DosError::pathNotFound, nullptr},
        {"DANGLING\\X", DosError::pathNotFound, nullptr},
        {"DANGLING", DosError::fileNotFound, nullptr},
        {"LOOP\\X", DosError::pathNotFound, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        EXPECT_EQ(resolved(c.dosPath),
                  c.hostPath ? host(c.hostPath) : "error " + std::to_string(c.code));
    }
    EXPECT_EQ(contentOf("LINKDIR\\SUB\\DEEP.H"), "d");
    EXPECT_EQ(view_.toDosPath(host("linkdir/afile.h")),
              view_.toDosPath(root_) + "\\LINKDIR\\AFILE.H");
}

// A path typed through a link goes where the link points now, and never into the kernel's
// file systems.
TEST_F(FileViewTree, APathTypedThroughALinkFollowsWhereItPointsNow) {
    ASSERT_NO_FATAL_FAILURE(linkedTree());
    EXPECT_EQ(contentOf("LINKDIR\\SUB\\DEEP.H"), "d");

    // The link pointed elsewhere: the kept directories of the path follow it.
    ASSERT_EQ(contentOf("LINKDIR\\AFILE.H"), "a");
    fs::remove(host("linkdir"));
    ASSERT_EQ(symlink("other", host("linkdir").c_str()), 0);
    EXPECT_EQ(contentOf("LINKDIR\\AFILE.H"), "o");
    EXPECT_EQ(resolved("LINKDIR\\SUB\\DEEP.H"), "error 3");

    // The kernel's file systems stay out of reach, by a link too.
    struct statfs proc {};
    if (statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC) {
        ASSERT_EQ(symlink("/proc", host("proclink").c_str()), 0);
        FindRecord r;
        EXPECT_EQ(view_.findFirst("PROCLINK\\*.*", AllEntries, r), DosError::pathNotFound);
    }
}

}  // namespace
