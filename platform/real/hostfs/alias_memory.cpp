#include "platform/real/hostfs/AliasMemory.h"

#include <algorithm>

namespace platform::listing {

namespace {

// A name the directory has had an alias for, and whether the listing at hand still has it.
struct Given {
    std::string_view name;
    DosAlias alias;
    bool present = false;
};

bool byName(const Given& a, const Given& b) { return a.name < b.name; }

// The aliases of a listing's entries (shown ones first, then hidden ones, in their order there)
// by what was given: a name given to keeps its alias; a name new to the directory takes the
// first one given to none; an entry is marked present in given. changed: not the aliases
// the listing has.
struct Assignment {
    std::vector<DosAlias> aliases;
    bool changed = false;
};

Assignment assign(const Listing& made, std::vector<Given>& given) {
    const std::size_t shownCount = made.entries.size();
    const auto entryAt = [&](std::size_t i) -> const Entry& {
        return i < shownCount ? made.entries[i] : made.hidden[i - shownCount];
    };
    Assignment out;
    out.aliases.resize(shownCount + made.hidden.size());
    std::vector<std::size_t> newcomers;
    for (std::size_t i = 0; i < out.aliases.size(); ++i) {
        const Entry& e = entryAt(i);
        const Given wanted{made.hostName(e), {}};
        const auto found = std::lower_bound(given.begin(), given.end(), wanted, byName);
        if (found == given.end() || found->name != wanted.name) {
            newcomers.push_back(i);
            continue;
        }
        found->present = true;
        out.aliases[i] = found->alias;
        out.changed = out.changed || found->alias.view() != e.alias.view();
    }
    if (newcomers.empty()) return out;
    std::vector<std::string_view> names;
    names.reserve(newcomers.size());
    for (const std::size_t i : newcomers) names.push_back(made.hostName(entryAt(i)));
    std::vector<DosAlias> taken;
    taken.reserve(given.size());
    for (const Given& g : given) taken.push_back(g.alias);
    const std::vector<DosAlias> fresh = makeAliases(names, taken);
    for (std::size_t k = 0; k < newcomers.size(); ++k) {
        out.aliases[newcomers[k]] = fresh[k];
        out.changed = out.changed || fresh[k].view() != entryAt(newcomers[k]).alias.view();
    }
    return out;
}

// A copy of the listing with the aliases assigned, and the aliases given to names gone reserved.
std::shared_ptr<Listing> adjustedCopy(const Listing& made, const std::vector<DosAlias>& aliases,
                                      std::vector<DosAlias> reserved) {
    auto copy = std::make_shared<Listing>(made);
    copy->entries.clear();
    copy->hidden.clear();
    const std::size_t shownCount = made.entries.size();
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        if (aliases[i].length == 0) continue;  // a newcomer no alias is left for
        Entry e = i < shownCount ? made.entries[i] : made.hidden[i - shownCount];
        e.alias = aliases[i];
        (i < shownCount ? copy->entries : copy->hidden).push_back(e);
    }
    sortByAlias(copy->entries);
    sortByAlias(copy->hidden);
    std::sort(reserved.begin(), reserved.end(),
              [](const DosAlias& a, const DosAlias& b) { return a.view() < b.view(); });
    copy->reserved = std::move(reserved);
    return copy;
}

}  // namespace

AliasMemory::AliasMemory() : records_(1) {}

AliasMemory::Directory AliasMemory::directory(Directory parent, std::string_view name) {
    key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    key_.append(name);
    if (const auto known = children_.find(key_); known != children_.end()) return known->second;
    const auto id = static_cast<Directory>(records_.size());
    children_.emplace(key_, id);
    records_.emplace_back();
    return id;
}

std::shared_ptr<const Listing> AliasMemory::apply(Directory directory,
                                                  std::shared_ptr<const Listing> made) {
    if (!made || directory >= records_.size()) return made;
    Record& record = records_[directory];
    if (!record.adjusted) {
        // Nothing given yet, or given to the very names there are now: made has their aliases.
        if (!record.names) {
            record.names = made->packedNames;
            return made;
        }
        if (made->packedNames == record.names) {
            record.names = made->packedNames;  // one block for the two, once the old listing goes
            return made;
        }
    }

    std::string names;
    const std::vector<std::string_view> keptNames = unpackNames(record.names, names);
    const std::vector<DosAlias> keptAliases =
        record.adjusted ? record.adjusted->aliases : makeAliases(keptNames);
    std::vector<Given> given;
    given.reserve(keptNames.size() + (record.adjusted ? record.adjusted->gone.size() : 0));
    for (std::size_t i = 0; i < keptNames.size(); ++i)
        given.push_back({keptNames[i], keptAliases[i]});
    if (record.adjusted) {
        for (const Gone& g : record.adjusted->gone) given.push_back({g.name, g.alias});
    }
    std::sort(given.begin(), given.end(), byName);

    const Assignment assigned = assign(*made, given);
    auto adjusted = std::make_unique<Adjusted>();
    std::vector<DosAlias> reserved;
    for (const Given& g : given) {
        if (g.present) continue;
        adjusted->gone.push_back({std::string(g.name), g.alias});  // by name, as given is
        reserved.push_back(g.alias);
    }
    if (!assigned.changed && adjusted->gone.empty()) {
        // The aliases of the set once more: only the names need keeping.
        record.names = made->packedNames;
        record.adjusted.reset();
        return made;
    }
    std::shared_ptr<Listing> shown = adjustedCopy(*made, assigned.aliases, std::move(reserved));
    shown->packedNames = packNames(*shown, scratch_);
    forEachByAlias(*shown, [&](const Entry& e) { adjusted->aliases.push_back(e.alias); });
    record.names = shown->packedNames;
    record.adjusted = std::move(adjusted);
    return shown;
}

}  // namespace platform::listing
