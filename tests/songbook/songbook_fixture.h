// The song-book service object against the stand-in's MariaDB engine: tiers 20 and 0 on one database
// (tier 0 is the master's live replica), tier 10 on an empty one of its own, the column-store nodes 0 to
// 3 and the log node on a third, all in the collation the stand-in gives the song book's databases. The
// request log gives the statements exactly as sent; the clock and the sleeps are injected.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "fresh_install.h"
#include "kvnx_standin.h"
#include "songbook/quandrel.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {

class SongbookFixture : public ::testing::Test {
 protected:
  // The fresh-install path of the stand-in (off unless a test sets it before Start).
  bool FreshInstall = false;
  // The stand-in answers from its script instead of MariaDB.
  bool Scripted = false;
  // Tier 0 on a database of its own (Live) instead of the master's.
  bool SeparateLive = false;

  void SetUp() override {
    ResetEnvironment();
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    GEnvCHLogHost = u"log.ch";
    for (size_t i = 0; i < 4; ++i) GEnvCHHosts[i] = u"n" + IntToStr(static_cast<Int64>(i)) + u".ch";
  }
  template <class T = TzpQuandrel>
  T* Start() {
    if (!Scripted) {
      auto& server = TMariaDBInstance::Shared();
      Master = server.CreateDatabase("master");
      Musico = server.CreateDatabase("musico");
      CH = server.CreateDatabase("ch");
      server.Connect(MasterLink, Master);
      server.Connect(MusicoLink, Musico);
      server.Connect(CHLink, CH);
      Live = SeparateLive ? server.CreateDatabase("live") : Master;
      server.Connect(LiveLink, Live);
      Server.MariaDB = {server.Socket(),
                        server.User(),
                        server.Password(),
                        {{"pre.db/roke2", Master},
                         {"live.db/roke2", Live},
                         {"pre.db/musico", Musico},
                         {"n0.ch/roke", CH},
                         {"n1.ch/roke", CH},
                         {"n2.ch/roke", CH},
                         {"n3.ch/roke", CH},
                         {"log.ch/logdb", CH},
                         // A node whose database is missing: its connections fail.
                         {"gone.ch/roke", "zz_missing_database"}}};
    }
    Server.FreshInstall = FreshInstall;
    Server.Start();
    T* t = New<T>();
    Z.reset(t);
    Configure(t);
    return t;
  }
  void Configure(TzpVospaBase* t) {
    t->Settings.Endpoint = IntToStr(Server.Port());
    t->ComputerName = [this] { return Computer; };
    t->Clock = [this] { return Now; };
    t->Sleeper = [this](Int64 ms) {
      std::lock_guard<std::mutex> g(SleepLock);
      Sleeps.push_back(ms);
    };
    t->AdminEmail = u"admin@zelto.test";
    t->AdminPasswordSetting = u"Admin-Pass-1";
    t->AdminHashOpsLimit = 2;
    t->AdminHashMemLimit = 8 * 1024 * 1024;
  }
  void TearDown() override {
    Z.reset();
    Server.Stop();
    ResetEnvironment();
  }

  // The statements sent (reads, writes and writes behind), in order.
  std::vector<UnicodeString> Statements(UnicodeStringView containing = u"") {
    std::vector<UnicodeString> r;
    for (const auto& q : Server.Requests())
      if ((q.Function == 0x1111 || q.Function == 0x1113 || q.Function == 0x1114) && !q.Values.empty()) {
        const UnicodeString s = q.Values[0].AsString();
        if (s.find(containing) != UnicodeString::npos) r.push_back(s);
      }
    return r;
  }
  // The lines without the "<class>@<address>: " of the object that logged them.
  static std::vector<UnicodeString> Texts(const TLogCapture& log) {
    std::vector<UnicodeString> out;
    for (const UnicodeString& l : log.Lines()) {
      const size_t at = l.find(u"@");
      const size_t colon = l.find(u": ");
      out.push_back(l.substr(0, 3) == u"Tzp" && at != UnicodeString::npos && colon != UnicodeString::npos &&
                            at < colon
                        ? l.substr(colon + 2)
                        : l);
    }
    return out;
  }
  std::string Cell(standin::TMariaDBLink& link, const std::string& sql) {
    auto r = link.Query(sql);
    return r.Rows.empty() || !r.Rows[0][0] ? std::string("<none>") : *r.Rows[0][0];
  }

  std::string Master, Musico, CH, Live;
  standin::TMariaDBLink MasterLink, MusicoLink, CHLink, LiveLink;
  standin::TKVNXStandIn Server;
  TOwned<TzpVospaBase> Z;
  UnicodeString Computer = u"pc-a";
  TDateTime Now = 46000.5;
  std::mutex SleepLock;
  std::vector<Int64> Sleeps;
};

}  // namespace zp::test
