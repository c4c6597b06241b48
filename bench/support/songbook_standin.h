// A song-book back end for the benchmarks: its three databases (master, tier 10, column store; made new,
// utf8mb4_general_ci) on the tests' private MariaDB server and the stand-in over them with the
// fresh-install path, the host names mapped as the player's settings name them, and the song-book
// service object pointed at it (the administrator's settings filled, a cheap hash). UpgradeDB is the
// caller's.
#pragma once

#include <random>
#include <string>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "songbook/quandrel.h"
#include "support/mariadb_instance.h"

namespace zp::bench {

// A made-up word of two or three syllables, capitalised, so that generated names share runs as catalogue
// names do: syllables repeat, words rarely.
inline std::string MadeUpWord(std::mt19937& random) {
  static const char* const parts[] = {"zor", "blax", "quin", "tel", "mar", "vost", "dren", "nix",
                                      "pel", "sand", "kor",  "lum", "mir", "thau", "gex",  "bry",
                                      "wob", "fen",  "ka",   "lo",  "ri",  "su",   "an",   "ti"};
  std::string w;
  const int n = 2 + static_cast<int>(random() % 2);
  for (int i = 0; i < n; ++i) w += parts[random() % 24];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

inline std::string GeneralDatabase(const std::string& prefix) {
  auto& server = test::TMariaDBInstance::Shared();
  const std::string name = server.CreateDatabase(prefix);
  standin::TMariaDBLink link;
  server.Connect(link);
  link.Execute("ALTER DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  return name;
}

struct TSongbookStandIn {
  std::string Master, Musico, CH;
  standin::TKVNXStandIn Server;
  TOwned<TzpQuandrel> Z;

  TSongbookStandIn() {
    auto& server = test::TMariaDBInstance::Shared();
    Master = GeneralDatabase("master");
    Musico = GeneralDatabase("musico");
    CH = GeneralDatabase("ch");
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    for (size_t i = 0; i < 4; ++i) GEnvCHHosts[i] = u"n.ch";
    Server.MariaDB = {
        server.Socket(),
        server.User(),
        server.Password(),
        {{"pre.db/roke2", Master}, {"live.db/roke2", Master}, {"pre.db/musico", Musico}, {"n.ch/roke", CH}}};
    Server.FreshInstall = true;
    Server.RecordRequests = false;
    Server.Start();
    Z.reset(New<TzpQuandrel>());
    Z->Settings.Endpoint = IntToStr(Server.Port());
    Z->AdminEmail = u"admin@zelto.test";
    Z->AdminPasswordSetting = u"Admin-Pass-1";
    Z->AdminHashOpsLimit = 2;
    Z->AdminHashMemLimit = 8 * 1024 * 1024;
  }
  ~TSongbookStandIn() {
    Z.reset();
    Server.Stop();
  }
  TSongbookStandIn(const TSongbookStandIn&) = delete;
  TSongbookStandIn& operator=(const TSongbookStandIn&) = delete;
};

}  // namespace zp::bench
