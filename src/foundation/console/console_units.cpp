/*
 * Registers start and stop procedures only; no test runs from here.
 */
#include "foundation/console/console_units.h"

#include "foundation/console/unit_test.h"

namespace zp {

void RegisterUnits_Console() {
  RegisterUnit_UnitTest();
}

}  // namespace zp
