/*
 * Brings names and patterns into the same blank-padded 11-character form, so that matching is one
 * comparison place by place, without backtracking.
 */
#include "platform/DosNames.h"

namespace platform {

namespace {
// Fills one field from text: `*` turns the rest of the field into `?`.
void fillField(char* field, std::size_t width, std::string_view text) {
    std::size_t i = 0;
    for (char c : text) {
        // Text past the width is dropped: "LONGFILENAME" leaves "LONGFILE".
        if (i == width) break;
        if (c == '*') {
            while (i < width) field[i++] = '?';
            break;
        }
        field[i++] = asciiUpper(c);
    }
}
}  // namespace

FcbName toFcbName(std::string_view name) {
    FcbName fcb;
    fcb.fill(' ');
    // The dot search below would stop at index 0 and leave both entries all blanks.
    if (name == "." || name == "..") {
        for (std::size_t i = 0; i < name.size(); ++i) fcb[i] = '.';
        return fcb;
    }
    const std::size_t dot = name.find('.');
    fillField(fcb.data(), 8, name.substr(0, dot));
    if (dot != std::string_view::npos) {
        std::string_view ext = name.substr(dot + 1);
        // A second dot ends the extension: "A.B.C" keeps only "B".
        ext = ext.substr(0, ext.find('.'));
        fillField(fcb.data() + 8, 3, ext);
    }
    return fcb;
}

bool matchesFcbPattern(const FcbName& pattern, const FcbName& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Padding blanks count too: "READ" fails on "README" at index 4.
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
    return matchesFcbPattern(toFcbName(pattern), toFcbName(name));
}

}  // namespace platform
