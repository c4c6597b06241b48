// A test environment that starts the managed-thread units (the master pool and the thread manager) for
// the whole test program and finishes them at the end, so every thread the tests borrowed is retired and
// freed before the leak check. A suite registers it once with AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

namespace zp::test {

class TThreadPoolEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace zp::test
