/*
 * Decides which host names a directory listing leaves out, by globs matched against a single name.
 * Globs pass as a list through makeExclusions into two sets, one for every entry and one for
 * directories alone, and setExclusions puts the result where exclusions() reads it. The list can
 * also travel as one string, which decodeExclusions turns back into the same globs.
 */
#include "platform/real/hostfs/Exclusions.h"

#include <fnmatch.h>

#include <charconv>

namespace platform::listing {

namespace {

Exclusions Installed;

// A glob with no character of fnmatch's own is the name itself: a comparison, not a match, for
// every entry of every directory walked.
bool matches(const std::string& glob, std::string_view name) {
    if (glob.find_first_of("*?[\\") == std::string::npos) return glob == name;
    const std::string terminated(name);
    // Without flags a '*' also matches a leading dot, so "*.o" takes ".o".
    return fnmatch(glob.c_str(), terminated.c_str(), 0) == 0;
}

bool anyMatches(const std::vector<std::string>& globs, std::string_view name) {
    for (const std::string& g : globs) {
        if (matches(g, name)) return true;
    }
    return false;
}

}  // namespace

bool Exclusions::excludes(std::string_view name, bool isDirectory) const {
    return anyMatches(names, name) || (isDirectory && anyMatches(directories, name));
}

// Asks the directory globs alone: a name matched by the others is excluded whatever its type.
bool Exclusions::mayExcludeAsDirectory(std::string_view name) const {
    return anyMatches(directories, name);
}

Exclusions makeExclusions(std::span<const std::string> globs) {
    Exclusions e;
    for (const std::string& g : globs) {
        if (g.empty()) continue;
        // "obj/" becomes the directory glob "obj"; the slash must go, as entry names carry none.
        if (g.back() == '/') {
            e.directories.push_back(g.substr(0, g.size() - 1));
        } else {
            e.names.push_back(g);
        }
    }
    return e;
}

// The length in front lets a glob hold ':' or digits unescaped: "*.o" and "a:b/" give
// "3:*.o4:a:b/".
std::string encodeExclusions(std::span<const std::string> globs) {
    std::string out;
    for (const std::string& g : globs) out += std::to_string(g.size()) + ':' + g;
    return out;
}

std::optional<std::vector<std::string>> decodeExclusions(std::string_view text) {
    std::vector<std::string> globs;
    while (!text.empty()) {
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        // The end is tested before *end is read, for digits may run to the end of the text.
        if (error != std::errc() || end == text.data() || end == text.data() + text.size() ||
            *end != ':') {
            return std::nullopt;
        }
        const std::size_t start = static_cast<std::size_t>(end - text.data()) + 1;
        // start is at most text.size() here, so the subtraction cannot wrap, as start + length
        // could with a huge length.
        if (length > text.size() - start) return std::nullopt;
        globs.emplace_back(text.substr(start, length));
        text.remove_prefix(start + length);
    }
    return globs;
}

void setExclusions(Exclusions exclusions) { Installed = std::move(exclusions); }

const Exclusions& exclusions() { return Installed; }

}  // namespace platform::listing
