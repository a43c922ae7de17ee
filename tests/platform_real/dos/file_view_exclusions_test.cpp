// What the launcher leaves out of the file view (-E globs, --no-hidden): never listed, never
// walked into, never found by a path, and no other name's alias moved by it.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/hostfs/Exclusions.h"
#include "platform/real/machine/HostDrive.h"

namespace {

using platform::DosFileView;
using platform::FindRecord;
namespace DosError = platform::DosError;
namespace listing = platform::listing;
namespace fs = std::filesystem;

// Gives each test a small tree of its own and makes it the working directory, so the relative DOS
// paths in the tests start there. Exclusions are set through a free function, not on a view: a
// test sets them first and then makes the HostDrive whose view it examines.
class FileViewExclusions : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fxXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        // Tests compare resolved host paths with root_ as text, so a link in the path to the
        // temporary directory has to be followed here.
        ASSERT_NE(realpath(pattern, real), nullptr);
        root_ = real;
        previous_ = fs::current_path();
        fs::current_path(root_);
        // The names are chosen to collide: build is a directory at the top and under src but a
        // file in lib, build2 only shares the prefix, and the two long names need numbered
        // aliases.
        for (const char* f : {".git/config", ".gitignore", "build/gen.c", "build2", "lib/build",
                              "src/build/x.c", "src/main.c", "node_modules/m/i.js", "a.o", "b.c",
                              "README.md", "longname_a.txt", "longname_b.txt"}) {
            fs::create_directories(fs::path(root_ + "/" + f).parent_path());
            std::ofstream(root_ + "/" + f) << "x";
        }
    }
    void TearDown() override {
        // Without this the globs of one test would still apply to the next one in the same
        // process.
        listing::setExclusions({});
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Every entry below the working directory as the walk meets it, by DOS path.
    static void walk(DosFileView& view, const std::string& dir, std::vector<std::string>& out) {
        FindRecord r;
        std::vector<std::string> subdirectories;
        for (auto code = view.findFirst(dir + "*.*", 0x3F, r); code == 0; code = view.findNext(r)) {
            const std::string name = r.name;
            // Following these would walk the same directories without end.
            if (name == "." || name == "..") continue;
            out.push_back(dir + name);
            if (r.attribute & platform::Attr::directory)
                subdirectories.push_back(dir + name + "\\");
        }
        // Descends only once the listing is finished, so a directory's own entries all come before
        // anything deeper: SRC\BUILD, SRC\MAIN.C, then SRC\BUILD\X.C. The expected strings rely on
        // that order.
        for (const std::string& s : subdirectories) walk(view, s, out);
    }
    // Makes a new drive after setting the globs, so nothing seen under earlier globs can carry
    // over. A space follows every path, the last one too, and an empty walk gives an empty string.
    std::string walked(const std::vector<std::string>& globs) {
        listing::setExclusions(listing::makeExclusions(globs));
        platform::HostDrive viewDrive;
        DosFileView& view = viewDrive.view();
        std::vector<std::string> out;
        walk(view, "", out);
        std::string joined;
        for (const std::string& p : out) joined += p + " ";
        return joined;
    }

    std::string root_;
    fs::path previous_;
};

TEST_F(FileViewExclusions, GlobsOfNamesAndOfDirectories) {
    struct Case {
        std::vector<std::string> globs;
        const char* walked;
    };
    // In the case with five globs, [ab].? drops a.o and b.c, SRC leaves src alone, and m takes
    // away only the directory inside node_modules, which stays listed but empty. With
    // longname_a.txt gone, longname_b.txt is still ~2.
    const Case cases[] = {
        {{},
         "A.O B.C BUILD BUILD2 GIT GITIGN~1 LIB LONGNA~1.TXT LONGNA~2.TXT NODE_M~1 README.MD SRC "
         "BUILD\\GEN.C GIT\\CONFIG LIB\\BUILD NODE_M~1\\M NODE_M~1\\M\\I.JS SRC\\BUILD "
         "SRC\\MAIN.C SRC\\BUILD\\X.C "},
        // A name, at every depth; a directory's whole tree with it.
        {{"build"},
         "A.O B.C BUILD2 GIT GITIGN~1 LIB LONGNA~1.TXT LONGNA~2.TXT NODE_M~1 README.MD SRC "
         "GIT\\CONFIG NODE_M~1\\M NODE_M~1\\M\\I.JS SRC\\MAIN.C "},
        // A trailing /: directories only (lib/build is a file).
        {{"build/"},
         "A.O B.C BUILD2 GIT GITIGN~1 LIB LONGNA~1.TXT LONGNA~2.TXT NODE_M~1 README.MD SRC "
         "GIT\\CONFIG LIB\\BUILD NODE_M~1\\M NODE_M~1\\M\\I.JS SRC\\MAIN.C "},
        {{"build*", ".git", "node_modules"},
         "A.O B.C GITIGN~1 LIB LONGNA~1.TXT LONGNA~2.TXT README.MD SRC SRC\\MAIN.C "},
        // --no-hidden: every dot name.
        {{".*"},
         "A.O B.C BUILD BUILD2 LIB LONGNA~1.TXT LONGNA~2.TXT NODE_M~1 README.MD SRC BUILD\\GEN.C "
         "LIB\\BUILD NODE_M~1\\M NODE_M~1\\M\\I.JS SRC\\BUILD SRC\\MAIN.C SRC\\BUILD\\X.C "},
        // The shell's glob characters; the host name's case counts; * takes a dot too.
        {{"[ab].?", "*.md", "*_a.*", "SRC", "m"},
         "BUILD BUILD2 GIT GITIGN~1 LIB LONGNA~2.TXT NODE_M~1 SRC BUILD\\GEN.C GIT\\CONFIG "
         "LIB\\BUILD SRC\\BUILD SRC\\MAIN.C SRC\\BUILD\\X.C "},
        {{"*"}, ""},
    };
    for (const Case& c : cases) {
        std::string globs;
        for (const std::string& g : c.globs) globs += "[" + g + "]";
        SCOPED_TRACE(globs);
        EXPECT_EQ(walked(c.globs), c.walked);
    }
}

TEST_F(FileViewExclusions, APathToWhatIsLeftOutFindsNothing) {
    listing::setExclusions(
        listing::makeExclusions(std::vector<std::string>{".git", "*.o", "src/"}));
    struct Case {
        const char* path;
        std::uint16_t code;
    };
    // The code tells where the path broke: an excluded last name is a missing file, an excluded
    // directory before it a missing path. The alias GIT is refused like the host name .git.
    const Case cases[] = {
        {"a.o", DosError::fileNotFound},
        {".git", DosError::fileNotFound},
        {".git\\config", DosError::pathNotFound},
        {"GIT\\CONFIG", DosError::pathNotFound},
        {"src\\main.c", DosError::pathNotFound},
        {"b.c", DosError::none},
        // An alias does not move for a name left out beside it: longname_b.txt keeps ~2.
        {"LONGNA~2.TXT", DosError::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::HostDrive
            freshDrive;  // a path resolved from names alone, before any listing of them
        DosFileView& fresh = freshDrive.view();
        std::string host;
        EXPECT_EQ(fresh.resolve(c.path, host), c.code) << host;
        FindRecord r;
        // Only success or failure has to agree with resolve here; the error code itself is not
        // compared.
        EXPECT_EQ(fresh.findFirst(c.path, 0x3F, r) == DosError::none, c.code == DosError::none);
    }
    platform::HostDrive viewDrive;
    DosFileView& view = viewDrive.view();
    std::string host;
    ASSERT_EQ(view.resolve("LONGNA~2.TXT", host), DosError::none);
    EXPECT_EQ(host, root_ + "/longname_b.txt");
    listing::setExclusions(listing::makeExclusions(std::vector<std::string>{"longname_a.txt"}));
    platform::HostDrive excludingDrive;
    DosFileView& excluding = excludingDrive.view();
    ASSERT_EQ(excluding.resolve("LONGNA~2.TXT", host), DosError::none);
    EXPECT_EQ(host, root_ + "/longname_b.txt");
    // The alias of the excluded file stays reserved: ~1 finds nothing and does not pass to
    // longname_b.txt.
    EXPECT_EQ(excluding.resolve("LONGNA~1.TXT", host), DosError::fileNotFound);
}

TEST(Exclusions, HandedOverWhole) {
    // A list holding one empty glob must come back different from an empty list, and colons,
    // digits, newlines and bytes that are not UTF-8 must survive inside a glob.
    const std::vector<std::vector<std::string>> lists = {
        {},
        {".git", "build*/", "*.o"},
        {"with:colon", "12:34", std::string("new\nline"), "\\*", "\xff\xfe"},
        {""},
    };
    for (const auto& globs : lists) {
        const std::string text = listing::encodeExclusions(globs);
        EXPECT_EQ(listing::decodeExclusions(text), globs) << text;
    }
    // Each text breaks the pattern of a length, a colon and that many characters: 5:.git promises
    // five but has four, and 4:.git3 leaves a 3 with no colon after it. The result must be
    // nullopt, not the globs read so far.
    for (const char* broken : {"5:.git", "x:.git", "4.git", ":", "4", "-1:x", "4:.git3"}) {
        EXPECT_EQ(listing::decodeExclusions(broken), std::nullopt) << broken;
    }
}

}  // namespace
