// The system's own search, headless: the finder is started as its launcher would start it, on a
// machine of this file's own (the real machine's DOS file services, video memory in a private
// image laid out as tfind lays it out, no terminal, no keys), then its search runs for the wildcard
// (and the search text) and the files found are printed as host paths, one a line.
//
//   search_driver [--answer yes|no] [--pick] DIR PATTERN [TEXT]
//
// With SEARCH_DRIVER_RSS set, it also prints its resident set after the search on standard error,
// once the drive has given back what it holds while the dialog waits (a search cut short at the
// full list still holds what was read ahead for it: its finds never reached their ends, and the
// drive keeps that for ten seconds, as for a walk paused at a box). With
// SEARCH_DRIVER_FILES_AHEAD set, the files of a search with a text are read ahead from the first
// one (where the processors allow it), whether the system holds them in its cache or not, as the
// tests of the read-ahead want it.
//
// A relative DIR below the working directory is searched by a relative wildcard.
//
// The list of the finder holds 801 rows at most: a search that reaches it says so on standard
// error and exits with 3, since its output is then no complete answer.
//
// A message box that opens (a read error, or a file listed and gone before its open: "File not
// found") waits for a key nobody types. Without --answer the driver then says on standard error
// what the box says and exits with 4 for an information box, 5 for a confirmation box. With
// --answer each box is answered as it opens and said on standard error: a confirmation box with
// Yes (the content scan tries again, as often as the box comes back) or No, an information box
// with its one button.
//
// --pick: the rows as the finder holds them (DOS paths), one a line, and an empty line, once the
// search has ended; then, after a line (or the end) on standard input, each row picked as tfind
// picks it, one a line in the same order: the path tfind would print, or an empty line where
// tfind would say the chosen file is no longer there. So a caller can change the tree between the
// search and the picks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Finder.h"
#include "app/Program.h"
#include "app/Search.h"
#include "console/Console.h"
#include "host/Launcher.h"
#include "messages/MessageBoxes.h"
#include "platform/KeyCodes.h"
#include "platform/Machine.h"
#include "platform/real/dos/DosFileView.h"
#include "platform/real/machine/HostDosMachine.h"
#include "platform/real/machine/HostDrive.h"
#include "platform/real/process/Clock.h"

namespace {

constexpr std::uint8_t ScreenRows = 25;
constexpr std::uint8_t ScreenColumns = 80;
constexpr std::uint8_t NoProgramExitCode = 2;
constexpr int CutShortExitCode = 3;
constexpr std::uint8_t InfoBoxExitCode = 4;
constexpr std::uint8_t ConfirmBoxExitCode = 5;
constexpr std::size_t WildcardLimit = 79;

enum class Answer : std::uint8_t { none, yes, no };

// A message box as the screen shows it: what kind, and its text.
struct ShownBox {
    bool confirmation = false;
    std::string text;
};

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

    void setAnswer(Answer answer) { answer_ = answer; }

    // Only a message box waits for a key while the search runs: its loop gives up its time slice
    // when a pass found nothing to do, and the walk and the scan never do.
    void releaseTimeSlice() override {
        const ShownBox box = shownBox();
        const char* kind = box.confirmation ? "confirmation" : "information";
        if (answer_ == Answer::none) {
            std::fprintf(stderr, "search_driver: a box opened (%s): %s\n", kind, box.text.c_str());
            terminate(box.confirmation ? ConfirmBoxExitCode : InfoBoxExitCode);
        }
        const bool yes = answer_ == Answer::yes;
        std::fprintf(stderr, "search_driver: %s box answered %s: %s\n", kind,
                     box.confirmation ? (yes ? "Yes" : "No") : "Ok", box.text.c_str());
        // Any shift state of Y and N answers a confirmation box; Enter is the information box's
        // one button.
        pendingKey_ =
            box.confirmation ? platform::Key::typed(yes ? 'y' : 'n') : platform::Key::enter;
    }

    bool checkKeystroke() override { return pendingKey_ != 0; }
    std::uint16_t readKeystroke() override { return std::exchange(pendingKey_, 0); }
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
    std::uint8_t cell(unsigned column, unsigned row) const {
        return image_[platform::ColourVideo + ((row - 1) * ScreenColumns + (column - 1)) * 2];
    }

    std::string rowText(unsigned row, unsigned from, unsigned to) const {
        std::string text;
        for (unsigned c = from; c <= to; ++c) text += static_cast<char>(cell(c, row));
        return text;
    }

    // The open box, read off the screen as a user reads it: its title bar (a blank, the title),
    // the side lines below its ends, and the text on the two rows below the blank one.
    ShownBox shownBox() const {
        constexpr std::string_view confirmTitle = "\x13 Confirmation", infoTitle = "\xFE Info";
        constexpr std::uint8_t side = 0xB3;
        for (unsigned row = 1; row + 3 <= ScreenRows; ++row) {
            const std::string line = rowText(row, 1, ScreenColumns);
            const bool confirmation = line.find(confirmTitle) != std::string::npos;
            const std::size_t at = line.find(confirmation ? confirmTitle : infoTitle);
            if (at == std::string::npos || at == 0) continue;
            const auto left = static_cast<unsigned>(at);  // the column of the blank before it
            unsigned right = left + 1;
            while (right <= ScreenColumns && cell(right, row + 1) != side) ++right;
            if (cell(left, row + 1) != side || right > ScreenColumns) continue;
            std::string text;
            for (unsigned r = row + 2; r <= row + 3; ++r) {
                std::string part = rowText(r, left + 1, right - 1);
                part.erase(0, part.find_first_not_of(' '));
                part.erase(part.find_last_not_of(' ') + 1);
                if (part.empty()) continue;
                if (!text.empty()) text += ' ';
                text += part;
            }
            return {confirmation, text};
        }
        return {false, "(a box the driver cannot read)"};
    }

    std::vector<std::uint8_t> image_;
    platform::Clock clock_;
    std::string tail_;
    Answer answer_ = Answer::none;
    std::uint16_t pendingKey_ = 0;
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

struct Arguments {
    std::vector<const char*> positional;
    Answer answer = Answer::none;
    bool pick = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--pick") {
            out.pick = true;
        } else if (word == "--answer" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            if (value != "yes" && value != "no") return std::nullopt;
            out.answer = value == "yes" ? Answer::yes : Answer::no;
        } else if (word.starts_with("--")) {
            return std::nullopt;
        } else {
            out.positional.push_back(argv[i]);
        }
    }
    if (out.positional.size() < 2 || out.positional.size() > 3) return std::nullopt;
    return out;
}

std::string workingDirectory() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? here : "";
}

// The rows, then each one picked as tfind picks the row a user chose: the finder's machine
// resolves the result text in the view that listed it, and tfind prints that file, or says it
// is no longer there.
void pickRows(SearchMachine& m, std::uint16_t rows) {
    for (std::uint16_t k = 1; k <= rows; ++k) {
        const std::string_view dosPath = ResultPaths[k - 1].text();
        std::fwrite(dosPath.data(), 1, dosPath.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF && c != '\n';) c = std::getchar();

    // tfind's lookups: a view of its own, which it asks only when the finder's machine said
    // nothing, and a file gone only when the path is known to name nothing.
    const std::string here = workingDirectory();
    const host::ChoiceLookups lookups{
        .resolve =
            [](std::string_view dosPath, std::string& hostPath) {
                platform::HostDrive fresh;
                return fresh.view().resolve(dosPath, hostPath) == platform::DosError::none;
            },
        .exists =
            [](const std::string& hostPath) {
                struct stat st {};
                return stat(hostPath.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
            }};
    for (std::uint16_t k = 1; k <= rows; ++k) {
        const std::string dosPath(ResultPaths[k - 1].text());
        host::MachineChoice choice{.dosPath = dosPath, .hostPath = std::nullopt};
        std::string hostPath;
        if (m.view().resolve(dosPath, hostPath) == platform::DosError::none)
            choice.hostPath = hostPath;
        const std::optional<std::string> printed = host::chosenPath(dosPath, choice, here, lookups);
        if (printed) std::fwrite(printed->data(), 1, printed->size(), stdout);
        std::fputc('\n', stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr,
                     "usage: search_driver [--answer yes|no] [--pick] DIR PATTERN [TEXT]\n");
        return NoProgramExitCode;
    }
    const std::vector<const char*>& words = arguments->positional;
    char directory[PATH_MAX];
    if (realpath(words[0], directory) == nullptr) {
        std::fprintf(stderr, "search_driver: %s: %s\n", words[0], std::strerror(errno));
        return NoProgramExitCode;
    }
    SearchMachine m;
    m.setAnswer(arguments->answer);
    if (std::getenv("SEARCH_DRIVER_FILES_AHEAD") != nullptr)
        m.drive().readAhead().readFilesAheadEvenCached();
    std::string wildcard = m.view().toDosPath(directory);
    if (wildcard.empty()) {
        std::fprintf(stderr, "search_driver: %s is not reachable in the DOS view\n", directory);
        return NoProgramExitCode;
    }
    if (wildcard.back() != '\\') wildcard += '\\';
    // A relative DIR gives a relative wildcard, as the dialog gets when its wildcard is typed so:
    // every path of the search is then resolved from the working directory, as in the dialog.
    char here[PATH_MAX];
    if (words[0][0] != '/' && getcwd(here, sizeof here) != nullptr) {
        std::string prefix = m.view().toDosPath(here);
        if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
        if (!prefix.empty() && wildcard.starts_with(prefix)) wildcard.erase(0, prefix.size());
    }
    wildcard += words[1];
    if (wildcard.size() > WildcardLimit) {
        std::fprintf(stderr, "search_driver: the wildcard %s passes %zu characters\n",
                     wildcard.c_str(), WildcardLimit);
        return NoProgramExitCode;
    }
    host::Options options;
    options.wildcard = wildcard;
    options.text = words.size() == 3 ? words[2] : "";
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
    for (std::uint16_t k = 1; k <= rows && !arguments->pick; ++k) {
        const std::string_view dosPath = ResultPaths[k - 1].text();
        if (m.view().resolve(dosPath, host) != 0) {
            std::fprintf(stderr, "search_driver: %.*s does not resolve\n",
                         static_cast<int>(dosPath.size()), dosPath.data());
            continue;
        }
        std::fwrite(host.data(), 1, host.size(), stdout);
        std::fputc('\n', stdout);
    }
    if (arguments->pick) pickRows(m, rows);
    std::fflush(stdout);
    int code = 0;
    if (rows >= MaxResultRows) {
        std::fprintf(stderr,
                     "search_driver: the list is full (%u rows); the search was cut short\n",
                     static_cast<unsigned>(MaxResultRows));
        code = CutShortExitCode;
    }
    // What the drive holds once the dialog waits for the user.
    m.settleDrive();
    if (std::getenv("SEARCH_DRIVER_RSS") != nullptr) reportResidentSet();
    // The finder ends by DOS function 4Ch, without destructors (RealMachine::terminate): the
    // view's caches and threads are not taken down here either, or their teardown, a few
    // milliseconds for a large tree, would count as the search's.
    std::fflush(stderr);
    std::_Exit(code);
}
