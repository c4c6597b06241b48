#include "foundation/config/kept_blocks.h"

#include <algorithm>

namespace zp {

namespace {

constexpr size_t kSmallBlock = size_t{32} << 10;  // smaller blocks are left to the heap
constexpr size_t kLargestKept = size_t{1} << 20;  // larger blocks are not kept
constexpr int kKeptSlots = 4;

// Set when the thread's kept blocks are gone (a plain flag, valid until the thread ends): lists freed
// later in the thread's end use the heap alone.
thread_local bool tKeptGone = false;

struct TKept {
  void* Block[kKeptSlots] = {};
  size_t Bytes[kKeptSlots] = {};
  ~TKept() {
    tKeptGone = true;
    for (void* b : Block) ::operator delete(b);
  }
};

TKept& Kept() {
  thread_local TKept kept;
  return kept;
}

bool Keepable(size_t bytes) {
  return bytes >= kSmallBlock && bytes <= kLargestKept && !tKeptGone;
}

}  // namespace

void* TakeKeptBlock(size_t& bytes) {
  if (Keepable(bytes)) {
    TKept& kept = Kept();
    int best = -1;
    for (int i = 0; i < kKeptSlots; ++i)
      if (kept.Block[i] && kept.Bytes[i] >= bytes && (best < 0 || kept.Bytes[i] < kept.Bytes[best])) best = i;
    if (best >= 0) {
      void* block = kept.Block[best];
      bytes = kept.Bytes[best];
      kept.Block[best] = nullptr;
      kept.Bytes[best] = 0;
      return block;
    }
  }
  return ::operator new(std::max<size_t>(bytes, 1));
}

void GiveKeptBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (Keepable(bytes)) {
    TKept& kept = Kept();
    // An empty slot, else the slot of the smallest kept block when that is smaller than this one;
    // the block that does not stay is freed.
    int slot = -1;
    for (int i = 0; i < kKeptSlots && slot < 0; ++i)
      if (!kept.Block[i]) slot = i;
    if (slot < 0) {
      slot = 0;
      for (int i = 1; i < kKeptSlots; ++i)
        if (kept.Bytes[i] < kept.Bytes[slot]) slot = i;
      if (kept.Bytes[slot] >= bytes) slot = -1;
    }
    if (slot >= 0) {
      std::swap(kept.Block[slot], block);
      kept.Bytes[slot] = bytes;
    }
  }
  ::operator delete(block);
}

}  // namespace zp
