// Starts the units the file commands need (the object, system, thread and command layers', then the
// file layer's: the "File Commands" processor and the listings' "Dir" unit) before the tests and shuts
// them down after them, in the program's own order.
#include "foundation/files/files_units.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Files();
}

}  // namespace zp::test
