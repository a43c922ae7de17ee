#include "platform/real/hostfs/AliasMemory.h"

#include <algorithm>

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

// Every entry of the listing, shown or hidden, in the order of the aliases.
template <typename Visit>
void forEachByAlias(const Listing& listing, Visit visit) {
    auto shown = listing.entries.begin();
    auto hidden = listing.hidden.begin();
    while (shown != listing.entries.end() || hidden != listing.hidden.end()) {
        const bool takeShown =
            hidden == listing.hidden.end() ||
            (shown != listing.entries.end() && shown->alias.view() < hidden->alias.view());
        visit(takeShown ? *shown++ : *hidden++);
    }
}

std::string namesByAlias(const Listing& listing) {
    std::string names;
    names.reserve(listing.names.size() + listing.entries.size() + listing.hidden.size());
    forEachByAlias(listing, [&](const Entry& e) {
        names.append(listing.hostName(e));
        names.push_back('\0');
    });
    return names;
}

// Whether the listing has exactly the names kept (namesByAlias of an earlier listing). Fresh
// aliases of the same set come in the same order, so one pass tells.
bool sameNames(std::string_view kept, const Listing& listing) {
    std::size_t at = 0;
    bool same = true;
    forEachByAlias(listing, [&](const Entry& e) {
        const std::string_view name = listing.hostName(e);
        if (!same) return;
        same = kept.size() - at > name.size() && kept.compare(at, name.size(), name) == 0 &&
               kept[at + name.size()] == '\0';
        if (same) at += name.size() + 1;
    });
    return same && at == kept.size();
}

std::vector<std::string_view> splitNames(std::string_view kept) {
    std::vector<std::string_view> names;
    while (!kept.empty()) {
        const std::size_t end = kept.find('\0');
        names.push_back(kept.substr(0, end));
        kept.remove_prefix(end + 1);
    }
    return names;
}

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
        if (i < shownCount) {
            e.fcb = toFcbName(e.alias.view());
            copy->entries.push_back(e);
        } else {
            copy->hidden.push_back(e);
        }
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
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(name);
    const auto [at, added] =
        children_.try_emplace(std::move(key), static_cast<Directory>(records_.size()));
    if (added) records_.emplace_back();
    return at->second;
}

std::shared_ptr<const Listing> AliasMemory::apply(Directory directory,
                                                  std::shared_ptr<const Listing> made) {
    if (!made || directory >= records_.size()) return made;
    Record& record = records_[directory];
    if (!record.adjusted) {
        // Nothing given yet, or given to the very names there are now: made has their aliases.
        if (record.names.empty()) {
            record.names = namesByAlias(*made);
            return made;
        }
        if (sameNames(record.names, *made)) return made;
    }

    const std::vector<std::string_view> keptNames = splitNames(record.names);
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
        record.names = namesByAlias(*made);
        record.adjusted.reset();
        return made;
    }
    std::shared_ptr<Listing> shown = adjustedCopy(*made, assigned.aliases, std::move(reserved));
    forEachByAlias(*shown, [&](const Entry& e) { adjusted->aliases.push_back(e.alias); });
    record.names = namesByAlias(*shown);
    record.adjusted = std::move(adjusted);
    return shown;
}

}  // namespace platform::listing
