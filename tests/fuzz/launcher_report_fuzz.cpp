// The report a program leaves its launcher in the image is outside input for the launcher:
// whatever bytes stand in its area, reading it stays inside the image, and a record that is
// taken reads back the same once written again.
//
// Input: the bytes of the report's area, from its start (the rest of the area is zero).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Machine.h"
#include "platform/real/LauncherReport.h"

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
    if (!reread || reread->tooDeep != read->tooDeep ||
        reread->firstParentHostPath != read->firstParentHostPath)
        std::abort();
    return 0;
}
