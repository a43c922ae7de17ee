// Drive C: at rest.
#include <malloc.h>

#include "platform/real/machine/HostDrive.h"

namespace platform {

void HostDrive::settle() {
    readAhead_.settle();
    directories_.settle();
    // Every arena, the helper threads' too: their listings were freed by the walk's thread.
    malloc_trim(0);
}

}  // namespace platform
