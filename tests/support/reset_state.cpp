/*
 * Hands the fixtures' reset on to the program's own resetSystemGlobals.
 */
#include "app/Program.h"
#include "tests/support/SystemFixture.h"

void resetSystemState() { resetSystemGlobals(); }
