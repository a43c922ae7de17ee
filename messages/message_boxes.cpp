#include "messages/MessageBoxes.h"

#include <charconv>

#include "console/Console.h"
#include "messages/HostRecords.h"
#include "platform/DosNames.h"
#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"
#include "widgets/Frame.h"

ShortString<79> ProgramDir;

// The settings record's address belongs to the launch, but the boxes are what read it.
void resetMessageGlobals() {
    ProgramDir = ShortString<79>();
    LauncherSettings = nullptr;
    LauncherSettingsAddress = {};
}

namespace {

// DOS takes '/' for a separator as well, wherever a path is split.
constexpr char LineBreak = '\xB3';
constexpr std::uint8_t SingleLines = 1;

constexpr std::size_t InfoTextMax = 80;
constexpr std::size_t ConfirmTextMax = 100;

constexpr std::string_view InfoTitle = "\xFE Info";
constexpr std::string_view ConfirmTitle = "\x13 Confirmation";
constexpr std::string_view InfoCue = "ERROR_QX.WAV";
constexpr std::string_view ConfirmCue = "CONFE_QX.WAV";
constexpr std::string_view SoundPlayer = "SNDPLAY.EXE";

// The information box: six rows high, its button always on columns 30 to 49.
constexpr std::uint8_t InfoHeight = 6;
constexpr std::uint8_t InfoTopBack = 4;
constexpr std::uint8_t InfoButtonCol = 30;
constexpr std::uint8_t InfoButtonWidth = 20;
constexpr std::string_view InfoCaption = "WhoCaReS!&^";

// The confirmation box: columns 15 to 65, seven rows high.
constexpr std::uint8_t ConfirmCol = 15;
constexpr std::uint8_t ConfirmWidth = 50;
constexpr std::uint8_t ConfirmHeight = 7;
constexpr std::uint8_t ConfirmTopBack = 3;
constexpr std::uint8_t ConfirmTextCol = 17;
constexpr std::uint8_t YesCol = 18;
constexpr std::uint8_t NoCol = 42;
constexpr std::uint8_t AnswerWidth = 14;
constexpr std::string_view YesCaption = "&Yes\\";
constexpr std::string_view NoCaption = "&No\\";

// Between the buttons, and on the single button.
constexpr std::uint8_t MouseTargetCol = 40;

// The scan codes of the Y and N keys: any shift state of them is an answer.
constexpr std::uint8_t ScanY = Key::scanOf('Y');
constexpr std::uint8_t ScanN = Key::scanOf('N');

constexpr std::size_t CueNumberWidth = 14;

// The rows are computed in bytes, as the boxes have always done: a screen whose BIOS keeps no
// row count puts the box far below the screen instead of failing.
std::uint8_t boxTop(std::uint8_t rowsBack) {
    return static_cast<std::uint8_t>(lastScreenRow() / 2 - rowsBack);
}

struct SavedFocus {
    std::uint8_t index;
    std::uint8_t count;
};

SavedFocus enterOwnRing() {
    const SavedFocus saved{FocusIndex, FocusCount};
    FocusCount = 0;
    return saved;
}

void leaveOwnRing(SavedFocus saved) {
    FocusIndex = saved.index;
    FocusCount = saved.count;
}

// The address as the launcher wrote it: the signed decimal of its 32-bit pattern, right-aligned.
ShortString<CueNumberWidth> cueNumber() {
    const auto value = static_cast<std::int32_t>(LauncherSettingsAddress.packed());
    char digits[12] = {};
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view written(digits,
                                   ec == std::errc() ? static_cast<std::size_t>(end - digits) : 0);
    ShortString<CueNumberWidth> field;
    while (field.size() + written.size() < CueNumberWidth) field.append(' ');
    field.append(written);
    return field;
}

// A drawn box is handed to the user: the pointer moved to its buttons and its cue played, when
// the settings ask for them, then the pointer shown and the focus on its first button.
void present(std::uint8_t buttonRow, std::string_view cue) {
    if (settingsByte(SettingsByte::mouseToButton) != 0) mouseMoveTo(MouseTargetCol, buttonRow);
    if (settingsByte(SettingsByte::playSound) != 0) playCue(cue);
    mouseShow();
    FocusIndex = 1;
}

}  // namespace

void initProgramDir() {
    ShortString<79> path(platform::machine().programPath());
    std::size_t keep = path.size();
    while (keep > 0 && !platform::isDosSeparator(path[keep - 1])) --keep;
    path.setLength(keep);
    ProgramDir = path;
}

void playCue(std::string_view wavName) {
    const ShortString<CueNumberWidth> number = cueNumber();

    ShortString<255> program(ProgramDir.view());
    program.append(SoundPlayer);

    ShortString<255> tail(platform::SoundPlayerLaunchToken);
    tail.append(' ');
    tail.append(ProgramDir.view());
    tail.append(wavName);
    tail.append(number.view());
    tail.append(' ');

    platform::Machine& m = platform::machine();
    m.swapVectors();
    // The player's outcome is not examined: without it the box simply stays silent.
    m.exec(program.view(), tail.view());
    m.swapVectors();
}

void showInfo(std::string_view text) {
    const ShortString<InfoTextMax> message(text);
    const auto length = static_cast<std::uint8_t>(message.size());
    const std::uint8_t top = boxTop(InfoTopBack);
    const auto left = static_cast<std::uint8_t>((80 - length) / 2);

    mouseHide();
    PopupWindow window;
    openPopup(left, top, static_cast<std::uint8_t>(length + 2), InfoHeight,
              settingsByte(SettingsByte::infoBody), settingsByte(SettingsByte::infoTitle),
              InfoTitle, SingleLines, &window);
    writeText(static_cast<std::uint16_t>((82 - length) / 2), static_cast<std::uint16_t>(top + 2),
              settingsByte(SettingsByte::infoBody), message.view());

    const SavedFocus saved = enterOwnRing();
    Button* button = createButton(InfoButtonCol, static_cast<std::uint8_t>(top + 4),
                                  InfoButtonWidth, InfoCaption, Key::enter, Key::space);
    present(static_cast<std::uint8_t>(top + 4), InfoCue);

    do {
        pollKey();
        const bool idle = EventCode == Key::none;
        if (EventCode == Key::esc) EventCode = Key::enter;
        handleButton(button);
        if (idle && EventCode == Key::none) releaseTimeSlice();
    } while (EventCode != Key::enter);

    leaveOwnRing(saved);
    mouseHide();
    closePopup(&window, false);
    releaseButton(button);
    mouseShow();
    EventCode = Key::none;
}

bool askYesNo(std::string_view text) {
    const ShortString<ConfirmTextMax> message(text);
    const std::uint8_t top = boxTop(ConfirmTopBack);

    mouseHide();
    PopupWindow* window = openPopup(
        ConfirmCol, top, ConfirmWidth, ConfirmHeight, settingsByte(SettingsByte::confirmBody),
        settingsByte(SettingsByte::confirmTitle), ConfirmTitle, SingleLines);

    const SavedFocus saved = enterOwnRing();
    const auto buttonRow = static_cast<std::uint8_t>(top + 5);
    Button* yes = createButton(YesCol, buttonRow, AnswerWidth, YesCaption, Key::altY, Key::enter);
    Button* no = createButton(NoCol, buttonRow, AnswerWidth, NoCaption, Key::altN, Key::esc);

    // Only the first vertical line breaks the text; later ones are shown as the glyph.
    const std::string_view all = message.view();
    const std::size_t split = all.find(LineBreak);
    const std::uint8_t attr = settingsByte(SettingsByte::confirmBody);
    if (split != std::string_view::npos) {
        writeText(ConfirmTextCol, static_cast<std::uint16_t>(top + 2), attr, all.substr(0, split));
        writeText(ConfirmTextCol, static_cast<std::uint16_t>(top + 3), attr, all.substr(split + 1));
    } else {
        writeText(ConfirmTextCol, static_cast<std::uint16_t>(top + 2), attr, all);
    }

    present(buttonRow, ConfirmCue);

    do {
        pollKey();
        const bool idle = EventCode == Key::none;
        const auto scan = static_cast<std::uint8_t>(EventCode >> 8);
        if (scan == ScanY) EventCode = Key::altY;
        if (scan == ScanN) EventCode = Key::altN;
        handleButton(no);
        handleButton(yes);
        if (idle && EventCode == Key::none) releaseTimeSlice();
    } while (EventCode != Key::altY && EventCode != Key::altN);

    leaveOwnRing(saved);
    const bool answer = EventCode == Key::altY;
    EventCode = Key::none;

    mouseHide();
    closePopup(window, true);
    releaseButton(yes);
    releaseButton(no);
    mouseShow();
    return answer;
}
