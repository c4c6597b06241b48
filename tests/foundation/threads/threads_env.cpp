// Starts the managed-thread unit (the master pool) for the whole test program and finishes it at the
// end, so that every thread the tests borrowed is retired and freed before the leak check.
#include <gtest/gtest.h>

#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"

namespace zp {
namespace {

class TThreadsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ManagedThread_ResetForTests();
    ManagedThread_Init();
    BackgroundThreads_Init();
  }
  void TearDown() override {
    ManagedThread_Finalize();
    BackgroundThreads_Finalize();
  }
};

[[maybe_unused]] ::testing::Environment* const gEnv =
    ::testing::AddGlobalTestEnvironment(new TThreadsEnvironment());

}  // namespace
}  // namespace zp
