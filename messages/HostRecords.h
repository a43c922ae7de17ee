#pragma once
// The launcher's settings record, read in place through its far address. Colours are text
// attributes; a flag is on when its byte is not zero. The finder sets these at launch; the
// message boxes read their bytes afresh every time a box opens.
#include <cstddef>
#include <cstdint>

#include "platform/Machine.h"

inline constexpr std::size_t HostSettingsSize = 97;

struct HostSettings {
    std::uint8_t bytes[HostSettingsSize];
};
static_assert(sizeof(HostSettings) == HostSettingsSize);

// The byte offsets the system reads.
namespace SettingsByte {
inline constexpr std::size_t listNormal = 55;
inline constexpr std::size_t listSelected = 57;
inline constexpr std::size_t listSelectedNoFocus = 58;
inline constexpr std::size_t finderBody = 64;
inline constexpr std::size_t finderTitle = 65;
inline constexpr std::size_t hotkeyLetter = 66;
inline constexpr std::size_t infoBody = 67;
inline constexpr std::size_t infoTitle = 68;
inline constexpr std::size_t confirmBody = 69;
inline constexpr std::size_t confirmTitle = 70;
inline constexpr std::size_t buttonNormal = 76;
inline constexpr std::size_t buttonFocused = 77;
inline constexpr std::size_t buttonNormalHotkey = 78;
inline constexpr std::size_t buttonFocusedHotkey = 79;
inline constexpr std::size_t inputText = 81;
inline constexpr std::size_t mouseToButton = 88;
inline constexpr std::size_t playSound = 96;
}  // namespace SettingsByte

// The launcher's record (bounds-checked when its address was converted), and the address as the
// launcher passed it, which is handed on to the sound player.
extern const HostSettings* LauncherSettings;
extern platform::FarPointer LauncherSettingsAddress;

// One byte of the record; 0 while no record is known.
std::uint8_t settingsByte(std::size_t offset);
