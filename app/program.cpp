/*
 * Runs the finder from start to result, and clears its globals layer by layer.
 */
#include "app/Program.h"

#include "app/Finder.h"
#include "app/Launch.h"
#include "console/Console.h"
#include "messages/IoPolicy.h"
#include "messages/MessageBoxes.h"
#include "platform/Machine.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"
#include "widgets/ListBox.h"

void startProgram() {
    // Set before initFinder, which takes the rows block from this heap.
    platform::machine().heap().setBudget(FinderHeapBudget_bytes);
    consoleInit();
    initProgramDir();
    initFinder();
}

int runProgram() {
    startProgram();
    runFinder();
    doneFinder();
    return 0;
}

// Pointers are only cleared here, not released, so after a run doneFinder must come first.
void resetFinderGlobals() {
    resetLaunchGlobals();
    resetFinderDialogGlobals();
    resetSearchGlobals();
}

void resetSystemGlobals() {
    resetConsoleGlobals();
    resetFocusGlobals();
    resetListGlobals();
    resetButtonGlobals();
    resetMessageGlobals();
    resetIoGlobals();
    resetFinderGlobals();
}
