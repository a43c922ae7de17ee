/*
 * Plays a DOS machine entirely in memory, driven by a script of keys and mouse steps set up
 * beforehand. Time is the counter now_ms_: idle calls, BIOS waits and blocking key reads move it
 * through advance_ms, which then hands the script events that have come due to the key buffer and
 * the mouse registers. The screen, cursor and tick count live as bytes in the memory image, so
 * they are read and written at their BIOS addresses. The file calls work on a tree of nodes under
 * root_: resolve turns a DOS path into a node by way of the aliases, while the script calls name
 * nodes by their exact host names. Open handles and running searches are kept in tables of their
 * own, and injected errors are looked up when a file is opened, read or closed.
 */
#include "platform/fake/FakeMachine.h"

#include <algorithm>
#include <cstring>

#include "platform/Aliases.h"
#include "platform/DosNames.h"

namespace platform {

namespace {
// The longest DOS path: a subdirectory whose path would pass it is not listed.
constexpr std::size_t DosPathLimit = 67;
constexpr std::uint16_t InvalidFunction = 1;     // AH=42h with an origin above 2
constexpr std::uint16_t InvalidAccessCode = 12;  // AH=3Dh with an access code above 2
}  // namespace

FakeMachine::FakeMachine() : FakeMachine(Options{}) {}

FakeMachine::FakeMachine(const Options& options)
    : memory_(options.imageSize_bytes, 0), mouseInstalled_(options.mouseInstalled) {
    setImage(memory_);
    // Must come before fillScreen, which takes the number of rows from the BIOS data area.
    initBiosDataArea(options.videoMode, options.rows);
    // mouseReset reports no driver while this vector is zero, so it needs some nonzero value;
    // clearing it later in memory makes the mouse vanish even with mouseInstalled_ set.
    if (mouseInstalled_) pokeDword(Bda::mouseVector, 0xC0000010u);
    // findFirst and links to the root both test this bit, so without it the root could not be
    // listed.
    root_.attr = Attr::directory;
    fillScreen(' ', 0x07);
}

// ---- script -------------------------------------------------------------------------------------

void FakeMachine::pushKey(std::uint16_t code) { keys_.emplace_back(now_ms_, code); }

// All the codes get the present time, and their order in the list is kept.
void FakeMachine::pushKeys(std::initializer_list<std::uint16_t> codes) {
    for (std::uint16_t c : codes) pushKey(c);
}

// Takes an absolute time on the fake clock, not a delay from now. One that has already passed is
// delivered at the next applyScript.
void FakeMachine::scheduleKey(std::uint64_t at_ms, std::uint16_t code) {
    keys_.emplace_back(at_ms, code);
    // applyScript looks at the front of the queue alone, so the queue has to be in order of time.
    // The stable sort keeps keys of the same millisecond in the order they were given.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Cells count from 1 and the driver works in pixels, 8 to a cell: column 80, row 25 becomes x =
// 632, y = 192. The move takes effect at once, past the script.
void FakeMachine::setMouse(std::uint8_t col, std::uint8_t row, std::uint16_t buttons) {
    mouse_.move(static_cast<std::uint16_t>((col - 1) * 8),
                static_cast<std::uint16_t>((row - 1) * 8), buttons);
}

void FakeMachine::scheduleMouse(std::uint64_t at_ms, std::uint8_t col, std::uint8_t row,
                                std::uint16_t buttons) {
    // Stored in pixels already, by the same conversion as setMouse, so that applyScript can pass
    // the step straight on.
    mouseScript_.push_back({at_ms, static_cast<std::uint16_t>((col - 1) * 8),
                            static_cast<std::uint16_t>((row - 1) * 8), buttons});
    std::stable_sort(mouseScript_.begin(), mouseScript_.end(),
                     [](const MouseStep& a, const MouseStep& b) { return a.at_ms < b.at_ms; });
}

// Delivers what is due by now_ms_. It runs after each advance of the clock and again before the
// keyboard and mouse are polled, so events scheduled for the present moment are seen without time
// having to pass.
void FakeMachine::applyScript() {
    while (!keys_.empty() && keys_.front().first <= now_ms_) {
        keyBuffer_.keyDown(keys_.front().second);
        keys_.pop_front();
    }
    while (!mouseScript_.empty() && mouseScript_.front().at_ms <= now_ms_) {
        // Taken as a copy, because pop_front destroys the element before its values are used.
        const MouseStep s = mouseScript_.front();
        mouseScript_.pop_front();
        mouse_.move(s.x, s.y, s.buttons);
        noteActivity();
    }
}

// ---- clock --------------------------------------------------------------------------------------

std::uint32_t FakeMachine::ticksAt(std::uint64_t ms) {
    // The PC timer runs at 1193182 Hz and ticks once per 65536 counts, about 18.2 times a second;
    // the further factor of 1000 is for milliseconds. 1000 ms gives 18 ticks, 54 ms still 0 and 55
    // ms the first one.
    return static_cast<std::uint32_t>(ms * 1193182ull / 65536000ull);
}

std::uint64_t FakeMachine::msOfTick(std::uint32_t ticks) {
    // Rounds up, to the first millisecond at which ticksAt reaches the tick. Tick 1 lies at 54.9
    // ms: this gives 55, and ticksAt(55) is 1, whereas rounding down to 54 would give tick 0 back.
    return (static_cast<std::uint64_t>(ticks) * 65536000ull + 1193181ull) / 1193182ull;
}

// A long step delivers everything that fell due within it at its end, when the clock already shows
// the new time.
void FakeMachine::advance_ms(std::uint64_t ms) {
    now_ms_ += ms;
    applyScript();
}

std::uint32_t FakeMachine::readTickCount() {
    const std::uint32_t ticks = ticksAt(now_ms_);
    // The count in memory is brought up to date here and not by advance_ms, so code that looks at
    // the BIOS data area directly sees the value of the last call.
    pokeDword(Bda::tickCount, ticks);
    return ticks;
}

void FakeMachine::releaseTimeSlice() {
    ++idleCalls_;
    // The idle count grows only once scriptDone() holds, because the && stops before the increment
    // otherwise. It turns an endless wait into an exception: with a limit of 3, the fourth such
    // call in a row throws.
    if (scriptDone() && ++idleSinceActivity_ > stallLimit_) {
        throw FakeStalled("the system waits for input the script does not give");
    }
    // Each idle call costs 10 ms, so a program that polls and yields reaches the next scheduled
    // event by itself.
    advance_ms(10);
}

void FakeMachine::biosWait(std::uint32_t microseconds) {
    // Shares its count with releaseTimeSlice, so a loop that mixes both kinds of waiting reaches
    // the limit too; idleCalls_ is left alone.
    if (scriptDone() && ++idleSinceActivity_ > stallLimit_) {
        throw FakeStalled("the system waits for a change the script does not give");
    }
    // Whole milliseconds, rounded down but at least 1: 2500 microseconds pass as 2 ms, and 0 or
    // 500 as 1 ms. Without the minimum, a loop of short waits would never move the clock.
    advance_ms(std::max<std::uint64_t>(1, microseconds / 1000));
}

// ---- screen -------------------------------------------------------------------------------------

std::uint8_t FakeMachine::charAt(unsigned col, unsigned row) const {
    // Columns and rows count from 1. A row takes 160 bytes, 80 cells of a character byte and an
    // attribute byte, so column 80 of row 25 lies at 24 * 160 + 79 * 2 = 3998, and its attribute
    // at 3999.
    return peekByte(videoBase() + (row - 1) * 160 + (col - 1) * 2);
}

std::uint8_t FakeMachine::attrAt(unsigned col, unsigned row) const {
    return peekByte(videoBase() + (row - 1) * 160 + (col - 1) * 2 + 1);
}

// Gives 80 raw screen bytes, trailing blanks included, so a comparison has to allow for the
// padding.
std::string FakeMachine::rowText(unsigned row) const {
    std::string text;
    for (unsigned c = 1; c <= 80; ++c) text.push_back(static_cast<char>(charAt(c, row)));
    return text;
}

void FakeMachine::fillScreen(std::uint8_t ch, std::uint8_t attr) {
    // The BIOS keeps the number of the last row, counted from 0: 24 stands for 25 rows.
    const unsigned rows = peekByte(Bda::lastRow) + 1u;
    for (unsigned i = 0; i < rows * 80; ++i) {
        // The character is the low byte and the attribute the high one, to match the even and odd
        // bytes charAt and attrAt read: a blank in 0x07 is the word 0x0720.
        pokeWord(videoBase() + i * 2, static_cast<std::uint16_t>(attr << 8 | ch));
    }
}

std::uint8_t FakeMachine::cursorRow() const {
    // The BIOS position holds the column in its first byte and the row in the second, both from 0;
    // the result counts from 1 like charAt.
    return static_cast<std::uint8_t>(peekByte(Bda::cursorPosition + 1) + 1);
}

std::uint8_t FakeMachine::cursorCol() const {
    return static_cast<std::uint8_t>(peekByte(Bda::cursorPosition) + 1);
}

// ---- keyboard and mouse -------------------------------------------------------------------------

bool FakeMachine::checkKeystroke() {
    applyScript();
    return keyBuffer_.check();
}

std::uint16_t FakeMachine::readKeystroke() {
    // INT 16h AH=10h waits for a key; the system only reads after a check said one waits.
    while (!checkKeystroke()) {
        // The buffer is known to be empty here, so with no key left in the script either the wait
        // could not end. A key scheduled for later is waited for instead, one millisecond at a
        // time.
        if (keys_.empty()) throw FakeStalled("read of a key the script does not give");
        advance_ms(1);
    }
    noteActivity();
    return keyBuffer_.read();
}

std::uint16_t FakeMachine::mouseReset() {
    // 0 means that no driver answered, and the pointer state is then left as it was.
    if (!mouseInstalled_ || peekDword(Bda::mouseVector) == 0) return 0;
    // The row count is read afresh, so a reset after a change of the text mode limits the pointer
    // to the new screen.
    mouse_.reset(static_cast<std::uint8_t>(peekByte(Bda::lastRow) + 1));
    return 0xFFFF;
}

void FakeMachine::mouseShowPointer() {
    if (mouseInstalled_) mouse_.showPointer();
}

void FakeMachine::mouseHidePointer() {
    if (mouseInstalled_) mouse_.hidePointer();
}

MouseStatus FakeMachine::mouseGetStatus() {
    // Brings in the moves that have come due, so that a loop polling the status sees them.
    applyScript();
    ++statusCalls_;
    return mouse_.status();
}

void FakeMachine::mouseSetPosition(std::uint16_t x, std::uint16_t y) { mouse_.setPosition(x, y); }

void FakeMachine::mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) {
    mouse_.setHorizontalRange(min, max);
}

void FakeMachine::mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) {
    mouse_.setVerticalRange(min, max);
}

// ---- file tree ----------------------------------------------------------------------------------

// A path as a test writes it: "C:" optional, '\\' or '/', "." and "..", relative ones below the
// current directory; the names are host names, taken exactly.
std::vector<std::string> FakeMachine::hostComponents(std::string_view hostPath) const {
    // The drive letter is dropped without a look at which it is, unlike in resolve.
    if (hostPath.size() >= 2 && hostPath[1] == ':') hostPath.remove_prefix(2);
    std::vector<std::string> parts;
    // A relative path starts from a copy of the current directory, on which ".." then works: with
    // A\B current, "..\X" gives A, X.
    if (hostPath.empty() || !isDosSeparator(hostPath.front())) parts = currentDirectory_;
    while (!hostPath.empty()) {
        const auto end = static_cast<std::size_t>(
            std::find_if(hostPath.begin(), hostPath.end(), isDosSeparator) - hostPath.begin());
        const std::string_view part = hostPath.substr(0, end);
        if (part == "..") {
            // At the root ".." stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        // The last component has no separator after it, so the step is held to what is left of the
        // text.
        hostPath.remove_prefix(std::min(end + 1, hostPath.size()));
    }
    return parts;
}

FakeMachine::Node* FakeMachine::hostNode(std::string_view hostPath) const {
    // The walk matches exact names and follows no link: a path that ends at a link gives the
    // link's own node.
    const Node* node = &root_;
    for (const std::string& part : hostComponents(hostPath)) {
        const auto it = node->children.find(part);
        if (it == node->children.end()) return nullptr;
        node = it->second.get();
    }
    return const_cast<Node*>(node);
}

FakeMachine::Node* FakeMachine::makeDirectories(const std::vector<std::string>& components) {
    Node* node = &root_;
    for (const std::string& part : components) {
        // operator[] adds an empty pointer for a name not yet there, which the test below turns
        // into a new directory. An entry that exists is passed through unchanged.
        auto& child = node->children[part];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = part;
            child->attr = Attr::directory;
            // A fixed stamp, so that listings come out the same on each run.
            child->date = packDate(1997, 3, 5);
            child->time = packTime(9, 7, 0);
        }
        node = child.get();
    }
    return node;
}

void FakeMachine::addDirectory(std::string_view hostPath, std::uint8_t attr) {
    Node* node = makeDirectories(hostComponents(hostPath));
    // The attributes of a directory already there are replaced, its entries kept. The directory
    // bit is added whatever the caller passes, since path lookup depends on it.
    node->attr = static_cast<std::uint8_t>(attr | Attr::directory);
}

// A new entry at the host path (replacing one there), its parents made as needed; nullptr for
// the root, which is no entry.
FakeMachine::Node* FakeMachine::newEntry(std::string_view hostPath) {
    std::vector<std::string> parts = hostComponents(hostPath);
    if (parts.empty()) return nullptr;
    std::string name = std::move(parts.back());
    parts.pop_back();
    auto& child = makeDirectories(parts)->children[name];
    // A node already there is destroyed with its subtree and its call counts. Its alias survives,
    // because the parent keeps aliases by name.
    child = std::make_unique<Node>();
    child->name = std::move(name);
    return child.get();
}

void FakeMachine::addDirectoryLink(std::string_view hostPath, std::string_view targetHostPath) {
    Node* link = newEntry(hostPath);
    if (link == nullptr) return;
    link->isLink = true;
    // The target is fixed now as components from the root, but looked for only when lookUp meets
    // the link, so it may be made later or be missing.
    link->linkTarget = hostComponents(targetHostPath);
}

void FakeMachine::addFile(std::string_view hostPath, std::string content, std::uint16_t date,
                          std::uint16_t time, std::uint8_t attr) {
    Node* file = newEntry(hostPath);
    if (file == nullptr) return;
    file->attr = attr;
    file->date = date;
    file->time = time;
    file->content = std::move(content);
}

void FakeMachine::setCurrentDirectory(std::string_view hostPath) {
    // Not checked to exist: with a missing directory, resolve answers relative paths with
    // pathNotFound.
    currentDirectory_ = hostComponents(hostPath);
}

void FakeMachine::injectError(std::string_view hostPath, FileOp op, std::uint16_t code, int times) {
    // The path is kept as text and resolved at each operation, so an error may be set before its
    // file exists, and a relative path follows the current directory of that moment.
    injections_[std::string(hostPath)].push_back({op, code, times});
}

std::uint16_t FakeMachine::injected(const Node* node, FileOp op) {
    for (auto& [path, list] : injections_) {
        if (hostNode(path) != node) continue;
        for (Injection& inj : list) {
            // A count of 0 is used up, and a negative one never runs out. The first entry that
            // still applies wins, so an error set once and then another set for good give the
            // first on one call and the second from then on.
            if (inj.op != op || inj.times == 0) continue;
            if (inj.times > 0) --inj.times;
            return inj.code;
        }
    }
    return 0;
}

int FakeMachine::readCalls(std::string_view hostPath) const {
    const Node* n = hostNode(hostPath);
    return n ? n->reads : 0;
}

int FakeMachine::openCalls(std::string_view hostPath) const {
    const Node* n = hostNode(hostPath);
    return n ? n->opens : 0;
}

int FakeMachine::closeCalls(std::string_view hostPath) const {
    const Node* n = hostNode(hostPath);
    return n ? n->closes : 0;
}

int FakeMachine::openHandles() const { return static_cast<int>(handles_.size()); }

// ---- DOS ----------------------------------------------------------------------------------------

// The same rules as the real file view, on the tree's host names: aliases per directory from
// the set of its names, the listing by alias, a host name starting with a dot hidden. A test may
// add names after the DOS calls have seen the directory: as in the real view, the names it had
// keep their aliases, and the new ones take the first free aliases by the same rules.
std::vector<FakeMachine::Shown> FakeMachine::shownEntries(Node& dir, bool withLinks) {
    // These views point at the keys of dir.children, which stays unchanged while they are in use.
    std::vector<std::string_view> newcomers;
    for (const auto& [name, child] : dir.children) {
        if (!dir.aliases.contains(name)) newcomers.emplace_back(name);
    }
    if (!newcomers.empty()) {
        std::vector<DosAlias> taken;
        // Aliases given earlier are passed as taken, so they cannot move. If longfile1.txt was
        // seen first and holds LONGFI~1.TXT, a later longfile0.txt gets LONGFI~2.TXT although it
        // sorts before it.
        for (const auto& [name, alias] : dir.aliases) taken.push_back(alias);
        const std::vector<DosAlias> aliases = makeAliases(newcomers, taken);
        for (std::size_t i = 0; i < newcomers.size(); ++i) {
            // An empty alias means that none was free. The name is then not recorded, stays out of
            // the listing and is tried again at the next call.
            if (aliases[i].length != 0) dir.aliases.emplace(newcomers[i], aliases[i]);
        }
    }
    std::vector<Shown> shown;
    for (const auto& [name, child] : dir.children) {
        const auto alias = dir.aliases.find(name);
        if (alias != dir.aliases.end() && (withLinks || !child->isLink))
            shown.push_back({child.get(), std::string(alias->second.view())});
    }
    std::sort(shown.begin(), shown.end(),
              [](const Shown& a, const Shown& b) { return a.alias < b.alias; });
    return shown;
}

// Component by component: the alias in any case; failing that, a host name equal to the
// component (exactly, else in any case: the first in byte order).
FakeMachine::Node* FakeMachine::lookUp(Node& dir, std::string_view component) {
    // Links are included here so that a path can lead through them.
    const std::vector<Shown> shown = shownEntries(dir, true);
    auto it = std::find_if(shown.begin(), shown.end(), [&](const Shown& e) {
        return equalsIgnoringAsciiCase(e.alias, component);
    });
    if (it == shown.end()) {
        it = std::find_if(shown.begin(), shown.end(),
                          [&](const Shown& e) { return e.node->name == component; });
    }
    Node* found = it == shown.end() ? nullptr : it->node;
    if (found == nullptr) {
        for (const Shown& e : shown) {
            if (equalsIgnoringAsciiCase(e.node->name, component) &&
                (found == nullptr || e.node->name < found->name))
                found = e.node;
        }
    }
    if (found != nullptr && found->isLink) {
        // Followed to its target; one that is gone, or no directory, names nothing.
        Node* target = &root_;
        // Walks exact host names from the root. A further link on the way is taken as its own
        // node, not followed, and an empty target is the root itself.
        for (const std::string& part : found->linkTarget) {
            const auto child = target->children.find(part);
            target = child == target->children.end() ? nullptr : child->second.get();
            if (target == nullptr) break;
        }
        found = target != nullptr && (target->attr & Attr::directory) ? target : nullptr;
    }
    return found;
}

// Sets node only on success; on an error it stays null, which openFile relies on. An empty path
// names the current directory.
std::uint16_t FakeMachine::resolve(std::string_view dosPath, Node*& node) {
    node = nullptr;
    if (dosPath.find('\0') != std::string_view::npos) return DosError::pathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        if (asciiUpper(dosPath[0]) != 'C') return DosError::pathNotFound;  // C: is the only drive
        dosPath.remove_prefix(2);
    }
    if (dosPath.find(':') != std::string_view::npos) return DosError::pathNotFound;

    // The chain of directories walked so far, which ".." shortens. After a link it therefore leads
    // back to the directory that holds the link, not to the parent of the target.
    std::vector<Node*> levels{&root_};
    if (!dosPath.empty() && isDosSeparator(dosPath.front())) {
        dosPath.remove_prefix(1);
    } else {
        for (const std::string& part : currentDirectory_) {
            const auto it = levels.back()->children.find(part);
            if (it == levels.back()->children.end() || !(it->second->attr & Attr::directory))
                return DosError::pathNotFound;
            levels.push_back(it->second.get());
        }
    }
    Node* file = nullptr;
    while (!dosPath.empty()) {
        const auto end = static_cast<std::size_t>(
            std::find_if(dosPath.begin(), dosPath.end(), isDosSeparator) - dosPath.begin());
        const std::string_view component = dosPath.substr(0, end);
        const bool last = end == dosPath.size();
        // A trailing separator makes the component before it count as not the last: "DIR\" still
        // names the directory, but "A.TXT\" gives pathNotFound.
        dosPath.remove_prefix(last ? end : end + 1);
        // An empty component comes from a doubled separator, or a second one at the start.
        if (component.empty() || file != nullptr) return DosError::pathNotFound;
        if (component == ".") continue;
        if (component == "..") {
            if (levels.size() > 1) levels.pop_back();
            continue;
        }
        Node* found = lookUp(*levels.back(), component);
        // Callers can tell a missing file from a missing directory on the way to it.
        if (found == nullptr) return last ? DosError::fileNotFound : DosError::pathNotFound;
        if (found->attr & Attr::directory) {
            levels.push_back(found);
        } else {
            if (!last) return DosError::pathNotFound;
            file = found;
        }
    }
    node = file != nullptr ? file : levels.back();
    return DosError::none;
}

namespace {
void fillRecord(FindRecord& r, std::string_view name, std::uint8_t attr, std::uint16_t date,
                std::uint16_t time, std::size_t size) {
    // Clearing the whole field first leaves NULs behind a short name; 12 characters are the
    // longest 8.3 name with its dot.
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, name.data(), std::min<std::size_t>(name.size(), 12));
    r.attribute = attr;
    r.date = date;
    r.time = time;
    r.size = static_cast<std::uint32_t>(size);
}
}  // namespace

std::uint16_t FakeMachine::findFirst(std::string_view path, std::uint16_t attributes,
                                     FindRecord& record) {
    // A colon ends the directory part too: "C:*.TXT" splits into "C:", which resolves to the
    // current directory, and the pattern "*.TXT".
    const std::size_t cut = path.find_last_of("\\/:");
    const std::size_t directoryLength = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view pattern = path.substr(directoryLength);
    std::memset(record.reserved, 0xFF, sizeof record.reserved);  // no listing until one is made
    Node* dir = nullptr;
    if (resolve(path.substr(0, directoryLength), dir) != 0 || !(dir->attr & Attr::directory))
        return DosError::pathNotFound;

    Listing listing;
    const bool namesOnly = (attributes & FindNamesOnly) != 0;
    const auto wanted = [&](std::uint8_t attr) {
        const std::uint8_t special =
            Attr::hidden | Attr::system | Attr::volumeLabel | Attr::directory;
        // An entry is left out when it has a special bit the caller did not ask for: a hidden
        // directory is not found by asking for directories alone. Other bits, such as read-only,
        // never exclude one.
        return (attr & special & ~attributes) == 0;
    };
    // The root has no "." and ".." entries.
    if (dir != &root_) {
        for (std::string_view dots : {".", ".."}) {
            if (matchesDosPattern(pattern, dots) && wanted(Attr::directory)) {
                FindRecord r;
                fillRecord(r, dots, Attr::directory, namesOnly ? 0 : dir->date,
                           namesOnly ? 0 : dir->time, 0);
                listing.entries.push_back(r);
            }
        }
    }
    for (const Shown& e : shownEntries(*dir)) {
        std::uint8_t attr = e.node->attr;
        if (e.node->name.front() == '.') attr |= Attr::hidden;
        if (!matchesDosPattern(pattern, e.alias) || !wanted(attr)) continue;
        // So that no deeper path is ever cut, a subdirectory whose path would pass the DOS
        // limit is not shown.
        if ((attr & Attr::directory) && directoryLength + e.alias.size() + 1 > DosPathLimit)
            continue;
        FindRecord r;
        if (namesOnly) {
            fillRecord(r, e.alias, static_cast<std::uint8_t>(attr & ~Attr::readOnly), 0, 0, 0);
        } else {
            fillRecord(r, e.alias, attr, e.node->date, e.node->time, e.node->content.size());
        }
        listing.entries.push_back(r);
    }
    // The record then still holds the 0xFF bytes set above, so a findNext on it finds no listing.
    if (listing.entries.empty()) return DosError::noMoreFiles;
    listings_.push_back(std::move(listing));
    // The record carries the index of its listing, so listings must keep their places while a
    // search may go on. The entries were copied when the search began, and later changes to the
    // tree do not show in it.
    const std::uint32_t id = static_cast<std::uint32_t>(listings_.size() - 1);
    std::memcpy(record.reserved, &id, sizeof id);
    return findNext(record);
}

std::uint16_t FakeMachine::findNext(FindRecord& record) {
    std::uint32_t id = 0;
    std::memcpy(&id, record.reserved, sizeof id);
    if (id >= listings_.size()) return DosError::noMoreFiles;
    Listing& listing = listings_[id];
    if (listing.next >= listing.entries.size()) return DosError::noMoreFiles;
    const FindRecord& e = listing.entries[listing.next++];
    // Copies everything from the attribute to the end of the record and leaves the reserved bytes,
    // which hold the listing's index. This relies on reserved coming first in FindRecord with
    // attribute right behind it.
    std::memcpy(&record.attribute, &e.attribute, sizeof(FindRecord) - sizeof record.reserved);
    return 0;
}

std::uint16_t FakeMachine::openFile(std::string_view path, std::uint8_t mode,
                                    std::uint16_t& handle) {
    handle = 0;
    // As the real view: read access only (the sharing bits above do not matter), and the
    // handle table is looked at before the path.
    switch (mode & 0x07) {
    case 0: break;
    case 1:
    case 2: return DosError::accessDenied;
    default: return InvalidAccessCode;
    }
    if (handles_.size() >= 15) return DosError::tooManyOpenFiles;  // 20 less the 5 standard ones
    Node* node = nullptr;
    const std::uint16_t resolved = resolve(path, node);
    // Counted as soon as the path names something, even if the open then fails by an injected
    // error or because it is a directory.
    if (node) ++node->opens;
    if (node != nullptr) {
        if (const std::uint16_t code = injected(node, FileOp::open)) return code;
    }
    if (resolved != 0) return resolved;
    if (node->attr & Attr::directory) return DosError::accessDenied;
    // The lowest free number from 5 up, as 0 to 4 are the standard handles. With at most 14 others
    // open, the search ends at 19 or below.
    std::uint16_t h = 5;
    while (handles_.count(h)) ++h;
    handles_[h] = {node, 0};
    // The number now belongs to a new file. Were the old failure still noted, a second close after
    // a good one would pass as its retry instead of giving invalidHandle.
    closedAfterFailure_.erase(h);
    handle = h;
    return 0;
}

std::uint16_t FakeMachine::readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                                    std::uint16_t& got) {
    got = 0;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return DosError::invalidHandle;
    OpenFile& f = it->second;
    // Counted before the injected error is looked up, so failed reads count too; they leave the
    // position where it was.
    ++f.node->reads;
    if (const std::uint16_t code = injected(f.node, FileOp::read)) return code;
    const std::size_t size = f.node->content.size();
    // At or beyond the end the read succeeds with 0 bytes. With 10 bytes of content, position 8
    // and a buffer of 4, it gives 2, and the next read 0.
    const std::size_t n = f.position >= size ? 0 : std::min(buffer.size(), size - f.position);
    std::memcpy(buffer.data(), f.node->content.data() + f.position, n);
    f.position += static_cast<std::uint32_t>(n);
    got = static_cast<std::uint16_t>(n);
    return 0;
}

std::uint16_t FakeMachine::closeFile(std::uint16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        // The close that failed took the handle with it; this retry has nothing left to do.
        const auto failed = closedAfterFailure_.find(handle);
        if (failed == closedAfterFailure_.end()) return DosError::invalidHandle;
        ++failed->second->closes;
        closedAfterFailure_.erase(failed);
        return 0;
    }
    Node* node = it->second.node;
    ++node->closes;
    // The node was taken out first because erasing ends the iterator's life.
    handles_.erase(it);
    // A failed close releases the handle all the same, as the host releases its descriptor.
    const std::uint16_t code = injected(node, FileOp::close);
    // Lets one retry succeed: the first close returns the injected code, the second 0, and a third
    // invalidHandle. The first two both add to the node's count of closes.
    if (code != 0) closedAfterFailure_[handle] = node;
    return code;
}

std::uint16_t FakeMachine::seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                                    std::uint32_t& position) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return DosError::invalidHandle;
    OpenFile& f = it->second;
    // Signed 64 bits hold any base and offset without overflow. Offset -1 from the start ends as
    // position 4294967295 in 32 bits, where readFile gives 0 bytes.
    std::int64_t base = 0;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = f.position; break;
    case 2: base = static_cast<std::int64_t>(f.node->content.size()); break;
    default: return InvalidFunction;
    }
    // DOS does not check the position: one before the start wraps far beyond the end.
    f.position = static_cast<std::uint32_t>(static_cast<std::uint64_t>(base + offset));
    position = f.position;
    return 0;
}

std::uint16_t FakeMachine::exec(std::string_view program, std::string_view tail) {
    // No program is run: the call is recorded and the preset result returned.
    execCalls_.push_back({std::string(program), std::string(tail)});
    return execResult_;
}

// Leaves by an exception, so control does not return to the caller, as after a real exit, and
// whoever catches it gets the exit code.
void FakeMachine::terminate(std::uint8_t exitCode) { throw ProgramExit{exitCode}; }

}  // namespace platform
