// The DOS matcher against a small reference, on aliases made by the alias generator, whose
// output is checked on the way: every alias a well-formed 8.3 name, unique in its directory.
//
// Input: the pattern, then one host name per line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Aliases.h"
#include "platform/DosNames.h"

namespace {

// Each run takes the first input line as a raw pattern and filters the other lines into a sorted
// set of distinct host names. Those names become aliases, which are checked one by one before they
// serve as match candidates. The reference cuts pattern and name into base and extension and
// compares them as blank-padded fields of 8 and 3. A broken rule or a disagreement between the two
// matchers traps, which the fuzzer records as a crash.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One field the plain way: position by position, the pattern's blank padding against the
// name's; a '*' matches everything from where it stands.
bool fieldMatches(std::string_view pattern, std::string_view name, std::size_t width) {
    // Characters past the width are ignored, so a base pattern "ABCDEFGHI" acts as "ABCDEFGH".
    for (std::size_t i = 0; i < width; ++i) {
        const char p = i < pattern.size() ? upper(pattern[i]) : ' ';
        if (p == '*') return true;
        const char n = i < name.size() ? upper(name[i]) : ' ';
        if (p != '?' && p != n) return false;
    }
    return true;
}

void split(std::string_view text, std::string_view& base, std::string_view& extension) {
    // Cut at the first dot, both names would become two blank fields and match each other.
    if (text == "." || text == "..") {
        base = text;
        extension = {};
        return;
    }
    const std::size_t dot = text.find('.');
    base = text.substr(0, dot);
    extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Only the part between the first two dots counts: "A.B.C" gives "A" and "B".
    extension = extension.substr(0, extension.find('.'));
}

bool referenceMatches(std::string_view pattern, std::string_view name) {
    std::string_view patternBase, patternExtension, nameBase, nameExtension;
    split(pattern, patternBase, patternExtension);
    split(name, nameBase, nameExtension);
    // A pattern without a dot has a blank extension, so "*" matches "README" but not "A.TXT".
    return fieldMatches(patternBase, nameBase, 8) &&
           fieldMatches(patternExtension, nameExtension, 3);
}

bool isAliasCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

void checkAlias(std::string_view alias) {
    // The limit of 12 is 8 + 1 + 3, dot included.
    if (alias.empty() || alias.size() > 12) __builtin_trap();
    const std::size_t dot = alias.find('.');
    const std::string_view base = alias.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : alias.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) __builtin_trap();
    // A dot must be followed by an extension, so "ABC." traps.
    if (dot != std::string_view::npos && extension.empty()) __builtin_trap();
    for (char c : base) {
        if (!isAliasCharacter(c)) __builtin_trap();
    }
    // The dot is not an alias character, so a second one is caught here.
    for (char c : extension) {
        if (!isAliasCharacter(c)) __builtin_trap();
    }
    if (platform::isDosDeviceName(base)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    // Without a newline the whole input is the pattern and the name list stays empty.
    const std::string_view pattern = input.substr(0, newline);

    std::set<std::string_view> unique;
    std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view name = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // What a directory can hold: no '/', no NUL, no "." or "..".
        if (name.empty() || name == "." || name == ".." ||
            name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
            continue;
        }
        // Names differing only in case both stay, which makes their aliases compete.
        unique.insert(name);
    }
    const std::vector<std::string_view> names(unique.begin(), unique.end());
    const std::vector<platform::DosAlias> aliases = platform::makeAliases(names);

    std::set<std::string_view> given;
    for (const auto& alias : aliases) {
        checkAlias(alias.view());
        if (!given.insert(alias.view()).second) __builtin_trap();
        if (alias.text[alias.length] != '\0') __builtin_trap();
    }
    std::vector<std::string_view> candidates(given.begin(), given.end());
    // The filter above drops these two, so they are added by hand to reach the special case in
    // split.
    candidates.push_back(".");
    candidates.push_back("..");
    for (std::string_view name : candidates) {
        if (platform::matchesDosPattern(pattern, name) != referenceMatches(pattern, name))
            __builtin_trap();
    }
    return 0;
}
