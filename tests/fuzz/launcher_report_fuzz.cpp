// The report a program leaves its launcher in the image is outside input for the launcher:
// whatever bytes stand in its area, reading it stays inside the image, a record that is taken
// reads back the same once written again, and a host path taken from it is absolute and whole.
//
// Input: the bytes of the report's area, from its start (the rest of the area is zero).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/machine/LauncherReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::LauncherReport;
    // One image for all runs (a fresh 1 MiB one each time is most of a run): what the last run
    // put into the area is cleared.
    static std::vector<std::uint8_t> image(platform::ImageSize, 0);
    static std::size_t used = 0;
    const auto area = image.begin() + LauncherReport::at;
    std::fill_n(area, used, 0);
    used = std::min<std::size_t>(size, LauncherReport::end - LauncherReport::at);
    std::copy_n(data, used, area);
    const auto read = platform::readLauncherReport(image);
    if (!read) return 0;
    std::vector<std::uint8_t> again(platform::ImageSize, 0);
    platform::writeLauncherReport(again, *read);
    const auto reread = platform::readLauncherReport(again);
    if (!reread || reread->leftOut.tooDeep != read->leftOut.tooDeep ||
        reread->choice.has_value() != read->choice.has_value())
        std::abort();
    // An older machine's record had a few bytes more room for the path than the choice leaves.
    const std::string& path = read->leftOut.firstParentHostPath;
    const bool pathDropped = path.size() > LauncherReport::maxPathSize_bytes;
    if (reread->leftOut.firstParentHostPath != (pathDropped ? std::string() : path)) std::abort();
    if (read->choice && (reread->choice->dosPath != read->choice->dosPath ||
                         reread->choice->found != read->choice->found ||
                         reread->choice->hostPath != read->choice->hostPath))
        std::abort();
    // The host path the launcher may print is absolute and whole.
    if (read->choice && read->choice->found &&
        (!read->choice->hostPath.starts_with('/') ||
         read->choice->hostPath.find('\0') != std::string::npos))
        std::abort();
    return 0;
}
