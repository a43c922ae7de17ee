#include "platform/fake/FakeMachine.h"

#include <algorithm>
#include <cstring>

#include "platform/DosNames.h"

namespace platform {

namespace {
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::vector<std::string> components(std::string_view absolute) {
    // absolute is "C:\A\B"; the components are A and B.
    std::vector<std::string> parts;
    if (absolute.size() <= 3) return parts;
    std::string_view rest = absolute.substr(3);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('\\');
        parts.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return parts;
}
}  // namespace

FakeMachine::FakeMachine() : FakeMachine(Options{}) {}

FakeMachine::FakeMachine(const Options& options)
    : memory_(options.imageSize_bytes, 0), mouseInstalled_(options.mouseInstalled) {
    setImage(memory_);
    initBiosDataArea(options.videoMode, options.rows);
    if (mouseInstalled_) pokeDword(Bda::mouseVector, 0xC0000010u);
    root_.attr = Attr::directory;
    fillScreen(' ', 0x07);
}

// ---- script -------------------------------------------------------------------------------------

void FakeMachine::pushKey(std::uint16_t code) { keys_.emplace_back(now_ms_, code); }

void FakeMachine::pushKeys(std::initializer_list<std::uint16_t> codes) {
    for (std::uint16_t c : codes) pushKey(c);
}

void FakeMachine::scheduleKey(std::uint64_t at_ms, std::uint16_t code) {
    keys_.emplace_back(at_ms, code);
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void FakeMachine::setMouse(std::uint8_t col, std::uint8_t row, std::uint16_t buttons) {
    mouseX_ = static_cast<std::uint16_t>((col - 1) * 8);
    mouseY_ = static_cast<std::uint16_t>((row - 1) * 8);
    mouseButtons_ = buttons;
}

void FakeMachine::scheduleMouse(std::uint64_t at_ms, std::uint8_t col, std::uint8_t row,
                                std::uint16_t buttons) {
    mouseScript_.push_back({at_ms, static_cast<std::uint16_t>((col - 1) * 8),
                            static_cast<std::uint16_t>((row - 1) * 8), buttons});
    std::stable_sort(mouseScript_.begin(), mouseScript_.end(),
                     [](const MouseStep& a, const MouseStep& b) { return a.at_ms < b.at_ms; });
}

void FakeMachine::applyScript() {
    while (!mouseScript_.empty() && mouseScript_.front().at_ms <= now_ms_) {
        const MouseStep s = mouseScript_.front();
        mouseScript_.pop_front();
        mouseX_ = s.x;
        mouseY_ = s.y;
        mouseButtons_ = s.buttons;
        noteActivity();
    }
}

// ---- clock --------------------------------------------------------------------------------------

std::uint32_t FakeMachine::ticksAt(std::uint64_t ms) {
    return static_cast<std::uint32_t>(ms * 1193182ull / 65536000ull);
}

std::uint64_t FakeMachine::msOfTick(std::uint32_t ticks) {
    return (static_cast<std::uint64_t>(ticks) * 65536000ull + 1193181ull) / 1193182ull;
}

void FakeMachine::advance_ms(std::uint64_t ms) {
    now_ms_ += ms;
    applyScript();
}

std::uint32_t FakeMachine::readTickCount() {
    const std::uint32_t ticks = ticksAt(now_ms_);
    pokeDword(Bda::tickCount, ticks);
    return ticks;
}

void FakeMachine::releaseTimeSlice() {
    ++idleCalls_;
    if (scriptDone() && ++idleSinceActivity_ > stallLimit_) {
        throw FakeStalled("the system waits for input the script does not give");
    }
    advance_ms(10);
}

void FakeMachine::biosWait(std::uint32_t microseconds) {
    if (scriptDone() && ++idleSinceActivity_ > stallLimit_) {
        throw FakeStalled("the system waits for a change the script does not give");
    }
    advance_ms(std::max<std::uint64_t>(1, microseconds / 1000));
}

// ---- screen -------------------------------------------------------------------------------------

std::uint8_t FakeMachine::charAt(unsigned col, unsigned row) const {
    return peekByte(videoBase() + (row - 1) * 160 + (col - 1) * 2);
}

std::uint8_t FakeMachine::attrAt(unsigned col, unsigned row) const {
    return peekByte(videoBase() + (row - 1) * 160 + (col - 1) * 2 + 1);
}

std::string FakeMachine::rowText(unsigned row) const {
    std::string text;
    for (unsigned c = 1; c <= 80; ++c) text.push_back(static_cast<char>(charAt(c, row)));
    return text;
}

void FakeMachine::fillScreen(std::uint8_t ch, std::uint8_t attr) {
    const unsigned rows = peekByte(Bda::lastRow) + 1u;
    for (unsigned i = 0; i < rows * 80; ++i) {
        pokeWord(videoBase() + i * 2, static_cast<std::uint16_t>(attr << 8 | ch));
    }
}

std::uint8_t FakeMachine::cursorRow() const {
    return static_cast<std::uint8_t>(peekByte(Bda::cursorPosition + 1) + 1);
}

std::uint8_t FakeMachine::cursorCol() const {
    return static_cast<std::uint8_t>(peekByte(Bda::cursorPosition) + 1);
}

// ---- keyboard and mouse -------------------------------------------------------------------------

bool FakeMachine::checkKeystroke() {
    applyScript();
    return !keys_.empty() && keys_.front().first <= now_ms_;
}

std::uint16_t FakeMachine::readKeystroke() {
    // INT 16h AH=10h waits for a key; the system only reads after a check said one waits.
    while (!checkKeystroke()) {
        if (keys_.empty()) throw FakeStalled("read of a key the script does not give");
        advance_ms(1);
    }
    const std::uint16_t code = keys_.front().second;
    keys_.pop_front();
    noteActivity();
    return code;
}

std::uint16_t FakeMachine::mouseReset() {
    if (!mouseInstalled_ || peekDword(Bda::mouseVector) == 0) return 0;
    hideCount_ = -1;
    minX_ = 0, maxX_ = 639, minY_ = 0;
    maxY_ = static_cast<std::uint16_t>((peekByte(Bda::lastRow) + 1) * 8 - 1);
    return 0xFFFF;
}

void FakeMachine::mouseShowPointer() {
    if (!mouseInstalled_) return;
    if (hideCount_ < 0) ++hideCount_;
}

void FakeMachine::mouseHidePointer() {
    if (!mouseInstalled_) return;
    --hideCount_;
}

MouseStatus FakeMachine::mouseGetStatus() {
    applyScript();
    ++statusCalls_;
    return {mouseButtons_, mouseX_, mouseY_};
}

void FakeMachine::mouseSetPosition(std::uint16_t x, std::uint16_t y) {
    mouseX_ = std::clamp(x, minX_, maxX_);
    mouseY_ = std::clamp(y, minY_, maxY_);
}

void FakeMachine::mouseSetHorizontalRange(std::uint16_t min, std::uint16_t max) {
    minX_ = std::min(min, max);
    maxX_ = std::max(min, max);
    mouseX_ = std::clamp(mouseX_, minX_, maxX_);
}

void FakeMachine::mouseSetVerticalRange(std::uint16_t min, std::uint16_t max) {
    minY_ = std::min(min, max);
    maxY_ = std::max(min, max);
    mouseY_ = std::clamp(mouseY_, minY_, maxY_);
}

// ---- file tree ----------------------------------------------------------------------------------

std::uint16_t FakeMachine::packDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t FakeMachine::packTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::string FakeMachine::absolutePath(std::string_view dosPath) const {
    std::string path = upperAscii(dosPath);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] != 'C') return {};  // no other drive exists
        path.erase(0, 2);
    }
    std::vector<std::string> parts;
    if (path.empty() || path[0] != '\\') parts = components(currentDirectory_);
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    std::string out = "C:\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

FakeMachine::Node* FakeMachine::lookup(std::string_view absolute, bool* parentMissing) {
    if (parentMissing) *parentMissing = false;
    if (absolute.empty()) {
        if (parentMissing) *parentMissing = true;
        return nullptr;
    }
    Node* node = &root_;
    const std::vector<std::string> parts = components(absolute);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!(node->attr & Attr::directory)) {
            if (parentMissing) *parentMissing = true;
            return nullptr;
        }
        auto it = node->children.find(parts[i]);
        if (it == node->children.end()) {
            if (parentMissing) *parentMissing = i + 1 < parts.size();
            return nullptr;
        }
        node = it->second.get();
    }
    return node;
}

FakeMachine::Node* FakeMachine::makeDirectories(std::string_view absolute) {
    Node* node = &root_;
    for (const std::string& part : components(absolute)) {
        auto& child = node->children[part];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = part;
            child->attr = Attr::directory;
            child->date = packDate(1997, 3, 5);
            child->time = packTime(9, 7, 0);
        }
        node = child.get();
    }
    return node;
}

void FakeMachine::addDirectory(std::string_view dosPath, std::uint8_t attr) {
    Node* node = makeDirectories(absolutePath(dosPath));
    node->attr = static_cast<std::uint8_t>(attr | Attr::directory);
}

void FakeMachine::addFile(std::string_view dosPath, std::string content, std::uint16_t date,
                          std::uint16_t time, std::uint8_t attr) {
    const std::string absolute = absolutePath(dosPath);
    const std::size_t slash = absolute.rfind('\\');
    // "C:\\NAME" has its parent in the root; makeDirectories takes the root as "C:\\".
    Node* parent =
        makeDirectories(std::string_view(absolute).substr(0, std::max<std::size_t>(slash, 3)));
    auto& child = parent->children[absolute.substr(slash + 1)];
    child = std::make_unique<Node>();
    child->name = absolute.substr(slash + 1);
    child->attr = attr;
    child->date = date;
    child->time = time;
    child->content = std::move(content);
}

void FakeMachine::setCurrentDirectory(std::string_view dosPath) {
    currentDirectory_ = absolutePath(dosPath);
}

void FakeMachine::injectError(std::string_view dosPath, FileOp op, std::uint16_t code, int times) {
    injections_[absolutePath(dosPath)].push_back({op, code, times});
}

std::uint16_t FakeMachine::injected(const std::string& absolute, FileOp op) {
    auto it = injections_.find(absolute);
    if (it == injections_.end()) return 0;
    for (Injection& inj : it->second) {
        if (inj.op != op || inj.times == 0) continue;
        if (inj.times > 0) --inj.times;
        return inj.code;
    }
    return 0;
}

int FakeMachine::readCalls(std::string_view dosPath) const {
    Node* n = const_cast<FakeMachine*>(this)->lookup(absolutePath(dosPath));
    return n ? n->reads : 0;
}

int FakeMachine::openCalls(std::string_view dosPath) const {
    Node* n = const_cast<FakeMachine*>(this)->lookup(absolutePath(dosPath));
    return n ? n->opens : 0;
}

int FakeMachine::closeCalls(std::string_view dosPath) const {
    Node* n = const_cast<FakeMachine*>(this)->lookup(absolutePath(dosPath));
    return n ? n->closes : 0;
}

int FakeMachine::openHandles() const { return static_cast<int>(handles_.size()); }

// ---- DOS ----------------------------------------------------------------------------------------

namespace {
void fillRecord(FindRecord& r, std::string_view name, std::uint8_t attr, std::uint16_t date,
                std::uint16_t time, std::size_t size) {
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
    const std::size_t cut = path.find_last_of("\\:");
    const std::string_view dirPart = cut == std::string_view::npos ? "" : path.substr(0, cut + 1);
    const std::string_view pattern = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::string absolute = absolutePath(dirPart.empty() ? "." : dirPart);
    Node* dir = lookup(absolute);
    if (!dir || !(dir->attr & Attr::directory)) return DosError::pathNotFound;

    Listing listing;
    const auto wanted = [&](std::uint8_t attr) {
        const std::uint8_t special =
            Attr::hidden | Attr::system | Attr::volumeLabel | Attr::directory;
        return (attr & special & ~attributes) == 0;
    };
    if (dir != &root_) {
        for (std::string_view dots : {".", ".."}) {
            if (matchesDosPattern(pattern, dots) && wanted(Attr::directory)) {
                FindRecord r;
                fillRecord(r, dots, Attr::directory, dir->date, dir->time, 0);
                listing.entries.push_back(r);
            }
        }
    }
    for (const auto& [name, child] : dir->children) {
        if (!matchesDosPattern(pattern, name) || !wanted(child->attr)) continue;
        FindRecord r;
        fillRecord(r, name, child->attr, child->date, child->time, child->content.size());
        listing.entries.push_back(r);
    }
    if (listing.entries.empty()) return DosError::noMoreFiles;
    listings_.push_back(std::move(listing));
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
    std::memcpy(&record.attribute, &e.attribute, sizeof(FindRecord) - sizeof record.reserved);
    return 0;
}

std::uint16_t FakeMachine::openFile(std::string_view path, std::uint8_t /*mode*/,
                                    std::uint16_t& handle) {
    const std::string absolute = absolutePath(path);
    bool parentMissing = false;
    Node* node = lookup(absolute, &parentMissing);
    if (node) ++node->opens;
    if (const std::uint16_t code = injected(absolute, FileOp::open)) return code;
    if (!node) return parentMissing ? DosError::pathNotFound : DosError::fileNotFound;
    if (node->attr & Attr::directory) return DosError::accessDenied;
    if (handles_.size() >= 15) return DosError::tooManyOpenFiles;  // 20 less the 5 standard ones
    std::uint16_t h = 5;
    while (handles_.count(h)) ++h;
    handles_[h] = {node, 0};
    handle = h;
    return 0;
}

std::uint16_t FakeMachine::readFile(std::uint16_t handle, std::span<std::uint8_t> buffer,
                                    std::uint16_t& got) {
    got = 0;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return DosError::invalidHandle;
    OpenFile& f = it->second;
    ++f.node->reads;
    for (const auto& [path, list] : injections_) {
        if (lookup(path) == f.node) {
            if (const std::uint16_t code = injected(path, FileOp::read)) return code;
        }
    }
    const std::size_t size = f.node->content.size();
    const std::size_t n = f.position >= size ? 0 : std::min(buffer.size(), size - f.position);
    std::memcpy(buffer.data(), f.node->content.data() + f.position, n);
    f.position += static_cast<std::uint32_t>(n);
    got = static_cast<std::uint16_t>(n);
    return 0;
}

std::uint16_t FakeMachine::closeFile(std::uint16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return DosError::invalidHandle;
    Node* node = it->second.node;
    ++node->closes;
    for (const auto& [path, list] : injections_) {
        if (lookup(path) == node) {
            // A failed close leaves the handle open, so that a retry reaches it again.
            if (const std::uint16_t code = injected(path, FileOp::close)) return code;
        }
    }
    handles_.erase(it);
    return 0;
}

std::uint16_t FakeMachine::seekFile(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                                    std::uint32_t& position) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return DosError::invalidHandle;
    OpenFile& f = it->second;
    std::int64_t base = 0;
    if (origin == 1) base = f.position;
    if (origin == 2) base = static_cast<std::int64_t>(f.node->content.size());
    const std::int64_t target = base + offset;
    if (target < 0) return 0x19;  // seek error
    f.position = static_cast<std::uint32_t>(target);
    position = f.position;
    return 0;
}

std::uint16_t FakeMachine::exec(std::string_view program, std::string_view tail) {
    execCalls_.push_back({std::string(program), std::string(tail)});
    return execResult_;
}

void FakeMachine::terminate(std::uint8_t exitCode) { throw ProgramExit{exitCode}; }

}  // namespace platform
