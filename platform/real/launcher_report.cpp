/*
 * Stores in the memory image how many directories the file view left out, with one host path, and
 * reads that back. A header of signature, payload size and checksum stands before the payload of
 * count, path size and path bytes. Writing fills the payload before the header, because the
 * checksum is taken over the finished payload. Reading goes the other way and takes the fields
 * only after signature, size and checksum agree; a record that fails a check gives nothing.
 */
#include "platform/real/LauncherReport.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view Signature = "TFLEFTv1";
static_assert(Signature.size() == 8);
static_assert(LauncherReport::end == ImageSize, "the record ends with the image");
static_assert(LauncherReport::maxPathSize_bytes <= 0xFFFF, "the path size is a 16-bit field");

// Writer and reader must compute the same value, so the order (xor, then multiply) and the 32-bit
// wrap-around are part of the record's format.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

// Lowest byte first whatever the host's byte order: 0x1234 in 2 bytes is stored as 34 12. Higher
// bytes that do not fit are dropped, so the caller picks a size that holds the value.
void put(std::span<std::uint8_t> to, std::uint64_t value, std::size_t size_bytes) {
    for (std::size_t i = 0; i < size_bytes; ++i)
        to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get(std::span<const std::uint8_t> from, std::size_t size_bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size_bytes; ++i) value |= std::uint64_t{from[i]} << (8 * i);
    return value;
}

}  // namespace

void writeLauncherReport(std::span<std::uint8_t> image, const DosFileView::LeftOut& leftOut) {
    if (image.size() < LauncherReport::end) return;
    const std::span<std::uint8_t> area =
        image.subspan(LauncherReport::at, LauncherReport::end - LauncherReport::at);
    // A path too long is replaced by an empty one, never cut; the count is written all the same.
    const std::string_view path =
        leftOut.firstParentHostPath.size() <= LauncherReport::maxPathSize_bytes
            ? std::string_view(leftOut.firstParentHostPath)
            : std::string_view();
    const std::size_t payloadSize = LauncherReport::countsSize_bytes + path.size();
    const std::span<std::uint8_t> payload =
        area.subspan(LauncherReport::headerSize_bytes, payloadSize);
    put(payload, leftOut.tooDeep, 8);
    put(payload.subspan(8), path.size(), 2);
    std::copy(path.begin(), path.end(), payload.begin() + LauncherReport::countsSize_bytes);
    std::copy(Signature.begin(), Signature.end(), area.begin());
    put(area.subspan(8), payloadSize, 4);
    put(area.subspan(12), fnv1a(payload), 4);
}

std::optional<DosFileView::LeftOut> readLauncherReport(std::span<const std::uint8_t> image) {
    if (image.size() < LauncherReport::end) return std::nullopt;
    const std::span<const std::uint8_t> area =
        image.subspan(LauncherReport::at, LauncherReport::end - LauncherReport::at);
    if (!std::equal(Signature.begin(), Signature.end(), area.begin())) return std::nullopt;
    const std::uint64_t payloadSize = get(area.subspan(8), 4);
    // The lower bound makes the count and path size readable, the upper one keeps the payload
    // inside the area. Both must hold before the checksum runs over that many bytes.
    if (payloadSize < LauncherReport::countsSize_bytes ||
        payloadSize > area.size() - LauncherReport::headerSize_bytes)
        return std::nullopt;
    const std::span<const std::uint8_t> payload =
        area.subspan(LauncherReport::headerSize_bytes, static_cast<std::size_t>(payloadSize));
    if (get(area.subspan(12), 4) != fnv1a(payload)) return std::nullopt;
    const std::uint64_t pathSize = get(payload.subspan(8), 2);
    // The path has to fill the rest of the payload exactly, so a size too small is refused like
    // one too large.
    if (pathSize != payload.size() - LauncherReport::countsSize_bytes) return std::nullopt;
    DosFileView::LeftOut leftOut;
    leftOut.tooDeep = get(payload, 8);
    const std::span<const std::uint8_t> path = payload.subspan(LauncherReport::countsSize_bytes);
    leftOut.firstParentHostPath.assign(path.begin(), path.end());
    return leftOut;
}

}  // namespace platform
