#include "app/Program.h"
#include "console/Console.h"
#include "messages/IoPolicy.h"
#include "messages/MessageBoxes.h"
#include "tests/support/SystemFixture.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"
#include "widgets/ListBox.h"

void resetSystemState() {
    resetConsoleGlobals();
    resetFocusGlobals();
    resetListGlobals();
    resetButtonGlobals();
    resetMessageGlobals();
    resetIoGlobals();
    resetFinderGlobals();
    // The layers above add their resets here as they come.
}
