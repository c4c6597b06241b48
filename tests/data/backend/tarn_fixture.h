// The back-end data object against the stand-in: either on the private MariaDB server (the book-building
// master and the live tier share one database, the column-store nodes another) or on the stand-in's
// script, for the column-store statements that only a column store runs. The request log gives the
// statements exactly as sent; the clock and the sleeps are injected.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "data/backend/tarn_base.h"
#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"
#include "support/upgraded_schema.h"

namespace zp::test {

// The rows of one multi-row insert as sent: its "),(" separators plus one.
inline size_t RowsIn(const UnicodeString& insert) {
  size_t n = 1;
  for (size_t at = insert.find(u"),("); at != UnicodeString::npos; at = insert.find(u"),(", at + 1)) ++n;
  return n;
}

class TarnFixture : public ::testing::Test {
 protected:
  // Node 1 on a database of its own (node copies); otherwise every node serves the one column store.
  bool SeparateNode1 = false;
  // The stand-in answers from its script instead of MariaDB.
  bool Scripted = false;
  // On the song book's databases as the upgrade program makes them (support/upgraded_schema.h), with
  // the rows it left, instead of empty databases of the test's own.
  bool Upgraded = false;

  void SetUp() override {
    ResetEnvironment();
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    for (size_t i = 0; i < 4; ++i) GEnvCHHosts[i] = u"n" + IntToStr(static_cast<Int64>(i)) + u".ch";
  }
  // The rows a test makes through MasterLink to set a scene need not name every parent row nor every
  // column without a default (the statements under test, on the stand-in's connections, still meet the
  // schema's keys and its strict mode).
  void LenientSceneRows() {
    for (standin::TMariaDBLink* link : {&MasterLink, &CHLink}) {
      link->Execute("SET SESSION foreign_key_checks = 0");
      link->Execute("SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION'");
    }
  }
  // Starts the stand-in and makes the data object (after the test has set the flags above).
  template <class T = TzpTarnBase>
  T* Start() {
    if (!Scripted && Upgraded) {
      auto& server = TMariaDBInstance::Shared();
      const TUpgradedDatabases& d = UpgradedDatabases();
      ResetUpgradedRows();
      Master = d.Master;
      CH = Node1 = d.CH;
      server.Connect(MasterLink, Master);
      server.Connect(CHLink, CH);
      server.Connect(Node1Link, Node1);
      Server.MariaDB = {server.Socket(), server.User(), server.Password(), UpgradedHostMap(d)};
    } else if (!Scripted) {
      auto& server = TMariaDBInstance::Shared();
      Master = server.CreateDatabase("master");
      CH = server.CreateDatabase("ch");
      Node1 = SeparateNode1 ? server.CreateDatabase("node1") : CH;
      server.Connect(MasterLink, Master);
      server.Connect(CHLink, CH);
      server.Connect(Node1Link, Node1);
      Server.MariaDB = {server.Socket(),
                        server.User(),
                        server.Password(),
                        {{"pre.db/roke2", Master},
                         {"live.db/roke2", Master},
                         {"n0.ch/roke", CH},
                         {"n1.ch/roke", Node1},
                         {"n2.ch/roke", CH},
                         {"n3.ch/roke", CH}}};
    }
    Server.Start();
    T* t = New<T>();
    Tarn.reset(t);
    t->Settings.Endpoint = IntToStr(Server.Port());
    t->ComputerName = [this] { return Computer; };
    t->Clock = [this] { return Now; };
    t->Sleeper = [this](Int64 ms) {
      std::lock_guard<std::mutex> g(SleepLock);
      Sleeps.push_back(ms);
    };
    return t;
  }
  void TearDown() override {
    Tarn.reset();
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
  std::string Cell(standin::TMariaDBLink& link, const std::string& sql) {
    auto r = link.Query(sql);
    return r.Rows.empty() || !r.Rows[0][0] ? std::string("<none>") : *r.Rows[0][0];
  }
  // A scripted answer: every statement matching pattern succeeds (writes) or answers these rows.
  void Answer(const std::string& pattern, std::vector<std::pair<UnicodeString, TFieldType>> fields = {},
              std::vector<std::vector<Variant>> rows = {}, Int64 generated = 0) {
    standin::TScriptRule r;
    r.Pattern = pattern;
    r.Fields = std::move(fields);
    r.Rows = std::move(rows);
    r.GeneratedRows = generated;
    Server.AddRule(std::move(r));
  }
  void Fail(const std::string& pattern, const UnicodeString& message) {
    standin::TScriptRule r;
    r.Pattern = pattern;
    r.Error = message;
    Server.AddRule(std::move(r));
  }

  std::string Master, CH, Node1;
  standin::TMariaDBLink MasterLink, CHLink, Node1Link;
  standin::TKVNXStandIn Server;
  TOwned<TzpTarnBase> Tarn;
  UnicodeString Computer = u"pc-a";
  TDateTime Now = 46000.5;
  std::mutex SleepLock;
  std::vector<Int64> Sleeps;
};

}  // namespace zp::test
