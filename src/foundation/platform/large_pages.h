// Memory for large arrays read at random (an index of millions of records): whole pages from the system
// instead of the heap, the 2 MiB-aligned part of them advised to be backed by transparent huge pages (a
// system in "madvise" mode gives them only where asked). A huge page takes one TLB entry and one page
// fault where 4 KiB pages take 512; a system without the advice gives plain pages, with the same memory.
#pragma once

#include <cstddef>

namespace zp {

// Zero-filled, page-aligned memory of at least bytes bytes, or nil when the system gives none. Sizes
// from 2 MiB on start on a 2 MiB boundary; the advice covers the whole 2 MiB pages of the block, the
// rest (under 2 MiB) stays in small pages so that a tail barely touched costs only what it uses.
void* AllocateLargePages(size_t bytes);
// Gives back a block of AllocateLargePages with the size it was asked for.
void FreeLargePages(void* block, size_t bytes);
// The bytes of the blocks given out and not yet given back (the sizes asked for), for memory figures
// that read the heap's own count.
size_t LargePageBytesInUse();

// A block of AllocateLargePages that only grows, for a buffer filled again and again (file after file).
class TLargePageBuffer {
 public:
  TLargePageBuffer() = default;
  TLargePageBuffer(const TLargePageBuffer&) = delete;
  TLargePageBuffer& operator=(const TLargePageBuffer&) = delete;
  ~TLargePageBuffer();
  // Room for at least bytes bytes; the contents are not kept when it grows. False when the system gives
  // none (the buffer is then empty).
  bool Reserve(size_t bytes);
  char* Data() const { return FData; }
  size_t Capacity() const { return FSize; }

 private:
  char* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace zp
