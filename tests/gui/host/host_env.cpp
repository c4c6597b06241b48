// The host suite reads application settings (the karaoke backdrop): the foundation's core and
// settings units run for it.
#include "foundation/config/config_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Config();
}

}  // namespace zp::test
