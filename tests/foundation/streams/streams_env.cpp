// Starts the master thread pool for the whole test program, so that the multi-buffer stream's
// background write-back runs on its queue thread; every borrowed thread is freed at the end.
#include <gtest/gtest.h>

#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"

namespace zp {
namespace {

class TStreamsEnvironment : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new TStreamsEnvironment());

}  // namespace
}  // namespace zp
