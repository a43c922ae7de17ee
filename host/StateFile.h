#pragma once
// The launcher's records outlive one run: the wildcard and the search text as the finder left
// them, kept in a small file for the next run.
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The two texts as the launcher's records hold them (the code page's bytes, at most 255 each).
struct Fields {
    std::string wildcard;
    std::string text;
    bool operator==(const Fields&) const = default;
};

// Where the fields are kept: $XDG_STATE_HOME/tfind/fields, or ~/.local/state/tfind/fields
// (XDG_STATE_HOME unset, empty or relative, as the base directory rules take it); empty when
// there is no HOME either.
std::string stateFilePath(const char* xdgStateHome, const char* home);

// The file's contents, and back: nothing for anything that is not such a file whole (another
// program's, another version's, cut short, a text too long).
std::string formatFields(const Fields& fields);
std::optional<Fields> parseFields(std::string_view contents);

// The fields kept at path; nothing when there is no such file or it cannot be read or taken
// (a directory, a FIFO, a file too large to be ours): the caller starts from the defaults.
std::optional<Fields> readFields(const std::string& path);

// Replaces the file at path with the fields, whole or not at all: a new file beside it (mode
// 0600) renamed over it, so that a reader, or another tfind writing at the same time, never
// meets a part of one. The directories on the way are made (mode 0700). False with error set to
// one line when it cannot be written; what was there stays.
bool writeFields(const std::string& path, const Fields& fields, std::string& error);

}  // namespace host
