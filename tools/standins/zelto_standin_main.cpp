// zelto-standin: the stand-in back end (not the product's back end) as a program.
//
// The one-machine back end (zelto-standin [--data DIR] ...): it keeps a MariaDB server of its own in
// DIR (made on first start, restarted when it dies, stopped with the program), brings its schema up to
// date, and serves "KVNXSQLConnection", "KeyBot" and "FileService" on 127.0.0.1 (standin_service.h).
// With --mariadb-socket or --mariadb-host it uses a server someone else runs instead.
//
// The classic test program (zelto-standin --engine scripted|mariadb | --store DIR, without --data):
//   zelto-standin [--kvnx-port N] [--engine scripted|mariadb] [--store DIR] [--mariadb-socket PATH]
//                 [--mariadb-database NAME] [--mariadb-user NAME] [--fresh-install]
// Prints the port it listens on (127.0.0.1), then reads commands from standard input: "status" prints the
// status lines, "quit" (or the end of input) stops it. Statements are answered from rules added in code
// only; without rules every statement is refused with a message that says so. With --store it also serves
// the stand-in "FileService" over that folder (not the product's file service); with --mariadb-socket
// its library warehouse keeps its tables in that MariaDB server (database "zelto_standin" unless named).
// With --engine mariadb the SQL service runs statements on that MariaDB server instead of the script, in
// the database each session's context names; --fresh-install adds the song-book fresh-install path
// (fresh_install.h).
//
// The MariaDB password, when the account has one, is read from the environment variable
// ZELTO_MARIADB_PASSWORD, never from the command line; an account's password only from standard input.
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
#include "standin_options.h"
#include "standin_service.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"

namespace zp::standin {

const char* StandInUsage() {
  return "zelto-standin: stand-in (not the product's back end) for ZeltoPlayer's back-end services\n"
         "usage: zelto-standin [--data DIR] [--kvnx-port N] [--listen ADDR] [--write-backend-ini [FILE]]\n"
         "                     [--mariadb-socket PATH | --mariadb-host HOST[:PORT][,HOST[:PORT]...]\n"
         "                      [--mariadb-port N] [--mariadb-tls-ca FILE]] [--mariadb-user NAME]\n"
         "       zelto-standin [--data DIR] --add-account [--email E] [--nickname N]\n"
         "       zelto-standin [--data DIR] --list-accounts\n"
         "       zelto-standin [--data DIR] --add-venue --name NAME [--lat DEGREES --lon DEGREES]\n"
         "       zelto-standin [--data DIR] --add-book --name NAME [--venue ID] [--owner "
         "E-MAIL|NICKNAME|ID]\n"
         "       zelto-standin [--data DIR] --list-venues\n"
         "  stand-in (not the product's back end): keeps its own MariaDB server in DIR (default\n"
         "    $XDG_DATA_HOME/ZeltoPlayer/standin) and serves the SQL, id and file services on 127.0.0.1\n"
         "  stand-in (not the product's back end): --listen ADDR serves on another address; KVNX carries no\n"
         "    encryption of its own, so every host that reaches the address can read and send statements\n"
         "  stand-in (not the product's back end): --add-account reads e-mail, nickname and password from\n"
         "    standard input (one a line; the password never on the command line) and prints the user id\n"
         "  stand-in (not the product's back end): --add-venue adds a venue (where the product's web site\n"
         "    would) and prints its id; --lat and --lon place it for the start-up screen's nearby venues\n"
         "  stand-in (not the product's back end): --add-book adds a song book and prints its id: with\n"
         "    --venue a show at that venue can offer it, with --owner it is that DJ's book (in the Library\n"
         "    tab); --list-venues prints every venue's id, name and books\n"
         "  stand-in (not the product's back end): --write-backend-ini writes the player's back-end "
         "settings\n"
         "    (default: $ZELTO_BACKEND_INI or $XDG_CONFIG_HOME/ZeltoPlayer/backend.ini) pointing at it\n"
         "  stand-in (not the product's back end): --mariadb-host with several nodes (a Galera cluster) "
         "uses\n"
         "    the first that answers and is Synced, and the next when its node goes; --mariadb-port is the\n"
         "    port of the nodes given without one\n"
         "  stand-in (not the product's back end): MariaDB's password, when its account has one, comes from\n"
         "    the environment variable ZELTO_MARIADB_PASSWORD\n"
         "  stand-in (not the product's back end), the classic test program: [--kvnx-port N]\n"
         "    [--engine scripted|mariadb] [--store DIR] [--mariadb-socket PATH] [--mariadb-database NAME]\n"
         "    [--fresh-install] (the song-book fresh-install path; needs --engine mariadb)\n";
}

void RegisterStandInUnits() {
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
}

}  // namespace zp::standin

namespace {

// The classic test program: a scripted or MariaDB-backed SQL service and the file service over a store.
int RunClassic(const zp::standin::TStandInOptions& o) {
  using namespace zp;
  const int port = o.Port;
  const std::string store = o.Store;
  standin::TWarehouseDatabase warehouse;
  warehouse.Socket = o.MariaDBSocket;
  warehouse.User = o.MariaDBUser;
  warehouse.Password = o.MariaDBPassword;
  warehouse.Database = o.MariaDBDatabase;
  const bool mariadbEngine = o.MariaDBEngine;
  if (!warehouse.Socket.empty() && store.empty() && !mariadbEngine) {
    std::cerr << "zelto-standin: --mariadb-socket needs --store or --engine mariadb\n";
    return 2;
  }
  if (o.FreshInstall && !mariadbEngine) {
    std::cerr << "zelto-standin: --fresh-install needs --engine mariadb\n";
    return 2;
  }
  if (mariadbEngine && warehouse.Socket.empty()) {
    std::cerr << "zelto-standin: --engine mariadb needs --mariadb-socket\n";
    return 2;
  }
  if (mariadbEngine) {
    // The id service keeps its counters in the stand-in's own database: made when missing, and nothing
    // else of the one-machine back end's schema (the server is someone else's).
    try {
      standin::TMariaDBLink link;
      link.Connect(warehouse.Socket, warehouse.User, warehouse.Password);
      link.Execute(
          "CREATE DATABASE IF NOT EXISTS zelto_standin CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
      link.Execute(
          "CREATE TABLE IF NOT EXISTS zelto_standin.keybot_counter (name VARCHAR(190) NOT NULL PRIMARY KEY, "
          "value BIGINT NOT NULL)");
    } catch (const std::exception& e) {
      std::cerr << "zelto-standin: the id service's database zelto_standin cannot be made on that server: "
                << e.what() << "\n";
      return 1;
    }
  }
  standin::RegisterStandInUnits();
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
    server.FreshInstall = o.FreshInstall;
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

}  // namespace

int main(int argc, char** argv) {
  using namespace zp;
  standin::TStandInOptions o;
  if (const char* password = std::getenv("ZELTO_MARIADB_PASSWORD")) o.MariaDBPassword = password;
  bool classic = false;
  bool oneMachine = false;
  const auto value = [&](int& i) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::cout << standin::StandInUsage();
      return 0;
    } else if (a == "--kvnx-port" && (v = value(i))) {
      o.Port = std::atoi(v);
    } else if (a == "--store" && (v = value(i))) {
      o.Store = v;
      classic = true;
    } else if (a == "--mariadb-socket" && (v = value(i))) {
      o.MariaDBSocket = v;
    } else if (a == "--mariadb-database" && (v = value(i))) {
      o.MariaDBDatabase = v;
    } else if (a == "--mariadb-user" && (v = value(i))) {
      o.MariaDBUser = v;
    } else if (a == "--fresh-install") {
      o.FreshInstall = true;
    } else if (a == "--engine" && (v = value(i))) {
      const std::string engine = v;
      if (engine != "scripted" && engine != "mariadb") {
        std::cerr << "zelto-standin: the engine is \"scripted\" or \"mariadb\"\n";
        return 2;
      }
      o.MariaDBEngine = engine == "mariadb";
      classic = true;
    } else if (a == "--data" && (v = value(i))) {
      o.DataDir = v;
      oneMachine = true;
    } else if (a == "--listen" && (v = value(i))) {
      o.Listen = v;
      oneMachine = true;
    } else if (a == "--mariadb-host" && (v = value(i))) {
      o.MariaDBHost = v;
      oneMachine = true;
    } else if (a == "--mariadb-port" && (v = value(i))) {
      const int p = std::atoi(v);
      if (p < 1 || p > 65535) {
        std::cerr << "zelto-standin: --mariadb-port is 1 to 65535\n";
        return 2;
      }
      o.MariaDBPort = static_cast<unsigned>(p);
    } else if (a == "--mariadb-tls-ca" && (v = value(i))) {
      o.MariaDBTlsCA = v;
    } else if (a == "--add-account") {
      o.AddAccount = oneMachine = true;
    } else if (a == "--email" && (v = value(i))) {
      o.Email = v;
    } else if (a == "--nickname" && (v = value(i))) {
      o.Nickname = v;
    } else if (a == "--list-accounts") {
      o.ListAccounts = oneMachine = true;
    } else if (a == "--add-venue") {
      o.AddVenue = oneMachine = true;
    } else if (a == "--add-book") {
      o.AddBook = oneMachine = true;
    } else if (a == "--list-venues") {
      o.ListVenues = oneMachine = true;
    } else if (a == "--name" && (v = value(i))) {
      o.Name = v;
    } else if ((a == "--lat" || a == "--lon") && (v = value(i))) {
      char* end = nullptr;
      const double d = std::strtod(v, &end);
      if (end == v || *end != 0) {
        std::cerr << "zelto-standin: " << a << " is a number of degrees\n";
        return 2;
      }
      (a == "--lat" ? o.Latitude : o.Longitude) = d;
    } else if (a == "--venue" && (v = value(i))) {
      char* end = nullptr;
      o.VenueID = std::strtoll(v, &end, 10);
      if (end == v || *end != 0 || o.VenueID < 1) {
        std::cerr << "zelto-standin: --venue is a venue's id (a number above 0; --list-venues shows them)\n";
        return 2;
      }
    } else if (a == "--owner" && (v = value(i))) {
      o.Owner = v;
    } else if (a == "--write-backend-ini") {
      oneMachine = true;
      o.BackendIni = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 ? argv[++i] : "-";
    } else if (a == "--password") {
      std::cerr << "zelto-standin: a password is never given on the command line; --add-account reads it "
                   "from standard input\n";
      return 2;
    } else {
      std::cerr << standin::StandInUsage();
      return 2;
    }
  }
  for (char c : o.MariaDBDatabase) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      std::cerr << "zelto-standin: a database name has letters, digits and '_' only\n";
      return 2;
    }
  }
  if (int(o.AddVenue) + int(o.AddBook) + int(o.ListVenues) + int(o.AddAccount) + int(o.ListAccounts) > 1) {
    std::cerr << "zelto-standin: one of --add-account, --list-accounts, --add-venue, --add-book and "
                 "--list-venues at a time\n";
    return 2;
  }
  if ((!o.Name.empty() || o.Latitude != 0 || o.Longitude != 0 || o.VenueID != 0 || !o.Owner.empty()) &&
      !o.AddVenue && !o.AddBook) {
    std::cerr
        << "zelto-standin: --name, --lat, --lon, --venue and --owner go with --add-venue or --add-book\n";
    return 2;
  }
  if (o.Port < 0 || o.Port > 65535) {
    std::cerr << "zelto-standin: port out of range\n";
    return 2;
  }
  // Without a switch of either kind the program is the one-machine back end; a MariaDB socket alone
  // (the classic program's) asks for the classic checks.
  if (!classic && !oneMachine && o.MariaDBSocket.empty()) oneMachine = true;
  if (classic && oneMachine) {
    std::cerr << "zelto-standin: --engine and --store belong to the classic test program, not to --data\n";
    return 2;
  }
  if (!oneMachine) return RunClassic(o);
  if (!o.MariaDBHost.empty() && !o.MariaDBSocket.empty()) {
    std::cerr << "zelto-standin: --mariadb-socket or --mariadb-host, not both\n";
    return 2;
  }
  if (!o.MariaDBTlsCA.empty() && o.MariaDBHost.empty()) {
    std::cerr << "zelto-standin: --mariadb-tls-ca goes with --mariadb-host\n";
    return 2;
  }
  if (!o.MariaDBHost.empty()) {
    try {
      standin::ParseNodeList(o.MariaDBHost, o.MariaDBPort, o.MariaDBTlsCA);
    } catch (const std::invalid_argument& e) {
      std::cerr << "zelto-standin: --mariadb-host: " << e.what() << "\n";
      return 2;
    }
  }
  o.OneMachine = true;
  return standin::RunOneMachine(o);
}
