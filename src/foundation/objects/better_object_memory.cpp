// The memory of TBetterObject instances. Objects are made and freed by the million, most of them
// small, and most on the thread that made them; through the heap each one costs a malloc and a free.
// Each thread keeps the blocks of the objects it freed, one free list per 16-byte size class, and makes
// its next objects from them; the heap is asked only when the list is empty. A block freed on another
// thread than the one that made it simply joins the freeing thread's lists: every block is plain heap
// memory of its class's full size, so any thread may use it next or give it back. A thread keeps at
// most kThreadBudget bytes and gives them all back to the heap when it ends; later frees on that
// thread go straight to the heap. The usual take and give are inline in better_object.h; the rest is
// here.
#include <cstddef>
#include <new>

#include "foundation/objects/better_object.h"

namespace zp {

namespace detail {
// Plain data, so that it stays usable until the thread is gone; the release below gives the blocks
// back when the thread ends and closes the lists.
constinit thread_local TKeptObjectBlocks tKeptObjectBlocks{};
}  // namespace detail

namespace {
using K = detail::TKeptObjectBlocks;

struct TKeptBlocksRelease {
  bool Armed = false;
  ~TKeptBlocksRelease() {
    K& k = detail::tKeptObjectBlocks;
    k.Open = false;
    k.Closed = true;
    for (K::TFree*& head : k.Head) {
      while (K::TFree* b = head) {
        head = b->Next;
        ::operator delete(b);
      }
    }
    k.Bytes = 0;
  }
};
thread_local TKeptBlocksRelease tKeptRelease;
}  // namespace

// A list was empty, or the size is not kept: a block from the heap, of its class's full size.
void* detail::NewObjectBlock(std::size_t size) {
  const size_t c = K::ClassOf(size);
  return ::operator new(K::kKeep&& c < K::kClasses ? K::BytesOf(c) : size);
}

// A free the lists do not take at once: the thread's first (which sets up the release), one past the
// budget, one while the thread ends, one of a size not kept.
void detail::DeleteObjectBlock(void* p, std::size_t size) noexcept {
  K& k = tKeptObjectBlocks;
  const size_t c = K::ClassOf(size);
  if (!K::kKeep || c >= K::kClasses || !p || k.Closed || k.Bytes + K::BytesOf(c) > K::kThreadBudget) {
    ::operator delete(p);
    return;
  }
  tKeptRelease.Armed = true;  // constructs the release on this thread
  k.Open = true;
  k.Keep(c, p);
}

// Over-aligned classes are rare: their objects use the heap.
void* TBetterObject::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

// The unsized aligned form: clang builds without sized deallocation have no sized one.
void TBetterObject::operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
  ::operator delete(p, align);
}

}  // namespace zp
