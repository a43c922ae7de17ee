/*
 * Defines the widget pointers that dialog and search share, null until initFinder fills them, and
 * the fatal exit requireWidget takes for a null widget.
 */
#include "app/Dialog.h"

#include "platform/Machine.h"

ListBox* FilesList = nullptr;
InputLine* WildcardLine = nullptr;
InputLine* TextLine = nullptr;
Button* OkButton = nullptr;
Button* CancelButton = nullptr;

// Only clears the pointers and frees nothing, so doneFinder releases the widgets before calling
// it.
void resetFinderDialogGlobals() {
    FilesList = nullptr;
    WildcardLine = nullptr;
    TextLine = nullptr;
    OkButton = nullptr;
    CancelButton = nullptr;
}

namespace {
constexpr std::uint8_t RuntimeErrorHeapOverflow = 203;
}  // namespace

void widgetStorageExhausted() { platform::machine().runtimeError(RuntimeErrorHeapOverflow); }
