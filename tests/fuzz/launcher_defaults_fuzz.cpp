// What tfind reads of its own outside the command line: the remembered fields and
// TFIND_DEFAULT_OPTS. Whatever the bytes, a fields file gives texts of at most 255 bytes that
// come back the same through their own form, or nothing; the defaults give options the finder
// can take, or one line that echoes no control character to the terminal.
//
// Input: the bytes of a fields file, or of TFIND_DEFAULT_OPTS (both are tried).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/DefaultOptions.h"
#include "host/StateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    if (const auto fields = host::parseFields(bytes)) {
        if (fields->wildcard.size() > 255 || fields->text.size() > 255) std::abort();
        if (host::parseFields(host::formatFields(*fields)) != fields) std::abort();
    }

    // A C string, as the environment holds it: up to the first NUL.
    const std::string defaults = bytes.substr(0, bytes.find('\0'));
    std::string error;
    const auto options = host::readOptions(defaults.c_str(), {}, size % 2 == 0, error);
    if (options) {
        if (options->wildcard.size() > 255 || options->text.size() > 255) std::abort();
        if (options->wildcardGiven || options->textGiven) std::abort();  // none on the command line
        return 0;
    }
    if (error.empty() || !std::string_view(error).starts_with("TFIND_DEFAULT_OPTS: ")) std::abort();
    for (const char c : error) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    return 0;
}
