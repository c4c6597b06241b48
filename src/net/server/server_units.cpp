/*
 * Registers the server layer's units by calling their registration functions in a fixed order.
 */
#include "net/server/server_units.h"

#include "net/server/better_tcp_server.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/socket_threader.h"
#include "net/server/tcp_server.h"

namespace zp {

void RegisterUnits_Server() {
  RegisterUnit_Better_Sockets2();
  RegisterUnit_TcpServerX();
  RegisterUnit_better_indy();
  // This hands over the monitor's start and stop procedures; the monitor itself is made by the
  // start procedure.
  RegisterUnit_RUDPMonitor();
  RegisterUnit_SimpleReliableUDP();
  RegisterUnit_KVNXProcessor();
  RegisterUnit_AbstractKVNXDataModule();
  RegisterUnit_KVNXServerList();
}

}  // namespace zp
