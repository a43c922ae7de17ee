// The listings of the DOS file view: one read of a directory, its aliases, its entries sorted by
// alias, the filter of what the view shows, and the look-up of one path component.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/Cp437.h"
#include "platform/DosTime.h"
#include "platform/real/hostfs/Exclusions.h"
#include "platform/real/hostfs/Listing.h"

namespace platform::listing {

namespace {

constexpr std::size_t DirectoryBuffer_bytes = 32768;
// The pseudo file systems whose mount points are left out: walking them reads kernel state,
// and some of their files block or never end.
constexpr std::string_view PseudoFileSystems[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "debugfs", "tracefs", "cgroup", "cgroup2", "securityfs"};

// The local time of a host time stamp, packed, clamped to what the DOS fields can hold.
void packStampOf(const std::tm* local, std::time_t when, std::uint16_t& date, std::uint16_t& time) {
    // A stamp too far off to be converted at all lies on the side of its sign.
    if (local != nullptr ? local->tm_year + 1900 < 1980 : when < 0) {
        date = packDate(1980, 1, 1);
        time = packTime(0, 0, 0);
    } else if (local == nullptr || local->tm_year + 1900 > 2107) {
        date = packDate(2107, 12, 31);
        time = packTime(23, 59, 58);
    } else {
        date = packDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
        time = packTime(local->tm_hour, local->tm_min, std::min(local->tm_sec, 59));
    }
}

// Seconds since the epoch, shifted by an offset, as a calendar date and time of day (the civil
// calendar from a day count: H. Hinnant's days_from_civil, reversed).
std::tm arithmeticTime(std::int64_t seconds) {
    constexpr std::int64_t day_s = 86400;
    std::int64_t days = seconds / day_s;
    std::int64_t rest = seconds % day_s;
    if (rest < 0) {
        rest += day_s;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    std::tm out{};
    out.tm_mday = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    out.tm_mon = static_cast<int>(monthIndex < 10 ? monthIndex + 2 : monthIndex - 10);
    out.tm_year = static_cast<int>(yearOfEra + era * 400 + (out.tm_mon <= 1 ? 1 : 0) - 1900);
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    return out;
}

bool sameClock(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

void packStamp(std::time_t when, std::uint16_t& date, std::uint16_t& time, StampHours& cache) {
    const std::int64_t hour = when >= 0 ? when / 3600 : (when - 3599) / 3600;
    StampHours::Hour& slot = cache.hours[static_cast<std::size_t>(hour) % cache.hours.size()];
    if (slot.hour != hour) {
        slot.hour = hour;
        slot.plain = false;
        std::tm first{};
        std::tm last{};
        const std::time_t start = static_cast<std::time_t>(hour * 3600);
        const std::time_t end = start + 3599;
        if (localtime_r(&start, &first) != nullptr && localtime_r(&end, &last) != nullptr &&
            first.tm_gmtoff == last.tm_gmtoff) {
            slot.offset_s = first.tm_gmtoff;
            slot.plain = sameClock(first, arithmeticTime(std::int64_t{start} + slot.offset_s)) &&
                         sameClock(last, arithmeticTime(std::int64_t{end} + slot.offset_s));
        }
    }
    std::tm local{};
    if (slot.plain) {
        local = arithmeticTime(std::int64_t{when} + slot.offset_s);
        packStampOf(&local, when, date, time);
        return;
    }
    packStampOf(localtime_r(&when, &local), when, date, time);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::shared_ptr<Listing> emptyListing(const struct stat& dirStat, std::int64_t now_ns,
                                      StampHours& cache) {
    auto listing = std::make_shared<Listing>();
    listing->key = {dirStat.st_dev, dirStat.st_ino};
    listing->modified = dirStat.st_mtim;
    listing->changed = dirStat.st_ctim;
    const std::int64_t lastChange = std::max(nanos(dirStat.st_mtim), nanos(dirStat.st_ctim));
    listing->settled = now_ns - lastChange >= SettleTime_ns;
    packStamp(dirStat.st_mtim.tv_sec, listing->date, listing->time, cache);
    return listing;
}

// What the launcher excludes is not shown, as a dangling link is not: it keeps its alias among
// the names, so that leaving a name out changes no other name's alias (tfind's own view and the
// finder's give the same ones), and a path to it finds nothing.
bool leftOut(int dirFd, const dirent64& d, const Entry& e) {
    const Exclusions& x = exclusions();
    if (x.empty()) return false;
    const std::string_view name(d.d_name);
    bool directory = e.isDirectory();
    // A names listing does not know what an entry of unknown type is; a glob of directories
    // that may take it asks.
    if (e.unresolved && d.d_type == DT_UNKNOWN && x.mayExcludeAsDirectory(name)) {
        struct stat st {};
        directory = fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    return x.excludes(name, directory);
}

// Every entry of the directory into the scratch entries, with its shown flag from decide(d, e).
template <typename Decide>
void readEntries(int dirFd, ListingScratch& scratch, Decide decide) {
    scratch.entries.clear();
    scratch.nameBytes.clear();
    scratch.shown.clear();
    alignas(8) static thread_local char buffer[DirectoryBuffer_bytes];
    for (;;) {
        const ssize_t got = dirFd >= 0 ? getdents64(dirFd, buffer, sizeof buffer) : -1;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            Entry e;
            e.nameOffset = static_cast<std::uint32_t>(scratch.nameBytes.size());
            e.nameLength = static_cast<std::uint8_t>(name.size());
            scratch.nameBytes.append(name);
            // Every name takes part in the aliases, shown or not, so that an alias does not
            // change when, say, a dangling link's target appears.
            scratch.shown.push_back(decide(*d, e) && !leftOut(dirFd, *d, e) ? 1 : 0);
            scratch.entries.push_back(e);
        }
    }
}

// The indices of the aliases in their order. The index rides in the low bits of the key, which
// the alias leaves free, so that the sort moves and compares two words and nothing else.
void orderByAlias(const std::vector<DosAlias>& aliases, std::vector<AliasKey>& keys,
                  std::vector<std::uint32_t>& order) {
    constexpr std::size_t indexBits = 24;
    order.clear();
    if (aliases.size() >= (std::size_t{1} << indexBits)) {
        order.resize(aliases.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return aliasKey(aliases[a]) < aliasKey(aliases[b]);
        });
        return;
    }
    keys.resize(aliases.size());
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        keys[i] = aliasKey(aliases[i]);
        keys[i].rest |= i;
    }
    std::sort(keys.begin(), keys.end());
    order.resize(keys.size());
    constexpr std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = static_cast<std::uint32_t>(keys[i].rest & indexMask);
}

// The aliases of all names, then the shown entries and the hidden ones, each in the order of
// their aliases, into the listing.
void finishListing(Listing& listing, ListingScratch& scratch) {
    scratch.names.clear();
    for (const Entry& e : scratch.entries) {
        scratch.names.emplace_back(scratch.nameBytes.data() + e.nameOffset, e.nameLength);
    }
    const std::vector<DosAlias> aliases = makeAliases(scratch.names);
    orderByAlias(aliases, scratch.keys, scratch.order);

    std::size_t shownCount = 0;
    std::size_t namedBytes = 0;
    for (std::size_t i = 0; i < scratch.entries.size(); ++i) {
        if (aliases[i].length == 0) continue;
        if (scratch.shown[i]) ++shownCount;
        namedBytes += scratch.entries[i].nameLength;
    }
    listing.entries.reserve(shownCount);
    listing.hidden.reserve(scratch.entries.size() - shownCount);
    listing.names.reserve(namedBytes);
    for (const std::uint32_t i : scratch.order) {
        if (aliases[i].length == 0) continue;  // a name no alias is left for
        Entry e = scratch.entries[i];
        e.alias = aliases[i];
        e.nameOffset = static_cast<std::uint32_t>(listing.names.size());
        listing.names.append(scratch.names[i]);
        (scratch.shown[i] ? listing.entries : listing.hidden).push_back(e);
    }
    listing.hidden.shrink_to_fit();
    listing.packedNames = packNames(listing, scratch.packed);
}

// What an unresolved entry of a names listing is, by a stat through its directory; nothing
// when it is nothing a path may name.
std::optional<EntryKind> resolveKind(const Listing& listing, const Entry& e, int dirFd) {
    const std::string name(listing.hostName(e));
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (!S_ISLNK(st.st_mode) || fstatat(dirFd, name.c_str(), &st, 0) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::linkToDirectory;
    return std::nullopt;
}

}  // namespace

void sortByAlias(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return aliasKey(a.alias) < aliasKey(b.alias); });
}

PackedNames packNames(const Listing& listing, std::vector<char>& scratch) {
    constexpr std::size_t longestShared = 255;
    const std::size_t count = listing.entries.size() + listing.hidden.size();
    if (count == 0) return {};
    // Each name at most whole, with its two bytes more; never cleared, only written.
    const std::size_t most = listing.names.size() + 2 * count;
    if (scratch.size() < most) scratch.resize(std::max(most, 2 * scratch.size()));
    char* out = scratch.data();
    std::string_view previous;
    forEachByAlias(listing, [&](const Entry& e) {
        const std::string_view name = listing.hostName(e);
        const std::size_t limit = std::min({previous.size(), name.size(), longestShared});
        std::size_t shared = 0;
        while (shared < limit && previous[shared] == name[shared]) ++shared;
        *out++ = static_cast<char>(shared);
        std::memcpy(out, name.data() + shared, name.size() - shared);
        out += name.size() - shared;
        *out++ = '\0';
        previous = name;
    });
    return PackedNames(
        std::string_view(scratch.data(), static_cast<std::size_t>(out - scratch.data())));
}

std::vector<std::string_view> unpackNames(const PackedNames& packed, std::string& names) {
    std::vector<std::size_t> ends;
    std::string name;  // the one before, then this one
    std::string_view rest = packed.view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0', 1);  // the first byte may be a 0 of its own
        name.resize(static_cast<unsigned char>(rest.front()));
        name.append(rest.substr(1, end - 1));
        names.append(name);
        ends.push_back(names.size());
        rest.remove_prefix(end + 1);
    }
    std::vector<std::string_view> out;
    out.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        out.emplace_back(names.data() + start, end - start);
        start = end;
    }
    return out;
}

std::int64_t realClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanos(now);
}

bool isPseudoMount(dev_t entryDevice, dev_t parentDevice, const PseudoMounts& pseudo) {
    return entryDevice != parentDevice && std::find(pseudo.devices.begin(), pseudo.devices.end(),
                                                    entryDevice) != pseudo.devices.end();
}

std::shared_ptr<const Listing> readListing(int dirFd, const struct stat& dirStat,
                                           std::int64_t now_ns, ListingScratch& scratch,
                                           const NamesRead& namesRead) {
    std::shared_ptr<Listing> listing = emptyListing(dirStat, now_ns, scratch.stampHours);
    readEntries(dirFd, scratch, [](const dirent64& d, Entry& e) {
        switch (d.d_type) {
        case DT_REG: e.attribute = Attr::archive; break;
        case DT_DIR: e.attribute = Attr::directory; break;
        case DT_LNK:
        case DT_UNKNOWN: e.unresolved = true; return true;
        default: return false;
        }
        if (d.d_name[0] == '.') e.attribute |= Attr::hidden;
        return true;
    });
    if (namesRead) namesRead(scratch);
    finishListing(*listing, scratch);
    return listing;
}

void trimScratch(ListingScratch& scratch) {
    // A directory of this many entries is rare enough to pay for its buffers each time.
    constexpr std::size_t keptEntries = 4096;
    if (scratch.entries.capacity() <= keptEntries) return;
    // Swapped with empty ones: an assignment of {} would keep the capacity.
    const auto release = [](auto& buffer) {
        std::remove_reference_t<decltype(buffer)>().swap(buffer);
    };
    release(scratch.entries);
    release(scratch.names);
    release(scratch.nameBytes);
    release(scratch.shown);
    release(scratch.packed);
    release(scratch.keys);
    release(scratch.order);
}

bool takesALook(const Listing& listing, const Entry& e, Detail detail, const PseudoMounts& pseudo) {
    return detail == Detail::full || e.unresolved ||
           (e.isDirectory() && pseudo.mayHoldOne(listing.key));
}

bool describe(int dirFd, const Listing& listing, const Entry& e, Detail detail,
              const PseudoMounts& pseudo, StampHours& hours, EntryStatus& out) {
    out = {};
    if (!takesALook(listing, e, detail, pseudo)) {
        out.attribute = e.attribute;
        return true;
    }
    const std::string_view hostName = listing.hostName(e);
    char name[NAME_MAX + 1];
    std::memcpy(name, hostName.data(), hostName.size());
    name[hostName.size()] = '\0';
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const bool link = S_ISLNK(st.st_mode);
    if (link && fstatat(dirFd, name, &st, 0) != 0) return false;  // a link to nothing
    if (S_ISREG(st.st_mode)) {
        out.attribute = Attr::archive;
        if (detail == Detail::full) {
            if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) out.attribute |= Attr::readOnly;
            out.size = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
                                        std::numeric_limits<std::uint32_t>::max()));
        }
    } else if (S_ISDIR(st.st_mode) && !link &&
               !isPseudoMount(st.st_dev, listing.key.device, pseudo)) {
        out.attribute = Attr::directory;
        out.key = {st.st_dev, st.st_ino};
    } else {
        return false;
    }
    if (detail == Detail::full) packStamp(st.st_mtim.tv_sec, out.date, out.time, hours);
    if (hostName.front() == '.') out.attribute |= Attr::hidden;
    return true;
}

bool matchesAlias(const FcbName& pattern, std::string_view alias) {
    // The alias in its 11-character form, compared as it is made: the name padded to 8, the
    // extension to 3.
    const std::size_t dot = std::min(alias.find('.'), alias.size());
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = i < dot ? alias[i] : ' ';
        if (pattern[i] != '?' && pattern[i] != c) return false;
    }
    const std::string_view extension = dot < alias.size() ? alias.substr(dot + 1) : "";
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < extension.size() ? extension[i] : ' ';
        if (pattern[8 + i] != '?' && pattern[8 + i] != c) return false;
    }
    return true;
}

namespace {

// What a path may take the entry for: an unresolved one only when its stat shows it; the kind
// comes from there.
bool takeEntry(const Listing& listing, const Entry& e, int dirFd, EntryKind& kind) {
    if (e.unresolved) {
        const std::optional<EntryKind> found = resolveKind(listing, e, dirFd);
        if (found) kind = *found;
        return found.has_value();
    }
    kind = e.isDirectory() ? EntryKind::directory : EntryKind::file;
    return true;
}

// The entry whose alias the component is, in any case; gone: it is the alias of a name gone.
const Entry* lookUpAlias(const Listing& listing, std::string_view component, int dirFd,
                         EntryKind& kind, bool& gone) {
    std::array<char, 12> wanted{};
    for (std::size_t i = 0; i < component.size(); ++i) wanted[i] = upper(component[i]);
    const std::string_view key(wanted.data(), component.size());
    const auto byAlias = [](const Entry& e, std::string_view k) { return e.alias.view() < k; };
    const auto it = std::lower_bound(listing.entries.begin(), listing.entries.end(), key, byAlias);
    if (it != listing.entries.end() && it->alias.view() == key &&
        takeEntry(listing, *it, dirFd, kind))
        return &*it;
    const auto reserved =
        std::lower_bound(listing.reserved.begin(), listing.reserved.end(), key,
                         [](const DosAlias& a, std::string_view k) { return a.view() < k; });
    gone = reserved != listing.reserved.end() && reserved->view() == key;
    return nullptr;
}

// The entry whose host name the component is: the exact spelling first, then the first in byte
// order of those equal to it in any case.
const Entry* lookUpAnyCase(const Listing& listing, std::string_view component, int dirFd,
                           EntryKind& kind) {
    // A component with characters beyond ASCII was typed in the DOS code page; the host names
    // are UTF-8, so they are compared in their code-page form too.
    const bool dosText = std::any_of(component.begin(), component.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::string converted;
    const Entry* exact = nullptr;
    std::vector<const Entry*> alike;
    for (const Entry& e : listing.entries) {
        const std::string_view name = listing.hostName(e);
        if (name == component) {
            exact = &e;
            break;
        }
        if (equalsIgnoringCase(name, component) ||
            (dosText && utf8ToCp437(name, converted) && equalsIgnoringCase(converted, component)))
            alike.push_back(&e);
    }
    if (exact != nullptr && takeEntry(listing, *exact, dirFd, kind)) return exact;
    std::sort(alike.begin(), alike.end(), [&](const Entry* a, const Entry* b) {
        return listing.hostName(*a) < listing.hostName(*b);
    });
    for (const Entry* e : alike) {
        if (e != exact && takeEntry(listing, *e, dirFd, kind)) return e;
    }
    return nullptr;
}

}  // namespace

const Entry* lookUp(const Listing& listing, std::string_view component, int dirFd,
                    EntryKind& kind) {
    if (component.size() <= 12) {
        bool gone = false;
        if (const Entry* e = lookUpAlias(listing, component, dirFd, kind, gone)) return e;
        // The alias of a name that is gone: a row that showed it must not reach another file
        // whose host name happens to be spelled so.
        if (gone) return nullptr;
    }
    return lookUpAnyCase(listing, component, dirFd, kind);
}

const Entry* lookUpHostName(const Listing& listing, std::string_view name, int dirFd,
                            EntryKind& kind) {
    for (const Entry& e : listing.entries) {
        if (listing.hostName(e) == name) return takeEntry(listing, e, dirFd, kind) ? &e : nullptr;
    }
    return nullptr;
}

namespace {

// A path of mountinfo: a blank, tab, newline or backslash in it is written as \ooo.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digit = [&](std::size_t k) {
                return field[i + k] >= '0' && field[i + k] <= '7';
            };
            if (digit(1) && digit(2) && digit(3)) {
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

// /proc/self/mountinfo: "id parent major:minor root mountpoint options ... - fstype source ..."
PseudoMounts readPseudoMounts() {
    PseudoMounts pseudo;
    std::vector<std::string> holderPaths;
    std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (file == nullptr) {
        pseudo.holdersKnown = false;
        return pseudo;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned major = 0;
        unsigned minor = 0;
        char mountPoint[4096];
        if (std::sscanf(line, "%*s %*s %u:%u %*s %4095s", &major, &minor, mountPoint) != 3)
            continue;
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        std::string_view type(separator + 3);
        type = type.substr(0, type.find(' '));
        if (std::find(std::begin(PseudoFileSystems), std::end(PseudoFileSystems), type) ==
            std::end(PseudoFileSystems))
            continue;
        pseudo.devices.push_back(makedev(major, minor));
        const std::string path = unescaped(mountPoint);
        if (path == "/") continue;  // no directory holds the root
        if (path.front() != '/') {
            pseudo.holdersKnown = false;  // outside the process's root
            continue;
        }
        const std::size_t slash = path.rfind('/');
        const std::string holder = slash == 0 ? "/" : path.substr(0, slash);
        if (std::find(holderPaths.begin(), holderPaths.end(), holder) == holderPaths.end())
            holderPaths.push_back(holder);
    }
    std::fclose(file);
    for (const std::string& holder : holderPaths) {
        struct stat st {};
        if (stat(holder.c_str(), &st) != 0) {
            pseudo.holdersKnown = false;  // the mount point is not where the table says
            continue;
        }
        pseudo.holders.push_back({st.st_dev, st.st_ino});
    }
    return pseudo;
}

}  // namespace platform::listing
