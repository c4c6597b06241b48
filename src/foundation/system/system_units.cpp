#include "foundation/system/system_units.h"

#include "foundation/system/debug_log.h"
#include "foundation/system/systemx.h"

namespace zp {

void RegisterUnits_System() {
  RegisterUnit_systemx();
  RegisterUnit_Debug();
}

}  // namespace zp
