// tfind's command line: whatever the words, parseOptions either gives options the finder can take
// (texts of at most 255 characters, a standard screen height) or refuses them with one line that
// echoes no control character to the terminal. getopt_long's global state is reset by every call,
// so the runs do not depend on one another. The words are read in one of four character sets
// (UTF-8, one byte a character, multi-byte, stateful with its escapes), chosen by the size.
//
// Input: the words, separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/Launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());

    constexpr const char* Charsets[] = {"UTF-8", "ISO-8859-1", "EUC-JP", "ISO-2022-JP"};
    std::string error;
    const auto options = host::parseOptions(args, size % 2 == 0, error, Charsets[(size / 2) % 4]);
    if (options) {
        if (options->wildcard.size() > 255 || options->text.size() > 255) std::abort();
        if (options->rows != 0 && options->rows != 25 && options->rows != 43 && options->rows != 50)
            std::abort();
        return 0;
    }
    if (error.empty()) std::abort();
    for (const char c : error) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    return 0;
}
