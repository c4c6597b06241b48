// Every unit of the system layer, registered with the start-up orderer in order: "systemx" (the
// application's system globals) and "Debug" (the debug log).
#pragma once

namespace zp {

void RegisterUnits_System();

}  // namespace zp
