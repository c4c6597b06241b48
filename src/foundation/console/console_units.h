// Every unit of the console layer, registered with the start-up orderer: "unittest" (the units'
// self-tests, unit_test.h).
#pragma once

namespace zp {

void RegisterUnits_Console();

}  // namespace zp
