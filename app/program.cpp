#include "app/Program.h"

#include "app/Finder.h"
#include "app/Launch.h"
#include "console/Console.h"
#include "messages/MessageBoxes.h"
#include "platform/Machine.h"

void startProgram() {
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

void resetFinderGlobals() {
    resetLaunchGlobals();
    resetFinderDialogGlobals();
    resetSearchGlobals();
}
