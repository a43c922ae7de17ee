// The host's reads of whole directories into listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/real/hostfs/DirectoryReader.h"

namespace platform {

std::shared_ptr<const listing::Listing> HostListings::read(const OpenDirectory& directory,
                                                           ListingUse) {
    // The store holds the directory as a path only: a descriptor that reads it is opened here.
    const int fd = ::openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::shared_ptr<const listing::Listing> listing = listing::readListing(
        fd, directory.status, context_.pseudoDevices, context_.clock.now_ns(), scratch_);
    if (fd >= 0) ::close(fd);
    return listing;
}

std::shared_ptr<const listing::Listing> HostListings::readAt(
    const std::string& hostPath, listing::ListingScratch& scratch) const {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::shared_ptr<const listing::Listing> listing;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        listing =
            listing::readListing(fd, st, context_.pseudoDevices, context_.clock.now_ns(), scratch);
    ::close(fd);
    return listing;
}

}  // namespace platform
