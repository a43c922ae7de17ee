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

void KeyBuffer::refill() {
    while (!waiting_.empty() && count_ < Size) {
        ring_[(head_ + count_) % Size] = waiting_.front();
        ++count_;
        waiting_.pop_front();
    }
}

}  // namespace platform
