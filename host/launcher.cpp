#include <getopt.h>
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/Launcher.h"
#include "platform/Cp437.h"
#include "platform/KeyCodes.h"
#include "platform/LaunchTokens.h"
#include "platform/Machine.h"

namespace host {

namespace {

// At least the given number of digits.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string printableDos(std::string_view dosText) {
    std::string utf8;
    for (const char c : dosText) {
        const platform::Utf8Glyph& g = platform::Cp437Utf8[static_cast<unsigned char>(c)];
        utf8.append(g.bytes.data(), g.size);
    }
    return printable(utf8);
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<platform::Utf8Character> c = platform::decodeUtf8(text, i);
        // The C0 and C1 controls, and the format characters that move or reorder what follows
        // (line and paragraph separators, the bidirectional marks, embeddings and isolates).
        const char32_t p = c ? c->codePoint : 0;
        const bool control = !c || p < 0x20 || (p >= 0x7F && p < 0xA0) || p == 0x200E ||
                             p == 0x200F || (p >= 0x2028 && p <= 0x202E) ||
                             (p >= 0x2066 && p <= 0x2069);
        if (control) {
            const std::size_t length = c ? c->length : 1;
            for (std::size_t k = 0; k < length; ++k)
                out += "\\x" + hex(static_cast<unsigned char>(text[i + k]), 2);
            i += length;
            continue;
        }
        out.append(text.substr(i, c->length));
        i += c->length;
    }
    return out;
}

namespace {

// A character set's name as nl_langinfo(CODESET) gives it, in capitals without its dashes and
// underscores ("ISO-8859-1" and "iso88591" are one).
std::string charsetKey(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return key;
}

// Arguments are read as UTF-8 in a UTF-8 locale, and in the C locale too: its bytes above ASCII
// mean nothing of their own, and a terminal that sends them there sends UTF-8 today.
bool readsAsUtf8(std::string_view charset) {
    const std::string key = charsetKey(charset);
    return key.empty() || key == "UTF8" || key == "ANSIX3.41968" || key == "ASCII" ||
           key == "USASCII";
}

// A character of an argument: its code point and, when it was read as UTF-8, its bytes, which a
// message may echo as they are (those of another character set are the terminal's own, and may
// hold the escapes of a stateful one).
struct ArgumentCharacter {
    char32_t codePoint = 0;
    std::string_view utf8;
};

bool readUtf8(std::string_view what, std::string_view text, std::vector<ArgumentCharacter>& out,
              std::string& error) {
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<platform::Utf8Character> c = platform::decodeUtf8(text, i);
        if (!c) {
            error = std::string(what) + ": not valid UTF-8 at byte " + std::to_string(i + 1) +
                    " (0x" + hex(static_cast<unsigned char>(text[i]), 2) + ")";
            return false;
        }
        out.push_back({c->codePoint, text.substr(i, c->length)});
        i += c->length;
    }
    return true;
}

// The characters of an argument written in the locale's character set (charset, as
// nl_langinfo(CODESET) names it). False with error set at a byte that is no character there.
bool readCharacters(std::string_view what, std::string_view text, std::string_view charset,
                    std::vector<ArgumentCharacter>& out, std::string& error) {
    out.clear();
    if (readsAsUtf8(charset)) return readUtf8(what, text, out, error);
    const std::string name(charset);
    // A name iconv does not know (none of the C library's locales has one): as UTF-8.
    const iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return readUtf8(what, text, out, error);
    std::string in(text);
    char* inNext = in.data();
    std::size_t inLeft = in.size();
    // Most character sets give at most one character a byte; a few give two, and E2BIG says so.
    std::vector<char> units(4 * (in.size() + 1));
    std::size_t produced = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* outNext = units.data() + produced;
        std::size_t outLeft = units.size() - produced;
        // Once the input is taken whole, a call with none ends a stateful set's shift state.
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &outNext, &outLeft)
                                       : iconv(cd, &inNext, &inLeft, &outNext, &outLeft);
        produced = static_cast<std::size_t>(outNext - units.data());
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            units.resize(units.size() * 2);
            continue;
        }
        // EILSEQ: no character of the set; EINVAL: a character cut short at the end.
        const auto at = static_cast<std::size_t>(inNext - in.data());
        error = std::string(what) + ": not valid " + printable(name) + " at byte " +
                std::to_string(at + 1) + " (0x" + hex(static_cast<unsigned char>(in[at]), 2) + ")";
        ok = false;
        break;
    }
    iconv_close(cd);
    if (!ok) return false;
    for (std::size_t k = 0; k + 4 <= produced; k += 4) {
        char32_t unit = 0;
        for (std::size_t b = 0; b < 4; ++b)
            unit |= static_cast<char32_t>(static_cast<unsigned char>(units[k + b])) << (8 * b);
        out.push_back({unit, {}});
    }
    return true;
}

// The dialog holds its texts in the code page: a character it lacks has no faithful form there
// (taking the text's bytes instead garbles the whole field and finds nothing), so such a text is
// refused, naming the first character that cannot go over. False with error set then.
bool codePageForm(std::string_view what, std::string_view text, std::string_view charset,
                  std::string& out, std::string& error) {
    out.clear();
    std::vector<ArgumentCharacter> characters;
    if (!readCharacters(what, text, charset, characters, error)) return false;
    for (const ArgumentCharacter& c : characters) {
        const std::optional<std::uint8_t> byte = platform::unicodeToCp437(c.codePoint);
        if (!byte) {
            // A C1 control, or a character that moves or reorders what follows it, is named by
            // its number only: echoed, it would steer the terminal. So is one not read as UTF-8.
            const bool byNumber = c.utf8.empty() || printable(c.utf8) != c.utf8;
            const std::string number = "U+" + hex(c.codePoint, 4);
            error = std::string(what) + ": " +
                    (byNumber ? number : "'" + std::string(c.utf8) + "' (" + number + ")") +
                    " has no character in the DOS code page";
            return false;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return true;
}

// A wildcard typed the Linux way works too: the finder's paths use backslashes.
bool dosWildcard(std::string_view what, std::string_view text, std::string_view charset,
                 std::string& out, std::string& error) {
    if (!codePageForm(what, text, charset, out, error)) return false;
    std::replace(out.begin(), out.end(), '/', '\\');
    return true;
}

// The search text is checked the same way but goes over as the bytes it was given: the content
// scan compares bytes, and the files a user means are written in the locale's character set, as
// the command line is (the field shows those bytes as code-page characters).
bool searchText(std::string_view what, std::string_view text, std::string_view charset,
                std::string& out, std::string& error) {
    std::string converted;
    if (!codePageForm(what, text, charset, converted, error)) return false;
    out = text;
    return true;
}
}  // namespace

std::string usageText() {
    return "usage: tfind [OPTIONS] [WILDCARD [TEXT]]\n"
           "Opens the file finder in the terminal and prints the path of the file you pick.\n"
           "\n"
           "  -w, --wildcard W      initial wildcard (default \"*.*\"), e.g. 'src/*.CPP'\n"
           "  -t, --text T          initial search text: list only files that contain it\n"
           "      --sound           play the cues of the message boxes (or ring the bell)\n"
           "      --mouse-to-button message boxes move the pointer to their buttons\n"
           "      --rows 25|43|50   screen height (default: the largest that fits)\n"
           "      --mono            monochrome (also when NO_COLOR is set)\n"
           "      --no-mouse        no mouse driver\n"
           "      --no-border       leave the terminal's own background around the screen\n"
           "      --dos             print the path as the finder handed it back (a DOS path)\n"
           "  -0, --print0          end the printed path with NUL instead of newline\n"
           "  -q, --quiet           say nothing about directories too deep to search\n"
           "      --left-out        say it also when standard error is no terminal\n"
           "  -s, --search          search at once, as if Enter had been pressed\n"
           "  -E, --exclude GLOB    leave out files and directories whose name matches GLOB\n"
           "                        (repeatable; GLOB/ only directories): never listed,\n"
           "                        never searched\n"
           "      --no-hidden       leave out dot names (the ones DOS shows as hidden)\n"
           "      --fresh           start from the default fields, and do not remember them\n"
           "  -h, --help            this text\n"
           "      --version         the version\n"
           "\n"
           "Short options may be clustered and take their value attached (-0w'*.h'), long\n"
           "ones as --rows=43 or --rows 43, shortened to any unique prefix (--wild); --\n"
           "ends the options. WILDCARD and TEXT are the same as -w and -t.\n"
           "\n"
           "Given no WILDCARD, TEXT, -w or -t, the fields start as the last run left them\n"
           "(kept in $XDG_STATE_HOME/tfind/, by default ~/.local/state/tfind/).\n"
           "TFIND_DEFAULT_OPTS holds options read before the command line's, split as the\n"
           "shell splits words (quotes and backslashes group them; nothing is expanded).\n"
           "\n"
           "A WILDCARD whose last part names a file or directory in full (no * or ?) is\n"
           "given to the dialog as that entry's DOS name: CMakeLists.txt as CMAKEL~1.TXT.\n"
           "\n"
           "W and T are read in the locale's character set and take the characters of the\n"
           "DOS code page (437) only; another character is refused. T is searched for as\n"
           "the bytes it was given, so it matches files in the locale's character set;\n"
           "ASCII letters match either case.\n"
           "\n"
           "A directory whose DOS path would pass 67 characters is not searched; when the\n"
           "dialog has ended, tfind says how many were left out on standard error, when that\n"
           "is a terminal (or with --left-out).\n"
           "\n"
           "In the dialog: Enter searches (or chooses the selected file in the list), Tab\n"
           "and Shift-Tab move between the fields, Alt-S stops a search, Esc cancels.\n"
           "\n"
           "exit status: 0 a file was chosen (its path on stdout), 1 nothing chosen,\n"
           "             2 error (usage, no terminal, terminal too small, finder failed),\n"
           "             130 interrupted, 128+N ended by signal N sent to tfind\n"
           "             (SIGTERM 143, SIGHUP 129, SIGQUIT 131)\n";
}

namespace {

// The values getopt_long returns for the options without a short form.
enum LongOnly : int {
    soundOption = 256,
    mouseToButtonOption,
    rowsOption,
    monoOption,
    noMouseOption,
    noBorderOption,
    dosOption,
    noHiddenOption,
    freshOption,
    versionOption,
    leftOutOption,
};

// "-" first: every word that is no option comes back as the argument of option 1, in its place
// (today's rule, whatever POSIXLY_CORRECT says); ":" next: a missing argument is told apart.
constexpr char ShortOptions[] = "-:w:t:0qsE:h";
constexpr option LongOptions[] = {
    {"wildcard", required_argument, nullptr, 'w'},
    {"text", required_argument, nullptr, 't'},
    {"sound", no_argument, nullptr, soundOption},
    {"mouse-to-button", no_argument, nullptr, mouseToButtonOption},
    {"rows", required_argument, nullptr, rowsOption},
    {"mono", no_argument, nullptr, monoOption},
    {"no-mouse", no_argument, nullptr, noMouseOption},
    {"no-border", no_argument, nullptr, noBorderOption},
    {"dos", no_argument, nullptr, dosOption},
    {"print0", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"left-out", no_argument, nullptr, leftOutOption},
    {"search", no_argument, nullptr, 's'},
    {"exclude", required_argument, nullptr, 'E'},
    {"no-hidden", no_argument, nullptr, noHiddenOption},
    {"fresh", no_argument, nullptr, freshOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

std::string longName(int value) {
    for (const option& o : LongOptions) {
        if (o.name && o.val == value) return std::string("--") + o.name;
    }
    return {};
}

bool takesNoArgument(int value) {
    for (const option& o : LongOptions) {
        if (o.name && o.val == value) return o.has_arg == no_argument;
    }
    return false;
}

std::string quotedCharacter(int c) {
    return "'" + printable(std::string(1, static_cast<char>(c))) + "'";
}

// What getopt_long says with opterr on, without its argv[0]. With opterr off it tells only its
// return value and optopt: a missing argument (':') is always met at the last word; optopt 0 is
// a long option it could not pick (the word is the one just passed); the value of an option
// without argument is a long option given a value; any other optopt is a short option unknown
// (its word may not be passed yet, inside a cluster).
std::string usageError(int returned, int failedOption, std::string_view lastWord) {
    if (returned == ':') {
        return lastWord.starts_with("--")
                   ? "option '" + longName(failedOption) + "' requires an argument"
                   : "option requires an argument -- " + quotedCharacter(failedOption);
    }
    if (failedOption == 0) {
        std::string_view name = lastWord.starts_with("--") ? lastWord.substr(2) : lastWord;
        name = name.substr(0, name.find('='));
        std::string candidates;
        for (const option& o : LongOptions) {
            if (o.name && std::string_view(o.name).starts_with(name))
                candidates += " '--" + std::string(o.name) + "'";
        }
        if (!candidates.empty()) {
            return "option '" + printable(lastWord) + "' is ambiguous; possibilities:" + candidates;
        }
        return "unrecognized option '" + printable(lastWord) + "'";
    }
    if (takesNoArgument(failedOption))
        return "option '" + longName(failedOption) + "' doesn't allow an argument";
    return "invalid option -- " + quotedCharacter(failedOption);
}

// The words that are no options: WILDCARD and TEXT, each unless its option gave it already.
bool takeWords(std::span<const std::string_view> words, std::string_view charset, Options& o,
               std::string& error) {
    if (words.size() > 2) {
        error = "too many arguments (a wildcard and a text at most)";
        return false;
    }
    if (!words.empty()) {
        if (o.wildcardGiven) {
            error = "the wildcard is given twice";
            return false;
        }
        if (!dosWildcard("wildcard", words[0], charset, o.wildcard, error)) return false;
        o.wildcardGiven = true;
    }
    if (words.size() == 2) {
        if (o.textGiven) {
            error = "the text is given twice";
            return false;
        }
        if (!searchText("text", words[1], charset, o.text, error)) return false;
        o.textGiven = true;
    }
    return true;
}

// An exclusion is matched against one host name at a time: a / inside it could never match
// (a trailing one says "directories only").
bool exclusionGlob(std::string_view name, std::string_view glob, std::string& error) {
    const std::string_view inside = glob.ends_with('/') ? glob.substr(0, glob.size() - 1) : glob;
    if (inside.empty()) {
        error = std::string(name) + " takes a glob of names, not '" + printable(glob) + "'";
        return false;
    }
    if (inside.find('/') != std::string_view::npos) {
        error = std::string(name) + " '" + printable(glob) +
                "': a glob of names holds no / (a last one means directories only)";
        return false;
    }
    return true;
}

std::optional<Options> parseWords(std::span<char* const> args, const Options& start,
                                  bool wordsAllowed, std::string_view charsetGiven,
                                  std::string& error) {
    const std::string charset = charsetGiven.empty() ? localeCharset() : std::string(charsetGiven);
    Options o = start;
    o.wildcardGiven = false;
    o.textGiven = false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>("tfind"));
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    std::vector<std::string_view> positional;
    // getopt_long keeps its place in globals: 0 starts glibc's scan afresh, also after a scan
    // that stopped at an error. The messages are tfind's own, whatever argv[0] is.
    optind = 0;
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        const int c = getopt_long(argc, argv.data(), ShortOptions, LongOptions, &longIndex);
        if (c == -1) break;
        // The option as it was named, in full when a prefix of it was typed.
        const std::string name =
            longIndex >= 0 ? longName(c) : std::string("-") + static_cast<char>(c);
        const std::string_view value = optarg ? optarg : "";
        switch (c) {
        case 1: positional.push_back(value); break;
        case 'w':
            if (!dosWildcard(name, value, charset, o.wildcard, error)) return std::nullopt;
            o.wildcardGiven = true;
            break;
        case 't':
            if (!searchText(name, value, charset, o.text, error)) return std::nullopt;
            o.textGiven = true;
            break;
        case 'E':
            if (!exclusionGlob(name, value, error)) return std::nullopt;
            o.excludes.emplace_back(value);
            break;
        case rowsOption:
            if (value != "25" && value != "43" && value != "50") {
                error = "--rows takes 25, 43 or 50, not '" + printable(value) + "'";
                return std::nullopt;
            }
            o.rows = value == "25" ? 25 : value == "43" ? 43 : 50;
            break;
        case soundOption: o.sound = true; break;
        case mouseToButtonOption: o.mouseToButton = true; break;
        case monoOption: o.mono = true; break;
        case noMouseOption: o.noMouse = true; break;
        case noBorderOption: o.noBorder = true; break;
        case dosOption: o.dosPath = true; break;
        case '0': o.print0 = true; break;
        case 'q':
            o.quiet = true;
            o.leftOutAlways = false;
            break;
        case leftOutOption:
            o.leftOutAlways = true;
            o.quiet = false;
            break;
        case 's': o.search = true; break;
        case noHiddenOption: o.noHidden = true; break;
        case freshOption: o.fresh = true; break;
        case 'h': o.help = true; break;
        case versionOption: o.version = true; break;
        default:
            error = usageError(c, optopt, argv[static_cast<std::size_t>(optind - 1)]);
            return std::nullopt;
        }
    }
    // After "--" the rest are words, whatever they look like.
    for (int i = optind; i < argc; ++i) positional.push_back(argv[static_cast<std::size_t>(i)]);
    if (!wordsAllowed && !positional.empty()) {
        error = "holds options only, not '" + printable(positional.front()) + "'";
        return std::nullopt;
    }
    if (!takeWords(positional, charset, o, error)) return std::nullopt;
    if (o.wildcard.size() > 255 || o.text.size() > 255) {
        error = "the wildcard and the text hold at most 255 characters";
        return std::nullopt;
    }
    return o;
}

}  // namespace

std::string localeCharset() {
    // The locale is taken for this look only: tfind runs in the C locale, whatever the user's is.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    // A locale that is set but not installed leaves the C locale.
    std::setlocale(LC_CTYPE, "");
    const char* name = nl_langinfo(CODESET);
    std::string charset = name ? name : "";
    std::setlocale(LC_CTYPE, saved.c_str());
    return charset;
}

std::optional<Options> parseOptions(std::span<char* const> args, bool noColor, std::string& error,
                                    std::string_view charset) {
    Options start;
    start.mono = noColor;
    return parseWords(args, start, true, charset, error);
}

std::optional<Options> parseOptions(std::span<char* const> args, const Options& start,
                                    std::string& error, std::string_view charset) {
    return parseWords(args, start, true, charset, error);
}

std::optional<Options> parseOptionWords(std::span<char* const> args, bool noColor,
                                        std::string& error, std::string_view charset) {
    Options start;
    start.mono = noColor;
    return parseWords(args, start, false, charset, error);
}

std::string farAddressArgument(std::uint16_t segment, std::uint16_t offset) {
    const std::uint32_t packed = platform::FarPointer{segment, offset}.packed();
    return std::to_string(static_cast<std::int32_t>(packed));
}

std::array<std::string, 5> finderArguments() {
    return {std::string(platform::FinderLaunchToken),
            farAddressArgument(RecordLayout::wildcardSegment),
            farAddressArgument(RecordLayout::settingsSegment),
            farAddressArgument(RecordLayout::resultSegment),
            farAddressArgument(RecordLayout::searchSegment)};
}

std::vector<std::uint8_t> settingsRecord(const Options& o) {
    std::vector<std::uint8_t> s(97, 0);
    struct Scheme {
        std::uint8_t listNormal, listSelected, listSelectedNoFocus, body, title, hotkey;
        std::uint8_t infoBody, infoTitle, confirmBody, confirmTitle;
        std::uint8_t button, buttonFocused, buttonHotkey, buttonFocusedHotkey, input;
    };
    // Colour: a grey dialog with a blue title bar, a cyan list, green buttons, blue fields; the
    // error box is red, the question box grey with a red title.
    constexpr Scheme colour{0x30, 0x1E, 0x3F, 0x70, 0x1F, 0x74, 0x4F, 0x70,
                            0x70, 0x4F, 0x20, 0x2F, 0x2E, 0x2E, 0x1F};
    // Monochrome: the MDA attributes (0x07 normal, 0x0F intense, 0x70 reverse).
    constexpr Scheme mono{0x07, 0x70, 0x0F, 0x07, 0x70, 0x0F, 0x07, 0x70,
                          0x07, 0x70, 0x07, 0x70, 0x0F, 0x70, 0x70};
    const Scheme& c = o.mono ? mono : colour;
    s[55] = c.listNormal;
    s[57] = c.listSelected;
    s[58] = c.listSelectedNoFocus;
    s[64] = c.body;
    s[65] = c.title;
    s[66] = c.hotkey;
    s[67] = c.infoBody;
    s[68] = c.infoTitle;
    s[69] = c.confirmBody;
    s[70] = c.confirmTitle;
    s[76] = c.button;
    s[77] = c.buttonFocused;
    s[78] = c.buttonHotkey;
    s[79] = c.buttonFocusedHotkey;
    s[81] = c.input;
    s[88] = o.mouseToButton ? 1 : 0;
    s[96] = o.sound ? 1 : 0;
    return s;
}

namespace {
void putText(std::span<std::uint8_t> image, std::uint16_t segment, std::string_view text) {
    const std::uint32_t at = platform::FarPointer{segment, 0}.linear();
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    image[at] = static_cast<std::uint8_t>(n);
    std::memcpy(image.data() + at + 1, text.data(), n);
}

void putWord(std::span<std::uint8_t> image, std::uint32_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr std::string_view Hints =
    " tfind   Enter search/choose   Tab next field   Alt-S stop search   Esc cancel";
}  // namespace

void layOutImage(std::span<std::uint8_t> image, const Options& o, int rows) {
    namespace Bda = platform::Bda;
    const std::uint8_t mode = o.mono ? 7 : 3;
    image[Bda::videoMode] = mode;
    putWord(image, Bda::screenColumns, 80);
    image[Bda::lastRow] = static_cast<std::uint8_t>(rows - 1);
    image[Bda::cursorStartLine] = 6;
    image[Bda::cursorEndLine] = 7;
    // Black around the screen in a larger terminal, as a monitor's border; or nothing of ours.
    image[Bda::colourSelect] = o.noBorder ? platform::Border::hostDefault : 0x00;
    if (!o.noMouse) {
        // Any non-zero vector says a driver is installed; this one points into the BIOS area.
        putWord(image, Bda::mouseVector, 0x0010);
        putWord(image, Bda::mouseVector + 2, 0xF000);
    }

    // The backdrop: a plain background, the key hints on row 1 (above the dialog).
    const std::uint32_t video = o.mono ? platform::MonoVideo : platform::ColourVideo;
    const std::uint8_t background = o.mono ? 0x07 : 0x17;
    const std::uint8_t hints = o.mono ? 0x70 : 0x30;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 80; ++c) {
            const std::uint32_t cell = video + static_cast<std::uint32_t>(r * 160 + c * 2);
            const bool hintRow = r == 0;
            const char ch = hintRow && static_cast<std::size_t>(c) < Hints.size()
                                ? Hints[static_cast<std::size_t>(c)]
                                : ' ';
            image[cell] = static_cast<std::uint8_t>(ch);
            image[cell + 1] = hintRow ? hints : background;
        }
    }

    // The keyboard ring empty, or holding the Enter that starts the search before the finder
    // first looks at the keyboard, as a DOS file manager stuffs a key.
    constexpr std::uint16_t ringStart = platform::Bda::keyBufferStart - 0x400;
    putWord(image, Bda::keyBufferStart, platform::Key::enter);
    putWord(image, Bda::keyBufferHead, ringStart);
    putWord(image, Bda::keyBufferTail, o.search ? ringStart + 2 : ringStart);

    putText(image, RecordLayout::wildcardSegment, o.wildcard);
    putText(image, RecordLayout::searchSegment, o.text);
    putText(image, RecordLayout::resultSegment, "");
    const std::vector<std::uint8_t> settings = settingsRecord(o);
    std::memcpy(image.data() + platform::FarPointer{RecordLayout::settingsSegment, 0}.linear(),
                settings.data(), settings.size());
}

namespace {
std::string hostText(std::span<const std::uint8_t> image, std::uint16_t segment) {
    const std::uint32_t at = platform::FarPointer{segment, 0}.linear();
    const std::size_t n = image[at];
    return std::string(reinterpret_cast<const char*>(image.data() + at + 1), n);
}
}  // namespace

std::string resultText(std::span<const std::uint8_t> image) {
    return hostText(image, RecordLayout::resultSegment);
}

std::string wildcardText(std::span<const std::uint8_t> image) {
    return hostText(image, RecordLayout::wildcardSegment);
}

std::string searchTextRecord(std::span<const std::uint8_t> image) {
    return hostText(image, RecordLayout::searchSegment);
}

std::string wildcardWithDosName(
    std::string_view wildcard,
    const std::function<std::optional<std::string>(std::string_view dosPath)>& dosName) {
    std::size_t start = wildcard.find_last_of("\\/");
    start = start == std::string_view::npos ? (wildcard.size() >= 2 && wildcard[1] == ':' ? 2 : 0)
                                            : start + 1;
    const std::string_view last = wildcard.substr(start);
    if (last.empty() || last == "." || last == ".." ||
        last.find_first_of("*?") != std::string_view::npos) {
        return std::string(wildcard);
    }
    const std::optional<std::string> name = dosName(wildcard);
    if (!name || name->empty()) return std::string(wildcard);
    return std::string(wildcard.substr(0, start)) + *name;
}

namespace {
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!name.empty()) out.push_back(name);
    }
    return out;
}
}  // namespace

std::string printedPath(std::string_view dosPath, std::string_view hostPath,
                        std::string_view workingDirectory) {
    std::string_view afterDrive = dosPath;
    if (afterDrive.size() >= 2 && afterDrive[1] == ':') afterDrive.remove_prefix(2);
    const bool relative =
        afterDrive.empty() || (afterDrive.front() != '\\' && afterDrive.front() != '/');
    if (!relative || !workingDirectory.starts_with('/') || !hostPath.starts_with('/'))
        return std::string(hostPath);
    // The view resolved the path against the same working directory, . and .. and all, into
    // names of real directories: the way from one to the other is the names they do not share.
    const std::vector<std::string_view> from = components(workingDirectory);
    const std::vector<std::string_view> to = components(hostPath);
    std::size_t shared = 0;
    while (shared < from.size() && shared < to.size() && from[shared] == to[shared]) ++shared;
    std::string out;
    for (std::size_t i = shared; i < from.size(); ++i) out += "../";
    for (std::size_t i = shared; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size()) out += '/';
    }
    if (out.empty()) return ".";
    if (out.back() == '/') out.pop_back();
    return out;
}

std::optional<std::string> chosenPath(std::string_view resultText,
                                      const std::optional<MachineChoice>& machine,
                                      std::string_view workingDirectory,
                                      const ChoiceLookups& lookups) {
    std::string hostPath;
    if (machine && machine->dosPath == resultText) {
        if (!machine->hostPath || !lookups.exists(*machine->hostPath)) return std::nullopt;
        hostPath = *machine->hostPath;
    } else if (!lookups.resolve(resultText, hostPath)) {
        return std::nullopt;
    }
    return printedPath(resultText, hostPath, workingDirectory);
}

std::string leftOutMessage(std::uint64_t tooDeep, std::string_view firstParentHostPath,
                           std::string_view wildcard, std::string_view workingDirectory) {
    if (tooDeep == 0) return {};
    const std::string below =
        firstParentHostPath.empty()
            ? std::string()
            : printable(printedPath(wildcard, firstParentHostPath, workingDirectory));
    const std::string count = std::to_string(tooDeep);
    if (tooDeep == 1) {
        return "1 directory" + (below.empty() ? "" : " below " + below) +
               " was too deep for DOS paths and was not searched";
    }
    return count + " directories were too deep for DOS paths and were not searched" +
           (below.empty() ? "" : " (the first below " + below + ")");
}

bool tellsLeftOut(const Options& options, bool standardErrorIsTerminal) {
    if (options.quiet) return false;
    return options.leftOutAlways || standardErrorIsTerminal;
}

int chooseRows(int requested, int terminalRows) {
    if (requested) return requested;
    for (int rows : {50, 43}) {
        if (rows <= terminalRows) return rows;
    }
    return 25;
}

}  // namespace host
