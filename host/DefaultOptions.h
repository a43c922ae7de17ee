#pragma once
// The options tfind reads before its command line's: TFIND_DEFAULT_OPTS.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Launcher.h"

namespace host {

inline constexpr std::string_view DefaultOptionsVariable = "TFIND_DEFAULT_OPTS";

// text split into words as the POSIX shell splits them, with nothing expanded: blanks separate;
// '...' is taken as it is; in "..." a backslash keeps only $ ` " \ and a newline from their
// meaning; a backslash outside quotes keeps the next character from its meaning (a newline
// after it is dropped, one at the end stays). $, `, *, ? and ~ are plain characters. False with
// error set when a quote is not closed.
bool splitShellWords(std::string_view text, std::vector<std::string>& words, std::string& error);

// The options of a run: TFIND_DEFAULT_OPTS (defaults: nullptr when it is not set) first, then the
// command line (argv[1..]) on top of them. On an error nothing, and error is one line; an error
// in the defaults names the variable.
std::optional<Options> readOptions(const char* defaults, std::span<char* const> args, bool noColor,
                                   std::string& error);

}  // namespace host
