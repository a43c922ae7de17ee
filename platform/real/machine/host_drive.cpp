// Drive C: at rest.
#include <malloc.h>

#include "platform/real/machine/HostDrive.h"

namespace platform {

void HostDrive::settle() {
    // A walk paused (a message box waits for the user) goes on with what was read ahead for it;
    // a walk over leaves nothing there that it will take.
    if (!view_.findUnderway()) readAhead_.settle();
    directories_.settle();
    // Every arena, the helper threads' too: their listings were freed by the walk's thread.
    malloc_trim(0);
}

}  // namespace platform
