// The BIOS type-ahead buffer: a ring of 15 keys, and the keys that wait in front of it.
#include "platform/KeyBuffer.h"

#include "platform/KeyCodes.h"
#include "platform/Machine.h"

namespace platform {

void KeyBuffer::keyDown(std::uint16_t key) {
    // The BIOS toggles the Insert state when the key goes down, before it buffers the key, and
    // so whether or not the key finds room.
    if (key == Key::insert || key == Key::greyInsert) {
        machine_.pokeByte(Bda::keyboardFlags,
                          machine_.peekByte(Bda::keyboardFlags) ^ KeyboardFlags::insert);
    }
    takeProgramKeys();  // they were in the buffer before this key came
    if (waiting_.empty() && count_ < Size) {
        ring_[(head_ + count_) % Size] = key;
        ++count_;
    } else if (waiting_.size() < MaxWaitingKeys) {
        waiting_.push_back(key);  // behind the ones that wait already: the order is kept
    }
}

bool KeyBuffer::check() {
    refill();
    return count_ > 0;
}

std::uint16_t KeyBuffer::read() {
    refill();
    if (count_ == 0) return 0;
    const std::uint16_t key = ring_[head_];
    head_ = (head_ + 1) % Size;
    --count_;
    refill();
    return key;
}

namespace {
// Offsets from 0040:0000, as the BIOS keeps its pointers.
constexpr std::uint16_t RingFirst = Bda::keyBufferStart - 0x400;
constexpr std::uint16_t RingEnd = Bda::keyBufferEnd - 0x400;

bool inRing(std::uint16_t pointer) {
    return pointer >= RingFirst && pointer < RingEnd && (pointer - RingFirst) % 2 == 0;
}
}  // namespace

bool KeyBuffer::programKeysWait() const {
    const std::uint16_t head = machine_.peekWord(Bda::keyBufferHead);
    const std::uint16_t tail = machine_.peekWord(Bda::keyBufferTail);
    return inRing(head) && inRing(tail) && head != tail;
}

void KeyBuffer::takeProgramKeys() {
    if (!programKeysWait()) return;
    std::uint16_t head = machine_.peekWord(Bda::keyBufferHead);
    const std::uint16_t tail = machine_.peekWord(Bda::keyBufferTail);
    while (head != tail && count_ < Size) {
        ring_[(head_ + count_) % Size] = machine_.peekWord(0x400u + head);
        ++count_;
        head = static_cast<std::uint16_t>(head + 2 == RingEnd ? RingFirst : head + 2);
    }
    machine_.pokeWord(Bda::keyBufferHead, head);
}

void KeyBuffer::refill() {
    takeProgramKeys();
    while (!waiting_.empty() && count_ < Size) {
        ring_[(head_ + count_) % Size] = waiting_.front();
        ++count_;
        waiting_.pop_front();
    }
}

}  // namespace platform
