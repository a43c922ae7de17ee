// The report the machine leaves its launcher in the image: what it writes reads back, only inside
// its area, and a record that does not hold together is no record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/LauncherReport.h"

namespace {

using platform::DosFileView;
using platform::LauncherReport;

// Writes a launcher report into a memory image, reads it back and compares, then damages single
// bytes and expects the reader to return nothing. The helpers supply a zeroed image and the
// contents to write; writer and reader share only the image's bytes. Images filled with this value
// instead of zeros reveal writes below the report's area.
constexpr std::uint8_t Canary = 0xA5;

std::vector<std::uint8_t> image() { return std::vector<std::uint8_t>(platform::ImageSize, 0); }

DosFileView::LeftOut leftOut(std::uint64_t tooDeep, std::string path) {
    DosFileView::LeftOut l;
    l.tooDeep = tooDeep;
    l.firstParentHostPath = std::move(path);
    return l;
}

TEST(LauncherReport, WhatIsWrittenReadsBackAndStaysInItsArea) {
    // The paths cover ordinary text, no text, and control and non-UTF-8 bytes, which must come
    // back unchanged.
    for (const std::string& path : {std::string("/home/u/src/deep"), std::string(),
                                    std::string("/odd/\n\x1b[31m\xff name")}) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> bytes(platform::ImageSize, Canary);
        platform::writeLauncherReport(bytes, leftOut(3, path));
        const auto read = platform::readLauncherReport(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->tooDeep, 3u);
        EXPECT_EQ(read->firstParentHostPath, path);
        for (std::uint32_t i = 0; i < LauncherReport::at; ++i) {
            // ASSERT stops at the first changed byte; EXPECT could report one failure for each
            // byte of the image.
            ASSERT_EQ(bytes[i], Canary) << "written below the report's area at " << i;
        }
    }
}

TEST(LauncherReport, APathTooLongForTheAreaIsLeftOutNotCut) {
    std::vector<std::uint8_t> bytes = image();
    // One byte over the limit drops the path, but the count of 7 must survive.
    platform::writeLauncherReport(
        bytes, leftOut(7, std::string(LauncherReport::maxPathSize_bytes + 1, 'x')));
    const auto read = platform::readLauncherReport(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->tooDeep, 7u);
    EXPECT_EQ(read->firstParentHostPath, "");

    // The same image is written again, so this also shows that a new report replaces the old one.
    // A path of exactly the maximum size is kept.
    platform::writeLauncherReport(bytes,
                                  leftOut(8, std::string(LauncherReport::maxPathSize_bytes, 'y')));
    EXPECT_EQ(platform::readLauncherReport(bytes)->firstParentHostPath.size(),
              LauncherReport::maxPathSize_bytes);
}

TEST(LauncherReport, ARecordThatDoesNotHoldTogetherIsNone) {
    struct Case {
        const char* what;
        std::uint32_t offset;  // from the start of the record
        std::uint8_t value;
    };
    // The signature starts at 0, the payload size at 8, the checksum at 12 and the payload at 16,
    // low bytes first. Ten payload bytes precede the path at 26, so a size of 9 cannot even hold
    // them. A 1 at offset 10 adds 65,536 to the size. Each value must differ from the byte it
    // replaces, or the record stays valid.
    const Case cases[] = {
        {"signature", 0, 'X'},
        {"a count byte (the checksum disagrees)", 16, 4},
        {"a path byte (the checksum disagrees)", 26, 'Z'},
        {"the payload cut short (truncated)", 8, 12},
        {"a payload shorter than its counts", 8, 9},
        {"a payload past the end of the image", 10, 0x01},
        {"the payload size's top byte", 11, 0xFF},
        {"the checksum", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = image();
        platform::writeLauncherReport(bytes, leftOut(2, "/home/u/deep"));
        bytes[LauncherReport::at + c.offset] = c.value;
        EXPECT_FALSE(platform::readLauncherReport(bytes).has_value());
    }
    EXPECT_FALSE(platform::readLauncherReport(image()).has_value()) << "a fresh image";
    // A short image has no area: nothing is written into it or read from it.
    std::vector<std::uint8_t> small(LauncherReport::end - 1, 0);
    platform::writeLauncherReport(small, leftOut(2, "/x"));
    // The image is one byte too short, and it must be left untouched, not partly filled.
    EXPECT_EQ(small, std::vector<std::uint8_t>(LauncherReport::end - 1, 0));
    EXPECT_FALSE(platform::readLauncherReport(small).has_value());
}

}  // namespace
