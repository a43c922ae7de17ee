// The system's own search, headless: the finder is started as its launcher would start it, on a
// machine of this file's own (the real machine's DOS file services, video memory in a private
// image laid out as tfind lays it out, no terminal, no keys), then its search runs for the wildcard
// (and the search text) and the files found are printed as host paths, one a line.
//
//   search_driver DIR PATTERN [TEXT]
//
// With SEARCH_DRIVER_RSS set, it also prints its resident set after the search on standard error.
//
// A relative DIR below the working directory is searched by a relative wildcard.
//
// The list of the finder holds 801 rows at most: a search that reaches it says so on standard
// error and exits with 3, since its output is then no complete answer.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Finder.h"
#include "app/Program.h"
#include "app/Search.h"
#include "console/Console.h"
#include "host/Launcher.h"
#include "messages/MessageBoxes.h"
#include "platform/Machine.h"
#include "platform/real/machine/HostDosMachine.h"
#include "platform/real/process/Clock.h"

namespace {

constexpr std::uint8_t ScreenRows = 25;
constexpr std::uint8_t NoProgramExitCode = 2;
constexpr int CutShortExitCode = 3;
constexpr std::size_t WildcardLimit = 79;

// The real machine's DOS, a private image laid out as tfind lays it out, and nothing of a
// terminal: no keys, no mouse, no waits.
class SearchMachine final : public platform::HostDosMachine {
public:
    SearchMachine() : image_(platform::ImageSize, 0) { setImage(image_); }

    void layOut(const host::Options& options) {
        host::layOutImage(image_, options, ScreenRows);
        for (const std::string& word : host::finderArguments()) {
            if (!tail_.empty()) tail_ += ' ';
            tail_ += word;
        }
    }

    bool checkKeystroke() override { return false; }
    std::uint16_t readKeystroke() override { return 0; }
    std::uint16_t mouseReset() override { return 0; }
    void mouseShowPointer() override {}
    void mouseHidePointer() override {}
    platform::MouseStatus mouseGetStatus() override { return {}; }
    void mouseSetPosition(std::uint16_t, std::uint16_t) override {}
    void mouseSetHorizontalRange(std::uint16_t, std::uint16_t) override {}
    void mouseSetVerticalRange(std::uint16_t, std::uint16_t) override {}

    std::uint32_t readTickCount() override {
        const std::uint32_t ticks = clock_.ticks();
        pokeDword(platform::Bda::tickCount, ticks);
        return ticks;
    }
    void releaseTimeSlice() override {}
    void biosWait(std::uint32_t) override {}

    std::string commandTail() override { return tail_; }
    // The settings keep the sound off; a box that would still run a program gets "not found".
    std::uint16_t exec(std::string_view, std::string_view) override {
        return platform::DosError::fileNotFound;
    }
    void swapVectors() override {}
    void writeError(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    [[noreturn]] void terminate(std::uint8_t exitCode) override {
        std::fflush(stdout);
        std::_Exit(exitCode);
    }

private:
    std::vector<std::uint8_t> image_;
    platform::Clock clock_;
    std::string tail_;
};

// What the finder keeps once its search is over (the dialog would now wait with it), beside the
// largest set of the run, on standard error. Asked for by the environment, so that the argument
// list stays as it is.
void reportResidentSet() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0 || std::strncmp(line, "VmHWM:", 6) == 0) {
            std::fprintf(stderr, "search_driver: %s", line);
        }
    }
    std::fclose(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: search_driver DIR PATTERN [TEXT]\n");
        return NoProgramExitCode;
    }
    char directory[PATH_MAX];
    if (realpath(argv[1], directory) == nullptr) {
        std::fprintf(stderr, "search_driver: %s: %s\n", argv[1], std::strerror(errno));
        return NoProgramExitCode;
    }
    SearchMachine m;
    std::string wildcard = m.view().toDosPath(directory);
    if (wildcard.empty()) {
        std::fprintf(stderr, "search_driver: %s is not reachable in the DOS view\n", directory);
        return NoProgramExitCode;
    }
    if (wildcard.back() != '\\') wildcard += '\\';
    // A relative DIR gives a relative wildcard, as the dialog gets when its wildcard is typed so:
    // every path of the search is then resolved from the working directory, as in the dialog.
    char here[PATH_MAX];
    if (argv[1][0] != '/' && getcwd(here, sizeof here) != nullptr) {
        std::string prefix = m.view().toDosPath(here);
        if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
        if (!prefix.empty() && wildcard.starts_with(prefix)) wildcard.erase(0, prefix.size());
    }
    wildcard += argv[2];
    if (wildcard.size() > WildcardLimit) {
        std::fprintf(stderr, "search_driver: the wildcard %s passes %zu characters\n",
                     wildcard.c_str(), WildcardLimit);
        return NoProgramExitCode;
    }
    host::Options options;
    options.wildcard = wildcard;
    options.text = argc == 4 ? argv[3] : "";
    options.noMouse = true;
    m.layOut(options);
    platform::installMachine(&m);

    // The program's start, up to the dialog on the (private) screen, then what Ok does.
    startProgram();
    std::memset(ResultRows, 0, ResultRowsSize_bytes);
    if (wildcard.find('*') == std::string::npos) wildcard += "*.*";
    startSearch(wildcard);

    const std::uint16_t rows = RunningSearch.rowCount;
    std::string host;
    for (std::uint16_t k = 1; k <= rows; ++k) {
        const std::string_view dosPath = ResultPaths[k - 1].text();
        if (m.view().resolve(dosPath, host) != 0) {
            std::fprintf(stderr, "search_driver: %.*s does not resolve\n",
                         static_cast<int>(dosPath.size()), dosPath.data());
            continue;
        }
        std::fwrite(host.data(), 1, host.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    int code = 0;
    if (rows >= MaxResultRows) {
        std::fprintf(stderr,
                     "search_driver: the list is full (%u rows); the search was cut short\n",
                     static_cast<unsigned>(MaxResultRows));
        code = CutShortExitCode;
    }
    if (std::getenv("SEARCH_DRIVER_RSS") != nullptr) reportResidentSet();
    // The finder ends by DOS function 4Ch, without destructors (RealMachine::terminate): the
    // view's caches and threads are not taken down here either, or their teardown, a few
    // milliseconds for a large tree, would count as the search's.
    std::fflush(stderr);
    std::_Exit(code);
}
