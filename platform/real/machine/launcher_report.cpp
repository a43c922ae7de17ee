/*
 * Passes the end state of a run through the top of the shared memory image: the directories left
 * out of the file view, and what the result text named. The writer first settles which texts fit,
 * then lays out the payload front to back, and adds the header last because its checksum covers
 * the payload. The reader checks signature, size and checksum before it walks the payload with a
 * moving offset, which must land exactly on the payload's end. Both signatures share the header
 * and the left-out part; the choice is read under the newer one alone.
 */
#include "platform/real/machine/LauncherReport.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view Signature = "TFLEFTv2";
// An older machine's record: the left-out part alone.
constexpr std::string_view SignatureV1 = "TFLEFTv1";
static_assert(Signature.size() == 8 && SignatureV1.size() == 8);
static_assert(LauncherReport::end == ImageSize, "the record ends with the image");
// The limit works out as 65536 - 16 - 10 - 5 = 65505 bytes, shared by all three texts of a record.
static_assert(LauncherReport::maxPathSize_bytes <= 0xFFFF, "a path size is a 16-bit field");

// The values are stored in the record as a byte, so they cannot be renumbered without a new
// signature. The reader takes gone as the highest valid one.
enum class Choice : std::uint8_t { none = 0, found = 1, gone = 2 };

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

void put(std::span<std::uint8_t> to, std::uint64_t value, std::size_t size_bytes) {
    for (std::size_t i = 0; i < size_bytes; ++i)
        to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to 64 bits before the shift; as an int it could not be shifted by 32 or
// more for the 8-byte count.
std::uint64_t get(std::span<const std::uint8_t> from, std::size_t size_bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size_bytes; ++i) value |= std::uint64_t{from[i]} << (8 * i);
    return value;
}

// Appends a 16-bit size and the text's bytes at `at`; the new end.
std::size_t putText(std::span<std::uint8_t> payload, std::size_t at, std::string_view text) {
    // The text must be shorter than 65536 bytes, which the writer's room ensures. For "/a" at 8,
    // the size takes bytes 8 and 9, the text 10 and 11, and the result is 12.
    put(payload.subspan(at), text.size(), 2);
    std::copy(text.begin(), text.end(), payload.begin() + static_cast<std::ptrdiff_t>(at + 2));
    return at + 2 + text.size();
}

// Reads a 16-bit size and that many bytes at `at`, moving `at` past them; false when they run
// past the payload.
bool getText(std::span<const std::uint8_t> payload, std::size_t& at, std::string& text) {
    // Comparing what is left, rather than at + size, cannot overflow, but it needs at to be no
    // larger than the payload; otherwise the unsigned difference wraps.
    if (payload.size() - at < 2) return false;
    const std::size_t size = static_cast<std::size_t>(get(payload.subspan(at), 2));
    at += 2;
    // On this failure at has already moved past the size, so the caller has to give up the record
    // and not retry.
    if (payload.size() - at < size) return false;
    const std::span<const std::uint8_t> bytes = payload.subspan(at, size);
    text.assign(bytes.begin(), bytes.end());
    at += size;
    return true;
}

// The choice as the launcher may take it: a result text and, when found, the absolute host
// path, without a NUL (which would end the path early where the launcher checks it).
bool holdsTogether(Choice kind, const ReportedChoice& choice) {
    switch (kind) {
    case Choice::none: return choice.dosPath.empty() && choice.hostPath.empty();
    case Choice::gone: return !choice.dosPath.empty() && choice.hostPath.empty();
    case Choice::found:
        return !choice.dosPath.empty() && choice.hostPath.starts_with('/') &&
               choice.hostPath.find('\0') == std::string::npos;
    }
    // Reached only by a value outside the enumeration, which a cast from a stored byte could
    // produce.
    return false;
}

}  // namespace

void writeLauncherReport(std::span<std::uint8_t> image, const ReportContents& report) {
    if (image.size() < LauncherReport::end) return;
    const std::span<std::uint8_t> area =
        image.subspan(LauncherReport::at, LauncherReport::end - LauncherReport::at);
    // The choice first: it decides what is printed; the left-out path only what is said.
    std::size_t room = LauncherReport::maxPathSize_bytes;
    Choice kind = Choice::none;
    std::string_view dosPath;
    std::string_view hostPath;
    if (const std::optional<ReportedChoice>& c = report.choice) {
        // A host path counts only when found, since otherwise it is not written.
        const std::size_t size = c->dosPath.size() + (c->found ? c->hostPath.size() : 0);
        // An empty or overlong result text is dropped here because the reader would refuse the
        // whole record for it, the left-out part included. For the same reason a found host path
        // has to come in absolute and without a NUL; that is up to the caller.
        if (!c->dosPath.empty() && c->dosPath.size() <= LauncherReport::maxDosPathSize_bytes &&
            size <= room) {
            kind = c->found ? Choice::found : Choice::gone;
            dosPath = c->dosPath;
            if (c->found) hostPath = c->hostPath;
            // A result text of 12 bytes with a host path of 40 leaves 65505 - 52 = 65453 bytes for
            // the left-out path.
            room -= size;
        }
    }
    const std::string& leftOutPath = report.leftOut.firstParentHostPath;
    const std::string_view path =
        leftOutPath.size() <= room ? std::string_view(leftOutPath) : std::string_view();

    // At most 10 + 5 + 65505 = 65520 bytes, which with the 16 of the header fills the area
    // exactly.
    const std::size_t payloadSize = LauncherReport::countsSize_bytes + path.size() +
                                    LauncherReport::choiceSizes_bytes + dosPath.size() +
                                    hostPath.size();
    const std::span<std::uint8_t> payload =
        area.subspan(LauncherReport::headerSize_bytes, payloadSize);
    put(payload, report.leftOut.tooDeep, 8);
    // Offset 8 is just behind the count; the path's size is the last 2 of the 10 bytes of
    // countsSize_bytes.
    std::size_t at = putText(payload, 8, path);
    payload[at++] = static_cast<std::uint8_t>(kind);
    at = putText(payload, at, dosPath);
    putText(payload, at, hostPath);
    std::copy(Signature.begin(), Signature.end(), area.begin());
    put(area.subspan(8), payloadSize, 4);
    put(area.subspan(12), fnv1a(payload), 4);
}

std::optional<ReportContents> readLauncherReport(std::span<const std::uint8_t> image) {
    if (image.size() < LauncherReport::end) return std::nullopt;
    const std::span<const std::uint8_t> area =
        image.subspan(LauncherReport::at, LauncherReport::end - LauncherReport::at);
    const bool v2 = std::equal(Signature.begin(), Signature.end(), area.begin());
    if (!v2 && !std::equal(SignatureV1.begin(), SignatureV1.end(), area.begin()))
        return std::nullopt;
    const std::uint64_t payloadSize = get(area.subspan(8), 4);
    // At least 10 bytes, so the count and the path size can be read and at can start at 8 below.
    if (payloadSize < LauncherReport::countsSize_bytes ||
        payloadSize > area.size() - LauncherReport::headerSize_bytes)
        return std::nullopt;
    const std::span<const std::uint8_t> payload =
        area.subspan(LauncherReport::headerSize_bytes, static_cast<std::size_t>(payloadSize));
    if (get(area.subspan(12), 4) != fnv1a(payload)) return std::nullopt;

    ReportContents report;
    report.leftOut.tooDeep = get(payload, 8);
    std::size_t at = 8;
    if (!getText(payload, at, report.leftOut.firstParentHostPath)) return std::nullopt;
    if (v2) {
        // The path may have used up the payload; without this check the next line would read the
        // choice byte past its end.
        if (at == payload.size()) return std::nullopt;
        const std::uint8_t kind = payload[at++];
        ReportedChoice choice;
        if (!getText(payload, at, choice.dosPath) || !getText(payload, at, choice.hostPath))
            return std::nullopt;
        // A byte such as 3 is refused before it is cast to a Choice.
        if (kind > static_cast<std::uint8_t>(Choice::gone) ||
            choice.dosPath.size() > LauncherReport::maxDosPathSize_bytes ||
            !holdsTogether(static_cast<Choice>(kind), choice))
            return std::nullopt;
        choice.found = kind == static_cast<std::uint8_t>(Choice::found);
        // For none the choice stays unset, which tells the launcher that no result text was
        // resolved.
        if (kind != static_cast<std::uint8_t>(Choice::none)) report.choice = std::move(choice);
    }
    // Bytes left over mean the sizes do not add up. Under the older signature the path itself must
    // end the payload.
    if (at != payload.size()) return std::nullopt;
    return report;
}

}  // namespace platform
