#pragma once
// The launch protocol: the finder is started by its launcher with a two-byte token and the far
// addresses of four records in the launcher's memory (the wildcard text, the settings record,
// the result text and the search text). The finder keeps only the addresses and works on the
// records in place, so that the launcher sees the edits and the result when the finder ends.
#include <cstdint>
#include <string_view>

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

// Word n (1-based) of a command tail as DOS splits it, at every character up to 0x20; empty when
// the tail has fewer words.
std::string_view commandWord(std::string_view tail, unsigned n);

// Why an address argument cannot be used.
enum class AddressFault : std::uint8_t {
    none,
    missing,
    notANumber,
    outOfRange,
    null,
    outsideMemory
};

// An argument of the command line as a far pointer: an optional sign and decimal digits within
// the signed 32-bit range, whose 32-bit pattern holds the segment in its high half. Only the
// syntax and the range are checked here; the value 0 comes back as a pointer with no fault.
AddressFault parseFarAddress(std::string_view word, platform::FarPointer& address);

// The first step of initFinder. A wrong or missing token shows the banner and ends the program
// with code 0; with the token, the four addresses are converted and checked, and a launch whose
// records cannot all be reached is refused with one line on standard error and exit code 2,
// before any of the launcher's memory is touched.
void checkLaunch();

void resetLaunchGlobals();
