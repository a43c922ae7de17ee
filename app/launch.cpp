/*
 * Turns the command line into the pointers through which the rest of the finder reaches its
 * launcher's records. checkLaunch tests the token first, then takes each address word through
 * parsing, a null test and a bounds check, collecting the results in a local array. Only when all
 * four have passed does it fill the shared pointers, so code that uses them must run after it. The
 * first failure leaves through refuseLaunch, with describeFault giving the reason, and a wrong
 * token leaves through showBanner; neither returns.
 */
#include "app/Launch.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/Console.h"
#include "messages/HostRecords.h"
#include "platform/LaunchTokens.h"

using platform::FarPointer;
using platform::machine;

HostText* WildcardText = nullptr;
HostText* SearchText = nullptr;
HostText* ResultText = nullptr;

// Clears the settings pointer and its address too, since checkLaunch sets all five together.
// Nothing is released, because the pointers refer to the launcher's memory.
void resetLaunchGlobals() {
    WildcardText = nullptr;
    SearchText = nullptr;
    ResultText = nullptr;
    LauncherSettings = nullptr;
    LauncherSettingsAddress = {};
}

namespace {

// Arguments 2 to 5, in the order they are converted.
struct AddressArgument {
    unsigned position;
    std::string_view record;
    std::size_t size_bytes;
};
// checkLaunch picks its results by index, so this order is tied to records[0] to records[3].
// Reordering the entries alone would cast one record to another's type.
constexpr std::array<AddressArgument, 4> AddressArguments = {{
    {platform::FinderArgument::wildcardText, "the wildcard text", HostTextRoom_bytes},
    {platform::FinderArgument::settings, "the settings record", HostSettingsSize},
    {platform::FinderArgument::resultText, "the result text", HostTextRoom_bytes},
    {platform::FinderArgument::searchText, "the search text", HostTextRoom_bytes},
}};

// The word as it may be shown on one line: at most 24 characters, bytes outside printable ASCII
// as '?', so that nothing from the command line can steer the terminal.
std::string printable(std::string_view word) {
    constexpr std::size_t shown = 24;
    std::string out;
    for (std::size_t i = 0; i < word.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        // The range starts at 0x21, so a blank becomes '?' too.
        out.push_back(c >= 0x21 && c <= 0x7E ? static_cast<char>(c) : '?');
    }
    // A word of 30 characters gives 24 and three dots; one of exactly 24 gets no dots.
    if (word.size() > shown) out += "...";
    return out;
}

std::string hexAddress(FarPointer p) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", p.segment, p.offset);
    return text;
}

// The word is used only for the two parse faults and the address only for outsideMemory, so
// checkLaunch can pass both whatever went wrong.
std::string describeFault(AddressFault fault, std::string_view word, FarPointer address,
                          std::size_t size_bytes) {
    switch (fault) {
    case AddressFault::missing: return "missing";
    case AddressFault::notANumber: return "\"" + printable(word) + "\" is not a decimal number";
    case AddressFault::outOfRange:
        return "\"" + printable(word) + "\" is outside the signed 32-bit range";
    case AddressFault::null: return "null address";
    case AddressFault::outsideMemory:
        return "the " + std::to_string(size_bytes) + " bytes at " + hexAddress(address) +
               " do not lie inside the launcher's memory";
    case AddressFault::none: break;
    }
    return {};
}

[[noreturn]] void refuseLaunch(const std::string& why) {
    machine().writeError("FINDER.EXE: launch refused: " + why + "\n");
    machine().terminate(RefusedLaunchExitCode);
    std::abort();  // a machine whose terminate returned would be at fault
}

[[noreturn]] void showBanner() {
    writeText(1, 1, BannerTitleAttr, FinderTitle);
    writeText(1, 2, BannerLineAttr, BannerLine);
    // Row 3 is the first below the two banner lines, which keeps the cursor clear of them.
    setCursor(1, 3);
    machine().terminate(0);
    std::abort();
}

}  // namespace

void checkLaunch() {
    const std::string tail = machine().commandTail();
    if (commandWord(tail, platform::FinderArgument::token) != platform::FinderLaunchToken)
        showBanner();

    // Every address is converted and checked before any is used, so that a refused launch leaves
    // the launcher's memory as it was.
    if (machine().memory().empty()) refuseLaunch("no launcher memory to address");
    std::array<std::uint8_t*, AddressArguments.size()> records{};
    FarPointer settingsAddress;
    for (std::size_t i = 0; i < AddressArguments.size(); ++i) {
        const AddressArgument& arg = AddressArguments[i];
        const std::string_view word = commandWord(tail, arg.position);
        FarPointer address;
        AddressFault fault = parseFarAddress(word, address);
        // A word can parse and still give the null address; its own fault keeps it from farBytes
        // and names the real reason.
        if (fault == AddressFault::none && address.isNull()) fault = AddressFault::null;
        if (fault == AddressFault::none) {
            records[i] = machine().farBytes(address, arg.size_bytes);
            if (!records[i]) fault = AddressFault::outsideMemory;
        }
        if (fault != AddressFault::none) {
            refuseLaunch("argument " + std::to_string(arg.position) + " (address of " +
                         std::string(arg.record) +
                         "): " + describeFault(fault, word, address, arg.size_bytes));
        }
        if (arg.position == platform::FinderArgument::settings) settingsAddress = address;
    }
    // A length byte and characters, alignment 1: the record's bytes are the text itself.
    WildcardText = reinterpret_cast<HostText*>(records[0]);
    LauncherSettings = reinterpret_cast<const HostSettings*>(records[1]);
    ResultText = reinterpret_cast<HostText*>(records[2]);
    SearchText = reinterpret_cast<HostText*>(records[3]);
    LauncherSettingsAddress = settingsAddress;
}
