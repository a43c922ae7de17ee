#pragma once
// The program's start and end, and the heap it runs in.
#include <cstddef>

#include "app/Search.h"
#include "platform/ShortString.h"
#include "widgets/Button.h"
#include "widgets/Frame.h"
#include "widgets/InputLine.h"
#include "widgets/ListBox.h"

// The heap must hold the worst case the system itself allows, all at once: the rows block, a
// full list of the longest stored paths, the dialog's widgets and the Stop! button, the content
// scan's buffer, and the confirmation box that a read error opens in the middle of a scan, with
// its window, its two buttons and the screen rows it saves. A fixed 100 KB cannot: such a search
// ended in runtime error 203.
namespace HeapNeeds {
inline constexpr std::size_t storedPaths_bytes = MaxResultRows * sizeof(ShortString<79>);
inline constexpr std::size_t dialog_bytes =
    sizeof(ListBox) + 2 * sizeof(InputLine) + 2 * sizeof(Button);
inline constexpr std::size_t stopButton_bytes = sizeof(Button);
// The 40 bytes carried over from the previous block and a whole block of 16384.
inline constexpr std::size_t scanBuffer_bytes = 40 + 16384;
// The confirmation box: its 8 rows and its shadow row, whole 160-byte screen rows saved under it.
inline constexpr std::size_t confirmationBox_bytes =
    sizeof(PopupWindow) + 2 * sizeof(Button) + (7 + 2) * 160;
}  // namespace HeapNeeds

inline constexpr std::size_t FinderHeapBudget_bytes =
    ResultRowsSize_bytes + HeapNeeds::storedPaths_bytes + HeapNeeds::dialog_bytes +
    HeapNeeds::stopButton_bytes + HeapNeeds::scanBuffer_bytes + HeapNeeds::confirmationBox_bytes;
static_assert(FinderHeapBudget_bytes > 102400);

// The program's start, up to the dialog on the screen: the heap budget, consoleInit,
// initProgramDir, initFinder. The banner and a refused launch end the program inside.
void startProgram();
// The whole run: startProgram, runFinder, doneFinder. Gives the exit code, 0.
int runProgram();

// Every global of the finder as the run-time start leaves it.
void resetFinderGlobals();
// Every global of the system, all layers, as the run-time start leaves it (zero): what a fresh
// process has, for the tests and the fuzz targets that run the system many times in one.
void resetSystemGlobals();
