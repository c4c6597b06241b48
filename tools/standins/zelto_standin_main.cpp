// zelto-standin: the stand-in KVNX back end as a program, for process-level tests and local runs.
//   zelto-standin [--kvnx-port N]
// Prints the port it listens on (127.0.0.1), then reads commands from standard input: "status" prints the
// status line, "quit" (or the end of input) stops it. Statements are answered from rules added in code
// only; without rules every statement is refused with a message that says so.
#include <cstring>
#include <iostream>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/threads_units.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"

int main(int argc, char** argv) {
  using namespace zp;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kvnx-port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: zelto-standin [--kvnx-port N]\n";
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    std::cerr << "zelto-standin: port out of range\n";
    return 2;
  }
  RegisterUnit_systemx();
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  RegisterUnits_Commands();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
  RegisterUnit_KVNXClient();
  RegisterUnit_TcpServerX();
  RegisterUnit_KVNXProcessor();
  RegisterUnit_AbstractKVNXDataModule();
  RegisterUnit_KVNXServerList();
  CheckAllMetFatal();
  {
    standin::TKVNXStandIn server;
    server.Start(static_cast<Word>(port));
    std::cout << "port " << server.Port() << "\n" << StringToUTF8(server.Status()) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      if (line == "status") std::cout << StringToUTF8(server.Status()) << std::endl;
    }
    server.Stop();
  }
  InitShutdown();
  return 0;
}
