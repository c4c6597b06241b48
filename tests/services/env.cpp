// The suite runs the stand-in KVNX back end (a multiplexer port) and its clients; row-set downloads run
// on commands.
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
  RegisterUnit_KVNXClient();
  RegisterUnit_TcpServerX();
  RegisterUnit_KVNXProcessor();
  RegisterUnit_AbstractKVNXDataModule();
  RegisterUnit_KVNXServerList();
  RegisterUnit_uDmKVNXMultiplexer();
}

}  // namespace zp::test
