#include "platform/Aliases.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t BaseWidth = 8;
constexpr std::size_t ExtensionWidth = 3;
constexpr std::size_t TailKeyWidth = 6;  // no tail keeps more of the base than "~1" leaves

constexpr std::string_view DeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                            "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

constexpr bool isKept(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
    return punctuation.find(c) != std::string_view::npos;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when its first byte
// does not start one (a stray byte of a name in another encoding).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// A host name brought into DOS form: the base (its first characters; the full length counted),
// the extension, and what decides whether the converted form can stand as the alias.
struct Converted {
    std::array<char, BaseWidth> base{};
    std::size_t baseLength = 0;  // may exceed BaseWidth; only the first BaseWidth are kept
    std::array<char, ExtensionWidth> extension{};
    std::size_t extensionLength = 0;
    int dots = 0;
    bool lossy = false;

    std::string_view keptBase() const { return {base.data(), std::min(baseLength, BaseWidth)}; }
    std::string_view keptExtension() const {
        return {extension.data(), std::min(extensionLength, ExtensionWidth)};
    }
};

template <std::size_t N>
void appendConverted(std::string_view text, std::array<char, N>& field, std::size_t& length,
                     bool& lossy, bool dropDots) {
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        std::size_t step = 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t sequence = utf8SequenceLength(text.substr(i));
            step = sequence == 0 ? 1 : sequence;
            c = '_';
            lossy = true;
        } else if (c == ' ') {
            ++i;
            continue;
        } else if (c == '.' && dropDots) {
            ++i;
            continue;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!isKept(c)) {
            c = '_';
            lossy = true;
        }
        if (length < N) field[length] = c;
        ++length;
        i += step;
    }
}

Converted convert(std::string_view name) {
    Converted out;
    // A leading dot marks a hidden file on the host; it is no separator (.bashrc is BASHRC).
    std::string_view rest = name;
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    out.dots = static_cast<int>(std::count(rest.begin(), rest.end(), '.'));
    const std::size_t lastDot = rest.rfind('.');
    const std::string_view base =
        lastDot == std::string_view::npos ? rest : rest.substr(0, lastDot);
    appendConverted(base, out.base, out.baseLength, out.lossy, true);
    if (lastDot != std::string_view::npos) {
        appendConverted(rest.substr(lastDot + 1), out.extension, out.extensionLength, out.lossy,
                        true);
    }
    return out;
}

bool fits(const Converted& c) {
    return c.baseLength >= 1 && c.baseLength <= BaseWidth && c.extensionLength <= ExtensionWidth &&
           c.dots <= 1 && !c.lossy && !isDosDeviceName(c.keptBase());
}

DosAlias compose(std::string_view base, std::string_view tail, std::string_view extension) {
    DosAlias alias;
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
        for (char ch : part) alias.text[n++] = ch;
    };
    put(base);
    put(tail);
    if (!extension.empty()) {
        put(".");
        put(extension);
    }
    alias.text[n] = '\0';
    alias.length = static_cast<std::uint8_t>(n);
    return alias;
}

// Sixteen bytes of an alias, its text padded with NULs, as two words: the equality and hash of
// an alias without a loop over its characters.
struct AliasBytes {
    std::uint64_t first = 0;
    std::uint64_t rest = 0;
    bool operator==(const AliasBytes&) const = default;
};
AliasBytes bytesOf(const DosAlias& alias) {
    AliasBytes b;
    std::memcpy(&b.first, alias.text.data(), sizeof b.first);
    std::memcpy(&b.rest, alias.text.data() + sizeof b.first, alias.text.size() - sizeof b.first);
    return b;
}
std::size_t mix(const AliasBytes& b) {
    const std::uint64_t h = (b.first * 0x9E3779B97F4A7C15ull) ^ (b.rest * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// The aliases already given in a directory, each with the name that holds it: open addressing
// over a table sized once, so that a large directory costs no allocation per name.
class TakenSet {
public:
    static constexpr std::uint32_t Before = 0xFFFFFFFF;  // held from before: by no name here

    explicit TakenSet(std::size_t names) {
        std::size_t capacity = 16;
        while (capacity < names * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    bool contains(const DosAlias& alias) const {
        return !empty(slots_[find(bytesOf(alias))].bytes);
    }
    // The holder of the alias: holder when it had none.
    std::uint32_t& holder(const DosAlias& alias, std::uint32_t holder) {
        const AliasBytes b = bytesOf(alias);
        Slot& slot = slots_[find(b)];
        if (empty(slot.bytes)) slot = {b, holder};
        return slot.holder;
    }
    void insert(const DosAlias& alias) { holder(alias, Before); }

private:
    struct Slot {
        AliasBytes bytes;
        std::uint32_t holder = Before;
    };
    static bool empty(const AliasBytes& b) { return b.first == 0; }  // no alias starts with NUL
    std::size_t find(const AliasBytes& b) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = mix(b) & mask;
        while (!empty(slots_[i].bytes) && !(slots_[i].bytes == b)) i = (i + 1) & mask;
        return i;
    }

    std::vector<Slot> slots_;
};

// The first eight bytes of a name as a number that orders as the bytes do (a shorter name padded
// with zeros, which no name holds): most comparisons of a sort end there.
std::uint64_t orderPrefix(std::string_view name) {
    std::uint64_t prefix = 0;
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    for (std::size_t i = 0; i < n; ++i)
        prefix |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
    return prefix;
}

// The names at those indices into the byte order of the names.
void sortByteOrder(std::span<const std::string_view> names, std::vector<std::uint32_t>& indices) {
    struct Keyed {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Keyed> keyed(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        keyed[i] = {orderPrefix(names[indices[i]]), indices[i]};
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return names[a.index] < names[b.index];
    });
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = keyed[i].index;
}

// The numbered aliases BASE~n.EXT: where the search for the next n may start, for each first six
// base characters and extension (both padded with NULs).
class NextTails {
public:
    using Key = std::array<char, TailKeyWidth + ExtensionWidth>;

    explicit NextTails(std::size_t names) {
        std::size_t capacity = 16;
        while (capacity < names * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    std::uint32_t& at(const Key& key) {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (slots_[i].next != 0 && slots_[i].key != key) i = (i + 1) & mask;
        if (slots_[i].next == 0) slots_[i] = {key, 1};
        return slots_[i].next;
    }

private:
    struct Slot {
        Key key{};
        std::uint32_t next = 0;  // 0: a free slot
    };
    std::vector<Slot> slots_;
};

}  // namespace

bool isDosDeviceName(std::string_view base) {
    return std::find(std::begin(DeviceNames), std::end(DeviceNames), base) != std::end(DeviceNames);
}

std::size_t likelyAliasLength(std::string_view hostName) {
    const Converted c = convert(hostName);
    if (!fits(c)) return BaseWidth + 1 + ExtensionWidth;
    return c.baseLength + (c.extensionLength != 0 ? 1 + c.extensionLength : 0);
}

std::vector<DosAlias> makeAliases(std::span<const std::string_view> hostNames,
                                  std::span<const DosAlias> taken) {
    std::vector<DosAlias> aliases(hostNames.size());

    // A fitting name takes its converted form unless one before it in byte order, or one from
    // before, has it: of the fitting names of one form, the first in byte order holds it. So the
    // names need no order but where they meet, and the rest go on in byte order.
    TakenSet given(hostNames.size() + taken.size());
    for (const DosAlias& alias : taken) given.insert(alias);
    std::vector<std::uint32_t> rest;
    for (std::uint32_t i = 0; i < hostNames.size(); ++i) {
        const Converted c = convert(hostNames[i]);
        if (!fits(c)) {
            rest.push_back(i);
            continue;
        }
        const DosAlias alias = compose(c.keptBase(), {}, c.keptExtension());
        std::uint32_t& holder = given.holder(alias, i);
        if (holder == i) {
            aliases[i] = alias;
        } else if (holder != TakenSet::Before && hostNames[i] < hostNames[holder]) {
            aliases[i] = alias;
            aliases[holder] = {};
            rest.push_back(holder);
            holder = i;
        } else {
            rest.push_back(i);
        }
    }
    if (rest.empty()) return aliases;
    sortByteOrder(hostNames, rest);

    // The candidates BASE~n.EXT of two names agree for every n when their first six base
    // characters and their extensions agree, so the n after the last one given to such a name
    // is where the next search may start: everything below it is taken for good.
    NextTails nextTails(rest.size());
    for (const std::uint32_t i : rest) {
        const Converted c = convert(hostNames[i]);
        const std::string_view base = c.baseLength == 0 ? std::string_view("_") : c.keptBase();
        NextTails::Key key{};
        const std::string_view shortBase = base.substr(0, TailKeyWidth);
        std::copy(shortBase.begin(), shortBase.end(), key.begin());
        const std::string_view extension = c.keptExtension();
        std::copy(extension.begin(), extension.end(), key.begin() + TailKeyWidth);
        std::uint32_t& n = nextTails.at(key);
        for (;; ++n) {
            char digits[12];
            digits[0] = '~';
            const auto written = std::to_chars(digits + 1, digits + sizeof digits, n);
            const std::string_view tail(digits, static_cast<std::size_t>(written.ptr - digits));
            if (tail.size() > BaseWidth) break;  // ten million siblings: no alias left
            const DosAlias alias =
                compose(base.substr(0, BaseWidth - tail.size()), tail, c.keptExtension());
            if (!given.contains(alias)) {
                given.insert(alias);
                aliases[i] = alias;
                ++n;
                break;
            }
        }
    }
    return aliases;
}

}  // namespace platform
