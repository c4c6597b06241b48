// Large memory blocks that a thread keeps after use for its next use. Loading or saving a big
// name=value list takes a few blocks of hundreds of kilobytes and gives them back at once; the heap
// hands such blocks back to the system when they are freed, and every new load then faults fresh pages
// in again, which costs more than the load itself. Blocks below kSmallBlock go to the heap as usual.
#pragma once

#include <cstddef>
#include <new>

namespace zp {

// A block of at least bytes; bytes becomes its real size, which GiveKeptBlock gets back.
void* TakeKeptBlock(size_t& bytes);
// Ends the use of a block from TakeKeptBlock (nullptr is ignored).
void GiveKeptBlock(void* block, size_t bytes) noexcept;

// A standard allocator over the kept blocks, for containers whose room is large.
template <class T>
struct TKeptAllocator {
  using value_type = T;
  TKeptAllocator() = default;
  template <class U>
  TKeptAllocator(const TKeptAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    size_t bytes = n * sizeof(T);
    return static_cast<T*>(TakeKeptBlock(bytes));
  }
  // The block may be larger than n elements; the kept blocks then take it as this size.
  void deallocate(T* p, size_t n) noexcept { GiveKeptBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TKeptAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zp
