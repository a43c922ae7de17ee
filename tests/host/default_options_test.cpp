// The options of a run: TFIND_DEFAULT_OPTS split as the shell splits words, then the command
// line on top of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/DefaultOptions.h"

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += "[" + w + "]";
    return out;
}

TEST(DefaultOptions, WordsAsTheShellSplitsThem) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t\n ", {}},
        {"--mono -q", {"--mono", "-q"}},
        {"  -E  build  ", {"-E", "build"}},
        {"-w '*.c h' -t \"a b\"", {"-w", "*.c h", "-t", "a b"}},
        {"-w\\ x", {"-w x"}},
        {"a'b'\"c\"d", {"abcd"}},
        {"'' \"\"", {"", ""}},  // quotes make a word of nothing
        {"'it'\\''s'", {"it's"}},
        {"\"\\$HOME \\\" \\\\ \\x\"", {"$HOME \" \\ \\x"}},  // \ in "" keeps only $ ` " \ newline
        {"'\\n $x'", {"\\n $x"}},                            // nothing in '' has a meaning
        // Nothing is expanded: no variable, command, glob or tilde.
        {"$HOME `id` $(id) * ~ ?", {"$HOME", "`id`", "$(id)", "*", "~", "?"}},
        {"a\\\nb", {"ab"}},  // a backslash and newline join the lines
        {"a\\", {"a\\"}},    // a backslash at the end stays, as in sh
        {"\"a\\\nb\"", {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(host::splitShellWords(c.text, words, error)) << error;
        EXPECT_EQ(joined(words), joined(c.words));
    }
    for (const char* unclosed : {"'a", "-w \"x", "a'b'c'", "\"a\\\""}) {
        SCOPED_TRACE(unclosed);
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(host::splitShellWords(unclosed, words, error));
        EXPECT_NE(error.find("is not closed"), std::string::npos) << error;
    }
}

std::optional<host::Options> read(const char* defaults, const std::vector<std::string>& args,
                                  std::string& error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    return host::readOptions(defaults, argv, false, error);
}

TEST(DefaultOptions, TheCommandLineGoesOnTopOfThem) {
    struct Case {
        const char* defaults;
        std::vector<std::string> args;
        std::string wildcard, text;
        bool wildcardGiven, textGiven;
        std::vector<std::string> excludes;
        bool mono, search, noHidden, fresh;
    };
    // clang-format off
    const Case cases[] = {
        // defaults                 args                   wildcard text  given(w, t)    excludes          mono   -s     hidden fresh
        {nullptr,                   {},                    "*.*",   "",   false, false, {},               false, false, false, false},
        {"--mono -s --no-hidden",   {},                    "*.*",   "",   false, false, {},               true,  true,  true,  false},
        // A wildcard or text of the defaults is a default: the command line's replaces it,
        // and only the command line's counts as given.
        {"-w '*.C' -t main",        {},                    "*.C",   "main", false, false, {},             false, false, false, false},
        {"-w '*.C'",                {"*.H"},               "*.H",   "",   true,  false, {},               false, false, false, false},
        {"-w '*.C'",                {"-w", "*.H", "-tx"}, "*.H",   "x",  true,  true,  {},               false, false, false, false},
        // Exclusions add up, whichever says them.
        {"-E .git -E 'node_modules/'", {"--exclude=build", "--fresh"}, "*.*", "", false, false,
                                                                  {".git", "node_modules/", "build"}, false, false, false, true},
        {"",                        {"-sE*.o"},            "*.*",   "",   false, false, {"*.o"},          false, true,  false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.defaults ? c.defaults : "(unset)") + " " + joined(c.args));
        std::string error;
        const std::optional<host::Options> o = read(c.defaults, c.args, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->wildcard, c.wildcard);
        EXPECT_EQ(o->text, c.text);
        EXPECT_EQ(o->wildcardGiven, c.wildcardGiven);
        EXPECT_EQ(o->textGiven, c.textGiven);
        EXPECT_EQ(joined(o->excludes), joined(c.excludes));
        EXPECT_EQ(o->mono, c.mono);
        EXPECT_EQ(o->search, c.search);
        EXPECT_EQ(o->noHidden, c.noHidden);
        EXPECT_EQ(o->fresh, c.fresh);
    }
}

TEST(DefaultOptions, AnErrorNamesWhereItIs) {
    struct Case {
        const char* defaults;
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {"--bogus", {}, "TFIND_DEFAULT_OPTS: unrecognized option '--bogus'"},
        {"--rows 30", {}, "TFIND_DEFAULT_OPTS: --rows takes 25, 43 or 50, not '30'"},
        {"-w '*.c", {}, "TFIND_DEFAULT_OPTS: a ' is not closed"},
        // A word there is a slip of quoting, not a wildcard for every run.
        {"-E *.o x.c", {}, "TFIND_DEFAULT_OPTS: holds options only, not 'x.c'"},
        {"-- x", {}, "TFIND_DEFAULT_OPTS: holds options only, not 'x'"},
        {"--mono", {"--bogus"}, "unrecognized option '--bogus'"},
        {"", {"-E", ""}, "-E takes a glob of names, not ''"},
        {"", {"--exclude=/"}, "--exclude takes a glob of names, not '/'"},
        {"",
         {"-E", "src/gen"},
         "-E 'src/gen': a glob of names holds no / (a last one means directories only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.defaults) + " " + joined(c.args));
        std::string error;
        EXPECT_FALSE(read(c.defaults, c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
