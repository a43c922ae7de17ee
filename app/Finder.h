#pragma once
// The finder's dialog: the result list, the wildcard and search-text lines, and Ok and Cancel,
// framed in the launcher's colours. initFinder builds it, runFinder drives it until Cancel or a
// chosen row, and doneFinder hands the choice back to the launcher and releases everything.
#include "app/Dialog.h"

void initFinder();
void runFinder();
void doneFinder();
