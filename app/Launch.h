#pragma once
// The launch protocol: the finder is started by its launcher with a two-byte token and the far
// addresses of four records in the launcher's memory (the wildcard text, the settings record,
// the result text and the search text). The finder keeps only the addresses and works on the
// records in place, so that the launcher sees the edits and the result when the finder ends.
#include <cstdint>
#include <string_view>

#include "platform/LaunchCommand.h"
#include "platform/Machine.h"
#include "platform/ShortString.h"

// The first line of the banner and the title of the dialog: a right-pointing triangle (0x10 in
// code page 437) and the program's name.
inline constexpr std::string_view FinderTitle = "\x10 The Tolvo's File's Finder 2.1";
static_assert(FinderTitle.size() == 31);
inline constexpr std::string_view BannerLine =
    "  This program is used by The Tolvo's Commander 2.1";
static_assert(BannerLine.size() == 51);
inline constexpr std::uint8_t BannerTitleAttr = 0x09;  // light blue on black
inline constexpr std::uint8_t BannerLineAttr = 0x0F;   // white on black

// The launcher's texts, bounds-checked when their addresses were converted; nullptr before.
extern HostText* WildcardText;
extern HostText* SearchText;
extern HostText* ResultText;

// The room the finder may use behind each address: a text is a length byte and 255 characters.
inline constexpr std::size_t HostTextRoom_bytes = sizeof(HostText);

// The exit code of a refused launch: the launcher's records cannot be reached, and reporting
// success (0) would hide that.
inline constexpr std::uint8_t RefusedLaunchExitCode = 2;

// The command line's words and addresses are parsed as the machine parses them.
using platform::AddressFault;
using platform::commandWord;
using platform::parseFarAddress;

// The first step of initFinder. A wrong or missing token shows the banner and ends the program
// with code 0; with the token, the four addresses are converted and checked, and a launch whose
// records cannot all be reached is refused with one line on standard error and exit code 2,
// before any of the launcher's memory is touched.
void checkLaunch();

void resetLaunchGlobals();
