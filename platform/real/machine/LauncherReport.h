#pragma once
// What the machine tells its launcher beside the result text, when the program ends: how many
// subdirectories the view left out as too deep for DOS paths (a DOS listing cannot say so), and
// the host file the result text named in the machine's own view (a fresh view of the launcher's
// could give the row's alias to a name created since).
//
// A record in the shared image's high memory area (linear 0x100000 to the image's end), which no
// DOS program of the family addresses by itself: the finder has no descriptor to spare for it.
// Layout (little endian):
//     0  8 bytes  signature "TFLEFTv2" ("TFLEFTv1": the left-out part alone, from older machines)
//     8  4 bytes  payload size in bytes
//    12  4 bytes  FNV-1a of the payload
//    16  payload: the left-out part: 8 bytes count of directories left out, 2 bytes path size,
//                 the path's bytes; then the choice: 1 byte (0 none, 1 found, 2 no longer
//                 there), 2 bytes size and the bytes of the result text resolved, 2 bytes size
//                 and the bytes of the absolute host path it named (found only)
// To the launcher the record is outside input: one that does not hold together in every part
// (signature, sizes within the area, checksum, a choice of the three with the texts that go with
// it, an absolute host path without NUL) is no record. A left-out path that does not fit beside
// the choice is not written (no path rather than a cut one); a choice that does not fit is none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/real/dos/DosFileView.h"

namespace platform {

struct LauncherReport {
    static constexpr std::uint32_t at = 0x100000;
    static constexpr std::uint32_t end = 0x110000;  // the end of the image
    static constexpr std::size_t headerSize_bytes = 16;
    static constexpr std::size_t countsSize_bytes = 10;
    static constexpr std::size_t choiceSizes_bytes = 5;
    static constexpr std::size_t maxPathSize_bytes =
        end - at - headerSize_bytes - countsSize_bytes - choiceSizes_bytes;
    // The result text is a DOS text: a length byte and up to 255 characters.
    static constexpr std::size_t maxDosPathSize_bytes = 255;
};

// The result text as the machine resolved it in its own file view when the program ended.
struct ReportedChoice {
    std::string dosPath;
    bool found = false;    // false: it named no file any more
    std::string hostPath;  // absolute; empty unless found
};

struct ReportContents {
    DosFileView::LeftOut leftOut;
    std::optional<ReportedChoice> choice;  // nothing: the machine resolved no result text
};

// Writes the record into the image (of ImageSize bytes; a smaller one is left alone).
void writeLauncherReport(std::span<std::uint8_t> image, const ReportContents& report);

// The record the program left in the image; nothing when there is none that holds together.
std::optional<ReportContents> readLauncherReport(std::span<const std::uint8_t> image);

}  // namespace platform
