// TWakePipe: a socket pair that ends a poll early. The waiting thread adds ReadHandle to the sockets it
// polls; any thread calls Wake after it changed what the waiter serves. Only the first Wake after a
// Drain writes a byte, so a burst of wakes costs one system call.
#pragma once

#include <atomic>

#include "foundation/base/types.h"

namespace zp {

class TWakePipe {
 public:
  // Without a pair (the system refused one) Wake does nothing and waits end at their time limit.
  TWakePipe();
  ~TWakePipe();
  TWakePipe(const TWakePipe&) = delete;
  TWakePipe& operator=(const TWakePipe&) = delete;

  void Wake();
  // Takes every waiting byte and re-arms Wake. The waiter looks at its work after Drain, so a Wake that
  // found the pipe armed and wrote nothing is still seen.
  void Drain();
  // Waits up to ms (negative: no limit) for a Wake, then drains; true when woken.
  bool WaitFor(LongInt ms);
  LongInt ReadHandle() const { return FRead; }

 private:
  int FRead = -1;
  int FWrite = -1;
  std::atomic<bool> FArmed{false};
};

}  // namespace zp
