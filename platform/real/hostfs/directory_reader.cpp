// The host's reads of whole directories into listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/HostFiles.h"

namespace platform {

std::shared_ptr<const listing::Listing> HostListings::read(const OpenDirectory& directory,
                                                           ListingUse) {
    // The store holds the directory as a path only, if at all: a descriptor that reads it is
    // opened here.
    int fd = -1;
    if (directory.fd >= 0) {
        fd = ::openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        fd =
            ::openat(directory.parentFd, directory.name,
                     O_RDONLY | O_DIRECTORY | (directory.throughLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != directory.status.st_dev ||
                        st.st_ino != directory.status.st_ino)) {
            ::close(fd);  // another directory took the name since the stat
            return nullptr;
        }
    }
    // Not read for want of a descriptor is not empty, and neither is a directory no longer there
    // (its name gone, or now a file or a link) since the stat.
    if (fd < 0 && (outOfDescriptors() || errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
        return nullptr;
    std::shared_ptr<const listing::Listing> listing =
        listing::readListing(fd, directory.status, context_.clock.now_ns(), scratch_);
    if (fd >= 0) ::close(fd);
    listing::trimScratch(scratch_);
    return listing;
}

std::shared_ptr<const listing::Listing> HostListings::readAt(
    const std::string& hostPath, listing::ListingScratch& scratch,
    const listing::NamesRead& namesRead) const {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::shared_ptr<const listing::Listing> listing;
    struct stat st {};
    // Nothing of a pseudo file system is read ahead: the walk does not enter its mount point,
    // and below one it reads for itself what it asks for.
    const std::vector<dev_t>& pseudo = context_.pseudo.devices;
    if (::fstat(fd, &st) == 0 && std::find(pseudo.begin(), pseudo.end(), st.st_dev) == pseudo.end())
        listing = listing::readListing(fd, st, context_.clock.now_ns(), scratch, namesRead);
    ::close(fd);
    listing::trimScratch(scratch);
    return listing;
}

}  // namespace platform
