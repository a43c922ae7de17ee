#pragma once
// The program's heap: a fixed budget, fixed when the program is loaded, from which the system's
// objects are taken, each with its exact size. It never asks for more.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace platform {

class Machine;

class Heap {
public:
    // The budget the run-time starts with, until the program sets its own.
    static constexpr std::size_t defaultBudget_bytes = 102400;

    explicit Heap(Machine& owner) : owner_(owner) {}

    void setBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t budget() const { return budget_; }
    std::size_t used() const { return used_; }
    std::size_t peak() const { return peak_; }
    std::size_t available() const { return budget_ - used_; }

    // For the widget constructors: nullptr when the budget cannot give the block.
    void* tryAllocate(std::size_t size_bytes);
    // Every other allocation: when the budget cannot give it, the program ends with runtime
    // error 203 (heap overflow).
    void* allocate(std::size_t size_bytes);
    // Gives back a block, with the size it was obtained with.
    void release(void* block, std::size_t size_bytes);

    // Objects on the heap: `T* p = heap.tryCreate<T>()`, `heap.destroy(p)`.
    template <typename T, typename... Args>
    T* tryCreate(Args&&... args) {
        void* block = tryAllocate(sizeof(T));
        return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
    }
    template <typename T, typename... Args>
    T* create(Args&&... args) {
        return new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    }
    template <typename T>
    void destroy(T* object) {
        if (!object) return;
        object->~T();
        release(object, sizeof(T));
    }

private:
    Machine& owner_;
    std::size_t budget_ = defaultBudget_bytes;
    std::size_t used_ = 0;
    std::size_t peak_ = 0;
};

}  // namespace platform
