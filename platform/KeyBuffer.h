#pragma once
// The keyboard BIOS's type-ahead buffer: what the keyboard interrupt stores and INT 16h takes.
// The same on every machine, so that the fake buffers exactly as the real one does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace platform {

class Machine;

class KeyBuffer {
public:
    // The BIOS buffer holds this many keys. A key that finds it full is not lost (a terminal
    // has sent it and will not send it again, and a script has given it): it waits in front
    // of the buffer, up to MaxWaitingKeys, and moves in, in order, as room is made.
    static constexpr std::size_t Size = 15;
    static constexpr std::size_t MaxWaitingKeys = 4096;

    // machine: for the keyboard flags at 0040:0017 (the Insert keys toggle bit 7).
    explicit KeyBuffer(Machine& machine) : machine_(machine) {}

    // The keyboard interrupt: a key went down.
    void keyDown(std::uint16_t key);
    // A program may put keys into the buffer before the system looks, as DOS programs do: the
    // words at the tail of the ring in the BIOS data area (0040:001E..003D) and the tail pointer
    // moved on (Bda::keyBufferHead, keyBufferTail). The next check or read takes them, in order,
    // behind the keys already buffered and before any that wait in front of the buffer; a ring
    // whose pointers are not within it (a data area nobody set up) holds nothing.
    //
    // INT 16h AH=11h: a key waits (it stays in the buffer).
    bool check();
    // INT 16h AH=10h: takes the next key; 0 on an empty buffer (the BIOS would wait; the
    // system reads only after a check).
    std::uint16_t read();
    // Nothing in the buffer and nothing waiting in front of it.
    bool empty() const { return count_ == 0 && waiting_.empty() && !programKeysWait(); }

private:
    void refill();
    bool programKeysWait() const;
    void takeProgramKeys();

    Machine& machine_;
    std::array<std::uint16_t, Size> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::deque<std::uint16_t> waiting_;
};

}  // namespace platform
