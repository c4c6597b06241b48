#include "foundation/config/config_units.h"

#include "foundation/config/app_params.h"

namespace zp {

void RegisterUnits_Config() {
  RegisterUnit_APDefaults();
  RegisterUnit_ApplicationParams();
}

}  // namespace zp
