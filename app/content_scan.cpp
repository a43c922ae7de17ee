#include "app/ContentScan.h"

#include <array>
#include <cstring>
#include <span>

#include "app/Launch.h"
#include "console/Console.h"
#include "messages/IoPolicy.h"
#include "messages/TextHelpers.h"
#include "platform/FileLayer.h"
#include "platform/Machine.h"
#include "platform/ShortString.h"
#include "widgets/FocusRing.h"

namespace {

constexpr std::size_t Block_bytes = 16384;
// As long as the longest pattern findPattern searches: a match across two blocks lies wholly
// within the carried bytes and the next block.
constexpr std::size_t Carry_bytes = 40;
constexpr std::size_t Buffer_bytes = Carry_bytes + Block_bytes;
constexpr std::uint16_t ByteRecords = 1;
constexpr std::uint8_t ReadAccess = 0;

bool abortKey() { return EventCode == Key::enter || EventCode == Key::altS; }

// One guarded step: repeated while the policy says retry. The step has failed when its last
// attempt gave a code; IoOutcome alone cannot tell, since it stays failed once it is.
template <typename Step>
bool guarded(Step step) {
    std::int16_t code = 0;
    do {
        step();
        code = platform::ioResult();
        checkIo(code);
    } while (IoOutcome == ioRetry);
    return code == 0;
}

}  // namespace

bool fileContains(std::string_view name) {
    const ShortString<79> fileName(name);
    if (!SearchText) return false;
    const std::string_view pattern = SearchText->view();

    platform::FileMode = ReadAccess;
    platform::UntypedFile file;
    platform::assignFile(file, fileName.view());
    if (!guarded([&] { platform::reset(file, ByteRecords); })) return false;

    platform::Heap& heap = platform::machine().heap();
    auto* buffer = static_cast<std::uint8_t*>(heap.allocate(Buffer_bytes));
    const std::span<std::uint8_t> whole(buffer, Buffer_bytes);
    std::array<std::uint8_t, Carry_bytes> carry{};
    std::int16_t found = -1;
    bool firstRead = true;

    for (;;) {
        // The end test comes first, as the loop has always asked it. It is no guarded step: a
        // code it left pending would make the close below be skipped and keep the file open, so
        // it only ends the scan.
        bool atEnd = platform::eof(file);
        if (platform::ioResult() != 0) atEnd = true;
        if (atEnd || found != -1) break;

        pollKey();
        if (abortKey()) break;

        std::uint16_t got = 0;
        if (firstRead) {
            if (!guarded([&] {
                    platform::blockRead(file, whole.first(Block_bytes), Block_bytes, got);
                })) {
                break;
            }
            if (got >= Carry_bytes)
                std::memcpy(carry.data(), buffer + got - Carry_bytes, Carry_bytes);
            found = findPattern(buffer, 0, got, pattern);
            firstRead = false;
        } else {
            if (!guarded([&] {
                    platform::blockRead(file, whole.subspan(Carry_bytes), Block_bytes, got);
                })) {
                break;
            }
            std::memcpy(buffer, carry.data(), Carry_bytes);
            if (got >= Carry_bytes) std::memcpy(carry.data(), buffer + got, Carry_bytes);
            found = findPattern(buffer, 0, static_cast<std::uint16_t>(Carry_bytes + got), pattern);
        }
    }

    const bool contains = found != -1;
    // A failed close changes nothing: the answer stands.
    guarded([&] { platform::close(file); });
    heap.release(buffer, Buffer_bytes);
    return contains;
}

bool passesContentFilter(std::string_view fullPath) {
    if (!SearchText || SearchText->empty()) return true;
    if (!fileContains(fullPath)) return false;
    return !abortKey();
}
