#pragma once
// Drive C: of a machine on the host's file system, wired: the host's directories and files, the
// read-ahead in front of them, and the DOS file view and file handles on top. A machine calls
// the view and the handles; tests and benchmarks reach the other parts here.
#include <cstdint>

#include "platform/real/dos/DosFileView.h"
#include "platform/real/dos/DosFiles.h"
#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/HostDirectories.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/hostfs/Listing.h"
#include "platform/real/readahead/WalkAhead.h"

namespace platform {

class HostDrive {
public:
    HostDrive() = default;
    HostDrive(const HostDrive&) = delete;
    HostDrive& operator=(const HostDrive&) = delete;

    DosFileView& view() { return view_; }
    DosFiles& files() { return files_; }

    // Nobody waits on the drive now (the dialog waits for the user): what it holds for speed
    // only goes back, to the system too, and the watches of directories go while the kernel's
    // freeing of them keeps nobody waiting. Nothing any later call sees changes. false: a walk is
    // paused (its finds have not reached the end of their listings), and keeps what was read
    // ahead for it; settlePausedWalk at the next waits lets that go once it has waited long.
    bool settle();
    // At a wait with no call of the drive's since the last settle: true once nothing is kept
    // for a paused walk any more.
    bool settlePausedWalk();

    // ---- for tests and benchmarks -------------------------------------------------------------
    HostDirectories& directories() { return directories_; }
    WalkAhead& readAhead() { return readAhead_; }
    listing::ListingClock& clock() { return context_.clock; }
    // The host files as the handles open them, for handles of a test's own with its decorator
    // in front.
    HostFiles& hostFiles() { return readAhead_.files(); }

private:
    // A walk left where it was for this long (a search the user stopped) is over.
    static constexpr std::int64_t PausedWalkKept_ns = 10'000'000'000;

    // In the order they are made; each is gone before what it uses.
    listing::ListingContext context_;
    HostListings listings_{context_};
    DiskFiles disk_;
    WalkAhead readAhead_{listings_, disk_, context_.clock};
    HostDirectories directories_{context_, readAhead_.listings()};
    DosFileView view_{directories_, readAhead_};
    DosFiles files_{view_, readAhead_.files()};
    // When the walk was last seen going on.
    std::int64_t walkSeenAt_ns_ = 0;
};

}  // namespace platform
