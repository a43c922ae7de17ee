#pragma once
// The read-ahead as the walk meets it: a decorator of the whole-directory reads and one of the
// host files, which hand the walk what a few threads of their own read ahead of it, while the
// walk tells through its hints what it does. Once a find first has listed a directory with
// subdirectories, the directories below it are read ahead; once the walk opens the files it
// finds and one of them is not in the system's cache (or the cache cannot be asked), the files
// it will open next are opened too, and the system asked to read them. What the walk is handed
// is what it would read itself: a listing read ahead is taken while its directory shows the
// same times, and a file a thread opened while a stat of its path shows that very file
// unchanged; every read of a file is the host's own.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/hostfs/Listing.h"
#include "platform/real/hostfs/WalkHints.h"

namespace platform {

class WalkAhead final : public WalkHints {
public:
    // In front of the host's own listings and files, which the threads read through too (both
    // safe on any thread); clock decides whether what was read had settled.
    WalkAhead(HostListings& listings, HostFiles& files, const listing::ListingClock& clock);
    ~WalkAhead();
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The decorators, for the directory store and the file handles.
    DirectoryReader& listings();
    HostFiles& files();

    WalkMark listed(const std::shared_ptr<const listing::Listing>& listing,
                    const std::string& hostPath, std::size_t room) override;
    void opening(const WalkFile* file) override;

    // The walk is over: what was read ahead and not taken goes, and so does what was asked for.
    void settle();

    // ---- for tests and benchmarks -------------------------------------------------------------
    // Waits until the threads have nothing left to do that they may do.
    void waitUntilIdle();
    // Files are read ahead with two usable processors already (otherwise only from four on,
    // where it saves time), so that the tests meet that read-ahead on any machine.
    void readFilesFromTwoProcessors();
    // Files are read ahead from the first file the walk opens, whether the system holds it in
    // its cache or not (otherwise only once one the walk opened was not there).
    void readFilesAheadEvenCached();
    // How many opens of the handles took over a file a thread had opened.
    std::uint64_t opensTakenOver() const;

private:
    struct State;
    class Listings;
    class Files;
    std::unique_ptr<State> state_;
};

}  // namespace platform
