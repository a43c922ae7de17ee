// The fake machine itself: its file tree and its DOS calls behave as the system expects of DOS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/fake/FakeMachine.h"
#include "tests/support/FileViewCases.h"

namespace {

using file_view_cases::File;
using platform::FakeMachine;
using platform::FileOp;
using platform::FindRecord;

TEST(FakeMachine, FilesInTheRootAndBelow) {
    FakeMachine m;
    m.addFile("C:\\ROOT.TXT", "r");
    m.addFile("C:\\SUB\\INNER.TXT", "i");
    FindRecord r;
    ASSERT_EQ(m.findFirst("C:\\*.*", 63, r), 0);
    EXPECT_STREQ(r.name, "ROOT.TXT");  // the root has no . and ..
    ASSERT_EQ(m.findNext(r), 0);
    EXPECT_STREQ(r.name, "SUB");
    EXPECT_EQ(m.findNext(r), 18);
    ASSERT_EQ(m.findFirst("C:\\SUB\\*.*", 63, r), 0);
    EXPECT_STREQ(r.name, ".");
    EXPECT_EQ(m.findFirst("C:\\NONE\\*.*", 63, r), 3);
}

// Regression: a failed close kept its handle, so that a run of failed closes filled the table
// and every later open failed with 4. The host releases its descriptor whatever close reports,
// and so does the machine; the retry the error policy may make succeeds quietly.
TEST(FakeMachine, AFailedCloseReleasesTheHandle) {
    FakeMachine m;
    m.addFile("C:\\A.TXT", "abc");
    m.injectError("C:\\A.TXT", FileOp::close, 162);
    std::uint16_t h = 0;
    ASSERT_EQ(m.openFile("C:\\A.TXT", 0, h), 0);
    EXPECT_EQ(m.closeFile(h), 162);
    EXPECT_EQ(m.openHandles(), 0);
    EXPECT_EQ(m.closeFile(h), 0);
    EXPECT_EQ(m.closeFile(h), 6);
    EXPECT_EQ(m.closeCalls("C:\\A.TXT"), 2);
}

// As in the real file view: names added beside those the DOS calls have seen take the next free
// aliases, so that a listed row still names its file (longname_a.txt and README.TXT sort
// first and would take LONGNA~1.TXT and README.TXT afresh).
TEST(FakeMachine, NamesKeepTheirAliasesWhenTheTreeGrows) {
    FakeMachine m;
    m.addFile("C:\\D\\longname_b.txt", "b");
    m.addFile("C:\\D\\readme.txt", "r");
    const auto listed = [&] {
        std::string names;
        FindRecord r;
        for (auto code = m.findFirst("C:\\D\\*.TXT", 0, r); code == 0; code = m.findNext(r))
            names += std::string(r.name) + " ";
        return names;
    };
    ASSERT_EQ(listed(), "LONGNA~1.TXT README.TXT ");
    m.addFile("C:\\D\\longname_a.txt", "a");
    m.addFile("C:\\D\\README.TXT", "R");
    EXPECT_EQ(listed(), "LONGNA~1.TXT LONGNA~2.TXT README.TXT README~1.TXT ");
    for (const auto& [dosPath, content] : {std::pair{"C:\\D\\LONGNA~1.TXT", "b"},
                                           {"C:\\D\\README.TXT", "r"},
                                           {"C:\\D\\README~1.TXT", "R"}}) {
        SCOPED_TRACE(dosPath);
        std::uint16_t h = 0;
        ASSERT_EQ(m.openFile(dosPath, 0, h), 0);
        std::uint8_t byte = 0;
        std::uint16_t got = 0;
        ASSERT_EQ(m.readFile(h, {&byte, 1}, got), 0);
        EXPECT_EQ(static_cast<char>(byte), content[0]);
        m.closeFile(h);
    }
}

// The rows the real file view runs too (tests/platform_real/file_view_table_test.cpp).
TEST(FakeMachine, FileViewTable) {
    FakeMachine m;
    const std::string root = "C:\\TREE";
    for (const std::string& path : file_view_cases::Tree) {
        if (path.ends_with('/')) {
            m.addDirectory(root + "\\" + path);
        } else {
            std::uint8_t attr = File;
            if (file_view_cases::readOnly(path)) attr |= file_view_cases::ReadOnly;
            m.addFile(root + "\\" + path, path, platform::packDate(1997, 3, 5),
                      platform::packTime(9, 7, 0), attr);
        }
    }
    for (const auto& [link, target] : file_view_cases::DirectoryLinks)
        m.addDirectoryLink(root + "\\" + link, root + "\\" + target);
    m.setCurrentDirectory(root);
    file_view_cases::runAll(m, root);
}

}  // namespace
