#pragma once
// The directory store on the host: the directories of the last resolved path (and of the working
// directory) held open and watched for changes of their names, so that the next path through
// them is resolved from memory; the listings of the directories met lately, cached by identity
// and by the path that reached them; and the aliases given so far, which every listing is
// brought in line with as it enters the store. Used from one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/real/hostfs/DirectoryReader.h"
#include "platform/real/hostfs/DirectoryStore.h"
#include "platform/real/hostfs/Listing.h"

namespace platform {

class HostDirectories final : public DirectoryStore {
public:
    // Full listings come from reader (the read-ahead's, or the host's own).
    HostDirectories(const listing::ListingContext& context, DirectoryReader& reader);
    ~HostDirectories();
    HostDirectories(const HostDirectories&) = delete;
    HostDirectories& operator=(const HostDirectories&) = delete;

    void beginAtRoot() override;
    bool beginAtWorkingDirectory() override;
    Named lookUp(std::string_view component) override;
    Named lookUpHostName(std::string_view name) override;
    Entered enter(const Named& directory) override;
    void leave() override;
    void finish() override;
    bool workingDirectory(std::string& hostPath) const override;

    bool atRoot() const override;
    const std::string& hostPath() const override;
    std::string hostPathOf(std::string_view name) const override;
    std::shared_ptr<const listing::Listing> listing(ListingUse use) override;
    std::shared_ptr<HeldDirectory> held() const override;
    bool describe(HeldDirectory& directory, const listing::Listing& listing,
                  const listing::Entry& entry, listing::Detail detail,
                  listing::EntryStatus& status) override;
    void locate(std::string_view name, HostFileLocation& where) const override;

    // The walk is over (the dialog waits for the user): the watches go, while nobody waits for
    // the kernel to free them, and the listings kept for speed only are let go. Nothing any
    // resolution finds changes: the aliases given stay.
    void settle();

    // For tests and benchmarks: how many listings entered the store from a read (cache misses
    // and rebuilds).
    std::uint64_t listingsRead() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
