// The terminal's key and mouse sequences to what the keyboard BIOS and the mouse driver deliver.
#include "platform/real/input/InputDecoder.h"

#include <algorithm>
#include <string_view>

#include "platform/Cp437.h"
#include "platform/KeyCodes.h"

namespace platform {

namespace {

constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t Del = 0x7F;
constexpr std::uint8_t CtrlH = 0x08;
constexpr std::uint8_t Bel = 0x07;

// The C1 controls a terminal may send in their 8-bit forms.
//
// The terminal sends UTF-8, whose continuation bytes are 0x80..0xBF, so a byte of 0x80..0x9F is a
// C1 control only where no UTF-8 character is under way: as the first byte of what comes next
// (a lone continuation byte is no text, so nothing typed is lost this way), never after a lead
// byte that still awaits its continuations (the 0x9C of U+00DC is not ST). A C1 control that
// reaches us UTF-8 encoded (C2 9B) is not one: terminals read controls before they decode
// UTF-8, and so do we. The cost is on a terminal that sends a legacy 8-bit code page, where
// 0x90 would be a letter: the dialog's terminal speaks UTF-8.
namespace C1 {
constexpr std::uint8_t ss3 = 0x8F;
constexpr std::uint8_t dcs = 0x90;
constexpr std::uint8_t sos = 0x98;
constexpr std::uint8_t csi = 0x9B;
constexpr std::uint8_t st = 0x9C;
constexpr std::uint8_t osc = 0x9D;
constexpr std::uint8_t pm = 0x9E;
constexpr std::uint8_t apc = 0x9F;
}  // namespace C1

constexpr bool isC1(std::uint8_t b) { return b >= 0x80 && b <= 0x9F; }

// The 7-bit introducers of the string sequences: OSC, DCS, APC, PM, SOS.
constexpr bool isStringIntroducer(std::uint8_t b) {
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

// ---- keys with modifiers -------------------------------------------------------------------
// The codes are the BIOS's, from platform/KeyCodes.h; here is which of them a terminal's
// modifiers pick.

namespace Mod {
constexpr unsigned shift = 1;
constexpr unsigned alt = 2;
constexpr unsigned ctrl = 4;
}  // namespace Mod

// A key as the BIOS codes it with no modifier, with Shift, Ctrl and Alt; 0 where the BIOS has no
// code. Alt wins over Ctrl and Ctrl over Shift, in the order the BIOS keyboard handler tests them.
struct KeyVariants {
    std::uint16_t plain = 0, shift = 0, ctrl = 0, alt = 0;

    constexpr std::uint16_t with(unsigned mods) const {
        if (mods & Mod::alt) return alt;
        if (mods & Mod::ctrl) return ctrl;
        if (mods & Mod::shift) return shift;
        return plain;
    }
};

// The grey cursor block.
constexpr KeyVariants GreyUp{Key::greyUp, Key::greyUp, Key::greyCtrlUp, Key::greyAltUp};
constexpr KeyVariants GreyDown{Key::greyDown, Key::greyDown, Key::greyCtrlDown, Key::greyAltDown};
constexpr KeyVariants GreyRight{Key::greyRight, Key::greyRight, Key::greyCtrlRight,
                                Key::greyAltRight};
constexpr KeyVariants GreyLeft{Key::greyLeft, Key::greyLeft, Key::greyCtrlLeft, Key::greyAltLeft};
constexpr KeyVariants GreyHome{Key::greyHome, Key::greyHome, Key::greyCtrlHome, Key::greyAltHome};
constexpr KeyVariants GreyEnd{Key::greyEnd, Key::greyEnd, Key::greyCtrlEnd, Key::greyAltEnd};
constexpr KeyVariants GreyPgUp{Key::greyPageUp, Key::greyPageUp, Key::greyCtrlPageUp,
                               Key::greyAltPageUp};
constexpr KeyVariants GreyPgDn{Key::greyPageDown, Key::greyPageDown, Key::greyCtrlPageDown,
                               Key::greyAltPageDown};
constexpr KeyVariants GreyIns{Key::greyInsert, Key::greyInsert, Key::greyCtrlInsert,
                              Key::greyAltInsert};
constexpr KeyVariants GreyDel{Key::greyDel, Key::greyDel, Key::greyCtrlDel, Key::greyAltDel};

// The numeric keypad with NumLock off (character 0x00); only kitty tells these apart.
constexpr KeyVariants PadUp{Key::up, Key::up, Key::ctrlUp, 0};
constexpr KeyVariants PadDown{Key::down, Key::down, Key::ctrlDown, 0};
constexpr KeyVariants PadRight{Key::right, Key::right, Key::ctrlRight, 0};
constexpr KeyVariants PadLeft{Key::left, Key::left, Key::ctrlLeft, 0};
constexpr KeyVariants PadHome{Key::home, Key::home, Key::ctrlHome, 0};
constexpr KeyVariants PadEnd{Key::end, Key::end, Key::ctrlEnd, 0};
constexpr KeyVariants PadPgUp{Key::pageUp, Key::pageUp, Key::ctrlPageUp, 0};
constexpr KeyVariants PadPgDn{Key::pageDown, Key::pageDown, Key::ctrlPageDown, 0};
constexpr KeyVariants PadIns{Key::insert, Key::insert, Key::ctrlInsert, 0};
constexpr KeyVariants PadDel{Key::del, Key::del, Key::ctrlDel, 0};
constexpr KeyVariants PadEnter{Key::keypadEnter, Key::keypadEnter, Key::ctrlKeypadEnter,
                               Key::altKeypadEnter};
// The keypad's 5 with NumLock off (Begin, CSI E): only the keypad has it, so its form is known.
constexpr KeyVariants PadCentre{Key::centre, Key::centre, Key::ctrlCentre, 0};

// The keypad's typing keys, as application keypad mode sends them (SS3 p..y, SS3 j..o). The
// digits are taken as typed with NumLock on: tmux sends SS3 q for the keypad's 1 whatever
// NumLock says, and a user keys digits into the fields. With Shift they are the keys' cursor
// functions, as the BIOS gives them then (Shift-0 is Insert); Alt with a keypad digit enters a
// character code on a BIOS keyboard and has no code of its own.
constexpr std::array<KeyVariants, 10> PadDigits = {{
    {Key::keypadDigits[0], Key::insert, Key::ctrlInsert, 0},
    {Key::keypadDigits[1], Key::end, Key::ctrlEnd, 0},
    {Key::keypadDigits[2], Key::down, Key::ctrlDown, 0},
    {Key::keypadDigits[3], Key::pageDown, Key::ctrlPageDown, 0},
    {Key::keypadDigits[4], Key::left, Key::ctrlLeft, 0},
    {Key::keypadDigits[5], Key::centre, Key::ctrlCentre, 0},
    {Key::keypadDigits[6], Key::right, Key::ctrlRight, 0},
    {Key::keypadDigits[7], Key::home, Key::ctrlHome, 0},
    {Key::keypadDigits[8], Key::up, Key::ctrlUp, 0},
    {Key::keypadDigits[9], Key::pageUp, Key::ctrlPageUp, 0},
}};
constexpr KeyVariants PadPoint{Key::keypadPoint, Key::del, Key::ctrlDel, 0};
constexpr KeyVariants PadStar{Key::keypadStar, Key::keypadStar, Key::ctrlKeypadStar,
                              Key::altKeypadStar};
constexpr KeyVariants PadMinus{Key::keypadMinus, Key::keypadMinus, Key::ctrlKeypadMinus,
                               Key::altKeypadMinus};
constexpr KeyVariants PadPlus{Key::keypadPlus, Key::keypadPlus, Key::ctrlKeypadPlus,
                              Key::altKeypadPlus};
constexpr KeyVariants PadSlash{Key::keypadSlash, Key::keypadSlash, Key::ctrlKeypadSlash,
                               Key::altKeypadSlash};
// Terminals' keypads also have ',' and '=', which a PC's has not: the main keys' codes.
constexpr KeyVariants PadComma{Key::typed(','), Key::typed(','), 0, Key::alt(',')};
constexpr KeyVariants PadEquals{Key::typed('='), Key::typed('='), 0, Key::alt('=')};

constexpr KeyVariants TabKey{Key::tab, Key::shiftTab, Key::ctrlTab, Key::altTab};
constexpr KeyVariants EnterKey{Key::enter, Key::enter, Key::ctrlEnter, Key::altEnter};
constexpr KeyVariants EscKey{Key::esc, Key::esc, Key::esc, Key::altEsc};
constexpr KeyVariants BackspaceKey{Key::backspace, Key::backspace, Key::ctrlBackspace,
                                   Key::altBackspace};
constexpr KeyVariants SpaceKey{Key::space, Key::space, Key::space, Key::space};

// The keypad in application keypad mode (DEC's keypad sequences, which xterm, tmux, rxvt and the
// Linux console send): SS3 and a letter; with modifiers xterm puts their number between them
// (SS3 5 M is Ctrl with keypad Enter).
constexpr const KeyVariants* applicationKeypadKey(std::uint8_t final) {
    if (final >= 'p' && final <= 'y') return &PadDigits[static_cast<std::size_t>(final - 'p')];
    switch (final) {
    case 'M': return &PadEnter;
    case 'j': return &PadStar;
    case 'k': return &PadPlus;
    case 'l': return &PadComma;
    case 'm': return &PadMinus;
    case 'n': return &PadPoint;
    case 'o': return &PadSlash;
    case 'X': return &PadEquals;
    case 'I': return &TabKey;
    case ' ': return &SpaceKey;
    default: return nullptr;
    }
}

constexpr KeyVariants functionKeys(int n) {  // n = 1..12
    return {Key::functionKey(n), Key::shiftFunctionKey(n), Key::ctrlFunctionKey(n),
            Key::altFunctionKey(n)};
}

constexpr bool isPrintable(std::uint32_t c) { return c >= 0x20 && c < 0x7F; }

// The CP437 byte of a typed non-ASCII character, 0 when the code page has none. Only the upper
// half is reached from here: the pictures of 0x01..0x1F would arrive as control codes.
constexpr std::uint8_t cp437Of(std::uint32_t cp) {
    if (cp < 0x80) return 0;
    return unicodeToCp437(static_cast<char32_t>(cp)).value_or(std::uint8_t{0});
}
static_assert(cp437Of(U'\u00E9') == 0x82 && cp437Of(U'\u25A0') == 0xFE && cp437Of(U'\u20AC') == 0);

// ---- parameters of a sequence ---------------------------------------------------------------

// The numbers of a CSI sequence: ';' separates parameters, ':' the sub-parameters of kitty's
// alternate keys and event types. Absent values read as 0; big numbers are capped, not wrapped.
struct Params {
    static constexpr std::size_t MaxParams = 4;
    static constexpr std::size_t MaxSub = 3;
    static constexpr std::uint32_t MaxValue = 0xFFFFF;

    std::array<std::array<std::uint32_t, MaxSub>, MaxParams> value{};
    std::size_t count = 0;
    std::uint8_t prefix = 0;  // a private marker '<' '=' '>' '?' before the numbers

    std::uint32_t at(std::size_t i, std::size_t sub = 0) const {
        return i < count ? value[i][sub] : 0;
    }
    // The modifier bits of a parameter in the xterm form (1 + bits); none when absent.
    unsigned mods(std::size_t i) const {
        const std::uint32_t m = at(i);
        return m > 1 ? static_cast<unsigned>((m - 1) & (Mod::shift | Mod::alt | Mod::ctrl)) : 0u;
    }

    static Params of(std::span<const std::uint8_t> bytes) {
        Params p;
        std::size_t i = 0;
        if (!bytes.empty() && bytes[0] >= '<' && bytes[0] <= '?') p.prefix = bytes[i++];
        if (i == bytes.size()) return p;
        std::size_t param = 0, sub = 0;
        p.count = 1;
        for (; i < bytes.size(); ++i) {
            const std::uint8_t b = bytes[i];
            if (b >= '0' && b <= '9') {
                if (param < MaxParams && sub < MaxSub) {
                    std::uint32_t& v = p.value[param][sub];
                    v = std::min(MaxValue, v * 10 + (b - '0'));
                }
            } else if (b == ';') {
                ++param, sub = 0;
                if (param < MaxParams) p.count = param + 1;
            } else if (b == ':') {
                ++sub;
            }
        }
        return p;
    }
};

// The keys of the "CSI n ~" family (VT220, xterm, rxvt, the Linux console).
constexpr const KeyVariants* tildeKey(std::uint32_t n) {
    switch (n) {
    case 1:
    case 7: return &GreyHome;
    case 2: return &GreyIns;
    case 3: return &GreyDel;
    case 4:
    case 8: return &GreyEnd;
    case 5: return &GreyPgUp;
    case 6: return &GreyPgDn;
    default: return nullptr;
    }
}

int tildeFunctionKey(std::uint32_t n) {
    switch (n) {
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<int>(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<int>(n - 11);
    case 23:
    case 24: return static_cast<int>(n - 12);
    default: return 0;
    }
}

// kitty's code points for keys of the keypad (the private-use area from 57399).
constexpr const KeyVariants* kittyKeypadKey(std::uint32_t cp) {
    switch (cp) {
    case 57414: return &PadEnter;
    case 57417: return &PadLeft;
    case 57418: return &PadRight;
    case 57419: return &PadUp;
    case 57420: return &PadDown;
    case 57421: return &PadPgUp;
    case 57422: return &PadPgDn;
    case 57423: return &PadHome;
    case 57424: return &PadEnd;
    case 57425: return &PadIns;
    case 57426: return &PadDel;
    default: return nullptr;
    }
}

// A key given by its code point and modifiers (kitty's CSI u, xterm's modifyOtherKeys form
// CSI 27;m;c~). shifted: the shifted key kitty may report beside it, 0 when absent.
std::uint16_t characterKey(std::uint32_t cp, std::uint32_t shifted, unsigned mods) {
    switch (cp) {
    case 0x09: return TabKey.with(mods);
    case 0x0D: return EnterKey.with(mods);
    case 0x1B: return EscKey.with(mods);
    case 0x08:
    case 0x7F: return BackspaceKey.with(mods);
    default: break;
    }
    if (isPrintable(cp)) {
        const auto ch = static_cast<std::uint8_t>(cp);
        if (mods & Mod::alt) return Key::alt(ch);
        if (mods & Mod::ctrl) return Key::ctrl(ch);
        if (mods & Mod::shift) {
            if (isPrintable(shifted)) return Key::typed(static_cast<std::uint8_t>(shifted));
            if (ch >= 'a' && ch <= 'z') return Key::typed(static_cast<std::uint8_t>(ch - 0x20));
        }
        return Key::typed(ch);
    }
    if (const KeyVariants* pad = kittyKeypadKey(cp)) return pad->with(mods);
    if (cp >= 0x80) {
        const std::uint32_t text = (mods & Mod::shift) && shifted >= 0x80 ? shifted : cp;
        return cp437Of(text);  // scan 0; the modifiers have no BIOS code with these
    }
    return 0;
}

constexpr std::string_view PasteEnd = "\x1b[201~";
constexpr std::string_view PasteEnd8Bit =
    "\x9b"
    "201~";

}  // namespace

// ---- the decoder ------------------------------------------------------------------------------

InputDecoder::InputDecoder(std::uint8_t eraseChar, int escDelay_ms, TerminalCodeset codeset)
    : eraseChar_(eraseChar),
      escDelay_ms_(std::max(0, escDelay_ms)),
      latin1_(codeset == TerminalCodeset::latin1) {}

void InputDecoder::receive(std::span<const std::uint8_t> bytes, std::uint64_t now_ms,
                           std::vector<InputEvent>& out) {
    update(now_ms, out);
    if (bytes.empty()) return;
    lastByte_ms_ = now_ms;
    for (const std::uint8_t b : bytes) feed(b, out);
}

void InputDecoder::update(std::uint64_t now_ms, std::vector<InputEvent>& out) {
    if (pendingSize_ == 0 && !skipping_ && inString_ == InString::no) return;
    if (now_ms < lastByte_ms_ + static_cast<std::uint64_t>(timeout_ms())) return;
    giveUp(out);
}

int InputDecoder::pendingTimeout_ms(std::uint64_t now_ms) const {
    if (pendingSize_ == 0 && !skipping_ && inString_ == InString::no) return -1;
    const std::uint64_t deadline = lastByte_ms_ + static_cast<std::uint64_t>(timeout_ms());
    return deadline > now_ms ? static_cast<int>(deadline - now_ms) : 0;
}

// A lone Esc (or two) waits only ESCDELAY: a user's Esc must not feel slow. Anything that has
// begun a sequence waits longer, since a slow link may split it.
int InputDecoder::timeout_ms() const {
    const auto p = pending();
    const bool onlyEsc = !skipping_ && !inPaste_ && !p.empty() &&
                         std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == Esc; });
    return onlyEsc ? escDelay_ms_ : SequenceTimeout_ms;
}

void InputDecoder::giveUp(std::vector<InputEvent>& out) {
    const auto p = pending();
    if (inString_ != InString::no) {
        // A string whose end never came is dropped whole, its cut ST's Esc with it (that Esc is
        // more likely the terminal's than a key, and a stray Esc would cancel the dialog).
        if (stringIntroducer_ != 0) emitKey(Key::alt(stringIntroducer_), out);
        inString_ = InString::no;
        stringIntroducer_ = 0;
    } else if (!inPaste_ && !skipping_) {
        if (p.size() <= 2 &&
            std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == Esc; })) {
            for (std::size_t i = 0; i < p.size(); ++i) emitKey(EscKey.plain, out);
        } else if (p.size() == 2 && p[0] == Esc && (p[1] == '[' || p[1] == 'O')) {
            // Only the introducer came: the user typed Alt with '[' or Shift-O.
            emitKey(Key::alt(p[1]), out);
        }
        // Anything longer was an unfinished sequence: its characters are not the user's text.
    } else if (inPaste_ && !p.empty() && (p[0] == Esc || p[0] == C1::csi)) {
        // Only the start of the end marker waits inside a paste (anything else is taken at
        // once), and a link that held it up holds up the rest too. Waiting on for it would keep
        // the paste open for good, turning Esc, Enter and every cursor key into dropped text.
        inPaste_ = false;
        pasteEndSeen_ = p.size();
        pasteEnd8Bit_ = p[0] == C1::csi;
    }
    pendingSize_ = 0;
    skipping_ = false;
}

void InputDecoder::feed(std::uint8_t byte, std::vector<InputEvent>& out) {
    if (pasteEndSeen_ > 0) {
        // The late rest of a paste's end marker is swallowed; any other byte is the user's.
        const std::string_view end = pasteEnd8Bit_ ? PasteEnd8Bit : PasteEnd;
        if (byte == static_cast<std::uint8_t>(end[pasteEndSeen_])) {
            if (++pasteEndSeen_ == end.size()) pasteEndSeen_ = 0;
            return;
        }
        pasteEndSeen_ = 0;
    }
    if (inString_ != InString::no && takeStringByte(byte, out)) return;
    if (skipping_) {
        if (byte >= 0x20 && byte <= 0x3F) return;
        skipping_ = false;
        if (byte >= 0x40 && byte <= 0x7E) return;  // the final byte ends the skipped sequence
    }
    pending_[pendingSize_++] = byte;
    drain(out);
    if (pendingSize_ == MaxPending_bytes) {
        // Still unfinished at the bound: only a sequence with endless parameters gets here.
        pendingSize_ = 0;
        skipping_ = true;
    }
}

void InputDecoder::drain(std::vector<InputEvent>& out) {
    while (pendingSize_ > 0) {
        const Result r = inPaste_ ? parsePaste(pending(), out) : parse(pending(), out);
        if (r.parse == Parse::incomplete) return;
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(r.consumed),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_), pending_.begin());
        pendingSize_ -= r.consumed;
    }
}

// OSC, DCS, APC, PM and SOS carry text for the terminal's partner (a colour, a capability, the
// clipboard), never keys. Only their end is looked for, so no byte of them is kept and a long
// one costs nothing: an OSC 52 reply may carry kilobytes of clipboard, and giving up at some
// length would type the rest of it into the field. A string whose end never comes is given up
// by the sequence timeout, and by an Esc that does not begin its ST: what follows an Esc is a
// new sequence (as in a terminal's own parser), so a lost terminator cannot hold up the cursor
// keys, the mouse or a paste.
//
// An introducer is always the newest byte when it is decoded, so nothing waits behind it.
void InputDecoder::startString(std::uint8_t introducer) {
    inString_ = InString::body;
    stringUtf8Left_ = 0;
    stringIntroducer_ = introducer;
}

// Takes one byte of a string; false when the byte is not the string's and must be decoded.
bool InputDecoder::takeStringByte(std::uint8_t byte, std::vector<InputEvent>& out) {
    if (inString_ == InString::escape) {
        inString_ = InString::no;
        if (byte == '\\') {  // ST
            stringIntroducer_ = 0;
            return true;
        }
        // Broken off. Only the introducer came: the user typed Alt with its letter, as when
        // it times out.
        if (stringIntroducer_ != 0) emitKey(Key::alt(stringIntroducer_), out);
        stringIntroducer_ = 0;
        pending_[pendingSize_++] = Esc;  // nothing else waits while a string is read
        return false;
    }
    // The string's text may be UTF-8 (a window title): a continuation byte is text, and only
    // outside a character is 0x9C the ST.
    if (stringUtf8Left_ > 0 && (byte & 0xC0) == 0x80) {
        --stringUtf8Left_;
        return true;
    }
    stringUtf8Left_ = 0;
    if (byte == Esc) {
        inString_ = InString::escape;
        return true;
    }
    stringIntroducer_ = 0;
    if (byte == Bel || byte == C1::st) {
        inString_ = InString::no;
        return true;
    }
    if (!latin1_ && byte >= 0xC2 && byte <= 0xF4) {
        stringUtf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    }
    return true;
}

void InputDecoder::emitKey(std::uint16_t key, std::vector<InputEvent>& out, bool pasted) const {
    if (key == 0) return;
    InputEvent e;
    e.key = key;
    e.pasted = pasted;
    out.push_back(e);
}

std::uint16_t InputDecoder::controlKey(std::uint8_t byte) const {
    const std::uint8_t backspace = eraseChar_ == CtrlH ? CtrlH : Del;
    if (byte == backspace) return BackspaceKey.plain;
    if (byte == Del || byte == CtrlH) return Key::ctrlBackspace;
    switch (byte) {
    case 0x00: return Key::ctrl('@');
    case 0x09: return TabKey.plain;
    case 0x0D: return EnterKey.plain;
    // Keypad Enter comes as LF from alacritty (in either keypad mode) and from tmux (in numeric
    // mode), and Ctrl-J is Enter to a terminal's user: the raw tty translates no CR, so LF is
    // never the main Enter key's.
    case 0x0A: return EnterKey.plain;
    case 0x1B: return EscKey.plain;
    case 0x1C: return Key::ctrl('\\');
    case 0x1D: return Key::ctrl(']');
    case 0x1E: return Key::ctrl('^');
    case 0x1F: return Key::ctrl('_');
    default: return Key::ctrl(static_cast<std::uint8_t>('a' + byte - 1));  // 0x01..0x1A
    }
}

InputDecoder::Result InputDecoder::parse(std::span<const std::uint8_t> p,
                                         std::vector<InputEvent>& out) {
    const std::uint8_t b = p[0];
    if (b == Esc) return parseEscape(p, out);
    if (b < 0x20 || b == Del) {
        emitKey(controlKey(b), out);
        return {Parse::done, 1};
    }
    if (b < 0x80) {
        emitKey(Key::typed(b), out);
        return {Parse::done, 1};
    }
    if (isC1(b)) {
        switch (b) {
        case C1::csi: return parseSequence(p, 1, true, false, out);
        case C1::ss3: return parseSequence(p, 1, false, false, out);
        case C1::osc:
        case C1::dcs:
        case C1::apc:
        case C1::pm:
        case C1::sos: startString(0); return {Parse::done, 1};
        default: return {Parse::done, 1};  // no key, and a stray ST ends nothing
        }
    }
    return parseText(p, false, out);
}

// Pasted text: characters only. Line breaks are dropped, and so is every other control byte:
// a Tab, Esc or Backspace inside pasted text would act as a command on the dialog.
InputDecoder::Result InputDecoder::parsePaste(std::span<const std::uint8_t> p,
                                              std::vector<InputEvent>& out) {
    const std::uint8_t b = p[0];
    if (b == Esc || b == C1::csi) {
        // A terminal that began the paste with the 8-bit CSI ends it so too.
        const std::string_view end = b == Esc ? PasteEnd : PasteEnd8Bit;
        const std::size_t n = std::min(p.size(), end.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] != static_cast<std::uint8_t>(end[i])) return {Parse::done, 1};
        }
        if (n < end.size()) return {Parse::incomplete, 0};
        inPaste_ = false;
        return {Parse::done, end.size()};
    }
    if (b < 0x20 || b == Del) return {Parse::done, 1};
    if (b < 0x80) {
        emitKey(Key::typed(b), out, true);
        return {Parse::done, 1};
    }
    return parseText(p, true, out);
}

InputDecoder::Result InputDecoder::parseEscape(std::span<const std::uint8_t> p,
                                               std::vector<InputEvent>& out) {
    if (p.size() < 2) return {Parse::incomplete, 0};
    const std::uint8_t b = p[1];
    if (b == '[') return parseSequence(p, 2, true, false, out);
    if (b == 'O') return parseSequence(p, 2, false, false, out);
    if (isStringIntroducer(b)) {
        startString(b);
        return {Parse::done, 2};
    }
    if (b == Esc) {
        // rxvt sends Alt with a cursor key as Esc before the key's sequence.
        if (p.size() < 3) return {Parse::incomplete, 0};
        if (p[2] == '[') return parseSequence(p, 3, true, true, out);
        if (p[2] == 'O') return parseSequence(p, 3, false, true, out);
        emitKey(EscKey.plain, out);
        return {Parse::done, 1};
    }
    if (b >= 0x80) return {Parse::done, 1};  // Alt with a non-ASCII character: the character
    if (isPrintable(b)) {
        emitKey(Key::alt(b), out);
    } else if (b == Del || b == CtrlH) {
        emitKey(BackspaceKey.alt, out);
    } else if (b == 0x09) {
        emitKey(TabKey.alt, out);
    } else if (b == 0x0D) {
        emitKey(EnterKey.alt, out);
    } else if (b >= 0x01 && b <= 0x1A) {
        emitKey(Key::alt(static_cast<std::uint8_t>('a' + b - 1)), out);  // Ctrl-Alt-letter
    }
    return {Parse::done, 2};
}

// ---- CSI and SS3 sequences, one function per family ---------------------------------------------

namespace {

// One mouse report, from the button code X10 and SGR both carry (bits 0-1 the button, 3 for
// none; 32 a move; 64 and 128 the wheel and the extra buttons, which the driver has no use for)
// and the 1-based cell.
void emitMouse(std::uint32_t code, bool released, std::uint32_t column, std::uint32_t row,
               std::vector<InputEvent>& out) {
    if ((code & 0xC0) != 0) return;
    const unsigned button = code & 3u;
    MouseReport r;
    r.button = static_cast<MouseButton>(button);
    r.action = released                       ? MouseAction::release
               : (code & 32u) || button == 3u ? MouseAction::motion
                                              : MouseAction::press;
    r.column = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(column, 1, 0xFFFF));
    r.row = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(row, 1, 0xFFFF));
    InputEvent e;
    e.kind = InputEvent::Kind::mouse;
    e.mouse = r;
    out.push_back(e);
}

// The cursor block, Home and End, F1-F4, the keypad's 5, Shift-Tab and rxvt's modified cursor
// keys: the sequences that end in a letter. 0 when the letter is none of them.
std::uint16_t letterKey(std::uint8_t final, bool csi, unsigned mods) {
    switch (final) {
    case 'A': return GreyUp.with(mods);
    case 'B': return GreyDown.with(mods);
    case 'C': return GreyRight.with(mods);
    case 'D': return GreyLeft.with(mods);
    case 'H': return GreyHome.with(mods);
    case 'F': return GreyEnd.with(mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return functionKeys(final - 'P' + 1).with(mods);
    case 'E': return PadCentre.with(mods);
    case 'G': return csi ? PadCentre.with(mods) : std::uint16_t{0};  // the Linux console's 5
    case 'Z': return csi ? TabKey.shift : std::uint16_t{0};
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
        // rxvt: SS3 a-d is Ctrl with a cursor key, CSI a-d Shift with it.
        static constexpr const KeyVariants* cursor[] = {&GreyUp, &GreyDown, &GreyRight, &GreyLeft};
        return cursor[final - 'a']->with(mods | (csi ? Mod::shift : Mod::ctrl));
    }
    default: return 0;
    }
}

constexpr bool isLetterKeyFinal(std::uint8_t final) {
    return (final >= 'A' && final <= 'H') || (final >= 'P' && final <= 'S') || final == 'Z' ||
           (final >= 'a' && final <= 'd');
}

// The editing block and the function keys as numbers: CSI n ~, with rxvt's finals that carry the
// modifiers (^ Ctrl, $ Shift, @ Ctrl-Shift); xterm's modifyOtherKeys CSI 27;m;c~.
std::uint16_t tildeSequenceKey(std::uint8_t final, const Params& params, unsigned altMod) {
    const std::uint32_t n = params.at(0);
    const unsigned mods = (final == '^'   ? Mod::ctrl
                           : final == '$' ? Mod::shift
                           : final == '@' ? Mod::ctrl | Mod::shift
                                          : params.mods(1)) |
                          altMod;
    if (final == '~' && n == 27) return characterKey(params.at(2), 0, params.mods(1) | altMod);
    if (const KeyVariants* k = tildeKey(n)) return k->with(mods);
    if (const int f = tildeFunctionKey(n)) return functionKeys(f).with(mods);
    return 0;
}

// A sequence's final byte after its parameter and intermediate bytes. rxvt ends its modified
// keys with '$' (Shift), which is an intermediate byte elsewhere: in a reply (a private form,
// CSI ? 1036;2 $ y) it is one, and the reply's 'y' must not be typed. The keypad's Space ends
// an SS3 with ' '.
bool isFinalByte(std::uint8_t b, std::uint8_t first, bool csi) {
    const bool privateForm = first >= 0x3C && first <= 0x3F;
    return (b >= 0x40 && b <= 0x7E) || (b == '$' && !privateForm) || (!csi && b == ' ');
}

// Where the final byte (or the control byte that breaks the sequence off) stands; p.size() when
// it has not come yet.
std::size_t finalByteAt(std::span<const std::uint8_t> p, std::size_t start, bool csi) {
    std::size_t j = start;
    while (j < p.size() && p[j] >= 0x20 && p[j] <= 0x3F && !isFinalByte(p[j], p[start], csi)) ++j;
    return j;
}

}  // namespace

// X10 mouse report: CSI M and three raw bytes, each value + 32.
InputDecoder::Result InputDecoder::parseX10Mouse(std::span<const std::uint8_t> p, std::size_t start,
                                                 bool alt, std::vector<InputEvent>& out) const {
    if (p.size() < start + 4) return {Parse::incomplete, 0};
    if (alt) emitKey(EscKey.plain, out);
    const unsigned code = p[start + 1] - 32u;
    emitMouse(code, (code & 32u) == 0 && (code & 3u) == 3u,
              static_cast<std::uint32_t>(std::max(1, p[start + 2] - 32)),
              static_cast<std::uint32_t>(std::max(1, p[start + 3] - 32)), out);
    return {Parse::done, start + 4};
}

// The Linux console's F1..F5: CSI [ A .. CSI [ E.
InputDecoder::Result InputDecoder::parseConsoleFunctionKey(std::span<const std::uint8_t> p,
                                                           std::size_t start, unsigned altMod,
                                                           std::vector<InputEvent>& out) const {
    if (p.size() < start + 2) return {Parse::incomplete, 0};
    const std::uint8_t f = p[start + 1];
    if (f < 0x20 || f > 0x7E) return {Parse::done, start + 1};
    if (f >= 'A' && f <= 'E') emitKey(functionKeys(f - 'A' + 1).with(altMod), out);
    return {Parse::done, start + 2};
}

// A CSI (csi) or SS3 sequence, 7-bit or 8-bit, whose body starts at p[start]. alt: an Esc came
// before it. Only keys come with Alt as an Esc in front: before a mouse report, a paste or a
// reply the Esc was a key of its own, pressed just before, and it must not be lost.
InputDecoder::Result InputDecoder::parseSequence(std::span<const std::uint8_t> p, std::size_t start,
                                                 bool csi, bool alt, std::vector<InputEvent>& out) {
    if (p.size() <= start) return {Parse::incomplete, 0};
    const unsigned altMod = alt ? Mod::alt : 0u;
    if (csi && p[start] == 'M') return parseX10Mouse(p, start, alt, out);
    if (csi && p[start] == '[') return parseConsoleFunctionKey(p, start, altMod, out);

    const std::size_t j = finalByteAt(p, start, csi);
    if (j == p.size()) return {Parse::incomplete, 0};
    const std::uint8_t final = p[j];
    if (!isFinalByte(final, p[start], csi)) {
        // Broken off by a control byte. The introducer alone was Alt with '[' or Shift-O (as
        // when it times out); anything after it is dropped.
        if (j == start && !alt && !isC1(p[0])) emitKey(Key::alt(p[start - 1]), out);
        return {Parse::done, j};
    }
    const Params params = Params::of(p.subspan(start, j - start));
    const Result done{Parse::done, j + 1};

    if (params.prefix != 0) {
        // Replies and private forms carry no key; the SGR mouse report (button code; column;
        // row, 1-based; 'm' on release) is the one that carries an event.
        if (alt) emitKey(EscKey.plain, out);
        if (params.prefix == '<' && csi && (final == 'M' || final == 'm') && params.count >= 3)
            emitMouse(params.at(0), final == 'm', params.at(1), params.at(2), out);
        return done;
    }
    if (isLetterKeyFinal(final)) {
        // The modifiers are in the second parameter (CSI 1;5A), or, in the old SS3 form, in
        // the only one (SS3 5A).
        const unsigned mods = (params.count >= 2 ? params.mods(1) : params.mods(0)) | altMod;
        emitKey(letterKey(final, csi, mods), out);
        return done;
    }
    if (!csi) {
        if (const KeyVariants* pad = applicationKeypadKey(final)) {
            emitKey(pad->with((params.count >= 2 ? params.mods(1) : params.mods(0)) | altMod), out);
        }
        return done;
    }
    if (final == '~' && params.at(0) == 200) {
        if (alt) emitKey(EscKey.plain, out);
        inPaste_ = true;
        return done;
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        emitKey(tildeSequenceKey(final, params, altMod), out);
    } else if (final == 'u' && params.at(1, 1) != 3) {
        // kitty: CSI code[:shifted[:base]];mods[:event]u; event 3 is a release.
        emitKey(characterKey(params.at(0), params.at(0, 1), params.mods(1) | altMod), out);
    }
    return done;  // focus reports, replies and keys the BIOS has no code for
}

// A character above ASCII. Latin-1 has its C1 controls where UTF-8 has its continuation bytes, so
// the same bytes are controls in both, and a byte of 0xA0..0xFF is a whole character.
InputDecoder::Result InputDecoder::parseText(std::span<const std::uint8_t> p, bool pasted,
                                             std::vector<InputEvent>& out) {
    if (!latin1_) return parseUtf8(p, pasted, out);
    emitKey(cp437Of(p[0]), out, pasted);
    return {Parse::done, 1};
}

InputDecoder::Result InputDecoder::parseUtf8(std::span<const std::uint8_t> p, bool pasted,
                                             std::vector<InputEvent>& out) {
    const std::uint8_t lead = p[0];
    std::size_t length = 0;
    std::uint32_t cp = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, least = 0x10000;
    } else {
        return {Parse::done, 1};  // not a lead byte
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == p.size()) return {Parse::incomplete, 0};
        if ((p[i] & 0xC0) != 0x80) return {Parse::done, i};  // cut short: drop the start only
        cp = cp << 6 | (p[i] & 0x3Fu);
    }
    if (cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        emitKey(cp437Of(cp), out, pasted);
    }
    return {Parse::done, length};
}

}  // namespace platform
