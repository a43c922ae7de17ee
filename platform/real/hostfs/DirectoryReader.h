#pragma once
// One read of a whole host directory into a listing: the only full read of a directory that the
// directory store makes (the names it resolves paths with it reads itself), and the one the
// read-ahead stands in front of.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/real/hostfs/Listing.h"

namespace platform {

// Who asks for a listing: the find services, for the walk (a find first lists the directory), or
// the resolution of a path, which looks a name up in it.
enum class ListingUse : std::uint8_t { find, path };

// A directory the store holds (O_PATH), with its stat as the store just made it; or, not opened
// yet, as the name in a parent it holds, to be opened only if it is read.
struct OpenDirectory {
    int fd = -1;
    const struct stat& status;
    const std::string& hostPath;
    int parentFd = -1;
    const char* name = nullptr;
    bool throughLink = false;  // name is a link to the directory
};

class DirectoryReader {
public:
    virtual ~DirectoryReader() = default;
    // On the view's thread. A directory that cannot be read is listed as an empty one: it exists,
    // it lists nothing; nullptr when it is no longer the directory of the stat (or no longer
    // there), or when no descriptor was free to read it (errno EMFILE or ENFILE).
    virtual std::shared_ptr<const listing::Listing> read(const OpenDirectory& directory,
                                                         ListingUse use) = 0;
    // The store's own open found no descriptor free (EMFILE, ENFILE): a reader that holds some
    // for speed only lets them go. true when it did, and the open is worth a second try.
    virtual bool giveBackDescriptors() { return false; }
};

// The host's own reads, with the aliases of each directory's set of names alone.
class HostListings final : public DirectoryReader {
public:
    explicit HostListings(const listing::ListingContext& context) : context_(context) {}

    std::shared_ptr<const listing::Listing> read(const OpenDirectory& directory,
                                                 ListingUse use) override;
    // The same by path (a last link is not followed) on any thread, with that thread's scratch;
    // nullptr when the directory cannot be opened, or lies on a pseudo file system.
    std::shared_ptr<const listing::Listing> readAt(const std::string& hostPath,
                                                   listing::ListingScratch& scratch,
                                                   const listing::NamesRead& namesRead = {}) const;

private:
    const listing::ListingContext& context_;
    listing::ListingScratch scratch_;
};

}  // namespace platform
