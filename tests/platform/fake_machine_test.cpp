// The fake machine itself: its file tree and its DOS calls behave as the system expects of DOS.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fake/FakeMachine.h"
#include "tests/support/FileViewCases.h"

namespace {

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

// The rows the real file view runs too (tests/platform_real/file_view_table_test.cpp).
TEST(FakeMachine, FileViewTable) {
    FakeMachine m;
    const std::string root = "C:\\TREE";
    for (const std::string& path : file_view_cases::Tree) {
        if (path.ends_with('/')) {
            m.addDirectory(root + "\\" + path);
        } else {
            m.addFile(root + "\\" + path, path);
        }
    }
    m.setCurrentDirectory(root);
    file_view_cases::runAll(m, root);
}

}  // namespace
