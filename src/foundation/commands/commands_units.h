// Registration of the command units with the unit start-up orderer: "CommandProcessor",
// "AnonCommand", "globalMultiQueue", "commands_system" and "PeriodicEvents".
#pragma once

namespace zp {

void RegisterUnits_Commands();

}  // namespace zp
