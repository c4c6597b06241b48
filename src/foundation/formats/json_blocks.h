// Full-size blocks of memory that JSON documents and the writer gave back, kept for the next ones:
// memory that was just used is far cheaper to write than memory fresh from the system, and reading or
// writing large documents one after another would otherwise fetch all of it anew every time. At most
// kPoolMaxBytes are kept; blocks beyond that go back to the allocator.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace zp {

class TJSONBlockPool {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kPoolMaxBytes = size_t{128} << 20;

  // A block of kBlockSize bytes.
  static char* Take();
  // Takes the blocks back; blocks is empty afterwards.
  static void Give(std::vector<char*>& blocks);

 private:
  static std::mutex& Mutex();
  static std::vector<char*>& Kept();
};

}  // namespace zp
