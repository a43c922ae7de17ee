// The aliases of host names and the DOS matching rule on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Aliases.h"
#include "platform/DosNames.h"

namespace {

using platform::makeAliases;
using platform::matchesDosPattern;

// Checks two pure string rules: how a set of host names is turned into unique 8.3 aliases, and
// which DOS patterns match such an alias. The alias tests run whole sets of names through
// makeAliases, since a name's alias depends on its siblings, and compare results by position.
// Further tests hold some aliases back as already given, shuffle the input and force well over a
// thousand collisions. The matching test is a plain table of pattern, name and verdict. No state
// is shared between tests.
struct AliasCase {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> aliases;  // in the order of names
};

// The views borrow the characters of names, so names must outlive the call; the result owns its
// strings. Position i of the result belongs to names[i].
std::vector<std::string> aliasesOf(const std::vector<std::string>& names) {
    std::vector<std::string_view> views(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& a : makeAliases(views)) out.emplace_back(a.view());
    return out;
}

TEST(Aliases, TableOfDirectories) {
    // Not every change forces a tail. Blanks and a leading dot vanish freely, but a dropped inner
    // dot counts as loss: a.b.c has the base AB, which would fit, and still becomes AB~1.C.
    const AliasCase cases[] = {
        {"fitting names keep their form",
         {"readme.txt", "Makefile", "A"},
         {"README.TXT", "MAKEFILE", "A"}},
        {"case twins: the first in byte order keeps the form",
         {"Readme.txt", "README.TXT", "readme.txt"},
         {"README~1.TXT", "README.TXT", "README~2.TXT"}},
        {"several dots: the last one splits, the others are dropped",
         {"archive.tar.gz", "a.b.c"},
         {"ARCHIV~1.GZ", "AB~1.C"}},
        {"a leading dot does not count",
         {".bashrc", ".config.json", ".a.b"},
         {"BASHRC", "CONFIG~1.JSO", "A.B"}},
        {"spaces are dropped without loss", {"my file.txt", " x .c"}, {"MYFILE.TXT", "X.C"}},
        {"lossy characters become _ and force a tail",
         {"caf\xc3\xa9.txt", "a+b", "bad\xff.c", "\xe2\x82\xac"},
         {"CAF_~1.TXT", "A_B~1", "BAD_~1.C", "_~1"}},
        {"device names never stand as themselves",
         {"con.txt", "NUL", "clock$", "com4.h", "com5.h", "lpt3"},
         {"CON~1.TXT", "NUL~1", "CLOCK$~1", "COM4~1.H", "COM5.H", "LPT3~1"}},
        // A real name that looks like a tail keeps it; the generated one moves on.
        {"a name that looks like a tail",
         {"foolish name.txt", "FOOLIS~1.TXT"},
         {"FOOLIS~2.TXT", "FOOLIS~1.TXT"}},
        {"an empty base becomes _", {" .txt", "...", "foo."}, {"_~1.TXT", "_~1", "FOO"}},
        {"trailing dot twin", {"foo", "foo."}, {"FOO", "FOO~1"}},
        {"long extension is cut to three",
         {"index.html", "INDEX.HTM"},
         {"INDEX~1.HTM", "INDEX.HTM"}},
        {"more than nine siblings sharing a prefix",
         {"longname01.txt", "longname02.txt", "longname03.txt", "longname04.txt", "longname05.txt",
          "longname06.txt", "longname07.txt", "longname08.txt", "longname09.txt", "longname10.txt",
          "longname11.txt"},
         {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT",
          "LONGNA~6.TXT", "LONGNA~7.TXT", "LONGNA~8.TXT", "LONGNA~9.TXT", "LONGN~10.TXT",
          "LONGN~11.TXT"}},
        // Two long bases that agree in their first six characters share the candidates.
        {"long bases that agree in six characters",
         {"abcdefxyz", "abcdefgh2", "abcdefgh1"},
         {"ABCDEF~3", "ABCDEF~2", "ABCDEF~1"}},
    };
    // The vectors are compared whole, so a row needs exactly one alias per name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aliasesOf(c.names), c.aliases);
    }
}

// The names new to a directory whose other names keep their aliases: those aliases are not
// given again, the rest goes by the usual rules.
TEST(Aliases, TakenOnesAreNotGiven) {
    // longname_a.txt finds ~1 taken and moves to ~2; README.TXT loses its plain form and gets a
    // tail; zz.c keeps ZZ.C, because only ZZ~1.C is taken.
    const std::vector<std::string> names = {"longname_a.txt", "README.TXT", "zz.c"};
    const std::vector<std::string> taken = {"LONGNA~1.TXT", "README.TXT", "ZZ~1.C"};
    std::vector<platform::DosAlias> given;
    // Each string is converted alone: without siblings, a name that already fits comes back
    // unchanged as a DosAlias.
    for (const std::string& t : taken)
        given.push_back(makeAliases(std::vector<std::string_view>{t})[0]);
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& a : makeAliases(views, given)) out.emplace_back(a.view());
    EXPECT_EQ(out, (std::vector<std::string>{"LONGNA~2.TXT", "README~1.TXT", "ZZ.C"}));
}

TEST(Aliases, DoNotDependOnTheOrderOfTheNames) {
    std::vector<std::string> names = {
        "Readme.txt", "README.TXT", "foolish name.txt", "FOOLIS~1.TXT", "x.y.z",
        "X.Y",        "con",        "longname1.c",      "longname2.c",  "longname3.c"};
    // Captures names by reference, so each call sees the current order. Every alias is tied to its
    // name before sorting, which makes results from different orders comparable.
    const auto pairs = [&]() {
        const auto aliases = aliasesOf(names);
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], aliases[i]);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto first = pairs();
    // Ten names and ten rotations by one: the last restores the starting order, which the reversal
    // below then turns round.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::rotate(names.begin(), names.begin() + 1, names.end());
        ASSERT_EQ(pairs(), first) << "rotation " << i;
    }
    std::reverse(names.begin(), names.end());
    EXPECT_EQ(pairs(), first);
}

TEST(Aliases, AreUniqueInALargeDirectoryOfLookalikes) {
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) names.push_back("Same prefix " + std::to_string(i) + ".text");
    // Already has the form of a generated alias, so the generated ones must step around it. It
    // goes in last so that back() finds its alias, which has to be read before the sort.
    names.push_back("SAMEPR~1.TEX");
    auto aliases = aliasesOf(names);
    EXPECT_EQ(aliases.back(), "SAMEPR~1.TEX");
    std::sort(aliases.begin(), aliases.end());
    // After sorting, duplicates would be neighbours, so reaching the end means there are none.
    EXPECT_EQ(std::adjacent_find(aliases.begin(), aliases.end()), aliases.end());
    for (const auto& a : aliases) {
        // For SAMEPR~1.TEX the dot is at 8 and 12 - 8 - 1 leaves 3, both exactly at the limit.
        const auto dot = a.find('.');
        EXPECT_LE(dot, 8u) << a;
        EXPECT_LE(a.size() - dot - 1, 3u) << a;
    }
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(DosMatching, Table) {
    // A star fills only its own part and hides what follows there, so A*B.C accepts AXYZ.C. A
    // question mark also accepts a missing character: READ?.ME* takes READ.ME. Pattern parts are
    // cut to 8.3, hence LONGNAMEXX.TXT matches LONGNAME.TXT.
    const MatchCase cases[] = {
        {"*", "README", true},
        {"*", "READ.ME", false},
        {"*.*", "README", true},
        {"*.*", "A.B", true},
        {"*.*", "..", true},
        {"?", "A", true},
        {"?", "AB", false},
        {"?", "A.B", false},
        {"?.?", "A", true},
        {"READ?.ME*", "READ.ME", true},
        {"READ?.ME*", "READX.ME", true},
        {"READ?.ME*", "READX.MEX", true},
        {"READ?.ME*", "READXY.ME", false},
        {"READ?.ME*", "README.TXT", false},
        {"DOS*.*", "DOS", true},
        {"DOS*.*", "DOSSHELL.EXE", true},
        {"DOS*.*", "ADOS.TXT", false},
        {"*.txt", "A.TXT", true},
        {"*.TXT", "A.TX", false},
        {"A*B.C", "AXYZ.C", true},
        {"*.PAS", "X.PAS", true},
        {"*.PAS", "X.PA", false},
        {".", ".", true},
        {"..", ".", false},
        {"LONGNAMEXX.TXT", "LONGNAME.TXT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.name);
        EXPECT_EQ(matchesDosPattern(c.pattern, c.name), c.matches);
    }
}

}  // namespace
