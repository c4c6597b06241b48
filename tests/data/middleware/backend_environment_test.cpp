// The back end's server addresses from an environment INI file, and the IP location lookup.
#include "data/middleware/backend_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/middleware/abstract_db.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Loads small INI texts into the process-wide environment values and checks what they became,
// partly field by field and partly through the one-line EnvironmentSummary. Those values outlive a
// test, so the fixture resets them before and after each one. The location lookup at the end needs
// no INI file: TGeoDb plays the database, records the query it gets and answers from one fixed
// range.
class BackendEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { ResetEnvironment(); }
  void TearDown() override { ResetEnvironment(); }
  // Goes through a real file in a temporary directory because the loader takes a path. It does not
  // reset first, so a second call in one test starts from what the first left behind.
  void Load(const std::string& text) {
    const auto file = MakeTempDir("env") / "environment.ini";
    WriteFileBytes(file, text);
    LoadEnvironmentFromINI(PathText(file));
  }
  static std::vector<UnicodeString> Nodes() { return {GEnvCHHosts.begin(), GEnvCHHosts.end()}; }
};

TEST_F(BackendEnvironment, ProductionOrNoNameKeepsEveryBuiltInValue) {
  const UnicodeString builtIn = EnvironmentSummary();
  // Three ways to mean production: the name in mixed case, a name of blanks only, and no Name
  // line. The other keys are filled in each time to show that they are then ignored.
  for (const char* name : {"Name=PrOd\n", "Name=  \n", ""}) {
    SCOPED_TRACE(name);
    Load(std::string("[Environment]\n") + name + "Middleware=a,b\nMySQLPre=pre\nClickHouse=c1\n");
    EXPECT_EQ(EnvironmentSummary(), builtIn);
    EXPECT_FALSE(GEnvCHFromINI);
  }
  LoadEnvironmentFromINI(PathText(MakeTempDir("none") / "missing.ini"));
  EXPECT_EQ(EnvironmentSummary(), builtIn);
}

TEST_F(BackendEnvironment, AnEnvironmentReplacesTheHostsItNames) {
  // Blanks around names and the empty item in "mw1 , ,mw2" are dropped. The empty MySQLLive does
  // not clear its value, which stays 127.0.0.1.
  Load(
      "[Environment]\nName= staging \nMiddleware= mw1 , ,mw2 \nMySQLPre=pre.db\nMySQLLive=\n"
      "SMTPHost=mail\nClickHouse=a, b\n");
  EXPECT_EQ(GEnvName, u"staging");
  EXPECT_EQ(MW_HOST, u"@mw1,mw2");
  EXPECT_EQ(MW_HOST_CH, u"@mw1,mw2");
  EXPECT_EQ(GEnvMySQLPre, u"pre.db");
  EXPECT_EQ(GEnvMySQLLive, u"127.0.0.1");
  // Two hosts are repeated to fill the four nodes, giving a,b,a,b, and the log host is the first
  // one.
  EXPECT_EQ(Nodes(), (std::vector<UnicodeString>{u"a", u"b", u"a", u"b"}));
  EXPECT_EQ(GEnvCHLogHost, u"a");
  EXPECT_TRUE(GEnvCHFromINI);
  EXPECT_EQ(
      EnvironmentSummary(),
      u"Environment=staging Middleware=@mw1,mw2 MySQLPre(tier 20,10)=pre.db MySQLLive(tier 0)=127.0.0.1 "
      u"ClickHouse(nodes 0..3)=a,b,a,b ClickHouse(logdb)=a SMTP=mail");
}

TEST_F(BackendEnvironment, HostListsKeepTheirFirstFourNodesAndAnAtSign) {
  Load("[Environment]\nName=test\nMiddleware=@x\nClickHouse=n1,n2,n3,n4,n5\n");
  EXPECT_EQ(MW_HOST, u"@x");
  EXPECT_EQ(Nodes(), (std::vector<UnicodeString>{u"n1", u"n2", u"n3", u"n4"}));
  TOwned<TStringList> one(EnvHostList(u"solo"));
  ASSERT_EQ(one->GetCount(), 1);
  EXPECT_EQ(one->GetStrings(0), u"solo");
  // A list of blanks and commas gives no entries, not entries with empty text.
  TOwned<TStringList> none(EnvHostList(u" , ,"));
  EXPECT_EQ(none->GetCount(), 0);
}

// Answers the geoip query from one range.
class TGeoDb : public TAbstractdb {
  ZP_CLASS(TGeoDb, TAbstractdb)
 public:
  std::vector<UnicodeString> Reads;
  // The caller owns the returned set. Fields are added in the order startip, endip, lat, lon, so
  // the indexes 2 and 3 below are the latitude and longitude.
  TSERowSet* ReadQuery(const UnicodeString& query) override {
    Reads.push_back(query);
    TOwned<TSERowSet> rs(New<TSERowSet>());
    for (const char16_t* f : {u"startip", u"endip", u"lat", u"lon"}) rs->AddField()->Name = f;
    // 10.0.0.0 - 10.0.0.255
    if (query.find(u"167772200") != UnicodeString::npos) {
      const Integer r = rs->AddRow();
      rs->SetValues(2, r, Variant(48.5));
      rs->SetValues(3, r, Variant(-9.25));
    }
    return rs.release();
  }
  Int64 FunctionQuery(const UnicodeString&, Int64 d) override { return d; }
  double FunctionQuery(const UnicodeString&, double d) override { return d; }
  UnicodeString FunctionQuery(const UnicodeString&, const UnicodeString& d) override { return d; }
  Int64 GetNextID(const UnicodeString&, Int64) override { return 0; }
  bool SetNextID(const UnicodeString&, Int64) override { return false; }
  bool Connected() override { return true; }
};

TEST_F(BackendEnvironment, TheIPLocationComesFromTheRangeThatHoldsTheAddress) {
  TOwned<TGeoDb> db(New<TGeoDb>());
  const TLatLon in = GetIPLocation(db.get(), u"10.0.0.40");
  EXPECT_EQ(db->Reads.back(), u"select * from geoip where startip<=167772200 and endip>=167772200");
  EXPECT_EQ(in.Lat, 48.5);
  EXPECT_EQ(in.Lon, -9.25);
  EXPECT_EQ(in.Abs().Lon, 9.25);
  // No row matches this address, and the lookup then returns 0,0 instead of failing.
  const TLatLon out = GetIPLocation(db.get(), u"192.168.1.1");
  EXPECT_EQ(out.Lat, 0.0);
  EXPECT_EQ(out.Lon, 0.0);
}

}  // namespace
}  // namespace zp::test
