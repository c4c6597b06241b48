// Wallet generation for 400 users against a fake of the coin's client (a small shell script, not the
// coin's client) that reads the password from its standard input, pauses 50 ms and prints an address,
// through the stand-in back end on a private MariaDB server: the parallel loop on 8 workers, side by
// side with the same loop on one worker. Each iteration starts from 400 users without an address.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "songbook/quandrel.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fsys = std::filesystem;

// At 50 ms a client run, 400 users need at least 20 s on one worker and 2.5 s on eight, which caps
// the rates at 20 and 160 users a second.
constexpr int Users = 400;

struct TCoinBackEnd {
  std::string Master;
  standin::TKVNXStandIn Server;
  TOwned<TzpQuandrel> Z;
  standin::TMariaDBLink Link;
  fsys::path Folder;

  TCoinBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Master = server.CreateDatabase("coins");
    server.Connect(Link, Master);
    Link.Execute(
        "CREATE TABLE user (userid BIGINT PRIMARY KEY, email VARCHAR(255), password VARCHAR(255), role "
        "BIGINT, "
        "nickname VARCHAR(40), quibcoin_balance BIGINT DEFAULT 0)");
    // Stays empty here: the timed call has to create the wallet rows itself.
    Link.Execute(
        "CREATE TABLE user_profile (userid BIGINT PRIMARY KEY, created_at DATETIME NOT NULL, updated_at "
        "DATETIME "
        "NOT NULL, quibcoin_wallet_address VARCHAR(100) DEFAULT NULL)");
    std::string values;
    for (int i = 1; i <= Users; ++i)
      values +=
          (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ",'u" + std::to_string(i) + "@b')";
    Link.Execute("INSERT INTO user (userid, email) VALUES " + values);
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    // Only the pre.db host leads to the generated database; live.db has no entry in this map.
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {{"pre.db/roke2", Master}}};
    Server.RecordRequests = false;
    Server.Start();
    Z.reset(New<TzpQuandrel>());
    Z->Settings.Endpoint = IntToStr(Server.Port());
    Folder = test::MakeTempDir("coins");
    // The stream is a temporary, so the script is written and closed by the end of this statement;
    // Linux refuses to execute a file still open for writing. All users receive the same address,
    // which the table accepts because the column has no unique key.
    std::ofstream(Folder / "QuibCoin-cli") << "#!/bin/sh\nread password\nsleep 0.05\n"
                                              "echo quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqz\n";
    // A newly created file has no execute permission, so it has to be granted before the client
    // can be started.
    fsys::permissions(Folder / "QuibCoin-cli", fsys::perms::owner_all);
    Z->QuibCoin.ClientPath = UTF8ToString((Folder / "QuibCoin-cli").string());
    Z->QuibCoin.RPCPassword = u"bench-password";
  }
  // The object that sends requests goes first, then the server that answers them.
  ~TCoinBackEnd() {
    Z.reset();
    Server.Stop();
  }
};

std::unique_ptr<TCoinBackEnd> gBackEnd;

TCoinBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TCoinBackEnd>();
  return *gBackEnd;
}

// Runs the wallet generation with the given loop options and checks its result in the database.
void Generate(benchmark::State& state, TForXOptions loop) {
  TCoinBackEnd& b = BackEnd();
  b.Z->QuibCoin.Loop = loop;
  for (auto _ : state) {
    // Removing the previous addresses is kept out of the measured time. Without it, a second
    // iteration would start with users who already have one.
    state.PauseTiming();
    b.Link.Execute("DELETE FROM user_profile");
    state.ResumeTiming();
    b.Z->GenerateQuibCoinWallets();
  }
  // Each iteration begins by emptying the table, so this count covers the last one only. It has to
  // be exactly 400; a missing row or a null value also counts as failure.
  const auto r =
      b.Link.Query("SELECT COUNT(*) FROM user_profile WHERE quibcoin_wallet_address LIKE 'quib1%'");
  if (r.Rows.empty() || !r.Rows[0][0] || *r.Rows[0][0] != std::to_string(Users))
    state.SkipWithError("not every user got an address");
  state.counters["users/s"] = benchmark::Counter(
      static_cast<double>(Users) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GenerateWalletsOnEightWorkers(benchmark::State& state) {
  Generate(state, {fxNoCPUExpense, fxLimit8Threads});
}
BENCHMARK(BM_GenerateWalletsOnEightWorkers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The baseline for the eight-worker run: the same users and script, with only the thread limit
// changed.
void BM_GenerateWalletsOnOneWorker(benchmark::State& state) {
  Generate(state, {fxNoCPUExpense, fxLimit1Thread});
}
BENCHMARK(BM_GenerateWalletsOnOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zp

// The callback runs the back end's destructor, and with it the ordered shutdown, before static
// destruction.
int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
