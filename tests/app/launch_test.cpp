// The launch protocol: the token check with its banner, and the conversion of the four addresses,
// refused when a record cannot be reached.
#include <cstring>
#include <vector>

#include "app/Launch.h"
#include "tests/app/FinderFixture.h"
#include "widgets/FocusRing.h"

using namespace finder_test;
using platform::FarPointer;

namespace {

struct ParseCase {
    std::string_view word;
    AddressFault fault;
    FarPointer address;
};

TEST(ParseFarAddress, SignedDecimalWithTheSegmentInTheHighHalf) {
    const ParseCase cases[] = {
        {"792330528", AddressFault::none, {0x2F3A, 0x0120}},
        {"-1644167152", AddressFault::none, {0x9E00, 0x0010}},
        {"+16", AddressFault::none, {0x0000, 0x0010}},
        {"2147483647", AddressFault::none, {0x7FFF, 0xFFFF}},
        {"-2147483648", AddressFault::none, {0x8000, 0x0000}},
        {"-1", AddressFault::none, {0xFFFF, 0xFFFF}},
        {"0000000000000000000000016", AddressFault::none, {0x0000, 0x0010}},
        {"0", AddressFault::none, {0, 0}},  // syntactically fine; the launch refuses it as null
        {"2147483648", AddressFault::outOfRange, {}},
        {"-2147483649", AddressFault::outOfRange, {}},
        // Many digits: the accumulation must not overflow into a value that looks in range.
        {"18446744073709551632", AddressFault::outOfRange, {}},
        {"", AddressFault::missing, {}},
        {"-", AddressFault::notANumber, {}},
        {"+-5", AddressFault::notANumber, {}},
        {"12a", AddressFault::notANumber, {}},
        {"0x10", AddressFault::notANumber, {}},
        {"1.5", AddressFault::notANumber, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        FarPointer p{0x1234, 0x5678};
        EXPECT_EQ(parseFarAddress(c.word, p), c.fault);
        if (c.fault == AddressFault::none) {
            EXPECT_EQ(p.segment, c.address.segment);
            EXPECT_EQ(p.offset, c.address.offset);
        }
    }
}

TEST(CommandWord, SplitsAtEveryCharacterUpToBlank) {
    const std::string tail = "  Tf\t12\x01-3\x1F\x20x";
    EXPECT_EQ(commandWord(tail, 1), "Tf");
    EXPECT_EQ(commandWord(tail, 2), "12");
    EXPECT_EQ(commandWord(tail, 3), "-3");
    EXPECT_EQ(commandWord(tail, 4), "x");
    EXPECT_EQ(commandWord(tail, 5), "");
    EXPECT_EQ(commandWord("", 1), "");
}

class LaunchTest : public FinderTest {
protected:
    // The screen and the launcher's records as they stand, to show that nothing was touched.
    std::vector<std::uint8_t> snapshot() {
        const auto memory = fake().memory();
        return {memory.begin(), memory.end()};
    }
};

TEST_F(LaunchTest, WithoutTheTokenTheBannerIsShownAndNothingElseChanges) {
    const std::string tokenPlusOne = std::string(platform::FinderLaunchToken) + "x";
    const std::string tails[] = {
        "",
        "Xy " + packedWord(WildcardAt),
        tokenPlusOne + " " + packedWord(WildcardAt) + " " + packedWord(SettingsAt) + " " +
            packedWord(ResultAt) + " " + packedWord(SearchAt),
        std::string(platform::FinderLaunchToken).substr(0, 1),
    };
    for (const std::string& tail : tails) {
        SCOPED_TRACE("tail \"" + tail + "\"");
        restartWith({});
        fake().fillScreen(0xB1, 0x1E);
        fake().setCommandTail(tail);
        std::vector<std::uint8_t> before = snapshot();
        EXPECT_EQ(run(), 0);

        std::string expected1 = std::string(FinderTitle);
        std::string expected2 = std::string(BannerLine);
        EXPECT_EQ(fake().rowText(1).substr(0, 31), expected1);
        EXPECT_EQ(fake().rowText(2).substr(0, 51), expected2);
        for (unsigned c = 1; c <= 31; ++c) EXPECT_EQ(fake().attrAt(c, 1), 0x09) << c;
        for (unsigned c = 1; c <= 51; ++c) EXPECT_EQ(fake().attrAt(c, 2), 0x0F) << c;
        EXPECT_EQ(fake().cursorCol(), 1);
        EXPECT_EQ(fake().cursorRow(), 3);
        EXPECT_EQ(fake().heap().used(), 0u);
        EXPECT_EQ(fake().mouseHideCount(), -1);  // the pointer was not shown

        // Every other byte of the image, the rest of the screen and the launcher's records
        // included, is as it was: only the banner's cells and the cursor changed.
        std::vector<std::uint8_t> after = snapshot();
        const std::uint32_t video = platform::ColourVideo;
        for (std::uint32_t i = 0; i < 31 * 2; ++i) before[video + i] = after[video + i];
        for (std::uint32_t i = 0; i < 51 * 2; ++i) before[video + 160 + i] = after[video + 160 + i];
        before[platform::Bda::cursorPosition] = after[platform::Bda::cursorPosition];
        before[platform::Bda::cursorPosition + 1] = after[platform::Bda::cursorPosition + 1];
        EXPECT_TRUE(before == after);
    }
}

TEST_F(LaunchTest, AValidLaunchReachesTheRecordsThroughNegativeAddresses) {
    // Separators of every kind between the words, as DOS splits the tail.
    fake().setCommandTail(std::string(platform::FinderLaunchToken) + "\t " +
                          packedWord(WildcardAt) + "\x01" + packedWord(SettingsAt) + "  " +
                          packedWord(ResultAt) + " " + packedWord(SearchAt) + " ");
    setText(ResultAt, "STALE");
    EXPECT_EQ(run({Key::esc}), 0);
    EXPECT_EQ(fake().errorOutput(), "");
    EXPECT_EQ(LauncherSettingsAddress.segment, SettingsAt.segment);
    EXPECT_EQ(LauncherSettingsAddress.offset, SettingsAt.offset);
    EXPECT_EQ(fake().rowText(20).substr(10, 6), "C:\\*.*");  // the wildcard text in its field
    EXPECT_EQ(result(), "");
}

struct RefusalCase {
    const char* why;
    unsigned argument;  // 2 to 5
    std::string word;   // "" with drop: the argument is missing
    bool drop;
    std::string_view message;  // part of the one line
};

TEST_F(LaunchTest, AnUnusableAddressIsRefusedWithOneLineAndCodeTwo) {
    const RefusalCase cases[] = {
        {"missing", 5, "", true, "argument 5 (address of the search text): missing"},
        {"garbage", 3, "12ab", false,
         "argument 3 (address of the settings record): \"12ab\" is not"},
        {"null", 4, "0", false, "argument 4 (address of the result text): null address"},
        {"out of range", 2, "4294967296", false,
         "argument 2 (address of the wildcard text): "
         "\"4294967296\" is outside the signed 32-bit"},
        // FFFF:FFF0 is linear 0x10FFE0: 32 bytes before the end, the settings record needs 97.
        {"settings passing the end", 3, std::to_string(static_cast<std::int32_t>(0xFFFFFFF0u)),
         false, "the 97 bytes at FFFF:FFF0 do not lie inside"},
        // FFFF:FF11 leaves 255 bytes: a text needs 256.
        {"text passing the end", 4, std::to_string(static_cast<std::int32_t>(0xFFFFFF11u)), false,
         "the 256 bytes at FFFF:FF11 do not lie inside"},
        // Bytes outside printable ASCII are not written to the terminal as they are.
        {"control byte", 2, "1\x7F\x9B", false, "\"1??\" is not a decimal number"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.why);
        restartWith({});
        std::string words[6] = {std::string(platform::FinderLaunchToken),
                                "",
                                packedWord(WildcardAt),
                                packedWord(SettingsAt),
                                packedWord(ResultAt),
                                packedWord(SearchAt)};
        words[c.argument] = c.word;
        std::string tail = words[0];
        for (unsigned i = 2; i <= 5; ++i) {
            if (i == c.argument && c.drop) continue;
            tail += " " + words[i];
        }
        fake().setCommandTail(tail);
        setText(ResultAt, "UNTOUCHED");
        const std::vector<std::uint8_t> before = snapshot();
        fake().setStallLimit(0);  // a launch that is not refused would wait for keys
        ASSERT_EQ(run(), 2) << tail;
        const std::string& error = fake().errorOutput();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_EQ(error.back(), '\n');
        EXPECT_TRUE(snapshot() == before);  // no screen cell, no record byte changed
        EXPECT_EQ(fake().heap().used(), 0u);
    }
}

TEST_F(LaunchTest, RecordsEndingExactlyAtTheEndOfTheImageAreAccepted) {
    // FFFF:FFAF is linear 0x10FF9F, exactly 97 bytes before the end of the image; FFFF:FF10 is
    // 0x10FF00, exactly 256.
    const FarPointer lastSettings{0xFFFF, 0xFFAF};
    const FarPointer lastText{0xFFFF, 0xFF10};
    setText(lastText, "");
    for (std::uint32_t i = 0; i < HostSettingsSize; ++i) {
        fake().pokeByte(lastSettings.linear() + i, fake().peekByte(SettingsAt.linear() + i));
    }
    fake().setCommandTail(std::string(platform::FinderLaunchToken) + " " + packedWord(WildcardAt) +
                          " " + packedWord(lastSettings) + " " + packedWord(ResultAt) + " " +
                          packedWord(lastText));
    EXPECT_EQ(run({Key::esc}), 0);
    EXPECT_EQ(fake().errorOutput(), "");
    EXPECT_EQ(fake().attrAt(8, 2), Colour::title);  // the colours came from that record
}

}  // namespace
