#pragma once
// The search behind Ok: a depth-first walk of the directory tree named by the wildcard, listing
// every file whose name matches the wildcard's name part (and whose content holds the search
// text, when there is one) as a row of the result list, while a Stop! button can end it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Machine.h"
#include "platform/ShortString.h"
#include "widgets/Button.h"

// ---- the result rows ----------------------------------------------------------------------------

inline constexpr std::size_t ResultRowWidth = 56;
inline constexpr std::uint16_t MaxResultRows = 801;  // row 801 doubles as the overflow row
inline constexpr std::size_t ResultRowsSize_bytes = ResultRowWidth * MaxResultRows;
static_assert(ResultRowsSize_bytes == 44856);

// 56 bytes of display text, no length byte: a blank, the shortened path, zero bytes up to byte
// 41, then the day, month, year, hour and minute of the file's stamp ("dd-mm-yy hh:mm ").
using ResultRow = std::array<std::uint8_t, ResultRowWidth>;

// Shown in row 801 when a search found more matches than the list can hold.
inline constexpr std::string_view OverflowText = " Max items limit reached";
inline constexpr ResultRow OverflowRow = [] {
    ResultRow row{};
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(i < OverflowText.size() ? OverflowText[i] : ' ');
    }
    return row;
}();

// The rows block of the list: MaxResultRows rows in one heap block, row k at (k - 1) * 56.
extern std::uint8_t* ResultRows;

// The full path of the file shown in row k lives in slot k: a heap block holding a length byte
// and the characters. A slot keeps its block from one search to the next and gets a bigger one
// only when a longer path comes, so the block may be longer than the text it holds.
struct StoredPath {
    std::uint8_t* block = nullptr;
    std::uint8_t blockSize_bytes = 0;

    std::string_view text() const {
        return block ? std::string_view(reinterpret_cast<const char*>(block + 1), block[0])
                     : std::string_view();
    }
};
extern std::array<StoredPath, MaxResultRows> ResultPaths;  // slot k at index k - 1

// Stores the path in slot k (1 to MaxResultRows).
void storeResultPath(std::uint16_t k, std::string_view path);
// Gives back every slot's block; all slots are empty afterwards.
void releaseResultPaths();

// Whether the overflow row was written over row 801 by the last search: row 801 then names no
// file and cannot be handed back.
extern bool OverflowRowWritten;

// ---- one search ---------------------------------------------------------------------------------

struct SearchContext {
    std::uint16_t rowCount = 0;   // rows filled so far, 0 to MaxResultRows
    ShortString<12> namePattern;  // the name and extension part of the wildcard
};
extern SearchContext RunningSearch;

// Exists only while a search runs.
extern Button* StopButton;

// A path split as DOS programs split it: the directory up to and including the last '\', '/' or
// ':' (with every '/' written as '\'), the name before the first '.' of the rest, and the
// extension from that '.' on.
struct PathParts {
    ShortString<67> directory;
    ShortString<8> name;
    ShortString<4> extension;
};
PathParts splitPath(std::string_view path);

// The row of a file, from its full path and its packed DOS date and time.
ResultRow buildResultRow(std::string_view fullPath, std::uint16_t date, std::uint16_t time);

// The DOS find services' mask for a walk: every kind of entry, hidden and system ones included.
inline constexpr std::uint16_t FindEverything = 0x3F;

// Runs the whole search for the completed wildcard (its first 79 characters) and returns when the
// walk is complete, stopped or cut short. Afterwards FilesList's count and selected equal the
// rows found, FocusCount is 5, FocusIndex is 1 and StopButton is released.
void startSearch(std::string_view wildcard);
// Walks one directory ("" for the current one, else ending in '\' or ':') and those below it.
void searchDirectory(std::string_view directory);
// Adds the file entry found in directory as a row, if the content filter lets it pass.
void addResult(std::string_view directory, const platform::FindRecord& entry);
// The stop test: one poll and one pass of the Stop! button; true when the search is to end.
bool stopRequested();

void resetSearchGlobals();
