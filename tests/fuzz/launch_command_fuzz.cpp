// The finder's command line: whatever the tail, the launch check shows the banner (exit 0),
// refuses the launch with exactly one line and exit 2 without touching the image, or accepts it
// with every record lying wholly inside the image.
//
// Input: the command tail.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Launch.h"
#include "app/Program.h"
#include "console/Console.h"
#include "messages/HostRecords.h"
#include "platform/fake/FakeMachine.h"

namespace {

bool inside(platform::FakeMachine& m, const void* record, std::size_t size_bytes) {
    const auto memory = m.memory();
    const auto* p = static_cast<const std::uint8_t*>(record);
    return p >= memory.data() && size_bytes <= memory.size() &&
           static_cast<std::size_t>(p - memory.data()) <= memory.size() - size_bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::FakeMachine m;
    platform::installMachine(&m);
    resetConsoleGlobals();
    resetFinderGlobals();
    consoleInit();
    m.setCommandTail(std::string(reinterpret_cast<const char*>(data), size));
    // Below the video memory: what a refused launch must leave as it was.
    const std::vector<std::uint8_t> before(m.memory().begin(),
                                           m.memory().begin() + platform::MonoVideo);
    try {
        checkLaunch();
        if (!inside(m, WildcardText, sizeof(HostText)) ||
            !inside(m, SearchText, sizeof(HostText)) || !inside(m, ResultText, sizeof(HostText)) ||
            !inside(m, LauncherSettings, HostSettingsSize)) {
            __builtin_trap();
        }
    } catch (const platform::ProgramExit& exit) {
        const std::string& error = m.errorOutput();
        if (exit.code == 0) {
            if (!error.empty()) __builtin_trap();
        } else if (exit.code == 2) {
            if (std::count(error.begin(), error.end(), '\n') != 1 || error.back() != '\n') {
                __builtin_trap();
            }
            for (char c : error) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) __builtin_trap();
            }
            if (!std::equal(before.begin(), before.end(), m.memory().begin())) __builtin_trap();
        } else {
            __builtin_trap();
        }
    }
    platform::installMachine(nullptr);
    return 0;
}
