// The report the machine leaves its launcher in the image (what it left out, the file it chose):
// what it writes reads back, only inside its area, and a record that does not hold together is
// no record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/machine/LauncherReport.h"

namespace {

using platform::DosFileView;
using platform::LauncherReport;
using platform::ReportContents;
using platform::ReportedChoice;

// Round-trips launcher reports through a memory image, now with an optional chosen file beside the
// left-out directories. The first tests use the real writer and damage its output; the later ones
// build records with choicePayload and rawRecord, which computes a matching checksum, so that a
// refusal comes from the reader's checks on the contents. The last test covers the older
// signature, whose records carry no choice. This value fills images where writes below the area
// must show.
constexpr std::uint8_t Canary = 0xA5;

std::vector<std::uint8_t> image() { return std::vector<std::uint8_t>(platform::ImageSize, 0); }

// Leaves choice unset; withChoice adds one on top when a case needs it.
platform::ReportContents leftOut(std::uint64_t tooDeep, std::string path) {
    platform::ReportContents r;
    r.leftOut.tooDeep = tooDeep;
    r.leftOut.firstParentHostPath = std::move(path);
    return r;
}

TEST(LauncherReport, WhatIsWrittenReadsBackAndStaysInItsArea) {
    for (const std::string& path : {std::string("/home/u/src/deep"), std::string(),
                                    std::string("/odd/\n\x1b[31m\xff name")}) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> bytes(platform::ImageSize, Canary);
        platform::writeLauncherReport(bytes, leftOut(3, path));
        const auto read = platform::readLauncherReport(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->leftOut.tooDeep, 3u);
        EXPECT_EQ(read->leftOut.firstParentHostPath, path);
        // Only the bytes below the area are compared; those from its start onwards belong to the
        // report.
        for (std::uint32_t i = 0; i < LauncherReport::at; ++i) {
            ASSERT_EQ(bytes[i], Canary) << "written below the report's area at " << i;
        }
    }
}

TEST(LauncherReport, APathTooLongForTheAreaIsLeftOutNotCut) {
    std::vector<std::uint8_t> bytes = image();
    // The limit is exceeded by a single byte, so the path is dropped whole while the count of 7 is
    // kept.
    platform::writeLauncherReport(
        bytes, leftOut(7, std::string(LauncherReport::maxPathSize_bytes + 1, 'x')));
    const auto read = platform::readLauncherReport(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->leftOut.tooDeep, 7u);
    EXPECT_EQ(read->leftOut.firstParentHostPath, "");

    // Writing over the earlier report must replace it completely, and a path of exactly the
    // maximum size still fits.
    platform::writeLauncherReport(bytes,
                                  leftOut(8, std::string(LauncherReport::maxPathSize_bytes, 'y')));
    EXPECT_EQ(platform::readLauncherReport(bytes)->leftOut.firstParentHostPath.size(),
              LauncherReport::maxPathSize_bytes);
}

TEST(LauncherReport, ARecordThatDoesNotHoldTogetherIsNone) {
    struct Case {
        const char* what;
        std::uint32_t offset;  // from the start of the record
        std::uint8_t value;
    };
    // Offsets count from the signature: size at 8, checksum at 12, payload at 16. The payload
    // opens with an 8-byte count and a 2-byte path length, which puts the path's first byte at 26.
    // A replacement value has to differ from what the writer put there, for example 4 over the
    // count of 2, or nothing is spoiled.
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
        // A new image for each case, so that one damaged byte is the only thing wrong with the
        // record.
        std::vector<std::uint8_t> bytes = image();
        platform::writeLauncherReport(bytes, leftOut(2, "/home/u/deep"));
        bytes[LauncherReport::at + c.offset] = c.value;
        EXPECT_FALSE(platform::readLauncherReport(bytes).has_value());
    }
    EXPECT_FALSE(platform::readLauncherReport(image()).has_value()) << "a fresh image";
    // A short image has no area: nothing is written into it or read from it.
    std::vector<std::uint8_t> small(LauncherReport::end - 1, 0);
    // With one byte missing from the area the writer must do nothing at all, even though this
    // short report would need far less room.
    platform::writeLauncherReport(small, leftOut(2, "/x"));
    EXPECT_EQ(small, std::vector<std::uint8_t>(LauncherReport::end - 1, 0));
    EXPECT_FALSE(platform::readLauncherReport(small).has_value());
}

// Takes the report by value and returns it with the choice set, so calls nest around leftOut.
ReportContents withChoice(ReportContents report, std::string dosPath, bool found,
                          std::string hostPath) {
    report.choice = ReportedChoice{std::move(dosPath), found, std::move(hostPath)};
    return report;
}

TEST(LauncherReport, TheChosenFileReadsBackBesideWhatWasLeftOut) {
    // The cases cover a choice alone, a choice beside a left-out path, a chosen file that was not
    // found and so has no host path, the longest DOS text of 255 characters, and no choice. The
    // fourth also shows that host paths are kept as raw bytes.
    const ReportContents cases[] = {
        withChoice(leftOut(0, ""), "LONGNA~1.TXT", true, "/tmp/t/longname_b.txt"),
        withChoice(leftOut(2, "/home/u/deep"), "..\\SUB\\A.C", true, "/home/u/sub/a.c"),
        withChoice(leftOut(0, ""), "C:\\GONE.TXT", false, ""),
        withChoice(leftOut(0, ""), std::string(255, 'A'), true, "/odd/\n\x1b[31m\xff name"),
        leftOut(1, "/x"),
    };
    for (const ReportContents& c : cases) {
        SCOPED_TRACE(c.choice ? c.choice->dosPath : "no choice");
        std::vector<std::uint8_t> bytes(platform::ImageSize, Canary);
        platform::writeLauncherReport(bytes, c);
        const auto read = platform::readLauncherReport(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->leftOut.tooDeep, c.leftOut.tooDeep);
        EXPECT_EQ(read->leftOut.firstParentHostPath, c.leftOut.firstParentHostPath);
        // Must stop the test on a mismatch, because the lines below dereference both choices.
        ASSERT_EQ(read->choice.has_value(), c.choice.has_value());
        // Nothing is left to compare without a choice; the first test checks the bytes below the
        // area for such reports.
        if (!c.choice) continue;
        EXPECT_EQ(read->choice->dosPath, c.choice->dosPath);
        EXPECT_EQ(read->choice->found, c.choice->found);
        EXPECT_EQ(read->choice->hostPath, c.choice->hostPath);
        for (std::uint32_t i = 0; i < LauncherReport::at; ++i) {
            ASSERT_EQ(bytes[i], Canary) << "written below the report's area at " << i;
        }
    }
}

TEST(LauncherReport, TheChoiceComesBeforeALeftOutPathThatNoLongerFits) {
    std::vector<std::uint8_t> bytes = image();
    const std::string host = "/" + std::string(40000, 'h');
    // The two paths take 30,001 and 40,001 bytes, too much together. The chosen file's path wins,
    // the left-out path becomes empty, and the count of 4 stays.
    platform::writeLauncherReport(
        bytes, withChoice(leftOut(4, "/" + std::string(30000, 'p')), "A.TXT", true, host));
    const auto read = platform::readLauncherReport(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->leftOut.tooDeep, 4u);
    EXPECT_EQ(read->leftOut.firstParentHostPath, "");
    ASSERT_TRUE(read->choice.has_value());
    EXPECT_EQ(read->choice->hostPath, host);
}

// A record laid out by hand, its checksum right: what the reader checks beyond the checksum.
std::vector<std::uint8_t> rawRecord(std::string_view signature,
                                    const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes = image();
    // This is 32-bit FNV-1a over the payload alone: exclusive-or with the byte first, then
    // multiply, wrapping modulo 2^32. It has to match the reader's checksum, or every hand-made
    // record would be refused for the wrong reason.
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : payload) {
        hash ^= b;
        hash *= 16777619u;
    }
    std::uint8_t* at = bytes.data() + LauncherReport::at;
    // The signature must be exactly 8 characters, since the size field follows at offset 8. No
    // terminating NUL is written.
    std::copy(signature.begin(), signature.end(), at);
    for (int i = 0; i < 4; ++i) {
        // Size and checksum are stored low byte first: a payload of 28 bytes becomes 1C 00 00 00.
        at[8 + i] = static_cast<std::uint8_t>(payload.size() >> (8 * i));
        at[12 + i] = static_cast<std::uint8_t>(hash >> (8 * i));
    }
    // Copied without a bounds check, so callers must keep the payload small enough for the image.
    std::copy(payload.begin(), payload.end(), at + LauncherReport::headerSize_bytes);
    return bytes;
}

// The payload: no directories left out, then the choice's kind and texts.
std::vector<std::uint8_t> choicePayload(std::uint8_t kind, std::string_view dosPath,
                                        std::string_view hostPath) {
    // Eight zero bytes for the count and two for the path length, so no path bytes follow and the
    // kind comes at offset 10.
    std::vector<std::uint8_t> p(10, 0);
    p.push_back(kind);
    for (const std::string_view text : {dosPath, hostPath}) {
        // Each text is preceded by its length in two bytes, low byte first: 256 characters give 00
        // 01. The kind is 0 for no choice, 1 for found and 2 for gone.
        p.push_back(static_cast<std::uint8_t>(text.size()));
        p.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        p.insert(p.end(), text.begin(), text.end());
    }
    return p;
}

TEST(LauncherReport, AChoiceThatDoesNotHoldTogetherIsNoRecord) {
    // The unspoiled record has to be accepted first, otherwise the refusals below would prove
    // nothing.
    ASSERT_TRUE(
        platform::readLauncherReport(rawRecord("TFLEFTv2", choicePayload(1, "A.TXT", "/t/a.txt")))
            .has_value())
        << "the hand-made layout is the writer's";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
    };
    std::vector<std::uint8_t> cut = choicePayload(1, "A.TXT", "/t/a.txt");
    // The host path's length still says 8, but only 5 of its bytes remain.
    cut.resize(cut.size() - 3);
    std::vector<std::uint8_t> longer = choicePayload(1, "A.TXT", "/t/a.txt");
    // All lengths are right here, so the reader must also insist that the payload ends where the
    // last text does.
    longer.push_back('x');
    // The kind decides which texts may be present: found needs a DOS text and an absolute host
    // path, gone must have no host path, and none must have no DOS text. The path with a NUL is
    // given an explicit length of 6, because a plain literal would end at the NUL. The final case
    // has only the ten leading bytes, which this signature does not accept without a choice part.
    const Case cases[] = {
        {"a kind that is none of the three", choicePayload(3, "A.TXT", "/t/a.txt")},
        {"found with a relative host path", choicePayload(1, "A.TXT", "t/a.txt")},
        {"found with no host path", choicePayload(1, "A.TXT", "")},
        {"a NUL inside the host path", choicePayload(1, "A.TXT", std::string_view("/t/a\0b", 6))},
        {"found with no result text", choicePayload(1, "", "/t/a.txt")},
        {"gone with a host path", choicePayload(2, "A.TXT", "/t/a.txt")},
        {"none with a result text", choicePayload(0, "A.TXT", "")},
        {"a result text longer than DOS keeps", choicePayload(2, std::string(256, 'A'), "")},
        {"the host path cut short (truncated)", cut},
        {"a byte after the host path", longer},
        {"no choice at all", std::vector<std::uint8_t>(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(platform::readLauncherReport(rawRecord("TFLEFTv2", c.payload)).has_value());
    }
}

TEST(LauncherReport, AnOlderMachinesRecordSaysWhatWasLeftOutOnly) {
    // A count of 3 in eight bytes, a path length of 2 in two bytes, then the path itself; the
    // older layout ends there, so further bytes make the record invalid.
    std::vector<std::uint8_t> payload = {3, 0, 0, 0, 0, 0, 0, 0, 2, 0, '/', 'd'};
    const auto read = platform::readLauncherReport(rawRecord("TFLEFTv1", payload));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->leftOut.tooDeep, 3u);
    EXPECT_EQ(read->leftOut.firstParentHostPath, "/d");
    EXPECT_FALSE(read->choice.has_value());
    // The choice's part belongs to the new layout only.
    EXPECT_FALSE(platform::readLauncherReport(rawRecord("TFLEFTv1", choicePayload(2, "A.TXT", "")))
                     .has_value());
}

}  // namespace
