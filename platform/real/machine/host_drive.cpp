// Drive C: at rest.
#include <malloc.h>

#include "platform/real/machine/HostDrive.h"

namespace platform {

void HostDrive::settle() {
    // A walk paused (a message box waits for the user) goes on with what was read ahead for it;
    // a walk over leaves nothing there that it will take, and neither does one left where it was
    // for long: DOS has no end of a find, and a search the user stopped never reads its listings
    // to their end.
    const std::int64_t now_ns = context_.clock.now_ns();
    if (view_.findsMade() != findsSeen_ || walkSeenAt_ns_ == 0) {
        findsSeen_ = view_.findsMade();
        walkSeenAt_ns_ = now_ns;
    }
    if (!view_.findUnderway() || now_ns - walkSeenAt_ns_ >= PausedWalkKept_ns) readAhead_.settle();
    directories_.settle();
    // Every arena, the helper threads' too: their listings were freed by the walk's thread.
    malloc_trim(0);
}

}  // namespace platform
