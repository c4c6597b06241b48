// Every unit of the settings layer, registered with the start-up orderer in order: "APDefaults" and
// "ApplicationParams" (app_params.h).
#pragma once

namespace zp {

void RegisterUnits_Config();

}  // namespace zp
