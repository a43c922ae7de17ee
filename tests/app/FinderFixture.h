#pragma once
// The finder run as its launcher runs it, on the fake machine: the launcher's four records laid
// out in the image at segments above 0x8000 (negative numbers on the command line, as the
// launcher writes them), a settings record with a distinct colour per role, scripted keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/Program.h"
#include "messages/HostRecords.h"
#include "platform/LaunchTokens.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/SystemFixture.h"

namespace finder_test {

inline constexpr platform::FarPointer WildcardAt{0x9E00, 0x0010};
inline constexpr platform::FarPointer SettingsAt{0x9E00, 0x0200};
inline constexpr platform::FarPointer ResultAt{0x9E00, 0x0300};
inline constexpr platform::FarPointer SearchAt{0x9E00, 0x0400};

// The colours of the settings record, one per role, so that a golden screen tells them apart.
namespace Colour {
inline constexpr std::uint8_t listNormal = 0x30, listSelected = 0x4E, listNoFocus = 0x3F;
inline constexpr std::uint8_t body = 0x72, title = 0x1F, hotkey = 0x74;
inline constexpr std::uint8_t buttonNormal = 0x20, buttonFocused = 0x2F;
inline constexpr std::uint8_t buttonHot = 0x2E, buttonFocusedHot = 0x2A;
inline constexpr std::uint8_t input = 0x1E;
inline constexpr std::uint8_t infoBody = 0x4F, infoTitle = 0x6F;
inline constexpr std::uint8_t confirmBody = 0x5F, confirmTitle = 0x3F;
}  // namespace Colour

inline std::string packedWord(platform::FarPointer p) {
    return std::to_string(static_cast<std::int32_t>(p.packed()));
}

inline std::string launchTail() {
    return std::string(platform::FinderLaunchToken) + " " + packedWord(WildcardAt) + " " +
           packedWord(SettingsAt) + " " + packedWord(ResultAt) + " " + packedWord(SearchAt);
}

class FinderTest : public SystemTest {
protected:
    explicit FinderTest(platform::FakeMachine::Options options = {}) : SystemTest(options) {
        layRecords("C:\\*.*", "");
    }

    void restartWith(platform::FakeMachine::Options options) {
        restart(options);
        layRecords("C:\\*.*", "");
    }

    void layRecords(std::string_view wildcard, std::string_view text,
                    std::string_view result = "") {
        setText(WildcardAt, wildcard);
        setText(SearchAt, text);
        setText(ResultAt, result);
        using namespace Colour;
        const std::pair<std::size_t, std::uint8_t> settings[] = {
            {SettingsByte::listNormal, listNormal},
            {SettingsByte::listSelected, listSelected},
            {SettingsByte::listSelectedNoFocus, listNoFocus},
            {SettingsByte::finderBody, body},
            {SettingsByte::finderTitle, title},
            {SettingsByte::hotkeyLetter, hotkey},
            {SettingsByte::infoBody, infoBody},
            {SettingsByte::infoTitle, infoTitle},
            {SettingsByte::confirmBody, confirmBody},
            {SettingsByte::confirmTitle, confirmTitle},
            {SettingsByte::buttonNormal, buttonNormal},
            {SettingsByte::buttonFocused, buttonFocused},
            {SettingsByte::buttonNormalHotkey, buttonHot},
            {SettingsByte::buttonFocusedHotkey, buttonFocusedHot},
            {SettingsByte::inputText, input},
        };
        for (const auto& [offset, value] : settings) {
            fake().pokeByte(SettingsAt.linear() + static_cast<std::uint32_t>(offset), value);
        }
        fake().setCommandTail(launchTail());
    }

    void setText(platform::FarPointer at, std::string_view text) {
        fake().pokeByte(at.linear(), static_cast<std::uint8_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) {
            fake().pokeByte(at.linear() + 1 + static_cast<std::uint32_t>(i),
                            static_cast<std::uint8_t>(text[i]));
        }
    }

    std::string text(platform::FarPointer at) {
        const std::uint8_t n = fake().peekByte(at.linear());
        std::string out;
        for (std::uint32_t i = 0; i < n; ++i) {
            out.push_back(static_cast<char>(fake().peekByte(at.linear() + 1 + i)));
        }
        return out;
    }
    std::string result() { return text(ResultAt); }
    std::string wildcard() { return text(WildcardAt); }

    // Runs the whole program; the exit code (0 when it returned normally).
    int run() {
        try {
            return runProgram();
        } catch (const platform::ProgramExit& exit) {
            return exit.code;
        } catch (const platform::FakeStalled& stalled) {
            ADD_FAILURE() << "the finder still runs: " << stalled.what();
            return -1;
        }
    }

    // One key every half second: each arrives while the dialog idles, after what the keys before
    // it started (a search polls the keyboard but lets no time pass) has ended.
    int run(std::initializer_list<std::uint16_t> keys) {
        std::uint64_t at_ms = fake().now_ms();
        for (std::uint16_t key : keys) {
            fake().scheduleKey(at_ms, key);
            at_ms += KeySpacing_ms;
        }
        return run();
    }
    static constexpr std::uint64_t KeySpacing_ms = 500;

    // The path shown on a line of the result list (cells 11 to 49, up to the first zero byte).
    std::string listedPath(unsigned line) {
        std::string out;
        for (unsigned col = 11; col <= 49; ++col) {
            const std::uint8_t ch = fake().charAt(col, 3 + line);
            if (ch == 0) break;
            out.push_back(static_cast<char>(ch));
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    // The counter beside the list's label, trimmed.
    std::string counter() {
        std::string out;
        for (unsigned col = 25; col <= 29; ++col) {
            const char c = static_cast<char>(fake().charAt(col, 3));
            if (c != ' ') out.push_back(c);
        }
        return out;
    }
};

// Typed characters as the keyboard gives them (scan code 0: the system only looks at the
// character of a typed key).
inline std::uint16_t typed(char c) { return static_cast<std::uint8_t>(c); }

}  // namespace finder_test
