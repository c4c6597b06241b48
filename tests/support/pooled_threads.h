// Taking a thread that a test gave back from the master pool again, to see what its next user gets.
#pragma once

#include "foundation/threads/thread_pool.h"
#include "support/test_env.h"

namespace zp::test {

// Waits until the pool of T holds one given-back thread, none still on its way back, and given back
// has signalled that it is ready to be handed out (the pool hands out only a ready thread and makes a new
// one when none gets ready within a few milliseconds), then hands that thread out again; nullptr when
// the pool never got there.
template <class T>
T* NeedThreadAgain(T* givenBack) {
  const bool pooled = WaitUntil([givenBack] {
    const TThreadPoolStats s = TPM()->NeedThreadPool(T::StaticClass())->GetStats();
    return s.Pooled == 1 && s.Incoming == 0 && givenBack->evPoolReady->IsSignaled();
  });
  return pooled ? TPM()->NeedThread<T>(nullptr) : nullptr;
}

}  // namespace zp::test
