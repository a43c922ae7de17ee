// TEMPORARY: DosFileView::leftOut() counts nothing yet. The file view rework (on its own branch)
// counts the subdirectories a listing leaves out and brings the real definition; this file is
// deleted when that lands.
#include "platform/real/DosFileView.h"

namespace platform {

const DosFileView::LeftOut& DosFileView::leftOut() const {
    static const LeftOut nothingYet;
    return nothingYet;
}

}  // namespace platform
