// The suite's tests borrow threads from the master pool: start it for the whole test program.
#include "support/thread_pool_env.h"

namespace {
[[maybe_unused]] ::testing::Environment* const gEnv =
    ::testing::AddGlobalTestEnvironment(new zp::test::TThreadPoolEnvironment());
}  // namespace
