#pragma once
// The 8.3 aliases under which the DOS side sees host names. They are computed for a whole
// directory at once from the set of its host names, so that an alias never depends on the order
// readdir happens to return, and they are unique within the directory.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

struct DosAlias {
    std::array<char, 13> text{};  // NUL-terminated, as it goes into the find record
    std::uint8_t length = 0;      // 0: the name could not be given an alias

    std::string_view view() const { return {text.data(), length}; }
};

// CON, PRN, AUX, NUL, COM1-4, LPT1-3, CLOCK$: names DOS opens as devices whatever the extension.
bool isDosDeviceName(std::string_view base);

// The length of the alias a host name takes unless another name of its directory takes its form
// first (for a name that does not fit, the longest an alias can be): a guess for use before the
// directory's aliases are made.
std::size_t likelyAliasLength(std::string_view hostName);

// One alias per host name, in the order of the names given. The names must be distinct (as the
// entries of one directory are); "." and ".." are not expected. The aliases in taken are not
// given: those of the names a directory had before, which keep them (the names new to it take
// the first free alias by the same rules).
std::vector<DosAlias> makeAliases(std::span<const std::string_view> hostNames,
                                  std::span<const DosAlias> taken = {});

}  // namespace platform
