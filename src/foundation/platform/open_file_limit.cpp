/*
 * Reads the process's descriptor limits and can lift the soft one to the hard one; the answer is
 * read afresh after the raise, so a refused change shows the old value.
 */
#include "foundation/platform/open_file_limit.h"

#include <sys/resource.h>

namespace zp {

namespace {
Int64 Value(rlim_t v) {
  return v == RLIM_INFINITY ? -1 : static_cast<Int64>(v);
}
}  // namespace

TOpenFileLimit OpenFileLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return {};
  return {Value(rl.rlim_cur), Value(rl.rlim_max)};
}

TOpenFileLimit RaiseOpenFileLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  return OpenFileLimit();
}

}  // namespace zp
