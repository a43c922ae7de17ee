// The DOS file view: find first/next over the listings of the directory store, and path
// resolution through the aliases in both directions.
#include "platform/real/dos/DosFileView.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/real/hostfs/Listing.h"

namespace platform {

using listing::DirKey;
using listing::DirKeyHash;
using listing::Entry;
using listing::Listing;

namespace {

constexpr std::uint8_t RecordSignature = 0xD7;
constexpr std::size_t DotEntries = 2;

struct Snapshot {
    std::shared_ptr<const Listing> listing;
    std::shared_ptr<HeldDirectory> directory;  // whose entries the listing holds
    listing::Detail detail = listing::Detail::full;
    FcbName pattern{};
    std::uint8_t mask = 0;
    std::size_t directoryPartLength = 0;
    std::string hostPath;      // of the directory
    WalkMark mark;             // the one who reads ahead gave it for the listing
    std::size_t position = 0;  // 0 and 1: "." and ".."; then entries[position - 2]
    std::uint32_t generation = 0;
    std::uint64_t lastUse = 0;
    bool live = false;
};

// The components of a host path made absolute, with . and .. applied.
bool absoluteComponents(const DirectoryStore& store, std::string_view hostPath,
                        std::string& absolute, std::vector<std::string_view>& components) {
    if (hostPath.front() != '/') {
        if (!store.workingDirectory(absolute)) return false;
        absolute += '/';
    }
    absolute.append(hostPath);
    std::string_view rest = absolute;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    return true;
}

}  // namespace

struct DosFileView::State {
    DirectoryStore& store;
    WalkHints& hints;
    std::array<Snapshot, SnapshotPoolSize> pool;
    std::uint64_t useCount = 0;
    std::size_t lastSnapshot = 0;  // the snapshot of the last entry found
    LeftOut leftOut;
    std::unordered_set<DirKey, DirKeyHash> leftOutSeen;

    State(DirectoryStore& s, WalkHints& h) : store(s), hints(h) {}

    std::uint16_t walk(std::string_view dosPath, std::string& lastName, bool& isDirectory);
    bool nextMatch(Snapshot& snapshot, FindRecord& record);
    Snapshot* snapshotOf(const FindRecord& record);
    std::size_t freeSlot() const;
    void hintOpening(const std::string& directoryHostPath, std::string_view name);
};

// The file the walk opens is the entry it found last (the scan of a file found), or another.
void DosFileView::State::hintOpening(const std::string& directoryHostPath, std::string_view name) {
    const Snapshot& s = pool[lastSnapshot];
    if (name.empty() || !s.live || s.position <= DotEntries || s.hostPath != directoryHostPath)
        return hints.opening(nullptr);
    const std::size_t index = s.position - 1 - DotEntries;
    const Entry& e = s.listing->entries[index];
    if (e.isDirectory() || s.listing->hostName(e) != name) return hints.opening(nullptr);
    const WalkFile file{s.mark, s.pattern, s.listing, s.hostPath, index};
    hints.opening(&file);
}

// Resolves the path in the store: its directories stepped into, and the last component's host
// name in lastName when it is a file. The caller finishes the resolution.
std::uint16_t DosFileView::State::walk(std::string_view dosPath, std::string& lastName,
                                       bool& isDirectory) {
    lastName.clear();
    isDirectory = true;
    if (dosPath.find('\0') != std::string_view::npos) return DosError::pathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        // C: is the only drive; a path on any other is a missing path.
        if (listing::upper(dosPath[0]) != 'C') return DosError::pathNotFound;
        dosPath.remove_prefix(2);
    }
    if (dosPath.find(':') != std::string_view::npos) return DosError::pathNotFound;
    if (!dosPath.empty() && listing::isSeparator(dosPath.front())) {
        store.beginAtRoot();
        dosPath.remove_prefix(1);
    } else if (!store.beginAtWorkingDirectory()) {
        return DosError::pathNotFound;
    }

    while (!dosPath.empty()) {
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(dosPath.begin(), dosPath.end(), listing::isSeparator) - dosPath.begin());
        const std::string_view component = dosPath.substr(0, end);
        // A component with a separator after it names a directory even when it is the last.
        const bool last = end == dosPath.size();
        dosPath.remove_prefix(last ? end : end + 1);
        if (component.empty()) return DosError::pathNotFound;  // "\\" inside a path
        if (!isDirectory) return DosError::pathNotFound;       // a file used as a directory

        if (component == ".") continue;
        if (component == "..") {
            store.leave();
            continue;
        }
        const Named named = store.lookUp(component);
        const std::uint16_t missing = last ? DosError::fileNotFound : DosError::pathNotFound;
        if (named.entry == nullptr) return missing;
        if (named.kind != listing::EntryKind::file) {
            switch (store.enter(named)) {
            case Entered::entered: break;
            case Entered::hidden: return missing;
            case Entered::failed: return DosError::pathNotFound;
            }
        } else {
            isDirectory = false;
            lastName = named.hostName;
            if (!last) return DosError::pathNotFound;
        }
    }
    return DosError::none;
}

bool DosFileView::State::nextMatch(Snapshot& s, FindRecord& record) {
    const Listing& listing = *s.listing;
    constexpr std::uint8_t selecting =
        Attr::hidden | Attr::system | Attr::volumeLabel | Attr::directory;
    while (s.position < DotEntries + listing.entries.size()) {
        const std::size_t at = s.position++;
        std::string_view name;
        listing::EntryStatus status{Attr::directory, 0, 0, 0, {}};
        if (at < DotEntries) {
            if (s.detail == listing::Detail::full) {
                status.time = listing.time;
                status.date = listing.date;
            }
            name = at == 0 ? std::string_view(".") : std::string_view("..");
            if (!matchesFcbPattern(s.pattern, toFcbName(name))) continue;
        } else {
            const Entry& e = listing.entries[at - DotEntries];
            if (!listing::matchesAlias(s.pattern, e.alias.view())) continue;
            // Only what is handed back is looked at; what is no longer there is not.
            if (!store.describe(*s.directory, listing, e, s.detail, status)) continue;
            // So that no deeper path is ever cut, a subdirectory whose path would pass the DOS
            // limit is not shown at all; what was left out is counted for the user.
            if ((status.attribute & Attr::directory) != 0 &&
                s.directoryPartLength + e.alias.length + 1 > DosPathLimit) {
                // Counted by its identity, which a find of names only did not look up.
                if (status.key == DirKey{} &&
                    !store.describe(*s.directory, listing, e, listing::Detail::full, status))
                    continue;
                if ((status.attribute & selecting & ~s.mask) == 0 &&
                    leftOutSeen.insert(status.key).second && leftOut.tooDeep++ == 0) {
                    leftOut.firstParentHostPath = s.hostPath;
                }
                continue;
            }
            name = e.alias.view();
        }
        if ((status.attribute & selecting & ~s.mask) != 0) continue;
        record.attribute = status.attribute;
        record.time = status.time;
        record.date = status.date;
        record.size = status.size;
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name - 1));
        s.lastUse = ++useCount;
        return true;
    }
    // DOS has no find-close: a listing read to its end is the only sign that its place is free.
    s.live = false;
    s.listing.reset();
    s.directory.reset();
    return false;
}

// The reserved bytes: signature, pool slot, generation of the slot. A record from an earlier
// use of the slot (or any stray bytes) no longer matches and just ends its listing.
namespace {
constexpr std::size_t SignatureByte = 0;
constexpr std::size_t SlotByte = 1;
constexpr std::size_t GenerationBytes = 2;

void writeHandle(FindRecord& record, std::size_t slot, std::uint32_t generation) {
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.reserved[SignatureByte] = RecordSignature;
    record.reserved[SlotByte] = static_cast<std::uint8_t>(slot);
    std::memcpy(record.reserved + GenerationBytes, &generation, sizeof generation);
}
}  // namespace

Snapshot* DosFileView::State::snapshotOf(const FindRecord& record) {
    if (record.reserved[SignatureByte] != RecordSignature) return nullptr;
    const std::size_t slot = record.reserved[SlotByte];
    std::uint32_t generation = 0;
    std::memcpy(&generation, record.reserved + GenerationBytes, sizeof generation);
    if (slot >= pool.size()) return nullptr;
    Snapshot& s = pool[slot];
    if (!s.live || s.generation != generation) return nullptr;
    return &s;
}

DosFileView::DosFileView(DirectoryStore& store, WalkHints& hints)
    : state_(std::make_unique<State>(store, hints)) {}
DosFileView::~DosFileView() = default;

// A free place first; else the one whose walk has gone longest without asking for more.
std::size_t DosFileView::State::freeSlot() const {
    std::size_t slot = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!pool[i].live) return i;
        if (pool[i].lastUse < pool[slot].lastUse) slot = i;
    }
    return slot;
}

std::uint16_t DosFileView::findFirst(std::string_view dosPath, std::uint16_t attributes,
                                     FindRecord& record) {
    std::size_t cut = dosPath.find_last_of("\\/:");
    const std::size_t directoryPartLength = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view directoryPart = dosPath.substr(0, directoryPartLength);
    const std::string_view pattern = dosPath.substr(directoryPartLength);
    std::memset(record.reserved, 0, sizeof record.reserved);

    State& st = *state_;
    std::string fileName;
    bool isDirectory = false;
    const std::uint16_t code = st.walk(directoryPart, fileName, isDirectory);
    std::shared_ptr<const Listing> listing;
    std::shared_ptr<HeldDirectory> held;
    bool root = false;
    std::string hostPath;
    WalkMark mark;
    if (code == DosError::none && isDirectory) {
        hostPath = st.store.hostPath();
        listing = st.store.listing(ListingUse::find);
        held = st.store.held();
        root = st.store.atRoot();
        const std::size_t room =
            directoryPartLength < DosPathLimit ? DosPathLimit - directoryPartLength : 0;
        if (listing) mark = st.hints.listed(listing, hostPath, room);
    }
    st.store.finish();
    if (!listing) return DosError::pathNotFound;

    const std::size_t slot = st.freeSlot();
    Snapshot& s = st.pool[slot];
    s.listing = std::move(listing);
    s.directory = std::move(held);
    s.detail = (attributes & FindNamesOnly) != 0 ? listing::Detail::kinds : listing::Detail::full;
    s.pattern = toFcbName(pattern);
    s.mask = static_cast<std::uint8_t>(attributes);
    s.directoryPartLength = directoryPartLength;
    s.hostPath = std::move(hostPath);
    s.mark = std::move(mark);
    s.position = root ? DotEntries : 0;  // the root has no "." and ".."
    s.generation = s.generation + 1;
    s.lastUse = ++st.useCount;
    s.live = true;
    if (!st.nextMatch(s, record)) return DosError::noMoreFiles;
    writeHandle(record, slot, s.generation);
    st.lastSnapshot = slot;
    return DosError::none;
}

std::uint16_t DosFileView::findNext(FindRecord& record) {
    Snapshot* s = state_->snapshotOf(record);
    if (s == nullptr || !state_->nextMatch(*s, record)) return DosError::noMoreFiles;
    state_->lastSnapshot = static_cast<std::size_t>(s - state_->pool.data());
    return DosError::none;
}

std::uint16_t DosFileView::resolve(std::string_view dosPath, std::string& hostPath) {
    bool isDirectory = false;
    std::string fileName;
    const std::uint16_t code = state_->walk(dosPath, fileName, isDirectory);
    if (code == DosError::none) hostPath = state_->store.hostPathOf(fileName);
    state_->store.finish();
    return code;
}

std::uint16_t DosFileView::locate(std::string_view dosPath, HostFileLocation& where) {
    bool isDirectory = false;
    std::string fileName;
    State& st = *state_;
    const std::uint16_t code = st.walk(dosPath, fileName, isDirectory);
    if (code == DosError::none) {
        st.store.locate(fileName, where);
        st.hintOpening(st.store.hostPath(), fileName);
    } else {
        st.hints.opening(nullptr);
    }
    st.store.finish();
    return code;
}

std::string DosFileView::toDosPath(std::string_view hostPath) {
    std::string absolute;
    std::vector<std::string_view> components;
    DirectoryStore& store = state_->store;
    if (hostPath.empty() || !absoluteComponents(store, hostPath, absolute, components)) return {};

    std::string dos = "C:\\";
    store.beginAtRoot();
    bool reachable = true;
    for (std::size_t i = 0; i < components.size() && reachable; ++i) {
        const Named named = store.lookUpHostName(components[i]);
        const bool last = i + 1 == components.size();
        if (named.entry == nullptr || (!last && named.kind == listing::EntryKind::file)) {
            reachable = false;
            break;
        }
        dos.append(named.entry->alias.view());
        if (!last) dos += '\\';
        // A directory is entered even when it is the last, so that one the view does not show
        // (the mount point of a pseudo file system) has no DOS path either.
        if (named.kind != listing::EntryKind::file)
            reachable = store.enter(named) == Entered::entered;
    }
    store.finish();
    return reachable ? dos : std::string();
}

const DosFileView::LeftOut& DosFileView::leftOut() const { return state_->leftOut; }

bool DosFileView::findUnderway() const {
    return std::any_of(state_->pool.begin(), state_->pool.end(),
                       [](const Snapshot& s) { return s.live; });
}

}  // namespace platform
