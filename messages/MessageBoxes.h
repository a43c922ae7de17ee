#pragma once
// The information box and the confirmation box, drawn over the dialog, with their sound cues.
// While a box is open it owns the keyboard, the mouse and the focus ring; when it closes, the
// screen under it and the focus ring are as they were, and EventCode is 0.
#include <string_view>

#include "platform/ShortString.h"

// The finder's own directory: empty, or ending with a backslash.
extern ShortString<79> ProgramDir;
void resetMessageGlobals();

void initProgramDir();
void showInfo(std::string_view text);
bool askYesNo(std::string_view text);
// Runs ProgramDir + "SNDPLAY.EXE" with the WAV name and the settings address.
void playCue(std::string_view wavName);
