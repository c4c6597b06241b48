// A stand-in back end on a private MariaDB database for the column-store suites: one connection to a
// "cluster=sar" context (its statements pass the stand-in's column-store rewriter) and one to a plain
// MySQL context of the same database, and the statements the stand-in was sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"

namespace zp::test {

class TColumnStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("colstore");
    Server.Streaming = true;
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    Ch.reset(NewDb(true));
    My.reset(NewDb(false));
  }
  void TearDown() override {
    Ch.reset();
    My.reset();
    Server.Stop();
  }
  Tkvnxdb* NewDb(bool columnStore) {
    auto* db = New<Tkvnxdb>();
    db->SetMWHost(u"127.0.0.1");
    db->SetMWEndpoint(IntToStr(Server.Port()));
    db->SetContext(UnicodeString(columnStore ? u"cluster=sar;" : u"Provider=MySQL;") + u"db=" +
                   UTF8ToString(Database) + u";user=app;pass=unused;");
    return db;
  }
  // The statements sent with WriteQuery since the last ClearRequests, in order, without the character
  // set statements of each new connection.
  std::vector<UnicodeString> Writes() {
    std::vector<UnicodeString> out;
    for (const auto& r : Server.Requests())
      if (r.Function == 0x1111 && !r.Values.empty() && r.Values[0].AsString().rfind(u"set ", 0) != 0)
        out.push_back(r.Values[0].AsString());
    return out;
  }
  std::vector<Int64> Functions() {
    std::vector<Int64> out;
    for (const auto& r : Server.Requests()) out.push_back(r.Function);
    return out;
  }

  std::string Database;
  standin::TKVNXStandIn Server;
  TOwned<Tkvnxdb> Ch, My;
};

}  // namespace zp::test
