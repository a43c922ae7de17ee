#pragma once
// The finder's command line as its launcher writes it: the launch token, then the far addresses
// of the launcher's four records, each a signed 32-bit decimal. The finder converts them all at
// its launch; the real machine reads the result text's address again when the finder ends, to
// resolve the chosen path for the launcher. One parse serves both.
#include <cstdint>
#include <string_view>

#include "platform/Machine.h"

namespace platform {

// The words of the finder's command tail, 1-based.
namespace FinderArgument {
inline constexpr unsigned token = 1;
inline constexpr unsigned wildcardText = 2;
inline constexpr unsigned settings = 3;
inline constexpr unsigned resultText = 4;
inline constexpr unsigned searchText = 5;
}  // namespace FinderArgument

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
AddressFault parseFarAddress(std::string_view word, FarPointer& address);

}  // namespace platform
