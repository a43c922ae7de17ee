#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Launcher.h"
#include "platform/Machine.h"

namespace {

struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    std::string wildcard;
    std::string text;
    int rows;
};

// In a UTF-8 locale, whatever the locale the tests run in.
std::optional<host::Options> parse(const std::vector<std::string>& words, std::string& error,
                                   bool noColor = false, std::string_view charset = "UTF-8") {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    return host::parseOptions(argv, noColor, error, charset);
}

TEST(LauncherOptions, Table) {
    const OptionCase cases[] = {
        {{}, true, "*.*", "", 0},
        {{"*.TXT"}, true, "*.TXT", "", 0},
        {{"src/*.c", "main"}, true, "src\\*.c", "main", 0},  // Linux slashes become DOS ones
        {{"-w", "*.H", "-t", "int"}, true, "*.H", "int", 0},
        {{"--wildcard=*.C", "--text=x y", "--rows", "43"}, true, "*.C", "x y", 43},
        {{"--rows", "30"}, false, "", "", 0},
        {{"--rows"}, false, "", "", 0},
        {{"--bogus"}, false, "", "", 0},
        {{"a", "b", "c"}, false, "", "", 0},
        {{"-w", "*.A", "*.B"}, false, "", "", 0},  // the wildcard twice
        {{"--sound=1"}, false, "", "", 0},
        {{"--", "-odd.txt"}, true, "-odd.txt", "", 0},
        {{std::string(256, 'x')}, false, "", "", 0},
    };
    for (const OptionCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_EQ(o.has_value(), c.ok) << error;
        if (!o) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
            continue;
        }
        EXPECT_EQ(o->wildcard, c.wildcard);
        EXPECT_EQ(o->text, c.text);
        EXPECT_EQ(o->rows, c.rows);
    }
}

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += "[" + a + "]";
    return out;
}

TEST(LauncherOptions, GnuForms) {
    struct Case {
        std::vector<std::string> args;
        std::string wildcard, text;
        int rows;
        bool print0, quiet, mono;
    };
    // clang-format off
    const Case cases[] = {
        // args                       wildcard  text      rows  -0     -q     mono
        // Clusters and attached values.
        {{"-0w*.h"},                  "*.h",    "",       0,    true,  false, false},
        {{"-w*.h"},                   "*.h",    "",       0,    false, false, false},
        {{"-tfoo"},                   "*.*",    "foo",    0,    false, false, false},
        {{"-0qt", "x y"},             "*.*",    "x y",    0,    true,  true,  false},
        {{"-q0"},                     "*.*",    "",       0,    true,  true,  false},
        {{"-w", "-odd"},              "-odd",   "",       0,    false, false, false},
        {{"--rows=43"},               "*.*",    "",       43,   false, false, false},
        {{"--rows", "50"},            "*.*",    "",       50,   false, false, false},
        {{"--text="},                 "*.*",    "",       0,    false, false, false},
        // Unique prefixes of the long options.
        {{"--wild=*.C"},              "*.C",    "",       0,    false, false, false},
        {{"--wil", "*.C"},            "*.C",    "",       0,    false, false, false},
        {{"--ro", "25"},              "*.*",    "",       25,   false, false, false},
        {{"--pr", "--q", "--mon"},    "*.*",    "",       0,    true,  true,  true},
        // Words: anywhere among the options, everything after --, and - alone.
        {{"*.C", "--mono", "main"},   "*.C",    "main",   0,    false, false, true},
        {{"--", "-x", "--mono"},      "-x",     "--mono", 0,    false, false, false},
        {{"-"},                       "-",      "",       0,    false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o.has_value()) << error;
        EXPECT_EQ(o->wildcard, c.wildcard);
        EXPECT_EQ(o->text, c.text);
        EXPECT_EQ(o->rows, c.rows);
        EXPECT_EQ(o->print0, c.print0);
        EXPECT_EQ(o->quiet, c.quiet);
        EXPECT_EQ(o->mono, c.mono);
    }
}

TEST(LauncherOptions, GnuMessages) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // getopt_long's own words, without the program name it would have put first.
    const Case cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--mono", "-0xq"}, "invalid option -- 'x'"},
        {{"--rows"}, "option '--rows' requires an argument"},
        {{"--ro"}, "option '--rows' requires an argument"},
        {{"-0w"}, "option requires an argument -- 'w'"},
        {{"--mo"}, "option '--mo' is ambiguous; possibilities: '--mouse-to-button' '--mono'"},
        {{"--sound=1"}, "option '--sound' doesn't allow an argument"},
        {{"--q=1"}, "option '--quiet' doesn't allow an argument"},
        // A word echoed in a message cannot steer the terminal.
        {{"-\x1b"}, "invalid option -- '\\x1B'"},
        {{"--\x1b[31m"}, "unrecognized option '--\\x1B[31m'"},
        {{"-w", "*.A", "--", "*.B"}, "the wildcard is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::string error;
        EXPECT_FALSE(parse(c.args, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

TEST(LauncherOptions, EachParseStartsAfresh) {
    // getopt_long keeps its place between calls: a scan that stopped inside a cluster went on
    // there in the next parse, and one that ended kept the next from reading anything.
    std::string error;
    EXPECT_FALSE(parse({"-x0"}, error).has_value());
    auto o = parse({"-q"}, error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_TRUE(o->quiet);
    EXPECT_FALSE(o->print0);
    o = parse({"--rows", "43", "*.C"}, error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->rows, 43);
    EXPECT_EQ(o->wildcard, "*.C");
}

// --help is read in an 80-column terminal: no line of it may wrap there.
TEST(LauncherOptions, HelpFitsEightyColumns) {
    const std::string text = host::usageText();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        EXPECT_LE(end - start, 80U) << text.substr(start, end - start);
        start = end + 1;
    }
}

TEST(LauncherOptions, FlagsAndNoColor) {
    std::string error;
    auto o = parse(
        {"--sound", "--mouse-to-button", "--no-mouse", "--dos", "-0", "--mono", "--no-border"},
        error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->sound && o->mouseToButton && o->noMouse && o->dosPath && o->print0 && o->mono &&
                o->noBorder);
    o = parse({}, error, /*noColor=*/true);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->mono);
}

TEST(LauncherRecords, AddressesAreNegativeAndRoundTrip) {
    // Segments of 0x8000 and above: the finder always meets the negative form.
    for (std::uint16_t seg :
         {host::RecordLayout::wildcardSegment, host::RecordLayout::settingsSegment,
          host::RecordLayout::resultSegment, host::RecordLayout::searchSegment}) {
        const std::string arg = host::farAddressArgument(seg);
        ASSERT_EQ(arg[0], '-') << arg;
        const auto p = platform::FarPointer::fromPacked(static_cast<std::uint32_t>(std::stol(arg)));
        EXPECT_EQ(p.segment, seg);
        EXPECT_EQ(p.offset, 0);
    }
    EXPECT_EQ(host::farAddressArgument(0x9E00, 0x0010), "-1644167152");
    EXPECT_EQ(host::farAddressArgument(0x2F3A, 0x0120), "792330528");
}

TEST(LauncherRecords, SchemesAreReadable) {
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        host::Options o;
        o.mono = mono;
        const auto s = host::settingsRecord(o);
        ASSERT_EQ(s.size(), 97u);
        for (std::size_t offset :
             {55u, 57u, 58u, 64u, 65u, 66u, 67u, 68u, 69u, 70u, 76u, 77u, 78u, 79u, 81u}) {
            const int fg = s[offset] & 0x0F, bg = (s[offset] >> 4) & 0x07;
            EXPECT_NE(fg & 7, bg) << "foreground equals background at settings byte " << offset;
        }
        // Focus must show: the focused looks differ from the normal ones.
        EXPECT_NE(s[57], s[58]);
        EXPECT_NE(s[76], s[77]);
        EXPECT_EQ(s[88], 0);
        EXPECT_EQ(s[96], 0);
    }
    host::Options flags;
    flags.sound = flags.mouseToButton = true;
    const auto s = host::settingsRecord(flags);
    EXPECT_NE(s[88], 0);
    EXPECT_NE(s[96], 0);
}

TEST(LauncherRecords, ImageLayout) {
    std::vector<std::uint8_t> image(platform::ImageSize, 0);
    host::Options o;
    o.wildcard = "C:\\DOS\\*.EXE";
    o.text = "hello";
    host::layOutImage(image, o, 43);
    EXPECT_EQ(image[platform::Bda::videoMode], 3);
    EXPECT_EQ(image[platform::Bda::lastRow], 42);
    EXPECT_NE(image[platform::Bda::mouseVector] | image[platform::Bda::mouseVector + 3], 0);
    EXPECT_EQ(image[platform::Bda::colourSelect], 0x00) << "a black border";
    const std::uint32_t w = platform::FarPointer{host::RecordLayout::wildcardSegment, 0}.linear();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[w + 1]), image[w]), o.wildcard);
    EXPECT_EQ(host::resultText(image), "");
    const std::uint32_t s = platform::FarPointer{host::RecordLayout::settingsSegment, 0}.linear();
    EXPECT_EQ(image[s + 64], host::settingsRecord(o)[64]);

    std::vector<std::uint8_t> mono(platform::ImageSize, 0);
    o.mono = true;
    o.noMouse = true;
    o.noBorder = true;
    host::layOutImage(mono, o, 25);
    EXPECT_EQ(mono[platform::Bda::colourSelect], platform::Border::hostDefault);
    EXPECT_EQ(mono[platform::Bda::videoMode], 7);
    EXPECT_EQ(mono[platform::Bda::mouseVector] | mono[platform::Bda::mouseVector + 3], 0);
    EXPECT_EQ(mono[platform::MonoVideo + 1], 0x70);  // the hint row, reverse
}

TEST(LauncherRows, LargestThatFits) {
    EXPECT_EQ(host::chooseRows(0, 24), 25);  // none fits: the terminal shows a window
    EXPECT_EQ(host::chooseRows(0, 8), 25);
    EXPECT_EQ(host::chooseRows(0, 25), 25);
    EXPECT_EQ(host::chooseRows(0, 42), 25);
    EXPECT_EQ(host::chooseRows(0, 43), 43);
    EXPECT_EQ(host::chooseRows(0, 60), 50);
    EXPECT_EQ(host::chooseRows(43, 60), 43);
    EXPECT_EQ(host::chooseRows(50, 43), 50);  // --rows is the screen's height, not the window's
}

TEST(LauncherOptions, WildcardGoesOverInTheCodePage) {
    // The field shows code page 437: u-umlaut is 0x81 there.
    const std::pair<std::string, std::string> cases[] = {
        {"\xc3\xbctf8 d\xc3\xafr/*.*", "\x81tf8 d\x8br\\*.*"},
        {"\xe2\x96\x91\xe2\x96\x92*.*", "\xb0\xb1*.*"},
    };
    for (const auto& [given, shown] : cases) {
        SCOPED_TRACE(given);
        std::string error;
        const auto o = parse({"-w", given}, error);
        ASSERT_TRUE(o.has_value()) << error;
        EXPECT_EQ(o->wildcard, shown);
    }
}

TEST(LauncherOptions, SearchTextGoesOverAsItsBytes) {
    // The content scan compares bytes: the UTF-8 of the command line matches UTF-8 files.
    std::string error;
    const auto o = parse({"-t", "M\xc3\xbcnz"}, error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->text, "M\xc3\xbcnz");
}

TEST(LauncherOptions, TextTheCodePageCannotHoldIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A character without a code-page byte (the arrow has only a picture in the control range)
    // sent the whole wildcard over as its UTF-8 bytes: the field showed garbage, nothing matched.
    const Case cases[] = {
        {{"-w", "\xe2\x96\x91\xe2\x96\x92\xe2\x86\x91"},
         "-w: '\xe2\x86\x91' (U+2191) has no character in the DOS code page"},
        {{"--wildcard=\xe6\x97\xa5/*.TXT"},
         "--wildcard: '\xe6\x97\xa5' (U+65E5) has no character in the DOS code page"},
        {{"\xf0\x9f\x98\x80.*"},
         "wildcard: '\xf0\x9f\x98\x80' (U+1F600) has no character in the DOS code page"},
        {{"-t", "5 \xe2\x82\xac"},
         "-t: '\xe2\x82\xac' (U+20AC) has no character in the DOS code page"},
        {{"*.*", "a\xe2\x80\x94z"},
         "text: '\xe2\x80\x94' (U+2014) has no character in the DOS code page"},
        // A C1 control is not echoed: the terminal would take it as a command.
        {{"-w", "x\xc2\x9bJ"}, "-w: U+009B has no character in the DOS code page"},
        // Nor one that reorders or moves what follows it (it turned the rest of the line around).
        {{"-w",
          "a\xe2\x80\xae"
          "b"},
         "-w: U+202E has no character in the DOS code page"},
        {{"-t", "\xe2\x80\xa8"}, "-t: U+2028 has no character in the DOS code page"},
        // Bytes that are no UTF-8 at all.
        {{"-w", "bad\xff/*.*"}, "-w: not valid UTF-8 at byte 4 (0xFF)"},
        {{"-t", "\xc3"}, "-t: not valid UTF-8 at byte 1 (0xC3)"},
        {{"-t", "ab\xc0\xaf"}, "-t: not valid UTF-8 at byte 3 (0xC0)"},    // over-long '/'
        {{"-w", "\xed\xa0\x80"}, "-w: not valid UTF-8 at byte 1 (0xED)"},  // a surrogate
        {{"-w", "\x80*.*"}, "-w: not valid UTF-8 at byte 1 (0x80)"},       // a lone continuation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(parse(c.args, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

TEST(LauncherOptions, ArgumentsAreReadInTheLocalesCharacterSet) {
    struct Case {
        std::string charset;
        std::vector<std::string> args;
        std::string wildcard, text, error;  // error: refused with it
    };
    const Case cases[] = {
        // The README's Latin-1 locale: its e-acute was refused as "not valid UTF-8 at byte 4".
        // The text goes over as given, to match the files written in that locale.
        {"ISO-8859-1", {"-t", "caf\xe9"}, "*.*", "caf\xe9", ""},
        {"ISO-8859-1", {"caf\xe9/*.*"}, "caf\x82\\*.*", "", ""},  // 0x82 in the code page
        {"iso88591", {"-w", "\xfc*.*"}, "\x81*.*", "", ""},
        // A character the code page lacks, named by its number: the bytes are the terminal's.
        {"ISO-8859-1",
         {"-w", "\xc0*.*"},
         "",
         "",
         "-w: U+00C0 has no character in the DOS code page"},
        {"ISO-8859-1", {"-t", "x\x85"}, "", "", "-t: U+0085 has no character in the DOS code page"},
        {"ISO-8859-15",
         {"-t", "5 \xa4"},
         "",
         "",
         "-t: U+20AC has no character in the DOS code page"},
        {"KOI8-R", {"\xc1*.*"}, "", "", "wildcard: U+0430 has no character in the DOS code page"},
        {"EUC-JP", {"-w", "a\xa4"}, "", "", "-w: not valid EUC-JP at byte 2 (0xA4)"},  // cut short
        {"EUC-JP", {"-w", "a\xff\xa1"}, "", "", "-w: not valid EUC-JP at byte 2 (0xFF)"},
        // The C locale says nothing of the bytes above ASCII: UTF-8, as a terminal sends them.
        {"ANSI_X3.4-1968", {"-t", "caf\xc3\xa9"}, "*.*", "caf\xc3\xa9", ""},
        {"ANSI_X3.4-1968", {"-t", "caf\xe9"}, "", "", "-t: not valid UTF-8 at byte 4 (0xE9)"},
        {"", {"-w", "\xc3\xbc*.*"}, "\x81*.*", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset + " " + joined(c.args));
        std::string error;
        const auto o = parse(c.args, error, false, c.charset);
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) {
            EXPECT_FALSE(o.has_value());
            continue;
        }
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->wildcard, c.wildcard);
        EXPECT_EQ(o->text, c.text);
    }
}

TEST(LauncherOptions, LocaleCharsetIsTheEnvironmentsOwn) {
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(host::localeCharset(), "UTF-8");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(host::localeCharset(), "ANSI_X3.4-1968");
    if (saved) {
        setenv("LC_ALL", before.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    // The look leaves the program's own locale as it was.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(LauncherLeftOut, SaidOnATerminalOrWhenAsked) {
    struct Case {
        std::vector<std::string> args;
        bool terminal, said;
    };
    const Case cases[] = {
        {{}, true, true},
        // Said into whatever took standard error: an editor's :r !tfind put it beside the path.
        {{}, false, false},
        {{"-q"}, true, false},
        {{"--left-out"}, false, true},
        {{"--le"}, false, true},
        // The later of the two wins, so that an option given before can be undone.
        {{"--left-out", "-q"}, false, false},
        {{"-q", "--left-out"}, false, true},
        {{"--left-out", "-q0"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args) + (c.terminal ? " on a terminal" : " captured"));
        std::string error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o.has_value()) << error;
        EXPECT_EQ(host::tellsLeftOut(*o, c.terminal), c.said);
    }
}

TEST(LauncherPrintedPath, RelativeWhenTheDosPathWas) {
    struct Case {
        std::string dosPath, hostPath, workingDirectory, printed;
    };
    const std::string cwd = "/home/u/proj";
    const Case cases[] = {
        {"A.TXT", "/home/u/proj/a.txt", cwd, "a.txt"},
        {"SUB\\B.TXT", "/home/u/proj/sub/b.txt", cwd, "sub/b.txt"},
        {".\\SUB\\.\\B.TXT", "/home/u/proj/sub/b.txt", cwd, "sub/b.txt"},
        {"SUB\\..\\A.TXT", "/home/u/proj/a.txt", cwd, "a.txt"},
        // .. printed the absolute path while every other relative wildcard printed a relative one.
        {"..\\X\\FILE.C", "/home/u/x/file.c", cwd, "../x/file.c"},
        {"..\\PROJ\\A.TXT", "/home/u/proj/a.txt", cwd, "a.txt"},
        {"..\\..\\..\\..\\..\\ETC\\F", "/etc/f", cwd, "../../../etc/f"},  // .. stops at /
        {"../x/file.c", "/home/u/x/file.c", cwd, "../x/file.c"},
        {"..\\PROJECT\\A.TXT", "/home/u/project/a.txt", cwd, "../project/a.txt"},
        // The drive alone keeps a path relative, as on DOS (the current directory of C:).
        {"C:..\\X\\FILE.C", "/home/u/x/file.c", cwd, "../x/file.c"},
        {"c:A.TXT", "/home/u/proj/a.txt", cwd, "a.txt"},
        {"C:\\HOME\\U\\PROJ\\A.TXT", "/home/u/proj/a.txt", cwd, "/home/u/proj/a.txt"},
        {"C:/ETC/F", "/etc/f", cwd, "/etc/f"},
        {"\\ETC\\F", "/etc/f", cwd, "/etc/f"},
        {"/etc/f", "/etc/f", cwd, "/etc/f"},
        {"ETC\\F", "/etc/f", "/", "etc/f"},
        {"A.TXT", "/home/u/proj/a.txt", "", "/home/u/proj/a.txt"},  // no working directory known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosPath + " from " + c.workingDirectory);
        EXPECT_EQ(host::printedPath(c.dosPath, c.hostPath, c.workingDirectory), c.printed);
    }
}

TEST(LauncherChoice, TheFileTheFindersMachineResolvedOrNoneAtAll) {
    // The tree as it stands when tfind prints: longname_b.txt was listed as LONGNA~1.TXT, and
    // longname_a.txt, created since, would take that alias in a fresh view.
    const std::string cwd = "/t";
    const auto fresh = [](std::string_view dosPath, std::string& hostPath) {
        if (dosPath != "LONGNA~1.TXT" && dosPath != "OTHER.TXT") return false;
        hostPath = dosPath == "OTHER.TXT" ? "/t/other.txt" : "/t/longname_a.txt";
        return true;
    };
    const auto exists = [](const std::string& hostPath) { return hostPath != "/t/removed.txt"; };
    struct Case {
        const char* what;
        std::string resultText;
        std::optional<host::MachineChoice> machine;
        std::optional<std::string> printed;
    };
    const Case cases[] = {
        // Regression: tfind resolved the text afresh and printed longname_a.txt, never listed.
        {"the machine's file", "LONGNA~1.TXT",
         host::MachineChoice{"LONGNA~1.TXT", "/t/longname_b.txt"}, "longname_b.txt"},
        {"the machine's file, absolute as the text was", "C:\\T\\LONGNA~1.TXT",
         host::MachineChoice{"C:\\T\\LONGNA~1.TXT", "/t/longname_b.txt"}, "/t/longname_b.txt"},
        {"gone for the machine: never resolved afresh", "LONGNA~1.TXT",
         host::MachineChoice{"LONGNA~1.TXT", std::nullopt}, std::nullopt},
        {"gone since the machine resolved it", "REMOVED.TXT",
         host::MachineChoice{"REMOVED.TXT", "/t/removed.txt"}, std::nullopt},
        {"no report (an older finder): afresh", "OTHER.TXT", std::nullopt, "other.txt"},
        {"no report, nothing afresh", "NONE.TXT", std::nullopt, std::nullopt},
        {"a report about another text: afresh", "OTHER.TXT",
         host::MachineChoice{"LONGNA~1.TXT", "/t/longname_b.txt"}, "other.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::chosenPath(c.resultText, c.machine, cwd, {fresh, exists}), c.printed);
    }
}

TEST(LauncherLeftOut, MessageSaysHowManyAndWhere) {
    struct Case {
        std::uint64_t tooDeep;
        std::string parent, wildcard, workingDirectory, message;
    };
    const std::string cwd = "/home/u/proj";
    const Case cases[] = {
        {0, "/home/u/proj/src", "*.*", cwd, ""},
        {1, "/home/u/proj/src/deep", "*.TXT", cwd,
         "1 directory below src/deep was too deep for DOS paths and was not searched"},
        {3, "/home/u/proj/src/deep", "SRC\\*.C", cwd,
         "3 directories were too deep for DOS paths and were not searched (the first below "
         "src/deep)"},
        // The path is printed as a chosen file's is: relative when the wildcard was.
        {2, "/home/u/x/deep", "..\\X\\*.*", cwd,
         "2 directories were too deep for DOS paths and were not searched (the first below "
         "../x/deep)"},
        {1, "/home/u/proj/src", "C:\\HOME\\U\\*.*", cwd,
         "1 directory below /home/u/proj/src was too deep for DOS paths and was not searched"},
        {1, "/home/u/proj", "*.*", cwd,
         "1 directory below . was too deep for DOS paths and was not searched"},
        {4, "", "*.*", cwd, "4 directories were too deep for DOS paths and were not searched"},
        // A host name is echoed without the control characters that would steer the terminal.
        {1, "/home/u/proj/a\x1b[2Jb", "*.*", cwd,
         "1 directory below a\\x1B[2Jb was too deep for DOS paths and was not searched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent + " for " + c.wildcard);
        EXPECT_EQ(host::leftOutMessage(c.tooDeep, c.parent, c.wildcard, c.workingDirectory),
                  c.message);
    }
}

TEST(LauncherLeftOut, TheWildcardAsTheDialogLeftIt) {
    std::vector<std::uint8_t> image(platform::ImageSize, 0);
    host::Options o;
    o.wildcard = "SRC\\*.C";
    host::layOutImage(image, o, 25);
    EXPECT_EQ(host::wildcardText(image), "SRC\\*.C");
}

}  // namespace

// What a message may echo: nothing that steers the terminal or moves the text after it.
TEST(LauncherMessages, EchoedTextsCannotSteerTheTerminal) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case utf8[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"a\xC2\x9B"
         "31mb",
         "a\\xC2\\x9B31mb"},  // C1 CSI in UTF-8
        {"a\xE2\x80\xA8"
         "b",
         "a\\xE2\\x80\\xA8b"},  // U+2028 line separator
        {"txt.\xE2\x80\xAE"
         "exe",
         "txt.\\xE2\\x80\\xAEexe"},  // U+202E right-to-left override
        {"a\xE2\x81\xA6"
         "b",
         "a\\xE2\\x81\\xA6b"},  // U+2066 left-to-right isolate
        {"bad\xFF", "bad\\xFF"},
    };
    for (const Case& c : utf8) EXPECT_EQ(host::printable(c.text), c.shown) << c.text;
    // A DOS path the finder handed back is code page 437: its control bytes are the code page's
    // pictures, and its upper half (0x90 is a C1 DCS on a Latin-1 terminal) goes out as UTF-8.
    EXPECT_EQ(host::printableDos("C:\\A\x1b\x90.TXT"), "C:\\A\xE2\x86\x90\xC3\x89.TXT");
}

// -s: the Enter that starts the search waits in the keyboard ring of the data area, where the
// finder's first look at the keyboard takes it; without -s the ring is empty.
TEST(LauncherRecords, SearchAtOncePutsEnterIntoTheKeyboardRing) {
    namespace Bda = platform::Bda;
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "-s" : "no -s");
        std::vector<std::uint8_t> image(platform::ImageSize, 0xAA);
        host::Options o;
        o.search = search;
        host::layOutImage(image, o, 25);
        const auto word = [&](std::uint32_t at) {
            return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
        };
        EXPECT_EQ(word(Bda::keyBufferHead), 0x1E);
        EXPECT_EQ(word(Bda::keyBufferTail), search ? 0x20 : 0x1E);
        if (search) {
            EXPECT_EQ(word(Bda::keyBufferStart), 0x1C0D);
        }
    }
}

TEST(LauncherWildcard, ALongNameInFullGoesOverAsItsDosName) {
    // The entries of a directory as tfind's view names them: a DOS path to the entry's alias.
    const auto dosName = [](std::string_view dosPath) -> std::optional<std::string> {
        if (dosPath == "CMakeLists.txt") return "CMAKEL~1.TXT";
        if (dosPath == "src\\configuration.json") return "CONFIG~1.JSO";
        if (dosPath == "C:\\tmp\\longdirectoryname") return "LONGDI~1";
        if (dosPath == "C:copyright") return "COPYRI~1";
        if (dosPath == "readme.md") return "README.MD";
        if (dosPath == "." || dosPath == ".." || dosPath == "src\\..") return "SRC";
        return std::nullopt;
    };
    struct Case {
        const char* given;
        const char* handedOver;
    };
    const Case cases[] = {
        {"CMakeLists.txt", "CMAKEL~1.TXT"},
        {"src\\configuration.json", "src\\CONFIG~1.JSO"},  // the directory part as typed
        {"C:\\tmp\\longdirectoryname", "C:\\tmp\\LONGDI~1"},
        {"C:copyright", "C:COPYRI~1"},
        {"readme.md", "README.MD"},
        // What names no entry, or not in full, is the dialog's to match.
        {"nothing.txt", "nothing.txt"},
        {"CMake*.txt", "CMake*.txt"},
        {"CMakeLists.tx?", "CMakeLists.tx?"},
        {"src\\", "src\\"},
        // . and .. name a directory, but by no name of its own.
        {".", "."},
        {"..", ".."},
        {"src\\..", "src\\.."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::wildcardWithDosName(c.given, dosName), c.handedOver) << c.given;
    }
}
