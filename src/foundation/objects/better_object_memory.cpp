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
  bool Open;     // the release is set up on this thread, which is not ending
  bool Closed;   // the thread is ending: blocks go to the heap
};
constinit thread_local TKeptBlocks tKept{};

struct TKeptBlocksRelease {
  bool Armed = false;
  ~TKeptBlocksRelease() {
    TKeptBlocks& k = tKept;
    k.Open = false;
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
// Size 0 gives a class past the last.
inline size_t ClassOf(std::size_t size) {
  return (size - 1) / kGrain;
}

inline size_t BytesOf(size_t c) {
  return (c + 1) * kGrain;
}

[[gnu::noinline]] void* NewFromHeap(std::size_t size) {
  const size_t c = ClassOf(size);
  return ::operator new(kKeepBlocks&& c < kClasses ? BytesOf(c) : size);
}

// A free the lists do not take at once: the thread's first (which sets up the release), one past the
// budget, one while the thread ends, one of another size.
[[gnu::noinline]] void DeleteSlow(void* p, std::size_t size) noexcept {
  TKeptBlocks& k = tKept;
  const size_t c = ClassOf(size);
  if (!kKeepBlocks || c >= kClasses || !p || k.Closed || k.Bytes + BytesOf(c) > kThreadBudget) {
    ::operator delete(p);
    return;
  }
  tKeptRelease.Armed = true;  // constructs the release on this thread
  k.Open = true;
  auto* b = static_cast<TFreeBlock*>(p);
  b->Next = k.Head[c];
  k.Head[c] = b;
  k.Bytes += BytesOf(c);
}
}  // namespace

void* TBetterObject::operator new(std::size_t size) {
  const size_t c = ClassOf(size);
  TKeptBlocks& k = tKept;
  if (kKeepBlocks && c < kClasses) {
    if (TFreeBlock* b = k.Head[c]) [[likely]] {
      k.Head[c] = b->Next;
      k.Bytes -= BytesOf(c);
      return b;
    }
  }
  return NewFromHeap(size);
}

void TBetterObject::operator delete(void* p, std::size_t size) noexcept {
  const size_t c = ClassOf(size);
  TKeptBlocks& k = tKept;
  if (kKeepBlocks && c < kClasses && k.Open && k.Bytes + BytesOf(c) <= kThreadBudget && p) [[likely]] {
    auto* b = static_cast<TFreeBlock*>(p);
    b->Next = k.Head[c];
    k.Head[c] = b;
    k.Bytes += BytesOf(c);
    return;
  }
  DeleteSlow(p, size);
}

// Over-aligned classes are rare: their objects use the heap.
void* TBetterObject::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

void TBetterObject::operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
  ::operator delete(p, size, align);
}

}  // namespace zp
