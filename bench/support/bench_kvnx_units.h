// The units a benchmark starts before it runs the project's KVNX client against a KVNX server of ours in
// the same process (the stand-in back end, the file service, the processor benchmarks).
#pragma once

#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"

namespace zp::bench {

inline void RegisterKvnxClientServerUnits() {
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
  RegisterUnit_KVNXClient();
  RegisterUnit_TcpServerX();
  RegisterUnit_KVNXProcessor();
  RegisterUnit_AbstractKVNXDataModule();
  RegisterUnit_KVNXServerList();
}

}  // namespace zp::bench
