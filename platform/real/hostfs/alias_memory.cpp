#include "platform/real/hostfs/AliasMemory.h"

#include <algorithm>
#include <string_view>

#include "platform/DosNames.h"

namespace platform::listing {

namespace {

// A name the directory has had an alias for, and whether the listing at hand still has it.
struct Given {
    std::string_view name;
    DosAlias alias;
    bool present = false;
};

bool byName(const Given& a, const Given& b) { return a.name < b.name; }

}  // namespace

std::shared_ptr<const Listing> AliasMemory::apply(std::shared_ptr<const Listing> made) {
    if (!made) return made;
    const auto [at, firstListing] = directories_.try_emplace(made->key);
    Directory& directory = at->second;
    directory.lastUse = ++uses_;
    if (firstListing) {
        directory.last = made;
        if (directories_.size() > directoryLimit_) forgetLeastRecent();
        return made;
    }
    if (directory.last == made) return made;

    const Listing& last = *directory.last;
    std::vector<Given> given;
    given.reserve(last.entries.size() + last.hidden.size() + directory.gone.size());
    for (const std::vector<Entry>* part : {&last.entries, &last.hidden}) {
        for (const Entry& e : *part) given.push_back({last.hostName(e), e.alias});
    }
    for (const Gone& g : directory.gone) given.push_back({g.name, g.alias});
    std::sort(given.begin(), given.end(), byName);

    // The aliases of the new listing's entries, shown ones first, then hidden ones, in their
    // order there.
    const std::size_t shownCount = made->entries.size();
    const auto entryAt = [&](std::size_t i) -> const Entry& {
        return i < shownCount ? made->entries[i] : made->hidden[i - shownCount];
    };
    const std::size_t count = shownCount + made->hidden.size();
    std::vector<DosAlias> aliases(count);
    std::vector<std::size_t> newcomers;
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& e = entryAt(i);
        const Given wanted{made->hostName(e), {}};
        const auto found = std::lower_bound(given.begin(), given.end(), wanted, byName);
        if (found == given.end() || found->name != wanted.name) {
            newcomers.push_back(i);
            continue;
        }
        found->present = true;
        aliases[i] = found->alias;
        changed = changed || found->alias.view() != e.alias.view();
    }
    if (!newcomers.empty()) {
        std::vector<std::string_view> names;
        names.reserve(newcomers.size());
        for (const std::size_t i : newcomers) names.push_back(made->hostName(entryAt(i)));
        std::vector<DosAlias> taken;
        taken.reserve(given.size());
        for (const Given& g : given) taken.push_back(g.alias);
        const std::vector<DosAlias> fresh = makeAliases(names, taken);
        for (std::size_t k = 0; k < newcomers.size(); ++k) {
            aliases[newcomers[k]] = fresh[k];
            changed = changed || fresh[k].view() != entryAt(newcomers[k]).alias.view();
        }
    }

    std::vector<Gone> gone;
    for (const Given& g : given) {
        if (!g.present) gone.push_back({std::string(g.name), g.alias});
    }
    std::shared_ptr<const Listing> shown = made;
    if (changed || !gone.empty()) {
        auto copy = std::make_shared<Listing>(*made);
        copy->entries.clear();
        copy->hidden.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (aliases[i].length == 0) continue;  // a newcomer no alias is left for
            Entry e = entryAt(i);
            e.alias = aliases[i];
            if (i < shownCount) {
                e.fcb = toFcbName(e.alias.view());
                copy->entries.push_back(e);
            } else {
                copy->hidden.push_back(e);
            }
        }
        std::sort(copy->entries.begin(), copy->entries.end(),
                  [](const Entry& a, const Entry& b) { return a.alias.view() < b.alias.view(); });
        copy->reserved.clear();
        for (const Gone& g : gone) copy->reserved.push_back(g.alias);
        std::sort(copy->reserved.begin(), copy->reserved.end(),
                  [](const DosAlias& a, const DosAlias& b) { return a.view() < b.view(); });
        shown = std::move(copy);
    }
    directory.gone = std::move(gone);  // the given names were sorted: so are these
    directory.last = shown;
    return shown;
}

// The oldest quarter goes at once, so that the search for it is made once per so many new
// directories.
void AliasMemory::forgetLeastRecent() {
    std::vector<std::uint64_t> uses;
    uses.reserve(directories_.size());
    for (const auto& [key, directory] : directories_) uses.push_back(directory.lastUse);
    const std::size_t forgotten = std::max<std::size_t>(1, uses.size() / 4);
    std::nth_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(forgotten - 1),
                     uses.end());
    const std::uint64_t oldest = uses[forgotten - 1];
    std::erase_if(directories_, [&](const auto& item) { return item.second.lastUse <= oldest; });
}

}  // namespace platform::listing
