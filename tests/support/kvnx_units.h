// The units a suite needs to run KVNX clients against a KVNX server in the same process: the command
// units (row-set downloads run on commands), the object units, the balancer the clients connect
// through, the client (its heartbeat on the periodic-event scheduler), the TCP server, the request
// processor, data modules, service list and the multiplexer module.
#pragma once

namespace zp::test {

void RegisterKvnxUnits();

}  // namespace zp::test
