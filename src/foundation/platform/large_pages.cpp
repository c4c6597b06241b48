#include "foundation/platform/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace zp {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
std::atomic<size_t> GBytesInUse{0};

size_t PageSize() {
  static const size_t size = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<size_t>(s) : size_t{4096};
  }();
  return size;
}

size_t RoundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// The length of the mapping a block of bytes bytes occupies.
size_t MappedLength(size_t bytes) {
  return RoundUp(bytes == 0 ? 1 : bytes, PageSize());
}

}  // namespace

void* AllocateLargePages(size_t bytes) {
  const size_t length = MappedLength(bytes);
  if (length < kHugePage) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    GBytesInUse.fetch_add(bytes, std::memory_order_relaxed);
    return p;
  }
  // One huge page more than needed, so that a 2 MiB boundary lies within; the ends beyond the block go
  // back at once.
  const size_t reserved = length + kHugePage;
  void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) ::munmap(p, aligned - start);
  const uintptr_t end = aligned + length, reservedEnd = start + reserved;
  if (reservedEnd > end) ::munmap(reinterpret_cast<void*>(end), reservedEnd - end);
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  // Advice only: a system that refuses it backs the block with small pages.
  ::madvise(block, length / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  GBytesInUse.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

void FreeLargePages(void* block, size_t bytes) {
  if (!block) return;
  ::munmap(block, MappedLength(bytes));
  GBytesInUse.fetch_sub(bytes, std::memory_order_relaxed);
}

size_t LargePageBytesInUse() {
  return GBytesInUse.load(std::memory_order_relaxed);
}

TLargePageBuffer::~TLargePageBuffer() {
  FreeLargePages(FData, FSize);
}

bool TLargePageBuffer::Reserve(size_t bytes) {
  if (bytes <= FSize && FData) return true;
  FreeLargePages(FData, FSize);
  FData = nullptr;
  FSize = 0;
  void* p = AllocateLargePages(bytes);
  if (!p) return false;
  FData = static_cast<char*>(p);
  FSize = bytes;
  return true;
}

}  // namespace zp
