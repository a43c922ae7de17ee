#include "app/Finder.h"

#include <cstring>

#include "app/Launch.h"
#include "app/Search.h"
#include "console/Console.h"
#include "messages/HostRecords.h"
#include "platform/Machine.h"
#include "widgets/FocusRing.h"
#include "widgets/Frame.h"

using platform::machine;

namespace {

constexpr std::uint8_t FrameCol = 8, FrameRow = 2, FrameWidth = 60;
constexpr std::uint8_t SingleLineFrame = 1;

constexpr std::uint8_t ListCol = 10, ListRow = 3, ListWidth = 56;
constexpr std::string_view ListCaption = "&Files found:";
constexpr std::int16_t NoListCommand = -1;  // no double click is looked for; only Enter chooses

constexpr std::uint8_t WildcardCol = 10, WildcardWidth = 32;
constexpr std::uint8_t TextCol = 46, TextWidth = 18;
constexpr std::string_view WildcardLabel = "&Wildcard:";
constexpr std::string_view TextLabel = "&Text";
// The input lines' flags: the wildcard is taken upper case, the search text as typed; both have
// a shadow and start fresh (the first typed character replaces the launcher's text).
constexpr std::uint8_t UpperCase = 1, AsTyped = 0, WithShadow = 1, Fresh = 1;

constexpr std::uint8_t OkCol = 10, CancelCol = 40, DialogButtonWidth = 20;
constexpr std::string_view OkCaption = "&Ok\\";
constexpr std::string_view CancelCaption = "&Cancel\\";

// The wildcard without a '*' is searched as if "*.*" followed it: C:\DOS\ lists C:\DOS\*.*.
constexpr std::string_view WildcardCompletion = "*.*";

bool endsDialog(std::uint16_t code) { return code == Key::altC || code == Key::rowChosen; }

bool endsInnerLoop(std::uint16_t code) { return endsDialog(code) || code == Key::altO; }

FinderLayout currentLayout() { return FinderLayout{screenRows()}; }

void runSearch() {
    std::memset(ResultRows, 0, ResultRowsSize_bytes);
    // The search gets a completed copy; the field keeps showing what the user typed.
    HostText wildcard(WildcardText->view());
    if (wildcard.view().find('*') == std::string_view::npos) wildcard.append(WildcardCompletion);
    startSearch(wildcard.view());
    if (FilesList->selected == 0) FilesList->selected = 1;
    redrawList(FilesList);
    // The rows are read afresh: the button rows of the moment are redrawn.
    const FinderLayout layout = currentLayout();
    const std::uint8_t body = settingsByte(SettingsByte::finderBody);
    fillCells(ButtonAreaCol, layout.buttonRow(), ButtonAreaWidth, body, ' ');
    fillCells(ButtonAreaCol, static_cast<std::uint16_t>(layout.buttonRow() + 1), ButtonAreaWidth,
              body, ' ');
    drawButton(OkButton, buttonNormal);
    drawButton(CancelButton, buttonNormal);
}

}  // namespace

void initFinder() {
    checkLaunch();

    ButtonColors = {settingsByte(SettingsByte::buttonNormal),
                    settingsByte(SettingsByte::buttonFocused),
                    settingsByte(SettingsByte::buttonNormalHotkey),
                    settingsByte(SettingsByte::buttonFocusedHotkey)};
    const FinderLayout layout = currentLayout();
    drawFrame(FrameCol, FrameRow, FrameWidth, layout.frameHeight(),
              settingsByte(SettingsByte::finderBody), settingsByte(SettingsByte::finderTitle),
              FinderTitle, SingleLineFrame);
    ResultRows = static_cast<std::uint8_t*>(machine().heap().allocate(ResultRowsSize_bytes));
    std::memset(ResultRows, 0, ResultRowsSize_bytes);
    ResultPaths = {};

    FocusCount = 0;
    const std::uint8_t hot = settingsByte(SettingsByte::hotkeyLetter);
    const std::uint8_t inputAttr = settingsByte(SettingsByte::inputText);
    FilesList = requireWidget(createListBox(
        ListCol, ListRow, layout.listHeight(), 0, ListWidth, ResultRowWidth, ListCaption,
        settingsByte(SettingsByte::listNormal), settingsByte(SettingsByte::listSelected),
        settingsByte(SettingsByte::listSelectedNoFocus), hot, ResultRows, Key::altF,
        NoListCommand));
    WildcardLine = requireWidget(createInputLine(WildcardCol, layout.fieldRow(), WildcardWidth,
                                                 inputAttr, hot, WildcardLabel, WildcardText,
                                                 UpperCase, WithShadow, Fresh, Key::altW));
    TextLine = requireWidget(createInputLine(TextCol, layout.fieldRow(), TextWidth, inputAttr, hot,
                                             TextLabel, SearchText, AsTyped, WithShadow, Fresh,
                                             Key::altT));
    OkButton = requireWidget(createButton(OkCol, layout.buttonRow(), DialogButtonWidth, OkCaption,
                                          Key::altO, Key::enter));
    CancelButton = requireWidget(createButton(CancelCol, layout.buttonRow(), DialogButtonWidth,
                                              CancelCaption, Key::altC, Key::esc));
    mouseLimit(1, 1, 80, layout.rows);
    mouseShow();
}

void runFinder() {
    for (;;) {
        showCursor(1);
        FocusIndex = FilesList->count > 0 ? FilesList->focusNumber : WildcardLine->focusNumber;
        for (;;) {
            pollKey();
            const bool noKey = EventCode == 0;
            handleList(FilesList);
            // Before any button's pass, so that Ok never takes this Enter as its own.
            if (EventCode == Key::enter && FocusIndex == FilesList->focusNumber) {
                EventCode = Key::rowChosen;
            }
            WildcardLine->handleEvent();
            TextLine->handleEvent();
            // Cancel first: Enter on the focused Cancel becomes Cancel's command before Ok could
            // take it as its alternative key.
            handleButton(CancelButton);
            handleButton(OkButton);
            if (endsInnerLoop(EventCode)) break;
            if (noKey && mouseButtons() == 0) releaseTimeSlice();
        }
        showCursor(0);
        FocusIndex = FilesList->focusNumber;
        if (EventCode == Key::altO) runSearch();
        if (endsDialog(EventCode)) return;
    }
}

void doneFinder() {
    mouseHide();
    const std::int16_t chosen = FilesList->selected;
    // Row 801 hands back its file only when the search listed exactly 801 files; when the
    // overflow row stands there it names no file.
    const bool rowNamesFile =
        chosen >= 1 && chosen <= FilesList->count &&
        chosen <= static_cast<std::int16_t>(MaxResultRows) &&
        !(chosen == static_cast<std::int16_t>(MaxResultRows) && OverflowRowWritten);
    if (EventCode == Key::rowChosen && FilesList->count > 0 && rowNamesFile) {
        *ResultText = ResultPaths[static_cast<std::size_t>(chosen) - 1].text();
    } else {
        ResultText->setLength(0);
    }

    machine().heap().release(ResultRows, ResultRowsSize_bytes);
    ResultRows = nullptr;
    releaseResultPaths();
    releaseListBox(FilesList);
    releaseInputLine(WildcardLine);
    releaseInputLine(TextLine);
    releaseButton(OkButton);
    releaseButton(CancelButton);
    resetFinderDialogGlobals();
}
