// Taking a thread that a test gave back from the master pool again, to see what its next user gets.
#pragma once

#include "foundation/threads/thread_pool.h"
#include "support/test_env.h"

namespace zp::test {

// Waits until the pool of T holds one given-back thread and none still on its way back, then hands that
// thread out again; nullptr when the pool never got there.
template <class T>
T* NeedThreadAgain() {
  const bool pooled = WaitUntil([] {
    const TThreadPoolStats s = TPM()->NeedThreadPool(T::StaticClass())->GetStats();
    return s.Pooled == 1 && s.Incoming == 0;
  });
  return pooled ? TPM()->NeedThread<T>(nullptr) : nullptr;
}

}  // namespace zp::test
