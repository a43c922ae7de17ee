#pragma once
// The two-byte launch tokens: the first word of a child's command line, by which it knows that
// its launcher started it. Each byte is above 0x20. The finder's and the sound player's differ,
// so neither can be started in the other's place.
#include <string_view>

namespace platform {
inline constexpr std::string_view FinderLaunchToken = "Tf";
inline constexpr std::string_view SoundPlayerLaunchToken = "Ts";
}  // namespace platform
