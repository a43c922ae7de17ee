// The run-time's untyped file under the content scan and the error policy.
#include "platform/FileLayer.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/support/SystemFixture.h"

namespace {

using namespace platform;

constexpr const char* Path = "C:\\D\\F.BIN";

// The machine grants read access only, as the finder asks for it (the run-time starts with
// read/write, which the file view refuses).
class FileLayerTest : public SystemTest {
protected:
    void readAccess() { FileMode = 0; }
};

TEST_F(FileLayerTest, ReadsByRecordsUntilTheEnd) {
    readAccess();
    fake().addFile(Path, "0123456789");
    UntypedFile f;
    assignFile(f, Path);
    reset(f, 1);
    ASSERT_EQ(ioResult(), 0);
    std::array<std::uint8_t, 8> buffer{};
    std::uint16_t got = 0;
    EXPECT_FALSE(eof(f));
    blockRead(f, buffer, 100, got);  // cut to the buffer
    EXPECT_EQ(got, 8);
    EXPECT_FALSE(eof(f));  // the end test leaves the position where it was
    blockRead(f, buffer, 8, got);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(buffer[0], '8');
    EXPECT_TRUE(eof(f));
    blockRead(f, buffer, 8, got);
    EXPECT_EQ(got, 0);
    close(f);
    EXPECT_EQ(ioResult(), 0);
    EXPECT_EQ(fake().openHandles(), 0);
}

TEST_F(FileLayerTest, ResultCodeIsKeptUntilReadAndBlocksLaterSteps) {
    readAccess();
    UntypedFile f;
    assignFile(f, "C:\\D\\NONE.BIN");
    reset(f, 1);
    fake().addFile(Path, "abc");
    assignFile(f, Path);
    reset(f, 1);  // skipped: the code of the failed open is still pending
    EXPECT_EQ(fake().openCalls(Path), 0);
    EXPECT_EQ(ioResult(), DosError::pathNotFound);  // the directory D does not exist yet
    EXPECT_EQ(ioResult(), 0);                       // reading cleared it

    std::array<std::uint8_t, 4> buffer{};
    std::uint16_t got = 7;
    blockRead(f, buffer, 4, got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ioResult(), FileError::fileNotOpen);
    close(f);
    EXPECT_EQ(ioResult(), FileError::fileNotOpen);
}

TEST_F(FileLayerTest, FailedStepsLeaveTheirCodes) {
    readAccess();
    fake().addFile(Path, "abc");
    UntypedFile f;
    assignFile(f, Path);
    fake().injectError(Path, FileOp::open, DosError::driveNotReady);
    reset(f, 1);
    EXPECT_EQ(ioResult(), DosError::driveNotReady);
    reset(f, 1);
    ASSERT_EQ(ioResult(), 0);

    std::array<std::uint8_t, 4> buffer{};
    std::uint16_t got = 0;
    fake().injectError(Path, FileOp::read, DosError::readFault);
    blockRead(f, buffer, 4, got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ioResult(), DosError::readFault);
    blockRead(f, buffer, 4, got);  // the failed read moved nothing
    EXPECT_EQ(got, 3);

    fake().injectError(Path, FileOp::close, DosError::generalFailure);
    close(f);
    EXPECT_EQ(ioResult(), DosError::generalFailure);
    EXPECT_EQ(f.state, FileState::open);  // a retry of the close reaches DOS again
}

TEST_F(FileLayerTest, ModeStartsAsTheRunTimeHasIt) { EXPECT_EQ(FileMode, InitialFileMode); }

}  // namespace
