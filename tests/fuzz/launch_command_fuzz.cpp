// The launch and the launcher's records: whatever the command tail, the records' bytes and the
// size of the memory, the finder shows the banner (exit 0), refuses the launch with exactly one
// line and exit 2 without touching the memory, or accepts it with every record wholly inside the
// memory, runs the dialog over the records and changes no byte of the memory but the BIOS data
// area, the screen and the three texts.
//
// Raw text finds little here: almost every mutation of a tail breaks the token or a number, so
// the dialog is never reached. The input is read as a recipe instead, and a valid launch is
// what its zero bytes give:
//   header   token form, image size, separators, trailing words, an injected read error
//   4 x      placement (inside the image, at its end, at the end of the address space, null,
//            raw), a 32-bit value, how far the segment is lowered for a larger offset, the
//            number's spelling (plain, signed, zero-padded, overflowing, a foreign byte,
//            missing, out of range)
//   texts    the wildcard, result and search texts: a length byte and characters
//   settings the 97 bytes (zeros, from the input, or one value everywhere)
//   keys     the rest: keys typed into the dialog, which edit the texts in place
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Launch.h"
#include "app/Program.h"
#include "console/Console.h"
#include "messages/HostRecords.h"
#include "messages/IoPolicy.h"
#include "messages/MessageBoxes.h"
#include "platform/LaunchTokens.h"
#include "platform/fake/FakeMachine.h"
#include "widgets/Button.h"
#include "widgets/FocusRing.h"
#include "widgets/ListBox.h"

namespace {

using platform::FarPointer;

// Bytes of the input in order; zeros once it is used up.
class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    bool empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The highest linear address a far pointer reaches (FFFF:FFFF).
constexpr std::uint32_t HighestLinear = 0xFFFFu * 16 + 0xFFFFu;

struct Record {
    std::size_t size_bytes;
    FarPointer address;
    bool given = true;
};

// A far pointer to a linear address, its segment lowered by up to shift * 16 paragraphs (the
// same place, a larger offset).
FarPointer pointerTo(std::uint32_t linear, std::uint8_t shift) {
    linear = std::min(linear, HighestLinear);
    const std::uint32_t paragraph = linear >> 4;
    const std::uint32_t lowered = paragraph - std::min<std::uint32_t>(paragraph, shift * 16u);
    const auto segment = static_cast<std::uint16_t>(std::min<std::uint32_t>(lowered, 0xFFFF));
    return {segment, static_cast<std::uint16_t>(linear - segment * 16u)};
}

// Where tfind puts the four records (segments 9000, 9010, 9020 and 9030): a recipe of zeros is
// its launch.
constexpr std::array<std::uint32_t, 4> LauncherPlaces = {0x90000, 0x90100, 0x90200, 0x90300};

FarPointer place(Recipe& in, std::size_t image_bytes, std::size_t record_bytes,
                 std::uint32_t launcherPlace) {
    const std::uint8_t how = in.byte();
    const std::uint32_t value = in.word32();
    const std::uint8_t shift = in.byte();
    const auto room =
        static_cast<std::uint32_t>(image_bytes >= record_bytes ? image_bytes - record_bytes : 0);
    switch (how % 8) {
    case 3:  // at the end of the image, a little inside or past it
        return pointerTo(static_cast<std::uint32_t>(std::max<std::int64_t>(
                             0, std::int64_t{room} + static_cast<std::int8_t>(value))),
                         shift);
    case 4:  // at the end of the address space, past the image's end
        return pointerTo(HighestLinear - (value & 0x1FF), shift);
    case 5:  // null or just above it
        return pointerTo(value & 0x3F, shift);
    case 6:
    case 7: return FarPointer::fromPacked(value);
    default:  // wholly inside, moved from where tfind puts it
        return pointerTo(static_cast<std::uint32_t>((std::uint64_t{launcherPlace} + value) %
                                                    (std::uint64_t{room} + 1)),
                         shift);
    }
}

// The decimal word of an address, spelled one of the ways a command line may hold.
std::string spell(Recipe& in, FarPointer address, bool& given) {
    const std::uint8_t how = in.byte();
    const std::uint8_t detail = in.byte();
    const auto value = static_cast<std::int32_t>(address.packed());
    std::string word = std::to_string(value);
    switch (how % 16) {
    case 8:
        if (value >= 0) word.insert(0, "+");
        break;
    case 9: word.insert(value < 0 ? 1u : 0u, std::string(1 + detail % 24, '0')); break;
    case 10: word.append(1 + detail % 12, static_cast<char>('0' + detail % 10)); break;
    case 11: word[detail % word.size()] = static_cast<char>(in.byte()); break;
    case 12: given = false; return {};
    case 13:  // one step of 2^32 beyond the range, or its very edge
        word = detail % 3 == 0   ? std::to_string(std::int64_t{value} + (std::int64_t{1} << 32))
               : detail % 3 == 1 ? std::to_string(std::int64_t{value} - (std::int64_t{1} << 32))
               : detail % 2      ? "2147483648"
                                 : "-2147483649";
        break;
    case 14: word.push_back("x.-+ \x7F"[detail % 6]); break;
    case 15: word = detail % 2 ? "-" : "+"; break;
    default: break;
    }
    return word;
}

constexpr std::array<std::string_view, 6> Separators = {" ", "\t", "\x01", "  ", "\x1F ", "\r\n"};
constexpr std::array<std::string_view, 6> Patterns = {"*.*",  "SUB\\",  "C:\\",
                                                      "..\\", "*.TXT ", "A?.*\\."};

void putText(platform::FakeMachine& m, FarPointer at, Recipe& in) {
    const std::uint8_t length = in.byte();
    const std::uint8_t how = in.byte();
    m.pokeByte(at.linear(), length);
    const std::string_view pattern = Patterns[(how >> 2) % Patterns.size()];
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t c = how % 4 == 0 ? in.byte()
                               : how % 4 == 1
                                   ? static_cast<std::uint8_t>(pattern[i % pattern.size()])
                                   : static_cast<std::uint8_t>(how);
        m.pokeByte(at.linear() + 1 + i, c);
    }
}

// The keys a byte stands for: typed characters, and the keys the dialog's widgets act on.
constexpr std::array<std::uint16_t, 32> SpecialKeys = {
    Key::esc,         Key::backspace, Key::ctrlBackspace, Key::tab,      Key::shiftTab,
    Key::enter,       Key::enter,     Key::altW,          Key::altT,     Key::altF,
    Key::altO,        Key::altS,      Key::altY,          Key::altN,     Key::home,
    Key::greyHome,    Key::up,        Key::pageUp,        Key::left,     Key::greyLeft,
    Key::right,       Key::end,       Key::down,          Key::pageDown, Key::del,
    Key::greyDel,     Key::ctrlLeft,  Key::ctrlRight,     0x5200,        Key::space,
    Key::keypadEnter, Key::altC};

std::uint16_t keyOf(std::uint8_t b) {
    if (b < 0x60) return static_cast<std::uint16_t>(0x20 + b);  // typed, scan code 0
    if (b < 0x80) return SpecialKeys[(b - 0x60u) % SpecialKeys.size()];
    return b;  // a typed character of the code page's upper half
}

bool inside(platform::FakeMachine& m, const void* record, std::size_t size_bytes) {
    const auto memory = m.memory();
    const auto* p = static_cast<const std::uint8_t*>(record);
    return p >= memory.data() && size_bytes <= memory.size() &&
           static_cast<std::size_t>(p - memory.data()) <= memory.size() - size_bytes;
}

struct Range {
    std::size_t from, to;
};

// Whether the memory differs from before anywhere outside the ranges (memcmp between them: the
// image is a megabyte, compared on every run).
bool changedOutside(std::span<const std::uint8_t> now, const std::vector<std::uint8_t>& before,
                    std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.from < b.from; });
    std::size_t at = 0;
    for (const Range& r : ranges) {
        const std::size_t end = std::min(r.from, now.size());
        if (end > at && std::memcmp(now.data() + at, before.data() + at, end - at) != 0)
            return true;
        at = std::max(at, std::min(r.to, now.size()));
    }
    return at < now.size() &&
           std::memcmp(now.data() + at, before.data() + at, now.size() - at) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recipe in(data, size);
    const std::uint8_t token = in.byte();
    const std::uint8_t sizing = in.byte();
    const std::uint32_t sizeValue = in.word32();
    const std::uint8_t layout = in.byte();
    const std::uint8_t fault = in.byte();

    platform::FakeMachine::Options options;
    options.videoMode = layout & 0x80 ? 7 : 3;
    switch (sizing % 4) {
    case 2: options.imageSize_bytes = sizeValue % (platform::ImageSize + 1); break;
    case 3: options.imageSize_bytes = 0; break;
    default: break;
    }
    platform::FakeMachine m(options);
    platform::installMachine(&m);
    resetSystemGlobals();
    m.setStallLimit(200);
    m.addFile("C:\\A.TXT", "alpha text");
    m.addFile("C:\\SUB\\B.TXT", "bravo TEXT");
    m.addFile("C:\\SUB\\DEEP\\C.DOC", std::string(300, 't'));
    if (fault % 8 >= 4) {
        constexpr std::uint16_t Codes[] = {5, 152, 161, 162};
        m.injectError("C:\\SUB\\B.TXT",
                      fault & 0x10 ? platform::FileOp::open : platform::FileOp::read,
                      Codes[fault % 4], 1 + (fault >> 5) % 3);
    }

    // Wildcard, settings, result, search: the order of the command line.
    std::array<Record, 4> records = {{{HostTextRoom_bytes, {}},
                                      {HostSettingsSize, {}},
                                      {HostTextRoom_bytes, {}},
                                      {HostTextRoom_bytes, {}}}};
    const std::string_view separator = Separators[layout % Separators.size()];
    std::string tail = token % 8 < 5    ? std::string(platform::FinderLaunchToken)
                       : token % 8 == 5 ? std::string(platform::FinderLaunchToken) + "x"
                       : token % 8 == 6 ? std::string(platform::FinderLaunchToken.substr(0, 1))
                                        : std::string(1, static_cast<char>(token));
    if (layout & 0x40) tail.insert(0, separator);
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        r.address = place(in, m.memory().size(), r.size_bytes, LauncherPlaces[i]);
        const std::string word = spell(in, r.address, r.given);
        if (r.given) tail += std::string(separator) + word;
    }
    if (layout & 0x20) tail += std::string(separator) + "1 2";
    m.setCommandTail(tail);

    for (std::size_t i : {0u, 2u, 3u}) putText(m, records[i].address, in);
    const std::uint8_t settings = in.byte();
    for (std::uint32_t i = 0; i < HostSettingsSize; ++i) {
        const std::uint8_t b = settings == 1 ? in.byte() : settings;
        m.pokeByte(records[1].address.linear() + i, b);
    }
    // Each key once what the one before started is done (a button's press waits a tick; a search
    // lets no time pass), the last ones to close a box and the dialog.
    constexpr std::uint64_t KeySpacing_ms = 100;
    std::uint64_t at_ms = 0;
    for (int n = 0; n < 48 && !in.empty(); ++n, at_ms += KeySpacing_ms)
        m.scheduleKey(at_ms, keyOf(in.byte()));
    for (int n = 0; n < 4; ++n, at_ms += KeySpacing_ms) m.scheduleKey(at_ms, Key::esc);

    // Kept from run to run: a fresh megabyte each time costs more than the run itself.
    static std::vector<std::uint8_t> before;
    before.assign(m.memory().begin(), m.memory().end());
    int code = 0;
    bool ended = true;
    try {
        code = runProgram();
    } catch (const platform::ProgramExit& exit) {
        code = exit.code;
    } catch (const platform::FakeStalled&) {
        ended = false;  // a box or the dialog still open when the keys ran out
    }

    const std::string& error = m.errorOutput();
    const bool accepted = WildcardText != nullptr;
    if (accepted) {
        if (!inside(m, WildcardText, HostTextRoom_bytes) ||
            !inside(m, SearchText, HostTextRoom_bytes) ||
            !inside(m, ResultText, HostTextRoom_bytes) ||
            !inside(m, LauncherSettings, HostSettingsSize)) {
            __builtin_trap();
        }
        if (ended && (code != 0 || !error.empty())) __builtin_trap();
    } else if (code == 0) {
        if (!error.empty()) __builtin_trap();  // the banner
    } else if (code == 2) {
        if (std::count(error.begin(), error.end(), '\n') != 1 || error.back() != '\n') {
            __builtin_trap();
        }
        for (char c : error) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) __builtin_trap();
        }
    } else {
        __builtin_trap();
    }

    // A refused launch writes nothing; the banner its two lines and the cursor; a launched
    // finder the BIOS data area, its screen and the three texts. A record laid over the BIOS
    // data area may set any video mode and height there, and the finder draws where they say:
    // anywhere in either video segment.
    const Range biosArea{0x400, 0x500};
    const bool biosAreaRecord = std::any_of(records.begin(), records.end(), [&](const Record& r) {
        const std::size_t at = r.address.linear();
        return at < biosArea.to && at + r.size_bytes > biosArea.from;
    });
    const std::uint32_t video = m.videoBase();
    const Range screen = biosAreaRecord
                             ? Range{platform::MonoVideo, platform::ColourVideo + 0x10000}
                             : Range{video, video + 25u * 160u};
    std::vector<Range> written;
    if (accepted) {
        written = {biosArea, screen};
        for (const HostText* text : {WildcardText, SearchText, ResultText}) {
            const auto at = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(text) -
                                                     m.memory().data());
            written.push_back({at, at + HostTextRoom_bytes});
        }
    } else if (code == 0) {
        written = {{platform::Bda::cursorPosition, platform::Bda::cursorPosition + 16}, screen};
    }
    if (changedOutside(m.memory(), before, written)) __builtin_trap();
    platform::installMachine(nullptr);
    return 0;
}
