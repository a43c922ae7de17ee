#include "platform/Aliases.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <unordered_map>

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

// The aliases already given in a directory: open addressing over a table sized once, so that
// a large directory costs no allocation per name.
class TakenSet {
public:
    explicit TakenSet(std::size_t names) {
        std::size_t capacity = 16;
        while (capacity < names * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    bool contains(std::string_view alias) const { return slots_[find(alias)].length != 0; }
    void insert(const DosAlias& alias) { slots_[find(alias.view())] = alias; }

private:
    std::size_t find(std::string_view alias) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(alias)&mask;
        while (slots_[i].length != 0 && slots_[i].view() != alias) i = (i + 1) & mask;
        return i;
    }

    std::vector<DosAlias> slots_;
};

}  // namespace

bool isDosDeviceName(std::string_view base) {
    return std::find(std::begin(DeviceNames), std::end(DeviceNames), base) != std::end(DeviceNames);
}

std::vector<DosAlias> makeAliases(std::span<const std::string_view> hostNames,
                                  std::span<const DosAlias> taken) {
    std::vector<DosAlias> aliases(hostNames.size());
    std::vector<std::size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });

    std::vector<Converted> converted(hostNames.size());
    for (std::size_t i = 0; i < hostNames.size(); ++i) converted[i] = convert(hostNames[i]);

    TakenSet given(hostNames.size() + taken.size());
    for (const DosAlias& alias : taken) given.insert(alias);
    std::vector<std::size_t> rest;
    for (std::size_t i : order) {
        const Converted& c = converted[i];
        if (fits(c)) {
            const DosAlias alias = compose(c.keptBase(), {}, c.keptExtension());
            if (!given.contains(alias.view())) {
                given.insert(alias);
                aliases[i] = alias;
                continue;
            }
        }
        rest.push_back(i);
    }

    // The candidates BASE~n.EXT of two names agree for every n when their first six base
    // characters and their extensions agree, so the n after the last one given to such a name
    // is where the next search may start: everything below it is taken for good.
    std::unordered_map<std::string, std::uint32_t> nextTail;
    for (std::size_t i : rest) {
        const Converted& c = converted[i];
        const std::string_view base = c.baseLength == 0 ? std::string_view("_") : c.keptBase();
        std::string key(base.substr(0, TailKeyWidth));
        key += '.';
        key += c.keptExtension();
        std::uint32_t& n = nextTail.try_emplace(std::move(key), 1u).first->second;
        for (;; ++n) {
            const std::string tail = "~" + std::to_string(n);
            if (tail.size() > BaseWidth) break;  // ten million siblings: no alias left
            const DosAlias alias =
                compose(base.substr(0, BaseWidth - tail.size()), tail, c.keptExtension());
            if (!given.contains(alias.view())) {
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
