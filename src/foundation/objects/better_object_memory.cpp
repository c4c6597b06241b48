// The memory of TBetterObject instances. Objects are made and freed by the million, most of them
// small, and most on the thread that made them; through the heap each one costs a malloc and a free.
// Each thread keeps the blocks of the objects it freed, one free list per 16-byte size class, and makes
// its next objects from them; the heap is asked only when the list is empty. A block freed on another
// thread than the one that made it simply joins the freeing thread's lists: every block is plain heap
// memory of its class's full size, so any thread may use it next or give it back. A thread keeps at
// most kThreadBudget bytes and gives them all back to the heap when it ends; later frees on that
// thread go straight to the heap.
//
// Address-sanitizer builds use the heap for every object, so that a use of a freed object is still
// reported.
#include <cstddef>
#include <new>

#include "foundation/objects/better_object.h"

namespace zp {

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
constexpr size_t kGrain = 16;
constexpr size_t kLargestKept = 512;
constexpr size_t kClasses = kLargestKept / kGrain;
constexpr size_t kThreadBudget = 256 * 1024;

struct TFreeBlock {
  TFreeBlock* Next;
};

// A thread's kept blocks. Plain data, so that it stays usable until the thread is gone; the release
// below gives the blocks back when the thread ends and closes the lists.
struct TKeptBlocks {
  TFreeBlock* Head[kClasses];
  size_t Bytes;  // held in all lists
  bool Armed;    // the release is set up on this thread
  bool Closed;   // the thread is ending: blocks go to the heap
};
constinit thread_local TKeptBlocks tKept{};

struct TKeptBlocksRelease {
  bool Armed = false;
  ~TKeptBlocksRelease() {
    TKeptBlocks& k = tKept;
    k.Closed = true;
    for (TFreeBlock*& head : k.Head) {
      while (TFreeBlock* b = head) {
        head = b->Next;
        ::operator delete(b);
      }
    }
    k.Bytes = 0;
  }
};
thread_local TKeptBlocksRelease tKeptRelease;

// The class of a block of size bytes (1 to kLargestKept): its blocks are (class + 1) * kGrain bytes.
inline size_t ClassOf(std::size_t size) {
  return (size - 1) / kGrain;
}

[[gnu::noinline]] void* NewBlock(size_t c) {
  return ::operator new((c + 1) * kGrain);
}

[[gnu::noinline]] void Arm(TKeptBlocks& k) {
  tKeptRelease.Armed = true;  // constructs the release on this thread
  k.Armed = true;
}
}  // namespace

void* TBetterObject::operator new(std::size_t size) {
  if (!kKeepBlocks || size > kLargestKept || size == 0) return ::operator new(size);
  const size_t c = ClassOf(size);
  TKeptBlocks& k = tKept;
  TFreeBlock* b = k.Head[c];
  if (!b) [[unlikely]]
    return NewBlock(c);
  k.Head[c] = b->Next;
  k.Bytes -= (c + 1) * kGrain;
  return b;
}

void TBetterObject::operator delete(void* p, std::size_t size) noexcept {
  if (!kKeepBlocks || size > kLargestKept || size == 0 || !p) {
    ::operator delete(p);
    return;
  }
  const size_t c = ClassOf(size);
  const size_t bytes = (c + 1) * kGrain;
  TKeptBlocks& k = tKept;
  if (k.Bytes + bytes > kThreadBudget || k.Closed) [[unlikely]] {
    ::operator delete(p);
    return;
  }
  if (!k.Armed) [[unlikely]]
    Arm(k);
  auto* b = static_cast<TFreeBlock*>(p);
  b->Next = k.Head[c];
  k.Head[c] = b;
  k.Bytes += bytes;
}

// Over-aligned classes are rare: their objects use the heap.
void* TBetterObject::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

void TBetterObject::operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
  ::operator delete(p, size, align);
}

}  // namespace zp
