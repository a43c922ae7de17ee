// The terminal input decoder on arbitrary bytes: no crash, the pending input stays bounded, and
// however the bytes are split into reads (all at one moment) they decode to the same events.
// The events then drive the mouse driver, whose state must stay within its limits.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/real/input/InputDecoder.h"
#include "platform/real/input/MouseDriver.h"

namespace {

using platform::InputDecoder;
using platform::InputEvent;

constexpr std::uint64_t Now_ms = 5000;

void check(bool condition) {
    if (!condition) std::abort();
}

std::vector<InputEvent> decodeInReads(std::span<const std::uint8_t> bytes, std::uint8_t seed) {
    InputDecoder decoder(0x7F, 25);
    std::vector<InputEvent> out;
    std::size_t at = 0;
    unsigned state = seed;
    while (at < bytes.size()) {
        // Read lengths from 1 to 8, from a small generator seeded by the input.
        state = state * 1103515245u + 12345u;
        const std::size_t length = seed == 0 ? bytes.size() : 1 + (state >> 16) % 8;
        const std::size_t n = std::min(length, bytes.size() - at);
        decoder.receive(bytes.subspan(at, n), Now_ms, out);
        check(decoder.pendingSize_bytes() < InputDecoder::MaxPending_bytes);
        const int timeout = decoder.pendingTimeout_ms(Now_ms);
        check(timeout >= -1 && timeout <= InputDecoder::SequenceTimeout_ms);
        at += n;
    }
    decoder.update(Now_ms + 1000, out);
    check(decoder.pendingSize_bytes() == 0);
    check(decoder.pendingTimeout_ms(Now_ms + 1000) == -1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t seed = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    const std::vector<InputEvent> whole = decodeInReads(bytes, 0);
    check(decodeInReads(bytes, seed == 0 ? 1 : seed) == whole);
    check(decodeInReads(bytes, static_cast<std::uint8_t>(seed ^ 0x5A) | 1u) == whole);

    platform::MouseDriver mouse(true);
    mouse.reset(25);
    mouse.setHorizontalRange(8, 400);
    std::uint32_t ticks = 0;
    for (const InputEvent& e : whole) {
        check(e.kind == InputEvent::Kind::mouse || e.key != 0);
        if (e.kind != InputEvent::Kind::mouse) continue;
        mouse.report(e.mouse);
        check(mouse.queued() <= platform::MouseDriver::MaxQueued);
        const platform::MouseStatus s = mouse.status(ticks++);
        check(s.buttons <= 7 && s.x >= 8 && s.x <= 400 && s.y <= 199);
    }
    return 0;
}
