/*
 * Runs the registrations one after another on the caller's thread, the shared command units first
 * and the multiplexer last; it keeps no state, so the effect of a second call rests with the
 * registration functions themselves.
 */
#include "support/kvnx_units.h"

#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/command_units.h"

namespace zp::test {

void RegisterKvnxUnits() {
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
