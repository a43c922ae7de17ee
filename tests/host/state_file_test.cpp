// The fields kept between runs: what a file at the state path gives (ours, corrupt, foreign,
// unreadable), that it is replaced whole, privately, and that writers at the same time never
// leave a file torn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/StateFile.h"

namespace {

namespace fs = std::filesystem;
using host::Fields;

// Fixture that gives the tests a state path of their own under the temporary directory. The
// process id in the root's name keeps test processes running at once out of each other's files.
// Tests within one process share the root, so each starts by clearing it. The members are public
// because the makers in the case table below reach them through a `StateFile&`.
struct StateFile : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("tfind-state-" + std::to_string(getpid()));
    // Built from `root`, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string path = (root / "tfind" / "fields").string();

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "tfind");
    }
    void TearDown() override { fs::remove_all(root); }

    // Binary, so that `\r` and zero bytes land as given. The stream is a temporary that closes at
    // the end of the statement, so the contents are there for the next read.
    void put(const std::string& contents) { std::ofstream(path, std::ios::binary) << contents; }
    std::vector<std::string> leftBehind() {
        std::vector<std::string> names;
        // Iterating over something that is no directory would throw, and one case below puts a
        // plain file here.
        if (!fs::is_directory(root / "tfind")) return names;
        for (const auto& e : fs::directory_iterator(root / "tfind"))
            if (e.path().filename() != "fields") names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(StateFile, WhereItIs) {
    EXPECT_EQ(host::stateFilePath("/x/state", "/home/u"), "/x/state/tfind/fields");
    EXPECT_EQ(host::stateFilePath(nullptr, "/home/u"), "/home/u/.local/state/tfind/fields");
    // An empty or relative XDG_STATE_HOME is no base directory.
    EXPECT_EQ(host::stateFilePath("", "/home/u"), "/home/u/.local/state/tfind/fields");
    EXPECT_EQ(host::stateFilePath("rel/state", "/home/u"), "/home/u/.local/state/tfind/fields");
    // With neither base usable the result is the empty string, not a relative path.
    EXPECT_EQ(host::stateFilePath(nullptr, nullptr), "");
    EXPECT_EQ(host::stateFilePath(nullptr, ""), "");
}

TEST_F(StateFile, AnyTextsComeBackAsTheyWent) {
    std::string every;
    // Every byte value but zero, 255 in all, which is also the longest text accepted: a case
    // further down has 256 refused. Zero comes in the next text.
    for (int c = 255; c > 0; --c) every.push_back(static_cast<char>(c));
    const Fields cases[] = {
        {"*.*", ""},
        {"C:\\SRC\\*.CPP", "main("},
        {every, std::string("\0\n\\x41 \r", 7)},
        {std::string(255, '\\'), std::string(255, '\n')},
    };
    for (const Fields& f : cases) {
        SCOPED_TRACE(f.wildcard.substr(0, 20));
        const std::string contents = host::formatFields(f);
        // The first line, the wildcard and the text each end in one newline. A newline inside a
        // text must therefore be escaped: even the text of 255 newlines leaves the count at 3.
        EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 3) << "one line a text";
        // The form is checked in memory before the file is involved, so a failure here points at
        // formatting or parsing rather than at the file handling.
        EXPECT_EQ(host::parseFields(contents), f);
        std::string error;
        ASSERT_TRUE(host::writeFields(path, f, error)) << error;
        EXPECT_EQ(host::readFields(path), f);
    }
}

// What is at the state path when a run starts: the fields it gives (none: the defaults), and
// whether the end of the run replaces it with its own.
TEST_F(StateFile, WhatIsThereGivesTheFieldsOrTheDefaultsAndIsReplaced) {
    // The cut cases derive from this: dropping 3 bytes leaves the last line as `text ma`, which
    // must give no fields rather than a shortened text.
    const std::string ours = "tfind fields 1\nwildcard *.H\ntext main\n";
    struct Case {
        const char* name;
        std::function<void(StateFile&)> make;
        std::optional<Fields> read;
        bool replaced;
    };
    // The maker keeps its own copy of the text, since it runs only in the loop, long after the
    // argument is gone.
    const auto contents = [](std::string text) { return [text](StateFile& t) { t.put(text); }; };
    // An escape takes exactly two hex digits: `\x5cA\x00` gives three bytes, a backslash, `A` and
    // zero. The device case has no end of file, so a reader that went on until the end would never
    // return.
    const Case cases[] = {
        {"nothing there, not even the directory", [](StateFile& t) { fs::remove_all(t.root); },
         std::nullopt, true},
        {"ours", contents(ours), Fields{"*.H", "main"}, true},
        {"ours, escaped", contents("tfind fields 1\nwildcard \\x5cA\\x00\ntext \\xff\n"),
         Fields{"\\A" + std::string(1, '\0'), "\xff"}, true},
        // Corrupt: anything but the whole form.
        {"empty", contents(""), std::nullopt, true},
        {"the first line only", contents("tfind fields 1\n"), std::nullopt, true},
        {"cut in the last line", contents(ours.substr(0, ours.size() - 3)), std::nullopt, true},
        {"cut before the last newline", contents(ours.substr(0, ours.size() - 1)), std::nullopt,
         true},
        {"a line more", contents(ours + "text x\n"), std::nullopt, true},
        {"lines swapped", contents("tfind fields 1\ntext main\nwildcard *.H\n"), std::nullopt,
         true},
        {"an escape cut short", contents("tfind fields 1\nwildcard *.H\\x4\ntext \n"), std::nullopt,
         true},
        {"an escape that is none", contents("tfind fields 1\nwildcard \\q41\ntext \n"),
         std::nullopt, true},
        {"a raw control byte", contents("tfind fields 1\nwildcard *.H\ttab\ntext \n"), std::nullopt,
         true},
        {"line ends of another system", contents("tfind fields 1\r\nwildcard *.H\r\ntext \r\n"),
         std::nullopt, true},
        {"a text of 256 bytes",
         contents("tfind fields 1\nwildcard " + std::string(256, 'A') + "\ntext \n"), std::nullopt,
         true},
        {"zeros, a megabyte", contents(std::string(1 << 20, '\0')), std::nullopt, true},
        // Foreign: another program's, or another form of ours.
        {"another form", contents("tfind fields 2\nwildcard *.H\ntext main\n"), std::nullopt, true},
        {"another program's", contents("{\"wildcard\": \"*.H\"}\n"), std::nullopt, true},
        // Unreadable as a file of ours.
        {"a FIFO (the read must not wait for a writer)",
         [](StateFile& t) { ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0); }, std::nullopt, true},
        {"a link to a device", [](StateFile& t) { fs::create_symlink("/dev/zero", t.path); },
         std::nullopt, true},
        {"a dangling link", [](StateFile& t) { fs::create_symlink(t.root / "none", t.path); },
         std::nullopt, true},
        {"a directory", [](StateFile& t) { fs::create_directory(t.path); }, std::nullopt, false},
        // Read-only: the directory cannot be made (a file stands where it should be).
        {"no directory can be made",
         [](StateFile& t) {
             // A file in the directory's place stops even root, whom permission bits would not.
             fs::remove_all(t.root / "tfind");
             std::ofstream(t.root / "tfind") << "x";
         },
         std::nullopt, false},
    };
    // Unlike the fields of any case above, so reading these back shows that the file was replaced.
    const Fields mine{"SRC\\*.C", "int"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls this once per test, so each case calls it again to lose what the
        // previous one left.
        SetUp();
        c.make(*this);
        EXPECT_EQ(host::readFields(path), c.read);
        std::string error;
        const bool written = host::writeFields(path, mine, error);
        EXPECT_EQ(written, c.replaced) << error;
        // `front()` is evaluated only when the check fails, that is, when the list has an entry.
        EXPECT_TRUE(leftBehind().empty()) << "a temporary file stays: " << leftBehind().front();
        if (!written) {
            EXPECT_NE(error.find(root.string()), std::string::npos) << "names the path: " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(host::readFields(path), mine);
        struct stat st {};
        // `lstat` does not follow links, so a link still standing at the path would show as one.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced, not written through";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // The directories it made are the user's alone.
    fs::remove_all(root);
    std::string error;
    ASSERT_TRUE(host::writeFields(path, mine, error)) << error;
    // With the root gone as well, the write had to make both levels.
    for (const fs::path& dir : {root, root / "tfind"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }
}

TEST_F(StateFile, PrivateWhateverTheUmask) {
    // Under this mask a file created with 0600 comes out as 0400, so the expected mode cannot come
    // from creation alone.
    const mode_t old = umask(0277);
    std::string error;
    const bool written = host::writeFields(path, {"*.*", "secret"}, error);
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(old);
    ASSERT_TRUE(written) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(StateFile, WritersAtOnceNeverLeaveATornFile) {
    // Four tfinds ending at the same time, over and over, and one starting all the while: each
    // read finds one writer's fields whole.
    constexpr int Writers = 4, Rounds = 150;
    // Whole pairs, so one writer's wildcard beside another's text counts as torn. Filled before
    // the threads start and only read afterwards, so it needs no lock.
    std::set<std::pair<std::string, std::string>> written;
    std::vector<Fields> fields;
    for (int w = 0; w < Writers; ++w) {
        // Lengths that differ, so that a file of one writer's start and another's end shows.
        fields.push_back(
            {std::string(static_cast<std::size_t>(10 + 60 * w), static_cast<char>('A' + w)),
             std::string(static_cast<std::size_t>(200 - 40 * w), static_cast<char>('a' + w))});
        written.insert({fields.back().wildcard, fields.back().text});
    }
    std::string error;
    // A file exists before the reader starts, so a read that gives nothing counts as torn too.
    ASSERT_TRUE(host::writeFields(path, fields[0], error)) << error;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::optional<Fields> f = host::readFields(path);
            ++reads;
            if (!f || !written.contains({f->wildcard, f->text})) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w) {
        // `w` is captured by value because the loop changes it while the threads run.
        writers.emplace_back([&, w] {
            for (int r = 0; r < Rounds; ++r) {
                std::string e;
                if (!host::writeFields(path, fields[static_cast<std::size_t>(w)], e)) ++failures;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    // Set only after the writers are joined, so the reader keeps reading through all 600 writes.
    // Its own join then settles the counts before they are checked.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(leftBehind().empty());
}

}  // namespace
