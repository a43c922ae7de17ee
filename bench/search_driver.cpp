// The system's own search, headless: the finder is started as its launcher would start it, on a
// machine of this file's own (the DOS file view and the DOS file handles on the host, video
// memory in a private image, no terminal, no keys), then its search runs for the wildcard (and
// the search text) and the files found are printed as host paths, one a line.
//
//   search_driver DIR PATTERN [TEXT]
//
// A relative DIR below the working directory is searched by a relative wildcard.
//
// The list of the finder holds 801 rows at most: a search that reaches it says so on standard
// error and exits with 3, since its output is then no complete answer.
#include <unistd.h>

#include <chrono>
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
#include "messages/MessageBoxes.h"
#include "platform/LaunchTokens.h"
#include "platform/Machine.h"
#include "platform/real/DosFileView.h"
#include "platform/real/DosFiles.h"

namespace {

using platform::FarPointer;
using platform::FindRecord;

// Where the launcher's four records lie: segments of 0x8000 and above, as the launcher puts
// them, so the addresses on the command line are negative numbers.
constexpr FarPointer WildcardRecord{0x9000, 0};
constexpr FarPointer SettingsRecord{0x9010, 0};
constexpr FarPointer ResultRecord{0x9020, 0};
constexpr FarPointer SearchRecord{0x9030, 0};
constexpr std::size_t SettingsSize_bytes = 97;
constexpr std::uint8_t ColourTextMode = 3;
constexpr std::uint8_t ScreenRows = 25;
constexpr std::uint8_t NoProgramExitCode = 2;
constexpr int CutShortExitCode = 3;
constexpr std::size_t WildcardLimit = 79;

class SearchMachine final : public platform::Machine {
public:
    SearchMachine() : files_(view_), image_(platform::ImageSize, 0) {
        setImage(image_);
        initBiosDataArea(ColourTextMode, ScreenRows);
    }

    platform::DosFileView& view() { return view_; }

    void layOutRecords(std::string_view wildcard, std::string_view text) {
        putText(WildcardRecord, wildcard);
        putText(SearchRecord, text);
        putText(ResultRecord, {});
        // Every colour readable (white on blue), both flags off: no sound, no mouse moves.
        std::uint8_t* settings = farBytes(SettingsRecord, SettingsSize_bytes);
        std::memset(settings, 0x1F, SettingsSize_bytes);
        settings[88] = 0;
        settings[96] = 0;
        tail_ = std::string(platform::FinderLaunchToken);
        for (FarPointer p : {WildcardRecord, SettingsRecord, ResultRecord, SearchRecord}) {
            tail_ += ' ';
            tail_ += std::to_string(static_cast<std::int32_t>(p.packed()));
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
        // 1193182 / 65536 ticks a second.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
        const auto ticks =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(us) * 1193182 / 65536 / 1000000);
        pokeDword(platform::Bda::tickCount, ticks);
        return ticks;
    }
    void releaseTimeSlice() override {}
    void biosWait(std::uint32_t) override {}

    std::string commandTail() override { return tail_; }
    std::string programPath() override {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        return n > 0 ? view_.toDosPath(std::string_view(self, static_cast<std::size_t>(n)))
                     : std::string();
    }
    std::uint16_t findFirst(std::string_view path, std::uint16_t attributes,
                            FindRecord& record) override {
        return view_.findFirst(path, attributes, record);
    }
    std::uint16_t findNext(FindRecord& record) override { return view_.findNext(record); }
    std::uint16_t openFile(std::string_view path, std::uint8_t mode,
                           std::uint16_t& handle) override {
        return files_.open(path, mode, handle);
    }
    std::uint16_t readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                           std::uint16_t& got) override {
        return files_.read(handle, buffer, got);
    }
    std::uint16_t closeFile(std::uint16_t handle) override { return files_.close(handle); }
    std::uint16_t seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                           std::uint32_t& position) override {
        return files_.seek(handle, origin, offset, position);
    }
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
    void putText(FarPointer where, std::string_view text) {
        std::uint8_t* bytes = farBytes(where, 256);
        bytes[0] = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255));
        std::memcpy(bytes + 1, text.data(), bytes[0]);
    }

    platform::DosFileView view_;
    platform::DosFiles files_;
    std::vector<std::uint8_t> image_;
    std::string tail_;
};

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
    m.layOutRecords(wildcard, argc == 4 ? argv[3] : "");
    platform::installMachine(&m);

    // The program's start, up to the dialog on the (private) screen, then what Ok does.
    m.heap().setBudget(FinderHeapBudget_bytes);
    consoleInit();
    initProgramDir();
    initFinder();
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
    // The finder ends by DOS function 4Ch, without destructors (RealMachine::terminate): the
    // view's caches and threads are not taken down here either, or their teardown, a few
    // milliseconds for a large tree, would count as the search's.
    std::fflush(stderr);
    std::_Exit(code);
}
