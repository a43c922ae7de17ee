/*
 * Turns a result code into IoOutcome, which keeps its value between calls. checkIo looks the code
 * up in a fixed table, opens the matching box and waits for it to close; the answer, or the kind
 * of box, then decides the outcome. It repeats no operation itself: ioRetry only tells the caller
 * that the user agreed to another try.
 */
#include "messages/IoPolicy.h"

#include <array>

#include "messages/MessageBoxes.h"
#include "platform/FileLayer.h"

std::uint8_t IoOutcome = ioRetry;

// The file layer's pending code and open mode belong to the same run-time state as the outcome.
void resetIoGlobals() {
    // Lifts an earlier ioFailed, which checkIo by itself never leaves.
    IoOutcome = ioRetry;
    platform::resetFileGlobals();
}

namespace {

constexpr bool information = false;
constexpr bool confirmation = true;

// "\263" (0xB3) is the code page's vertical line, where the confirmation box breaks a text into
// two lines. The texts are shown as they stand, blanks and spelling included.
constexpr std::array<IoMessage, 26> Messages = {{
    {2, information, "File not found: are you hiding it ? "},
    {3, information, "Path not found: keep it on"},
    {4, information, "Too many open files: at least close the window"},
    {5, information, "Access Denied: go away !"},
    {6, information, "File handle not valid (mama told me)"},
    {8, information, "Not enough memory: Uncle Zorv, fuck you and your 640k..."},
    {10, information, "Environment variables not understood"},
    {11, information, "Unidentified format: call Sherlock Holmes"},
    {15, information, "This drive doesn't exist: drink less alcooholics"},
    {16, information, "In this house you can't rename current directory!"},
    {17, information, "AARGH! You can't rename between different drives!"},
    {20, information, "Swap: not enough memory for environment vars"},
    {29, information, "Swap: write error"},
    {100, confirmation, "GULP! Disk read error.\263Retry?"},
    {101, confirmation, "Disk write error! May be :\263disk full. Retry?"},
    {150, confirmation, "Disk is write protected: destroy it\263 to continue. Continue?"},
    {151, confirmation, "Bad drive request struct\263length. Retry?"},
    {152, confirmation, "Drive not ready: Put in that fuc*ing floppy!\263 "},
    {154, confirmation, "CRC error (Cyclic Redundance\263Code). Retry?"},
    {156, confirmation, "Data seek error. Retry?\263 "},
    {157, information, "Magnetic media not identified: call NASA. 8-)"},
    {158, confirmation, "Setctor not found. Perhaps\263it escaped. Retry?"},
    {160, confirmation, "Error while writing peripheral\263Try again ? Maybe you'll be more lucky"},
    {161, confirmation, "Error while reading peripheral\263Try again ? Maybe you'll be more lucky"},
    {162, confirmation,
     "Hardware error: 1)Change computer. 2)Format \263this floppy. I suggest 2^ option... Do you "
     "agree?"},
    {255, information, "Error writing disk label, buy decent disks!"},
}};

constexpr std::string_view Unidentified =
    "Unidentified Flying Error: contact me tfind-maintainers@example.org";
// The information box and its shadow fit on the 80-column screen up to 75 characters.
static_assert(Unidentified.size() <= 75);

// At 75 characters showInfo gets left = (80 - 75) / 2 = 2 and a width of 77. Confirmation rows are
// exempt because their box has a fixed width. A longer information text stops the build.
constexpr bool fitsInformationBox() {
    for (const IoMessage& m : Messages) {
        if (!m.confirmation && m.text.size() > 75) return false;
    }
    return true;
}
static_assert(fitsInformationBox());

// The first row with the code wins; null means unlisted, as for code 7.
const IoMessage* findMessage(std::int16_t code) {
    for (const IoMessage& m : Messages) {
        if (m.code == code) return &m;
    }
    return nullptr;
}

}  // namespace

const std::string_view UnidentifiedErrorMessage = Unidentified;

std::span<const IoMessage> ioMessageTable() { return Messages; }

void checkIo(std::int16_t code) {
    // Comes before the test for 0, so a later success can't overwrite a failure and no further box
    // opens.
    if (IoOutcome == ioFailed) return;
    if (code == 0) {
        IoOutcome = ioOk;
        return;
    }
    const IoMessage* message = findMessage(code);
    // For code 152, Yes gives ioRetry and No gives ioFailed.
    if (message && message->confirmation) {
        IoOutcome = askYesNo(message->text) ? ioRetry : ioFailed;
        return;
    }
    // Information boxes offer no choice, so listed code 2 and unlisted code 7 both end as
    // ioFailed; only the text differs.
    showInfo(message ? message->text : Unidentified);
    IoOutcome = ioFailed;
}
