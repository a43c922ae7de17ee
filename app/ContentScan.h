#pragma once
// The content scan: whether a file's content holds SearchText, ASCII letters folded. The file is
// read in blocks of 16384 bytes with the last 40 bytes carried into the next search, so that a
// match across two blocks is found too. Enter or Alt-S end the scan.
#include <string_view>

// True when the file's content contains SearchText. Every DOS step goes through checkIo.
bool fileContains(std::string_view name);

// Step 2 of addResult: false (no row) when SearchText is not empty and the file does not contain
// it, or when the scan ended on Enter or Alt-S (the key stays in EventCode); true otherwise.
bool passesContentFilter(std::string_view fullPath);
