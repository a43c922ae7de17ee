// The fault shim's table parser (TFIND_FAULTS) on any text: every entry it keeps stands in the
// text as path:operation:errno, with a path that holds no separator and a usable errno, and an
// open of a kept path marks a descriptor with exactly the read and close faults of that path.
//
// Input: the value of TFIND_FAULTS (a NUL ends it, as in the environment).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// The shim without its hooks: the parser and the matching, nothing between this program and
// the C library.
#define TFIND_FAULTS_PARSER_ONLY
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "tests/faults/faults.cpp"
#pragma GCC diagnostic pop

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string_view operationName(Operation operation) {
    switch (operation) {
    case Operation::open: return "open";
    case Operation::read: return "read";
    case Operation::close: return "close";
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string table(reinterpret_cast<const char*>(data), size);
    for (Fault& fault : Faults) fault.calls.store(0);
    FaultCount = 0;
    parseTable(table.c_str());
    const std::string_view text(table.c_str());

    check(FaultCount <= maxFaults);
    for (std::size_t i = 0; i < FaultCount; ++i) {
        const Fault& fault = Faults[i];
        const std::size_t length = strnlen(fault.path, maxPath_bytes);
        check(length > 0 && length < maxPath_bytes);
        const std::string_view path(fault.path, length);
        check(path.find(';') == std::string_view::npos);
        check(fault.errorNumber > 0 && fault.errorNumber <= 4095);
        const std::string written =
            std::string(path) + ":" + std::string(operationName(fault.operation)) + ":";
        check(text.find(written) != std::string_view::npos);
    }

    constexpr int descriptor = 7;
    for (std::size_t i = 0; i < FaultCount; ++i) {
        std::uint16_t mask = 0;
        openFault(Faults[i].path, mask);
        for (std::size_t j = 0; j < FaultCount; ++j) {
            const bool expected = std::strcmp(Faults[i].path, Faults[j].path) == 0 &&
                                  Faults[j].operation != Operation::open;
            check(((mask >> j) & 1u) == (expected ? 1u : 0u));
        }
        noteOpened(descriptor, mask);
        const int failure = descriptorFault(descriptor, Operation::read);
        if (failure != 0) {
            bool found = false;
            for (std::size_t j = 0; j < FaultCount; ++j)
                found =
                    found || (((mask >> j) & 1u) != 0 && Faults[j].operation == Operation::read &&
                              Faults[j].errorNumber == failure);
            check(found);
        }
        noteOpened(descriptor, 0);
    }
    return 0;
}
