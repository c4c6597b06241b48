// Beyond one machine on a cluster: stand-ins on different nodes of a three-node MariaDB Galera cluster
// that this program starts itself (support/galera_cluster.h). The schema the upgrades make is whole on
// every node; ids stay unique and a lease has one holder while stand-ins on two nodes collide; a node
// killed under a writing stand-in loses none of its confirmed writes and catches up when it is back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "mariadb_link.h"
#include "mariadb_server.h"
#include "standin_process.h"
#include "support/galera_cluster.h"

namespace zp::test {
namespace {

const std::string kUser = "standin";
const std::string kUserPassword = "cluster-pw-7";

class StandInCluster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TGaleraCluster::Unavailable().empty()) return;
    Cluster = new TGaleraCluster();
    Cluster->Start();
    // The stand-ins' account, made on one node: the cluster replicates it to the others.
    standin::TMariaDBLink admin;
    Cluster->Connect(0, admin);
    admin.Execute("CREATE USER '" + kUser + "'@'127.0.0.1' IDENTIFIED BY '" + kUserPassword + "'");
    admin.Execute("GRANT ALL ON *.* TO '" + kUser + "'@'127.0.0.1'");
    setenv("ZELTO_MARIADB_PASSWORD", kUserPassword.c_str(), 1);
    Root = new fs::path(MakeTempDir("cluster"));
    // Accounts, the stand-in's schema and the song book, made once through the first node.
    AddAccount(*Root / "first", "ann@example.org", "Ann", Remote({0, 1, 2}));
    TStandIn first(With(*Root / "first", {0, 1, 2}));
    const Word port = first.Port();
    ASSERT_GT(port, 0) << first.Output();
    MakeSongBook(port, *Root / "first", "ann@example.org", Remote({0, 1, 2}));
  }
  static void TearDownTestSuite() {
    delete Cluster;
    Cluster = nullptr;
    delete Root;
    Root = nullptr;
    unsetenv("ZELTO_MARIADB_PASSWORD");
  }
  void SetUp() override {
    if (const std::string why = TGaleraCluster::Unavailable(); !why.empty())
      GTEST_SKIP() << "a Galera cluster cannot run on this machine: " << why;
    ASSERT_NE(Cluster, nullptr);
  }

  // --mariadb-host with the nodes in that order, as the stand-ins' account.
  static std::vector<std::string> Remote(const std::vector<int>& nodes) {
    return {"--mariadb-host", Cluster->NodeList(nodes), "--mariadb-user", kUser};
  }
  static std::vector<std::string> With(const fs::path& dir, const std::vector<int>& nodes) {
    std::vector<std::string> args = {"--data", dir.string()};
    for (auto& a : Remote(nodes)) args.push_back(a);
    return args;
  }
  static std::string Served(int node) {
    return "serving from node 127.0.0.1:" + std::to_string(Cluster->Port(node));
  }
  // One value of a query on the node through its socket.
  static std::string Value(int node, const std::string& sql) {
    standin::TMariaDBLink l;
    Cluster->Connect(node, l);
    // A node applies what another committed a moment later: the read waits until this node has applied
    // every write the cluster committed before it.
    l.Execute("SET SESSION wsrep_sync_wait = 1");
    const auto r = l.Query(sql);
    return r.Rows.empty() ? std::string() : r.Rows[0][0].value_or("NULL");
  }
  static TOwned<Tkvnxdb> Db(Word port, const std::string& database) {
    TOwned<Tkvnxdb> db(New<Tkvnxdb>());
    db->SetMWHost(u"127.0.0.1");
    db->SetMWEndpoint(IntToStr(port));
    db->SetContext(u"Provider=MySQL;db=" + UTF8ToString(database) + u";user=app;pass=unused;");
    return db;
  }

  static TGaleraCluster* Cluster;
  static fs::path* Root;
};

TGaleraCluster* StandInCluster::Cluster = nullptr;
fs::path* StandInCluster::Root = nullptr;

TEST_F(StandInCluster, OneUpgradeLeavesTheSameSchemaWithPrimaryKeysOnEveryNode) {
  const std::string dump = standin::TMariaDBServer::FindProgram("mariadb-dump");
  ASSERT_FALSE(dump.empty()) << "mariadb-dump (mariadb-client) is missing: run scripts/setup-debian.sh";
  std::vector<std::string> schemas;
  {
    standin::TMariaDBLink l;
    Cluster->Connect(0, l);
    for (const auto& row :
         l.Query("SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT "
                 "IN ('mysql', 'information_schema', 'performance_schema', 'sys') ORDER BY 1")
             .Rows)
      schemas.push_back(*row[0]);
  }
  ASSERT_NE(std::find(schemas.begin(), schemas.end(), "roke2"), schemas.end());
  ASSERT_NE(std::find(schemas.begin(), schemas.end(), "zelto_standin"), schemas.end());
  // Each node's schema as mariadb-dump writes it; the next automatic number of a table differs from node
  // to node by design (each node takes its own offset), so it is left out.
  std::vector<std::string> dumps;
  for (int node = 0; node < TGaleraCluster::kNodes; ++node) {
    TProcess p;
    p.Executable = dump;
    p.Arguments = {"--no-data",  "--skip-dump-date", "--routines",
                   "--triggers", "-uroot",           "--socket=" + Cluster->Socket(node),
                   "--databases"};
    p.Arguments.insert(p.Arguments.end(), schemas.begin(), schemas.end());
    p.UsePipes = true;
    p.Start();
    std::string out;
    char buf[65536];
    while (true) {
      for (Int64 n; (n = p.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
      if (!p.IsRunning()) break;
      p.WaitForActivity(1000);
    }
    for (Int64 n; (n = p.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ASSERT_EQ(p.WaitForExit(), 0) << out.substr(0, 2000);
    dumps.push_back(std::regex_replace(out, std::regex(" AUTO_INCREMENT=[0-9]+"), ""));
  }
  EXPECT_GT(dumps[0].size(), 10000u);
  EXPECT_EQ(dumps[1], dumps[0]);
  EXPECT_EQ(dumps[2], dumps[0]);
  // Galera replicates rows by their primary key, and InnoDB tables only.
  standin::TMariaDBLink l;
  Cluster->Connect(2, l);
  const auto bad = l.Query(
      "SELECT CONCAT(t.table_schema, '.', t.table_name, ' ', t.engine) FROM information_schema.tables t "
      "WHERE "
      "t.table_type = 'BASE TABLE' AND t.table_schema NOT IN ('mysql', 'information_schema', "
      "'performance_schema', 'sys') AND (t.engine <> 'InnoDB' OR NOT EXISTS (SELECT 1 FROM "
      "information_schema.table_constraints c WHERE c.table_schema = t.table_schema AND c.table_name = "
      "t.table_name AND c.constraint_type = 'PRIMARY KEY')) ORDER BY 1");
  std::string list;
  for (const auto& row : bad.Rows) list += *row[0] + "\n";
  EXPECT_TRUE(bad.Rows.empty()) << "tables without a primary key or not InnoDB:\n" << list;
}

TEST_F(StandInCluster, TwoStandInsOnTwoNodesHandOutTenThousandUniqueIds) {
  TStandIn a(With(*Root / "ids-a", {0, 1, 2}));
  TStandIn b(With(*Root / "ids-b", {1, 2, 0}));
  const Word ports[2] = {a.Port(), b.Port()};
  ASSERT_GT(ports[0], 0) << a.Output();
  ASSERT_GT(ports[1], 0) << b.Output();
  EXPECT_TRUE(a.WaitFor(Served(0))) << a.Output();
  EXPECT_TRUE(b.WaitFor(Served(1))) << b.Output();
  // The file service keeps its library warehouse on the cluster too.
  EXPECT_TRUE(b.WaitFor("warehouse in MariaDB database roke2")) << b.Output();
  constexpr int kClients = 16, kEach = 625;
  std::vector<std::vector<Int64>> got(kClients);
  std::atomic<int> failed{0};
  std::string firstFailure;
  std::mutex failureLock;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      auto k = KeyBot(ports[c % 2]);
      for (int i = 0; i < kEach; ++i) {
        try {
          got[c].push_back(k->GetNextID_str(u"cluster-ids"));
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> g(failureLock);
          if (failed++ == 0) firstFailure = e.what();
        }
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0) << firstFailure;
  std::set<Int64> all;
  for (const auto& ids : got) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kClients * kEach));
  // The counter's row says the same on every node once the last write is applied everywhere.
  Cluster->AwaitSynced();
  const std::string last =
      Value(0, "SELECT value FROM zelto_standin.keybot_counter WHERE name = '$cluster-ids'");
  EXPECT_EQ(last, std::to_string(*all.rbegin()));
  for (int node = 1; node < TGaleraCluster::kNodes; ++node)
    EXPECT_EQ(Value(node, "SELECT value FROM zelto_standin.keybot_counter WHERE name = '$cluster-ids'"),
              last);
}

TEST_F(StandInCluster, TwelveThreadsRacingForOneLeaseThroughTwoNodesLeaveOneHolder) {
  TStandIn a(With(*Root / "lease-a", {0, 1, 2}));
  TStandIn b(With(*Root / "lease-b", {1, 2, 0}));
  const Word ports[2] = {a.Port(), b.Port()};
  ASSERT_GT(ports[0], 0) << a.Output();
  ASSERT_GT(ports[1], 0) << b.Output();
  constexpr int kThreads = 12;
  // Each thread takes the lease as the song book's lease routine does: an insert of the named row that
  // only one may make.
  std::vector<TOwned<Tkvnxdb>> dbs;
  for (int t = 0; t < kThreads; ++t) dbs.push_back(Db(ports[t % 2], "roke2"));
  for (auto& db : dbs) db->FunctionQuery(u"select 1", Int64(0));  // connected before the race
  std::atomic<bool> go{false};
  std::atomic<int> holders{0};
  std::vector<int> won(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      try {
        dbs[t]->WriteQuery(u"insert into locklease values ('cluster race', 'thread " + IntToStr(t) +
                           u"', 99999.0)");
        won[t] = 1;
        ++holders;
      } catch (const std::exception&) {
      }
    });
  go = true;
  for (auto& th : threads) th.join();
  ASSERT_EQ(holders.load(), 1);
  const int winner = static_cast<int>(std::find(won.begin(), won.end(), 1) - won.begin());
  Cluster->AwaitSynced();
  for (int node = 0; node < TGaleraCluster::kNodes; ++node) {
    EXPECT_EQ(Value(node, "SELECT COUNT(*) FROM roke2.locklease WHERE name = 'cluster race'"), "1");
    EXPECT_EQ(Value(node, "SELECT owner FROM roke2.locklease WHERE name = 'cluster race'"),
              "thread " + std::to_string(winner));
  }
}

TEST_F(StandInCluster, AFirstNodeThatIsUpButNotSyncedIsPassedOver) {
  standin::TMariaDBLink admin;
  Cluster->Connect(0, admin);
  admin.Execute("SET GLOBAL wsrep_desync = ON");
  {
    TStandIn s(With(*Root / "desync", {0, 1, 2}));
    EXPECT_GT(s.Port(), 0) << s.Output();
    EXPECT_TRUE(s.WaitFor(
        Served(1) + " (2 of 3); passed over: 127.0.0.1:" + std::to_string(Cluster->Port(0)) + ": not Synced"))
        << s.Output();
  }
  admin.Execute("SET GLOBAL wsrep_desync = OFF");
  Cluster->AwaitSynced();
}

// Last of the suite: it kills a node and starts it again.
TEST_F(StandInCluster, ANodeKilledUnderAWritingStandInLosesNoConfirmedWriteAndCatchesUp) {
  {
    standin::TMariaDBLink l;
    Cluster->Connect(0, l);
    l.Execute(
        "CREATE TABLE roke2.cluster_writes (id BIGINT AUTO_INCREMENT PRIMARY KEY, payload INT NOT NULL, KEY "
        "(payload))");
  }
  Cluster->AwaitSynced();
  // The stand-in serves from the third node, the one that is killed.
  TStandIn s(With(*Root / "kill", {2, 0, 1}));
  const Word port = s.Port();
  ASSERT_GT(port, 0) << s.Output();
  ASSERT_TRUE(s.WaitFor(Served(2))) << s.Output();
  std::atomic<int> confirmedCount{0}, failedCount{0};
  std::atomic<bool> stop{false};
  std::vector<int> confirmed;
  std::vector<std::string> failures;
  std::thread writer([&] {
    auto db = Db(port, "roke2");
    for (int i = 1; !stop.load(); ++i) {
      try {
        db->WriteQuery(u"insert into cluster_writes (payload) values (" + IntToStr(i) + u")");
        confirmed.push_back(i);
        ++confirmedCount;
      } catch (const std::exception& e) {
        failures.push_back(e.what());
        ++failedCount;
      }
    }
  });
  // Failing writes end the waits: the test then fails on their count instead of waiting on.
  while (confirmedCount.load() < 200 && failedCount.load() < 20) std::this_thread::yield();
  Cluster->Kill(2);
  const int atKill = confirmedCount.load();
  // The stand-in moves on and goes on confirming writes.
  EXPECT_TRUE(s.WaitFor(Served(0) + " (2 of 3) instead of 127.0.0.1:" + std::to_string(Cluster->Port(2))))
      << s.Output();
  while (confirmedCount.load() < atKill + 200 && failedCount.load() < 20) std::this_thread::yield();
  stop = true;
  writer.join();
  EXPECT_GE(confirmedCount.load(), atKill + 200) << s.Output();
  // A write in flight when the node died may fail with a clear error; few do.
  EXPECT_LE(failures.size(), 3u);
  for (const auto& f : failures) EXPECT_NE(f.find("not known"), std::string::npos) << f;
  // Every confirmed write is on the surviving nodes, once.
  for (int node : {0, 1}) {
    standin::TMariaDBLink l;
    Cluster->Connect(node, l);
    std::map<int, int> times;
    for (const auto& row :
         l.Query("SELECT payload, COUNT(*) FROM roke2.cluster_writes GROUP BY payload").Rows)
      times[std::stoi(*row[0])] = std::stoi(*row[1]);
    for (int p : confirmed) EXPECT_EQ(times[p], 1) << "node " << node << " payload " << p;
    for (const auto& [p, n] : times) EXPECT_EQ(n, 1) << "node " << node << " payload " << p;
  }
  // The killed node comes back from its own data and catches up.
  Cluster->Restart(2);
  EXPECT_EQ(Cluster->Status(2, "wsrep_local_state_comment"), "Synced");
  const std::string rows = Value(0, "SELECT COUNT(*) FROM roke2.cluster_writes");
  EXPECT_EQ(Value(1, "SELECT COUNT(*) FROM roke2.cluster_writes"), rows);
  EXPECT_EQ(Value(2, "SELECT COUNT(*) FROM roke2.cluster_writes"), rows);
  EXPECT_EQ(Value(2, "SELECT COUNT(*) FROM roke2.locklease"),
            Value(0, "SELECT COUNT(*) FROM roke2.locklease"));
}

}  // namespace
}  // namespace zp::test
