#pragma once
// DOS file-name matching: a name and a pattern are both brought into the 11-character form of a
// directory entry (name padded to 8, extension padded to 3, blanks as padding) and compared
// field by field. `*` fills the rest of its field with `?`, and what follows it in that field is
// ignored; `?` matches any character, the padding blank included.
#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

using FcbName = std::array<char, 11>;

// DOS takes only the ASCII letters for the same in either case; the code page's accented letters
// keep their case.
constexpr char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}
// DOS takes '/' for a separator of a path as well as '\'.
constexpr bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

// The 11-character form of a name or pattern ("READ?.ME*" -> "READ?   ME?"). Letters are taken
// upper case, as DOS does. The entries "." and ".." keep their dots in the name field.
FcbName toFcbName(std::string_view name);

// True when the name (an 8.3 alias) matches the DOS pattern.
bool matchesDosPattern(std::string_view pattern, std::string_view name);
// The same on names already brought into the 11-character form: a listing brings its pattern
// into that form once, not once per entry.
bool matchesFcbPattern(const FcbName& pattern, const FcbName& name);

}  // namespace platform
