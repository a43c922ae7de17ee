// The program's start: the heap budget comes before anything is allocated, the finder's own
// directory is known before the dialog, and the run gives back everything it took.
#include "messages/MessageBoxes.h"
#include "tests/app/FinderFixture.h"
#include "widgets/FocusRing.h"

using namespace finder_test;

namespace {

using ProgramTest = FinderTest;

TEST_F(ProgramTest, TheRunSetsItsBudgetNotesItsDirectoryAndEndsWithCodeZero) {
    fake().setProgramPath("C:\\UTIL\\FM\\FINDER.EXE");
    EXPECT_EQ(run({Key::esc}), 0);
    EXPECT_EQ(fake().heap().budget(), FinderHeapBudget_bytes);
    EXPECT_EQ(ProgramDir.view(), "C:\\UTIL\\FM\\");
    EXPECT_EQ(fake().heap().used(), 0u);
    EXPECT_EQ(fake().errorOutput(), "");
}

}  // namespace
