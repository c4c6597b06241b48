// The back-end data object's connection pools: which tier or node a need reason gets, how a new
// connection is configured, and how idle connections are kept, refused, pruned and drained.
#include "data/backend/tarn_base.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// SetUp names the hosts before it creates the object, and gives the live tier and the master
// different users, so that a context string shows both the host and the login chosen. Each test
// asks for a connection and compares that string; the tests in this fixture need no running
// server.
class TarnBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEnvironment();
    GEnvMySQLLive = u"live.db";
    GEnvMySQLPre = u"pre.db";
    GEnvCHHosts = {u"ch0", u"ch1", u"ch2", u"ch3"};
    GEnvCHLogHost = u"chlog";
    Tarn.reset(New<TzpTarnBase>());
    Tarn->Settings.MiddlewareUser = u"mw";
    Tarn->Settings.MiddlewarePassword = u"mwpass";
    Tarn->Settings.AdminUser = u"admin";
    Tarn->Settings.AdminPassword = u"adminpass";
  }
  void TearDown() override {
    Tarn.reset();
    // Edit mode is static and outlives the object. A test that stops halfway would otherwise leave
    // it on for the next one.
    TzpTarnBase::EnableTarnEditMode(false);
    ResetEnvironment();
  }
  TOwned<TzpTarnBase> Tarn;
};

// Reason and tier decide together: tier 10 is the live host for nrSearch but the musico database
// for nrSocial, and nrBookBuilding gets the master even when tier 0 is asked for. A pair with no
// target, such as nrSocial with -1, yields a connection with an empty context and no exception.
TEST_F(TarnBase, TheReasonPicksTheMySQLTier) {
  const UnicodeString live = u"simple;db=roke2;host=live.db;port=3306;user=mw;pass=mwpass";
  const UnicodeString master = u"simple;db=roke2;host=pre.db;port=3306;user=admin;pass=adminpass";
  const UnicodeString second = u"simple;db=musico;host=pre.db;port=3306;user=admin;pass=adminpass";
  struct TCase {
    TDBNeedReason Reason;
    Int64 Tier;
    UnicodeString Context;
  };
  for (const TCase& c : {TCase{nrBookBuilding, 0, master}, TCase{nrBookBuilding, -1, master},
                         TCase{nrLiveShow, 20, live}, TCase{nrSearch, 10, live}, TCase{nrSocial, 10, second},
                         TCase{nrSocial, 0, live}, TCase{nrSocial, -1, u""}}) {
    SCOPED_TRACE(testing::Message() << int(c.Reason) << " tier " << c.Tier);
    TDBHolder h = Tarn->NeedRWH(c.Reason, c.Tier);
    EXPECT_EQ(h->o()->GetContext(), c.Context);
    EXPECT_EQ(h->o()->GetMWEndpoint(), u"235");
  }
  Int64 tier = 0;
  EXPECT_EQ(MessageOf([&] { TzpTarnBase::ValidateNeedReason(nrBookBuilding, tier, false, true); }),
            u"ECritical: nrBookBuilding requires tier 20 (SQLPRE)");
  // A tier that suits the reason must come back unchanged.
  tier = 5;
  TzpTarnBase::ValidateNeedReason(nrLiveShow, tier, true, true);
  EXPECT_EQ(tier, 5);
}

TEST_F(TarnBase, ColumnStoreNodesAndEditMode) {
  const UnicodeString tail = u";port=3306;user=default;pass=;cluster=sar;";
  // Values 0 to 3 index the host list, -1 means the first host, 20 the log host with its own
  // database, and -2 a random node. An index past the list, such as 5, gives an empty context.
  EXPECT_EQ(Tarn->NeedCH_DBH(nrSearch, 2)->o()->GetContext(), u"simple;db=roke;host=ch2" + tail);
  EXPECT_EQ(Tarn->NeedCH_DBH(nrSearch, -1)->o()->GetContext(), u"simple;db=roke;host=ch0" + tail);
  EXPECT_EQ(Tarn->NeedCH_DBH(nrSearch, 20)->o()->GetContext(), u"simple;db=logdb;host=chlog" + tail);
  EXPECT_EQ(Tarn->NeedCH_DBH(nrSearch, 5)->o()->GetContext(), u"");
  std::set<UnicodeString> seen;
  // The loop ends once all four nodes have turned up. With an even draw, the chance of missing one
  // in 200 tries is negligible.
  for (int i = 0; i < 200 && seen.size() < 4; ++i)
    seen.insert(Tarn->NeedCH_DBH(nrSearch, -2)->o()->GetContext());
  EXPECT_EQ(seen.size(), 4u);
  for (const UnicodeString& s : seen)
    EXPECT_TRUE(s.starts_with(u"simple;db=roke;host=ch")) << StringToUTF8(s);
  {
    TDBHolder h = Tarn->NeedCH_DBH(nrSearch, 1);
    EXPECT_EQ(h->o()->DatabaseName, u"roke");
    EXPECT_EQ(h->o()->User, u"default");
  }
  TzpTarnBase::EnableTarnEditMode(true);
  // In edit mode the node number is ignored: a request for node 3 is answered with the MySQL
  // master.
  EXPECT_EQ(Tarn->NeedCHH(nrSearch, 3)->o()->GetContext(),
            u"simple;db=roke2;host=pre.db;port=3306;user=admin;pass=adminpass");
  EXPECT_NO_THROW(TzpTarnBase::AssertTarnEditMode());
  TzpTarnBase::EnableTarnEditMode(false);
  EXPECT_EQ(MessageOf([] { TzpTarnBase::AssertTarnEditMode(); }), u"ECritical: edit mode required");
}

// A returned connection is kept under its context (up to the pool's limit) and handed out again only
// while it may be: these were never connected, so pruning closes them.
TEST_F(TarnBase, IdleConnectionsAreKeptUpToTheLimitThenPrunedOrDrained) {
  {
    // All are held at once, so each request needs a connection of its own. On leaving the scope
    // 2049 come back, and the pool keeps 2048.
    std::vector<TDBHolder> held;
    for (NativeInt i = 0; i < TzpTarnBase::PoolKeep + 1; ++i) held.push_back(Tarn->NeedDBH(nrLiveShow, 0));
  }
  EXPECT_EQ(Tarn->MySQLPoolCount(), TzpTarnBase::PoolKeep);
  // The capture must exist before the call whose line it is to collect.
  TLogCapture pruned(u"pooled connection(s) idle over 5 minutes");
  Tarn->PrunePoolsPeriodic(nullptr);
  EXPECT_EQ(
      pruned.Lines(),
      (std::vector<UnicodeString>{u"TzpTarnBase: closed 2048 pooled connection(s) idle over 5 minutes"}));
  EXPECT_EQ(Tarn->MySQLPoolCount(), 0);

  TLogCapture drained(u"DrainConnectionPools:");
  // This connection stays out during the drain, so the drain counts ch=0, while the MySQL one
  // returned just below gives mysql=1.
  TDBHolder out = Tarn->NeedCH_DBH(nrSearch, 0);
  { TDBHolder back = Tarn->NeedDBH(nrLiveShow, 0); }
  Tarn->DrainConnectionPools();
  EXPECT_EQ(drained.Lines(), (std::vector<UnicodeString>{u"DrainConnectionPools: mysql=1 ch=0"}));
  EXPECT_EQ(Tarn->MySQLPoolCount(), 0);
  // A connection handed out before the drain does not come back into the new pools.
  out = nullptr;
  EXPECT_EQ(Tarn->CHPoolCount(), 0);
}

TEST_F(TarnBase, EachThreadKeepsItsColour) {
  const Byte mine = TzpTarnBase::PickThreadColor();
  EXPECT_GE(mine, 1);
  EXPECT_LE(mine, 14);
  // The colour is chosen once per thread, so repeated calls on this thread must agree.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TzpTarnBase::PickThreadColor(), mine);
  std::vector<UnicodeString> logged;
  Tarn->OnLog = [&](const UnicodeString& s) { logged.push_back(s); };
  Tarn->Log(u"hello");
  EXPECT_EQ(logged, (std::vector<UnicodeString>{u"hello"}));
}

}  // namespace
}  // namespace zp::test
