#pragma once
// What the machine tells its launcher beside the result text: the subdirectories its file view
// left out as too deep for DOS paths. The finder never learns of them (a DOS listing has no way
// to say so); the launcher says it to the user once the terminal is back.
//
// The channel is a record in the shared memory image, written by the real machine when the
// program ends (terminate) and read by the launcher after the program has exited. It lies in
// the high memory area (linear 0x100000, FFFF:0010, to the end of the image), which no DOS
// program of the family addresses: the launcher's records sit at segments 0x9000 and up, and a
// DOS program reaches the area only through a far pointer the launcher gave it. The finder has
// exactly descriptors 0 to 3 and its standard error is the user's, so the image is the one
// channel that carries data without a descriptor of its own.
//
// Layout (little endian):
//     0  8 bytes  signature "TFLEFTv1"
//     8  4 bytes  payload size in bytes
//    12  4 bytes  FNV-1a of the payload
//    16  payload: 8 bytes count of directories left out, 2 bytes path size, the path's bytes
// For the launcher the record is outside input: any record that does not hold together (no
// signature, a size past the area, a wrong checksum, a path size that disagrees with the
// payload) is no record. A path that does not fit the area is not written (no path rather than
// a cut one).
#include <cstdint>
#include <optional>
#include <span>

#include "platform/real/DosFileView.h"

namespace platform {

struct LauncherReport {
    static constexpr std::uint32_t at = 0x100000;
    static constexpr std::uint32_t end = 0x110000;  // the end of the image
    static constexpr std::size_t headerSize_bytes = 16;
    static constexpr std::size_t countsSize_bytes = 10;
    static constexpr std::size_t maxPathSize_bytes = end - at - headerSize_bytes - countsSize_bytes;
};

// Writes the record for what the view left out into the image (of ImageSize bytes; a smaller one
// is left alone).
void writeLauncherReport(std::span<std::uint8_t> image, const DosFileView::LeftOut& leftOut);

// The record the program left in the image; nothing when there is none that holds together.
std::optional<DosFileView::LeftOut> readLauncherReport(std::span<const std::uint8_t> image);

}  // namespace platform
