/*
 * Splits the default options' text into words, parses them as options, and uses the result as the
 * starting point for parsing the command line. A failure in the defaults ends the work before the
 * command line is looked at.
 */
#include "host/DefaultOptions.h"

namespace host {

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

bool splitShellWords(std::string_view text, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;  // '' makes a word of nothing
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (blank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == text.size()) {
                word += c;
            } else if (text[++i] != '\n') {
                word += text[i];
            }
            // A dropped backslash-newline starts no word by itself: alone between blanks it gives
            // none, while inside a word it joins both halves.
            inWord = inWord || !word.empty();
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                error = "a ' is not closed";
                return false;
            }
            word.append(text.substr(i + 1, close - i - 1));
            // The loop's ++i then steps past the closing quote with the word still open, so a'b
            // c'd is the one word "ab cd".
            i = close;
            continue;
        }
        if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size()) {
                    error = "a \" is not closed";
                    return false;
                }
                const char d = text[i];
                if (d == '"') break;
                // Before any other character the backslash stays: "a\b" keeps all three
                // characters.
                if (d == '\\' && i + 1 < text.size()) {
                    const char e = text[i + 1];
                    if (e == '$' || e == '`' || e == '"' || e == '\\' || e == '\n') {
                        if (e != '\n') word += e;
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
            continue;
        }
        word += c;
    }
    if (inWord) words.push_back(std::move(word));
    return true;
}

std::optional<Options> readOptions(const char* defaults, std::span<char* const> args, bool noColor,
                                   std::string& error) {
    Options start;
    start.mono = noColor;
    if (defaults) {
        std::vector<std::string> words;
        std::optional<Options> read;
        if (splitShellWords(defaults, words, error)) {
            std::vector<char*> argv;
            // These pointers reach into words, which must stay unchanged until the parse returns.
            for (std::string& w : words) argv.push_back(w.data());
            read = parseOptionWords(argv, noColor, error);
        }
        // Empty after a failed split as well as a failed parse, so both errors get the prefix.
        if (!read) {
            error = std::string(DefaultOptionsVariable) + ": " + error;
            return std::nullopt;
        }
        start = *read;
    }
    // The parse clears the given flags first, so a -w in the defaults does not clash with a
    // WILDCARD here.
    return parseOptions(args, start, error);
}

}  // namespace host
