/*
 * Setup resets the managed threads before initialising them, then the background threads; teardown
 * finalizes in that same order, not reversed.
 */
#include "support/thread_pool_env.h"

#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"

namespace zp::test {

void TThreadPoolEnvironment::SetUp() {
  ManagedThread_ResetForTests();
  ManagedThread_Init();
  BackgroundThreads_Init();
}

void TThreadPoolEnvironment::TearDown() {
  ManagedThread_Finalize();
  BackgroundThreads_Finalize();
}

}  // namespace zp::test
