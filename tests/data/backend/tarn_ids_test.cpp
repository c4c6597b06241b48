// Id blocks and lock leases of the back-end data object on real MariaDB through the stand-in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/backend/tarn_base.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A data object whose tiers 0 and 20 are one test database.
class TTestTarn : public TzpTarnBase {
  ZP_CLASS(TTestTarn, TzpTarnBase)
 public:
  UnicodeString Database;
  UnicodeString MySQLDatabaseName() const override { return Database; }
};

// Runs each test on a fresh database with an empty locklease table. Several data objects can share
// it, each with a computer name of its own but the one clock Now, so tests can set rivals against
// each other and move time by hand.
class TarnIds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("tarn");
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    standin::TMariaDBLink link;
    server.Connect(link, Database);
    link.Execute(
        "CREATE TABLE locklease (name VARCHAR(255) PRIMARY KEY, owner VARCHAR(255), expires DOUBLE)");
  }
  void TearDown() override { Server.Stop(); }
  // The caller takes ownership of the result. The clock refers to this fixture, while the computer
  // name is copied into its function.
  TTestTarn* NewTarn(const UnicodeString& computer = u"pc-a") {
    auto* t = New<TTestTarn>();
    t->Database = UTF8ToString(Database);
    t->Settings.Endpoint = IntToStr(Server.Port());
    t->ComputerName = [computer] { return computer; };
    t->Clock = [this] { return Now; };
    return t;
  }
  size_t Reservations() {
    size_t n = 0;
    for (const auto& r : Server.Requests()) n += r.Function == 0x1122;
    return n;
  }

  std::string Database;
  standin::TKVNXStandIn Server;
  TDateTime Now = 46000.5;
};

TEST_F(TarnIds, OneReservationServesAThousandIdsOfAKind) {
  TOwned<TTestTarn> tarn(NewTarn());
  const Int64 first = tarn->GetNextIDCached(1);
  EXPECT_EQ(Reservations(), 1u);
  for (Int64 i = 1; i < 1000; ++i) ASSERT_EQ(tarn->GetNextIDCached(1), first + i);
  EXPECT_EQ(Reservations(), 1u);
  // The block covers first to first + 999, so the 1001st id needs a second reservation; it follows
  // on because no other object draws.
  EXPECT_EQ(tarn->GetNextIDCached(1), first + 1000);
  EXPECT_EQ(Reservations(), 2u);
  // Kinds 10 and 11 draw from their own sequences.
  EXPECT_EQ(tarn->GetNextIDCached(10), 1);
  EXPECT_EQ(tarn->GetNextIDCached(11), 1);
  EXPECT_EQ(tarn->NextID[1], first + 1001);
  EXPECT_EQ(MessageOf([&] { tarn->GetNextIDCached(7); }), u"ECritical: put NEXTID const here");
  EXPECT_EQ(MessageOf([&] { tarn->GetNextIDCached(12); }), u"ECritical: put NEXTID const here");
}

TEST_F(TarnIds, TwoObjectsNeverHandOutTheSameId) {
  TOwned<TTestTarn> a(NewTarn());
  TOwned<TTestTarn> b(NewTarn());
  std::set<Int64> ids;
  // 1500 ids each exceed a block of 1000, so both objects reserve again while the other is
  // drawing.
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(ids.insert(a->GetNextIDCached(0)).second);
    ASSERT_TRUE(ids.insert(b->GetNextIDCached(0)).second);
  }
}

TEST_F(TarnIds, ALeaseIsHeldRenewedAndTakenOverOnlyAfterItExpires) {
  TOwned<TTestTarn> a(NewTarn(u"pc-a"));
  TOwned<TTestTarn> b(NewTarn(u"pc-b"));
  const TDateTime tenMinutes = 1.0 / 144;
  EXPECT_TRUE(a->TryGetLockLease(u"chcache", Now + tenMinutes));
  EXPECT_FALSE(b->TryGetLockLease(u"chcache", Now + tenMinutes));
  Now += tenMinutes / 2;
  EXPECT_TRUE(a->TryGetLockLease(u"chcache", Now + tenMinutes));
  // In minutes: taken at 0 until 10, renewed at 5 until 15, refused to pc-b at 14 because the
  // renewal counts, taken over at 24.
  Now += tenMinutes * 0.9;
  EXPECT_FALSE(b->TryGetLockLease(u"chcache", Now + tenMinutes));
  Now += tenMinutes;
  EXPECT_TRUE(b->TryGetLockLease(u"chcache", Now + tenMinutes));
  EXPECT_FALSE(a->TryGetLockLease(u"chcache", Now + tenMinutes));
  // Names are data: a quote in one reaches the table as it stands.
  EXPECT_TRUE(a->TryGetLockLease(u"it's", Now + tenMinutes));
  // Repeated, the call must find its own row under the quoted name again and renew it.
  EXPECT_TRUE(a->TryGetLockLease(u"it's", Now + tenMinutes));
}

}  // namespace
}  // namespace zp::test
