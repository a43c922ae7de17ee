#pragma once
// tfind, the launcher: the parts that are pure and tested on their own (options, the records it
// lays out in the machine's memory, the colour schemes).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Options {
    std::string wildcard = "*.*";
    std::string text;
    bool sound = false;
    bool mouseToButton = false;
    int rows = 0;  // 0: the largest of 25, 43, 50 that fits the terminal
    bool mono = false;
    bool noMouse = false;
    bool noBorder = false;  // the terminal's background around the screen, not black
    bool dosPath = false;
    bool print0 = false;
    bool quiet = false;          // nothing said about directories too deep to search
    bool leftOutAlways = false;  // said also when standard error is no terminal
    bool search = false;         // the search starts at once, as if Enter had been pressed
    // Host-name globs of the entries the file view leaves out (a glob ending in / names
    // directories only), and whether dot names are left out too.
    std::vector<std::string> excludes;
    bool noHidden = false;
    bool fresh = false;  // neither the remembered fields nor remembering this run's
    bool help = false;
    bool version = false;
    // Whether the words parsed gave the wildcard and the text (a field they do not give keeps
    // the value it started with).
    bool wildcardGiven = false;
    bool textGiven = false;
};

// Parses the command line (argv[1..]); on a usage error returns nothing and sets error to one
// line. noColor: NO_COLOR is set in the environment (monochrome then, as with --mono). charset:
// the character set the words are written in, as nl_langinfo(CODESET) names it; none, the
// locale's (localeCharset).
std::optional<Options> parseOptions(std::span<char* const> args, bool noColor, std::string& error,
                                    std::string_view charset = {});
// The same on top of options read before (the defaults): what the command line gives replaces
// their wildcard and text, adds to their exclusions and turns on their flags.
std::optional<Options> parseOptions(std::span<char* const> args, const Options& start,
                                    std::string& error, std::string_view charset = {});
// Options words only, no WILDCARD or TEXT (the defaults of TFIND_DEFAULT_OPTS).
std::optional<Options> parseOptionWords(std::span<char* const> args, bool noColor,
                                        std::string& error, std::string_view charset = {});

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG) as nl_langinfo(CODESET) names
// it: "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968" for the C locale (whose arguments are read as
// UTF-8: its bytes above ASCII mean nothing of their own).
std::string localeCharset();

std::string usageText();

// text as it may be echoed on a terminal: control characters (C0, DEL, C1), the characters that
// move or reorder what follows (U+2028, U+2029, the bidirectional controls) and bytes that are
// no UTF-8 as \xNN, so that a word or a path in a message cannot steer the terminal.
std::string printable(std::string_view text);
// A text in the DOS code page (a path the finder handed back), in UTF-8 for a message, as
// printable shows it.
std::string printableDos(std::string_view dosText);

// The far addresses of the launcher's four records, all at segments of 0x8000 and above, so that
// their addresses are negative numbers on the finder's command line.
struct RecordLayout {
    static constexpr std::uint16_t wildcardSegment = 0x9000;
    static constexpr std::uint16_t settingsSegment = 0x9010;
    static constexpr std::uint16_t resultSegment = 0x9020;
    static constexpr std::uint16_t searchSegment = 0x9030;
};

// The argument the finder receives for a record at segment:0 (a signed 32-bit decimal).
std::string farAddressArgument(std::uint16_t segment, std::uint16_t offset = 0);

// The finder's arguments after its path: the launch token and the far addresses of the wildcard,
// settings, result and search records, in the order the finder reads them.
std::array<std::string, 5> finderArguments();

// The settings record (97 bytes): the colour scheme and the two flags.
std::vector<std::uint8_t> settingsRecord(const Options& options);

// Lays out the BIOS data area, the records and the backdrop in a fresh machine image.
void layOutImage(std::span<std::uint8_t> image, const Options& options, int rows);

// Reads the result text the finder left (its length byte and characters).
std::string resultText(std::span<const std::uint8_t> image);
// Reads the wildcard text as the finder left it: what its field held when the dialog ended.
std::string wildcardText(std::span<const std::uint8_t> image);
// The search text as the finder left it.
std::string searchTextRecord(std::span<const std::uint8_t> image);

// The wildcard given to tfind with its last part, when that names a host entry in full (no *
// or ?, not . or ..), as the entry's DOS name, so that the dialog, which matches DOS names,
// finds it: CMakeLists.txt as CMAKEL~1.TXT, src\configuration.json as src\CONFIG~1.JSO.
// dosName: the DOS name of the entry a DOS path names, or nothing when it names none. Any
// other wildcard comes back as it is.
std::string wildcardWithDosName(
    std::string_view wildcard,
    const std::function<std::optional<std::string>(std::string_view dosPath)>& dosName);

// The path tfind prints for a DOS path the finder handed back, given the host path it resolved
// to and the working directory (empty when unknown): relative to the working directory when
// the DOS path was relative (no root after its optional drive letter, so C:SUB\A.C counts),
// however it climbs (..\x\f.c gives ../x/f.c); the host path as it is otherwise.
std::string printedPath(std::string_view dosPath, std::string_view hostPath,
                        std::string_view workingDirectory);

// What the finder's machine made of the result text when the finder ended, from its report: the
// text it resolved and, when the text still named a file, that file's absolute host path.
struct MachineChoice {
    std::string dosPath;
    std::optional<std::string> hostPath;  // nothing: the file was no longer there
};

// The ways of the file system the choice needs, so that it is tested without one.
struct ChoiceLookups {
    // A resolution of the DOS path in a view of tfind's own (true with the absolute host path).
    std::function<bool(std::string_view dosPath, std::string& hostPath)> resolve;
    // Whether the absolute host path names anything now.
    std::function<bool(const std::string& hostPath)> exists;
};

// The path tfind prints for the result text the finder left (not empty), by the rule of
// printedPath; nothing when the chosen file is no longer there. The finder's machine resolved
// the text in the view the finder listed it from, so its answer is taken when it is about this
// text; without one (an older finder, a report that did not hold together) the text is
// resolved afresh. A file reported that is gone by now is no longer there either: never another.
std::optional<std::string> chosenPath(std::string_view resultText,
                                      const std::optional<MachineChoice>& machine,
                                      std::string_view workingDirectory,
                                      const ChoiceLookups& lookups);

// What tfind says (after "tfind: ") when the search left out directories too deep for DOS paths:
// how many, and below which directory the first one was, printed by the rule of printedPath for
// the wildcard (relative when it was). Empty when nothing was left out.
std::string leftOutMessage(std::uint64_t tooDeep, std::string_view firstParentHostPath,
                           std::string_view wildcard, std::string_view workingDirectory);

// Whether tfind says what the search left out (leftOutMessage): when standard error is a terminal,
// so that a capture of it (an editor's :r !tfind takes standard error too) gets the path alone;
// always with --left-out, never with --quiet, the later of the two winning.
bool tellsLeftOut(const Options& options, bool standardErrorIsTerminal);

// The DOS screen's rows: the requested ones (a terminal that has fewer shows a window onto
// them), else the largest standard height that fits the terminal, 25 when none does.
int chooseRows(int requested, int terminalRows);

}  // namespace host
