#include "app/Search.h"

#include <algorithm>
#include <cstring>

#include "app/ContentScan.h"
#include "app/Dialog.h"
#include "console/Console.h"
#include "messages/HostRecords.h"
#include "messages/TextHelpers.h"
#include "widgets/FocusRing.h"
#include "widgets/ListBox.h"

using platform::machine;

std::uint8_t* ResultRows = nullptr;
std::array<StoredPath, MaxResultRows> ResultPaths{};
bool OverflowRowWritten = false;
SearchContext RunningSearch{};
Button* StopButton = nullptr;

void resetSearchGlobals() {
    ResultRows = nullptr;
    ResultPaths = {};
    OverflowRowWritten = false;
    RunningSearch = {};
    StopButton = nullptr;
}

namespace {

using Path = ShortString<79>;

// The counter beside the list's label.
constexpr std::uint8_t CounterCol = 25, CounterRow = 3, CounterWidth = 5;
// The Stop! button, in the area it shares with Ok and Cancel.
constexpr std::uint8_t StopCol = 22, StopWidth = 32;
constexpr std::string_view StopCaption = "&Stop!\\";
// The shortened path in a row: at most 39 characters behind the leading blank, then zero bytes
// up to byte 41, where the stamp begins.
constexpr std::uint8_t RowPathWidth = 39;
constexpr std::size_t RowStampStart = 41;

std::string_view entryName(const platform::FindRecord& entry) {
    // At most 12 characters, whether or not the machine put the NUL behind them.
    const char* end = std::find(entry.name, entry.name + sizeof entry.name - 1, '\0');
    return {entry.name, static_cast<std::size_t>(end - entry.name)};
}

bool stopped() { return EventCode == Key::altS; }

// Two characters, right-aligned, with the blank in front turned into '0' when zeroFill is set.
void appendTwoDigits(ShortString<56>& text, unsigned value, bool zeroFill) {
    const char tens =
        value >= 10 ? static_cast<char>('0' + value / 10 % 10) : (zeroFill ? '0' : ' ');
    text.append(tens);
    text.append(static_cast<char>('0' + value % 10));
}

}  // namespace

// ---- the path slots -----------------------------------------------------------------------------

void storeResultPath(std::uint16_t k, std::string_view path) {
    if (k < 1 || k > MaxResultRows) return;
    const Path text(path);
    StoredPath& slot = ResultPaths[k - 1u];
    const std::size_t needed = text.size() + 1;
    if (slot.blockSize_bytes < needed) {
        // The old block goes back before the new one is taken, so that a slot never holds two.
        machine().heap().release(slot.block, slot.blockSize_bytes);
        slot.block = static_cast<std::uint8_t*>(machine().heap().allocate(needed));
        slot.blockSize_bytes = static_cast<std::uint8_t>(needed);
    }
    slot.block[0] = text.length;
    std::memcpy(slot.block + 1, text.data(), text.size());
}

void releaseResultPaths() {
    for (StoredPath& slot : ResultPaths) {
        machine().heap().release(slot.block, slot.blockSize_bytes);
        slot = {};
    }
}

// ---- pure helpers -------------------------------------------------------------------------------

PathParts splitPath(std::string_view path) {
    PathParts parts;
    // DOS takes '/' for a separator as well, and so does the file view: a split that did not
    // would list one directory and hand back a file of another. The directory is kept in the
    // backslash form, so that the rows and the paths handed back do not depend on which one was
    // typed.
    const std::size_t cut = path.find_last_of("\\/:");
    const std::size_t restStart = cut == std::string_view::npos ? 0 : cut + 1;
    parts.directory = path.substr(0, restStart);
    for (std::size_t i = 0; i < parts.directory.size(); ++i) {
        if (parts.directory[i] == '/') parts.directory[i] = '\\';
    }
    const std::string_view rest = path.substr(restStart);
    const std::size_t dot = rest.find('.');
    parts.name = rest.substr(0, dot);
    if (dot != std::string_view::npos) parts.extension = rest.substr(dot);
    return parts;
}

ResultRow buildResultRow(std::string_view fullPath, std::uint16_t date, std::uint16_t time) {
    ShortString<56> text;  // every byte zero at first: the gap after the path stays zero
    text.assign(" ");
    text.append(fitPath(fullPath, RowPathWidth, false).view());
    text.setLength(RowStampStart);
    const unsigned day = date & 0x1Fu;
    const unsigned month = (date >> 5) & 0x0Fu;
    const unsigned year = 1980u + (date >> 9);
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3Fu;
    appendTwoDigits(text, day, false);
    text.append('-');
    appendTwoDigits(text, month, false);
    text.append('-');
    appendTwoDigits(text, year % 100, true);
    text.append(' ');
    appendTwoDigits(text, hour, false);
    text.append(':');
    appendTwoDigits(text, minute, true);
    text.append(' ');
    ResultRow row{};
    std::memcpy(row.data(), text.data(), row.size());
    return row;
}

// ---- the walk -----------------------------------------------------------------------------------

bool stopRequested() {
    pollKey();
    handleButton(StopButton);
    return stopped();
}

void startSearch(std::string_view wildcard) {
    const Path pattern(wildcard);
    RunningSearch.rowCount = 0;
    OverflowRowWritten = false;
    writeNumber(CounterCol, CounterRow, CounterWidth, settingsByte(SettingsByte::finderBody), 0);
    FilesList->count = 0;
    FilesList->selected = 0;
    const PathParts parts = splitPath(pattern.view());
    RunningSearch.namePattern = parts.name.view();
    RunningSearch.namePattern.append(parts.extension.view());
    FocusCount = 0;
    const std::uint8_t buttonRow = FinderLayout{screenRows()}.buttonRow();
    fillCells(ButtonAreaCol, buttonRow, ButtonAreaWidth, settingsByte(SettingsByte::finderBody),
              ' ');
    fillCells(ButtonAreaCol, static_cast<std::uint16_t>(buttonRow + 1), ButtonAreaWidth,
              settingsByte(SettingsByte::finderBody), ' ');
    StopButton = requireWidget(
        createButton(StopCol, buttonRow, StopWidth, StopCaption, Key::altS, Key::enter));
    FocusIndex = 1;
    searchDirectory(parts.directory.view());
    releaseButton(StopButton);
    StopButton = nullptr;
    FocusCount = DialogWidgetCount;
    FocusIndex = 1;
}

void searchDirectory(std::string_view directory) {
    const Path dir(directory);
    if (stopped()) return;                                // a deeper level was stopped
    if (RunningSearch.rowCount == MaxResultRows) return;  // the list is full: open nothing more
    if (stopRequested()) return;

    // Each level has its own find record, so that a parent's listing goes on where it was after
    // a child's walk.
    platform::FindRecord entry;
    Path files = dir;
    files.append(RunningSearch.namePattern.view());
    std::uint16_t code = machine().findFirst(files.view(), FindEverything, entry);
    while (code == platform::DosError::none) {
        if (stopRequested()) return;
        if ((entry.attribute & (platform::Attr::directory | platform::Attr::volumeLabel)) == 0) {
            if (RunningSearch.rowCount >= MaxResultRows) {
                // One match more than the list holds: row 801 becomes the overflow row, before
                // the entry's content is looked at.
                std::memcpy(ResultRows + (RunningSearch.rowCount - 1u) * ResultRowWidth,
                            OverflowRow.data(), ResultRowWidth);
                OverflowRowWritten = true;
                return;
            }
            addResult(dir.view(), entry);
            // Enter or Alt-S pressed during the content scan is still in EventCode.
            handleButton(StopButton);
            if (stopped()) return;
        }
        code = machine().findNext(entry);
    }

    Path everything = dir;
    everything.append("*.*");
    // Of this pass only the names and the directory bit are read.
    code = machine().findFirst(everything.view(), FindEverything | platform::FindNamesOnly, entry);
    while (code == platform::DosError::none && entry.name[0] == '.')
        code = machine().findNext(entry);
    while (code == platform::DosError::none) {
        if (entry.attribute & platform::Attr::directory) {
            Path child = dir;
            child.append(entryName(entry));
            child.append("\\");
            searchDirectory(child.view());
        }
        if (stopped()) return;
        if (stopRequested()) return;
        code = machine().findNext(entry);
    }
}

void addResult(std::string_view directory, const platform::FindRecord& entry) {
    Path full(directory);
    full.append(entryName(entry));
    if (!passesContentFilter(full.view())) return;

    const auto k = static_cast<std::uint16_t>(RunningSearch.rowCount + 1);
    RunningSearch.rowCount = k;
    storeResultPath(k, full.view());
    const ResultRow row = buildResultRow(full.view(), entry.date, entry.time);
    std::memcpy(ResultRows + (k - 1u) * ResultRowWidth, row.data(), ResultRowWidth);

    FilesList->count = static_cast<std::int16_t>(k);
    if (k == 1) {
        FilesList->drawRow(1, 1, FilesList->attrSelected);
    } else {
        scrollList(FilesList, 1);
    }
    // The first row of a search starts on the first line, wherever an earlier search left it.
    if (k < FilesList->height) FilesList->line = static_cast<std::int16_t>(k);
    writeNumber(CounterCol, CounterRow, CounterWidth, settingsByte(SettingsByte::finderBody), k);
    FilesList->selected = static_cast<std::int16_t>(k);
}
