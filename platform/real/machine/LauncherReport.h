#pragma once
// What the machine tells its launcher beside the result text: the subdirectories its file view
// left out as too deep for DOS paths, and the host file the result text named when the program
// ended. The finder never learns of the first (a DOS listing has no way to say so); the launcher
// says it to the user once the terminal is back. The second lets the launcher print the file the
// finder listed: the file view gives a host name an alias for as long as the view lives, while a
// fresh view of the launcher's would compute the aliases afresh from the names there are by
// then, and a name created meanwhile may have taken the row's alias there.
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
//     0  8 bytes  signature "TFLEFTv2" ("TFLEFTv1": the left-out part alone, from older machines)
//     8  4 bytes  payload size in bytes
//    12  4 bytes  FNV-1a of the payload
//    16  payload: the left-out part: 8 bytes count of directories left out, 2 bytes path size,
//                 the path's bytes; then the choice: 1 byte (0 none, 1 found, 2 no longer
//                 there), 2 bytes size and the bytes of the result text resolved, 2 bytes size
//                 and the bytes of the absolute host path it named (found only)
// For the launcher the record is outside input: any record that does not hold together (no
// signature, a size past the area, a wrong checksum, sizes that disagree with the payload, a
// choice that is none of the three or whose texts do not go with it, a host path that is not
// absolute or holds a NUL) is no record. A left-out path that does not fit the area beside the
// choice is not written (no path rather than a cut one); a choice that does not fit is none.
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
