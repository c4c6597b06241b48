// Test entry point: every test binary runs with HOME, XDG_* and TMPDIR pointing into a fresh temporary
// folder, so no test touches the real home. The folder is removed at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

int main(int argc, char** argv) {
  zp::test::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  zp::test::CleanupTestEnvironment();
  return rc;
}
