#pragma once
// What DOS asks of the host's directories. A path is resolved one directory at a time, from the
// root or from the working directory; the directory reached is looked into by name, listed
// whole, or named as the place of a file to open. Behind it lie the listings with their aliases
// and the directories held open and watched (HostDirectories).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/HostFiles.h"
#include "platform/real/hostfs/Listing.h"

namespace platform {

enum class Entered : std::uint8_t {
    entered,
    hidden,  // a directory the view does not show (the mount point of a pseudo file system)
    failed,
};

// What a path component names in the directory reached.
struct Named {
    const listing::Entry* entry = nullptr;  // nullptr: nothing of that name
    listing::EntryKind kind = listing::EntryKind::file;
    std::string_view hostName;
};

// A directory the store holds for as long as somebody keeps it: the entries of its listing are
// looked at through it (describe), wherever the resolutions went since. Only the store makes
// them, and only the store looks into them.
class HeldDirectory {
protected:
    HeldDirectory() = default;
    ~HeldDirectory() = default;
};

class DirectoryStore {
public:
    // A resolution begins at the root, or at the working directory (false: that cannot be had),
    // steps down and up, and finishes: the directories it passed stay open for the next one.
    virtual void beginAtRoot() = 0;
    virtual bool beginAtWorkingDirectory() = 0;
    // What was named, and its entry, stay while the resolution lasts.
    virtual Named lookUp(std::string_view component) = 0;
    // The entry of exactly that host name.
    virtual Named lookUpHostName(std::string_view name) = 0;
    virtual Entered enter(const Named& directory) = 0;
    virtual void leave() = 0;  // above the root stays at the root
    virtual void finish() = 0;
    // The host path of the working directory (false: it has none the store can reach).
    virtual bool workingDirectory(std::string& hostPath) const = 0;

    // The directory reached.
    virtual bool atRoot() const = 0;
    virtual const std::string& hostPath() const = 0;
    virtual std::string hostPathOf(std::string_view name) const = 0;
    // Its listing, checked against its times; nullptr when it is no directory any more.
    virtual std::shared_ptr<const listing::Listing> listing(ListingUse use) = 0;
    // The directory itself, held.
    virtual std::shared_ptr<HeldDirectory> held() const = 0;
    // An entry of a listing of the held directory as it is now (listing::describe).
    virtual bool describe(HeldDirectory& directory, const listing::Listing& listing,
                          const listing::Entry& entry, listing::Detail detail,
                          listing::EntryStatus& status) = 0;
    // Where its entry name lies for an open; an empty name: the directory itself, opened through
    // its parent, so that the open refuses it as DOS does.
    virtual void locate(std::string_view name, HostFileLocation& where) const = 0;

protected:
    ~DirectoryStore() = default;
};

}  // namespace platform
