/*
 * Reads settings bytes behind a guard: offsets of 97 or more also give 0.
 */
#include "messages/HostRecords.h"

const HostSettings* LauncherSettings = nullptr;
platform::FarPointer LauncherSettingsAddress{};

std::uint8_t settingsByte(std::size_t offset) {
    if (!LauncherSettings || offset >= HostSettingsSize) return 0;
    return LauncherSettings->bytes[offset];
}
