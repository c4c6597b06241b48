/*
 * Keeps a plain thread-local counter, so counting needs no lock.
 */
#include "foundation/platform/file_open_count.h"

namespace zp {

namespace {
thread_local Int64 tFileOpens = 0;
}  // namespace

Int64 ThreadFileOpenCount() {
  return tFileOpens;
}

void CountFileOpen() {
  ++tFileOpens;
}

}  // namespace zp
