// Test entry point: every test binary runs with HOME, XDG_* and TMPDIR pointing into a fresh temporary
// folder, so no test touches the real home. The folder is removed at exit. A suite that defines
// zp::test::RegisterSuiteUnits gets its units started before the tests and shut down after them.
#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/base/exceptions.h"
#include "foundation/objects/orderly_init.h"
#include "support/test_env.h"

int main(int argc, char** argv) {
  zp::test::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  const bool units = zp::test::RegisterSuiteUnits != nullptr;
  if (units) {
    try {
      zp::test::RegisterSuiteUnits();
      zp::CheckAllMetFatal();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "unit start failed: %s\n", e.what());
      return 1;
    }
  }
  int rc = RUN_ALL_TESTS();
  if (units && !zp::InitShutdown() && rc == 0) rc = 1;
  zp::test::CleanupTestEnvironment();
  return rc;
}
