// The light-show suite serves real loopback connections: commands, the TCP server and the KVNX units.
#include "net/lightshow/lightshow_server.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_TcpServerX();
  RegisterUnit_KVNXProcessor();
  RegisterUnit_AbstractKVNXDataModule();
  RegisterUnit_KVNXServerList();
  RegisterUnit_LightShowServer();
}

}  // namespace zp::test
