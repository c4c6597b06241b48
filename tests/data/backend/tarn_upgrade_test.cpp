// Schema upgrade steps on real MariaDB: numbered steps recorded in ver, named upgrades in dbupgrade of
// each tier (tier 20 and tier 0 are two databases here).
#include <gtest/gtest.h>

#include <string>

#include "data/backend/tarn_base.h"
#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

class TarnUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Master = server.CreateDatabase("master");
    Live = server.CreateDatabase("live");
    server.Connect(MasterLink, Master);
    server.Connect(LiveLink, Live);
    MasterLink.Execute("CREATE TABLE ver (version BIGINT)");
    MasterLink.Execute("INSERT INTO ver VALUES (0)");
    ResetEnvironment();
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    // Two of the three routes lead to Master, so MasterLink sees the result whichever of those
    // addresses a call uses.
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", Master}, {"live.db/roke2", Live}, {"127.0.0.1/roke", Master}}};
    Server.Start();
    Tarn.reset(New<TzpTarnBase>());
    Tarn->Settings.Endpoint = IntToStr(Server.Port());
    GEnvCHHosts[0] = u"127.0.0.1";
  }
  void TearDown() override {
    // Tarn goes first, while the server it talks to is still running.
    Tarn.reset();
    Server.Stop();
    ResetEnvironment();
  }
  std::string Cell(standin::TMariaDBLink& link, const std::string& sql) {
    auto r = link.Query(sql);
    return r.Rows.empty() || !r.Rows[0][0] ? std::string("<none>") : *r.Rows[0][0];
  }

  std::string Master, Live;
  standin::TMariaDBLink MasterLink, LiveLink;
  standin::TKVNXStandIn Server;
  TOwned<TzpTarnBase> Tarn;
};

TEST_F(TarnUpgrade, StepsAtOrBelowTheDatabaseVersionAreSkipped) {
  Tarn->DatabaseVersion = 40;
  // Eight calls take the numbers 34 to 41. The seven up to 40 are skipped, and only 41 runs and is
  // recorded.
  Tarn->StepVersion = 34;
  TLogCapture skipped(u"dbver already applied: ");
  int ran = 0;
  for (int i = 0; i < 8; ++i) Tarn->Upgrade([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(skipped.Lines().size(), 7u);
  EXPECT_EQ(skipped.Lines().front(), u"dbver already applied: 34");
  EXPECT_EQ(skipped.Lines().back(), u"dbver already applied: 40");
  EXPECT_EQ(Tarn->DatabaseVersion, 41);
  EXPECT_EQ(Cell(MasterLink, "SELECT version FROM ver"), "41");
  // A failing step changes nothing and runs again next time.
  EXPECT_THROW(Tarn->Upgrade([] { throw ECritical(u"step failed"); }), ECritical);
  EXPECT_EQ(Tarn->StepVersion, 42);
  EXPECT_EQ(Tarn->DatabaseVersion, 41);
  // One statement on both engines: two numbers.
  // A statement both dialects take (the column-store context rewrites what it runs).
  Tarn->UpgradeQueryCHMy(u"drop table if exists up1");
  // The failed step left number 42 free, so this call uses 42 and 43 and the next step is 44.
  EXPECT_EQ(Tarn->StepVersion, 44);
  EXPECT_EQ(Cell(MasterLink, "SELECT version FROM ver"), "43");
}

TEST_F(TarnUpgrade, ANamedUpgradeRunsOncePerDatabase) {
  MasterLink.Execute(
      "CREATE TABLE dbupgrade (name VARCHAR(190) NOT NULL PRIMARY KEY, applied DATETIME NOT NULL)");
  // Only master knows the name as applied. Live has no dbupgrade table yet, so the count read from
  // it below also shows that the call created one.
  MasterLink.Execute("INSERT INTO dbupgrade VALUES ('add-col', NOW())");
  std::vector<Int64> tiers;
  Tarn->UpgradeBothProc(u"add-col", [&](const TDBHolder& h) {
    tiers.push_back(h->o()->GetContext().find(u"live.db") != UnicodeString::npos ? 0 : 20);
    h->o()->WriteQuery(u"create table marker (id int)");
  });
  EXPECT_EQ(tiers, (std::vector<Int64>{0}));
  EXPECT_EQ(Cell(LiveLink, "SELECT COUNT(*) FROM dbupgrade WHERE name='add-col'"), "1");
  // The quote in the name has to survive being written into SQL, and the insert needs the table
  // from the statement before it.
  Tarn->UpgradeBoth(u"it's", {u"create table t2 (id int)", u"insert into t2 values (5)"});
  EXPECT_EQ(Cell(MasterLink, "SELECT id FROM t2"), "5");
  EXPECT_EQ(Cell(LiveLink, "SELECT id FROM t2"), "5");
  int once = 0;
  Tarn->UpgradeMasterOnce(u"seed", [&] { ++once; });
  Tarn->UpgradeMasterOnce(u"seed", [&] { ++once; });
  EXPECT_EQ(once, 1);
  EXPECT_EQ(Cell(LiveLink, "SELECT COUNT(*) FROM dbupgrade WHERE name='seed'"), "0");
}

}  // namespace
}  // namespace zp::test
