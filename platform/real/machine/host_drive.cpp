// Drive C: at rest.
#include <malloc.h>

#include "platform/real/machine/HostDrive.h"

namespace platform {

bool HostDrive::settle() {
    // A walk paused (a message box waits for the user) goes on with what was read ahead for it;
    // a walk over leaves nothing there that it will take.
    walkSeenAt_ns_ = context_.clock.now_ns();
    const bool paused = view_.findUnderway();
    if (!paused) readAhead_.settle();
    directories_.settle();
    // Every arena, the helper threads' too: their listings were freed by the walk's thread.
    malloc_trim(0);
    return !paused;
}

bool HostDrive::settlePausedWalk() {
    // Nor does one left where it was for long: DOS has no end of a find, and a search the user
    // stopped never reads its listings to their end.
    if (context_.clock.now_ns() - walkSeenAt_ns_ < PausedWalkKept_ns) return false;
    readAhead_.settle();
    malloc_trim(0);
    return true;
}

}  // namespace platform
