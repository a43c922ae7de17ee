#pragma once
// The entries the launcher leaves out of the file view (tfind's -E globs and --no-hidden): never
// listed, never found by a path, never walked into. They are the process's, set once before the
// first listing is read, and then read by every thread that reads listings.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::listing {

struct Exclusions {
    // Globs of host names (fnmatch: * ? [...] and \, matched against the name alone), and those
    // that leave out directories only (given with a trailing /, kept here without it).
    std::vector<std::string> names;
    std::vector<std::string> directories;

    bool empty() const { return names.empty() && directories.empty(); }
    // Whether an entry of that host name and kind is left out.
    bool excludes(std::string_view name, bool isDirectory) const;
    // Whether a name could be left out if it were a directory (its kind then needs knowing).
    bool mayExcludeAsDirectory(std::string_view name) const;
};

// The launcher's globs, as it was given them (a trailing / for directories only).
Exclusions makeExclusions(std::span<const std::string> globs);

// How the launcher hands them to the finder's machine: an environment variable, since the
// finder's command line is fixed. Each glob as its length, a colon and its bytes, so that any
// byte a glob holds comes through.
inline constexpr const char* ExclusionsVariable = "TFIND_EXCLUDE";
std::string encodeExclusions(std::span<const std::string> globs);
// Nothing when the text is not such a list.
std::optional<std::vector<std::string>> decodeExclusions(std::string_view text);

// The process's exclusions: none until set.
void setExclusions(Exclusions exclusions);
const Exclusions& exclusions();

}  // namespace platform::listing
