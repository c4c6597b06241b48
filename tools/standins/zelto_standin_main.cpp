// zelto-standin: the stand-in KVNX back end as a program, for process-level tests and local runs.
//   zelto-standin [--kvnx-port N] [--engine scripted|mariadb] [--store DIR] [--mariadb-socket PATH]
//                 [--mariadb-database NAME] [--mariadb-user NAME] [--fresh-install]
// Prints the port it listens on (127.0.0.1), then reads commands from standard input: "status" prints the
// status lines, "quit" (or the end of input) stops it. Statements are answered from rules added in code
// only; without rules every statement is refused with a message that says so. With --store it also serves
// the stand-in "FileService" over that folder (not the product's file service); with --mariadb-socket
// its library warehouse keeps its tables in that MariaDB server (database "zelto_standin" unless named).
// With --engine mariadb the SQL service runs statements on that MariaDB server instead of the script, in
// the database each session's context names; --fresh-install adds the song-book fresh-install path
// (fresh_install.h). The MariaDB password, when the account has one, is read
// from the environment variable ZELTO_MARIADB_PASSWORD, never from the command line.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/threads_units.h"
#include "file_service_standin.h"
#include "kvnx_standin.h"
#include "sql_mariadb_engine.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"

int main(int argc, char** argv) {
  using namespace zp;
  int port = 0;
  std::string store;
  standin::TWarehouseDatabase warehouse;
  warehouse.Database = "zelto_standin";
  bool mariadbEngine = false;
  bool freshInstall = false;
  if (const char* password = std::getenv("ZELTO_MARIADB_PASSWORD")) warehouse.Password = password;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kvnx-port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) {
      store = argv[++i];
    } else if (std::strcmp(argv[i], "--mariadb-socket") == 0 && i + 1 < argc) {
      warehouse.Socket = argv[++i];
    } else if (std::strcmp(argv[i], "--mariadb-database") == 0 && i + 1 < argc) {
      warehouse.Database = argv[++i];
    } else if (std::strcmp(argv[i], "--mariadb-user") == 0 && i + 1 < argc) {
      warehouse.User = argv[++i];
    } else if (std::strcmp(argv[i], "--fresh-install") == 0) {
      freshInstall = true;
    } else if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) {
      const std::string engine = argv[++i];
      if (engine != "scripted" && engine != "mariadb") {
        std::cerr << "zelto-standin: the engine is \"scripted\" or \"mariadb\"\n";
        return 2;
      }
      mariadbEngine = engine == "mariadb";
    } else {
      std::cerr
          << "usage: zelto-standin [--kvnx-port N] [--engine scripted|mariadb] [--store DIR] "
             "[--mariadb-socket PATH] [--mariadb-database NAME] [--mariadb-user NAME] [--fresh-install]\n";
      return 2;
    }
  }
  for (char c : warehouse.Database) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      std::cerr << "zelto-standin: a database name has letters, digits and '_' only\n";
      return 2;
    }
  }
  if (!warehouse.Socket.empty() && store.empty() && !mariadbEngine) {
    std::cerr << "zelto-standin: --mariadb-socket needs --store or --engine mariadb\n";
    return 2;
  }
  if (mariadbEngine && warehouse.Socket.empty()) {
    std::cerr << "zelto-standin: --engine mariadb needs --mariadb-socket\n";
    return 2;
  }
  if (freshInstall && !mariadbEngine) {
    std::cerr << "zelto-standin: --fresh-install needs --engine mariadb\n";
    return 2;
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
    std::unique_ptr<standin::TFileServiceStandIn> files;
    if (!store.empty()) {
      try {
        if (!warehouse.Socket.empty()) {
          // The warehouse's database is made when missing.
          standin::TMariaDBLink link;
          link.Connect(warehouse.Socket, warehouse.User, warehouse.Password);
          link.Execute("CREATE DATABASE IF NOT EXISTS `" + warehouse.Database + "`");
        }
        files = std::make_unique<standin::TFileServiceStandIn>(UTF8ToString(store), warehouse);
      } catch (const std::exception& e) {
        std::cerr << "zelto-standin: the stand-in FileService cannot start: " << e.what() << "\n";
        return 1;
      }
    }
    standin::TKVNXStandIn server;
    // The request log is for tests that look at what was asked; a back end that runs for days keeps
    // only the count (its status line), not a copy of every request.
    server.RecordRequests = false;
    if (mariadbEngine) server.MariaDB = {warehouse.Socket, warehouse.User, warehouse.Password, {}};
    server.FreshInstall = freshInstall;
    server.Start(static_cast<Word>(port));
    auto status = [&] {
      std::cout << StringToUTF8(server.Status()) << "\n";
      if (files) std::cout << StringToUTF8(files->Status()) << "\n";
      std::cout.flush();
    };
    std::cout << "port " << server.Port() << "\n";
    status();
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      if (line == "status") status();
    }
    server.Stop();
  }
  InitShutdown();
  return 0;
}
