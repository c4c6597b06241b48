// Writes and ids through the SQL middleware (Tkvnxdb on the streaming transport) and the stand-in back end
// with its MariaDB engine, both in the benchmark's own process, on the private MariaDB server the tests
// use, beside the same work done directly with the MariaDB client library on the same server:
// - 10,000 single-row INSERT statements, one at a time (WriteQuery against mysql_real_query);
// - 10,000 ids, one at a time, from the middleware's sequence (GetNextID with a count of 1) against an
//   AUTO_INCREMENT insert loop (INSERT, then mysql_insert_id);
// - 10,000 ids as the back end hands them out (TzpTarnBase::GetNextIDCached: blocks of 1000 reserved
//   from that sequence) against the same loop.
// The same two with the stand-in's MariaDB engine called in this process (TMariaDBSession, no KVNX hop)
// give the floor of each path on the server side: what the statements cost there against the direct
// ones; the rest of the first two figures is the hop through the middleware and the stand-in.
// The same two through a bare relay give the floor of any design with a process between the program
// and MariaDB: a raw TCP client sends the statement text to a relay thread (blocking sockets,
// TCP_NODELAY) that runs it through libmariadb on a connection of its own and answers nine bytes. Each
// statement then passes four threads (client, relay, MariaDB's, relay) where the direct path passes two.
// Each benchmark iteration is one round of both sides taking turns in runs of 50 operations (the direct
// side on a client thread of its own), so both meet the same machine; the counters give min / median / max
// over the rounds of each side's operations per second and of the speed ratio ours / direct.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/backend/tarn_base.h"
#include "data/middleware/kvnx_db.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "sql_mariadb_engine.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"
#include "support/turn_thread.h"

namespace zp {
namespace {

constexpr int kRows = 10000;

const std::string& Database() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("bench_write");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    link.Execute(
        "CREATE TABLE plays (id BIGINT PRIMARY KEY, song BIGINT, venue INT, title VARCHAR(80), played "
        "DATETIME)");
    link.Execute("CREATE TABLE tickets (id BIGINT AUTO_INCREMENT PRIMARY KEY)");
    return db;
  }();
  return name;
}

std::string InsertStatement(const char* table, Int64 id) {
  return "INSERT INTO " + std::string(table) + " (id, song, venue, title, played) VALUES (" +
         std::to_string(id) + ", " + std::to_string(id * 7919 % 1000003) + ", " + std::to_string(id % 37) +
         ", 'Song title number " + std::to_string(id) + "', '2024-05-01 21:30:00')";
}

struct TOurs {
  standin::TKVNXStandIn StandIn;
  TOwned<Tkvnxdb> Client;
  TOurs() {
    auto& server = test::TMariaDBInstance::Shared();
    StandIn.Streaming = true;
    // As the zelto-standin program runs it: requests are counted, not kept.
    StandIn.RecordRequests = false;
    StandIn.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    StandIn.Start();
    Client.reset(New<Tkvnxdb>());
    Client->SetMWHost(u"127.0.0.1");
    Client->SetMWEndpoint(IntToStr(StandIn.Port()));
    Client->SetContext(u"Provider=MySQL;db=" + UTF8ToString(Database()) + u";user=app;pass=unused;");
    Client->FunctionQuery(u"SELECT 1", Int64(0));
  }
  ~TOurs() {
    Client.reset();
    StandIn.Stop();
  }
};

struct TDirect {
  MYSQL* M = mysql_init(nullptr);
  bool Ok = false;
  TDirect() {
    auto& server = test::TMariaDBInstance::Shared();
    Ok = mysql_real_connect(M, nullptr, server.User().c_str(), server.Password().c_str(), Database().c_str(),
                            0, server.Socket().c_str(), 0) &&
         mysql_set_character_set(M, "utf8mb4") == 0;
  }
  ~TDirect() { mysql_close(M); }
  bool Run(const std::string& q) { return mysql_real_query(M, q.data(), q.size()) == 0; }
};

struct TRounds {
  std::vector<double> Ours, Direct, Ratio;
  void Add(double ours, double direct) {
    Ours.push_back(ours);
    Direct.push_back(direct);
    Ratio.push_back(ours / direct);
  }
  void Report(benchmark::State& state) {
    if (Ours.empty()) return;
    const auto put = [&](const char* name, std::vector<double> v) {
      std::sort(v.begin(), v.end());
      state.counters[std::string(name) + "_min"] = v.front();
      state.counters[std::string(name) + "_med"] = v[v.size() / 2];
      state.counters[std::string(name) + "_max"] = v.back();
    };
    put("ours_per_s", Ours);
    put("direct_per_s", Direct);
    put("ratio", Ratio);
  }
};

// One round: kRows operations of ours and kRows of the direct side, taking turns in runs of kBlock
// (which side goes first alternates too), so a change of the machine's state meets both sides alike;
// adds each side's operations per second. The turns come in runs rather than one by one, as a program
// makes its inserts: one by one, a client alternating between two servers finds neither placed beside
// it, and after an answer the stand-in's handler keeps trying its receive for a moment
// (net/receive_spin.h), which would overlap the direct side's next statement. The direct side runs
// on a client thread of its own (support/turn_thread.h).
constexpr Int64 kBlock = 50;

template <class OursTurn, class DirectTurn>
void Round(TRounds& rounds, OursTurn&& oursTurn, DirectTurn&& directTurn) {
  bench::TTurnClock::duration o{}, d{};
  for (Int64 i = 0; i < kRows; i += kBlock) {
    const Int64 k = std::min<Int64>(kBlock, kRows - i);
    if ((i / kBlock) % 2 == 0) {
      o += oursTurn(i, k);
      d += directTurn(i, k);
    } else {
      d += directTurn(i, k);
      o += oursTurn(i, k);
    }
  }
  rounds.Add(kRows / std::chrono::duration<double>(o).count(),
             kRows / std::chrono::duration<double>(d).count());
}

// 10,000 single-row inserts made by insert(row id) against the same statements through libmariadb, in
// alternating rounds.
template <class TInsert>
void InsertsAgainstClientLibrary(benchmark::State& state, TInsert insert) {
  TDirect direct;
  if (!direct.Ok) {
    state.SkipWithError(mysql_error(direct.M));
    return;
  }
  Int64 next = 1;
  TRounds rounds;
  bench::TTurnThread directThread;
  for (auto _ : state) {
    state.PauseTiming();
    direct.Run("DELETE FROM plays");
    state.ResumeTiming();
    const Int64 base = next;
    next += 2 * kRows;
    auto ours = [&](Int64 i) { insert(InsertStatement("plays", base + i)); };
    auto straight = [&](Int64 i) {
      if (!direct.Run(InsertStatement("plays", base + kRows + i))) state.SkipWithError(mysql_error(direct.M));
    };
    Round(rounds, bench::Turn(ours), directThread.Timed(straight));
  }
  rounds.Report(state);
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

// 10,000 ids taken by nextID() against an AUTO_INCREMENT insert loop through libmariadb.
template <class TNextID>
void IdsAgainstAutoIncrement(benchmark::State& state, TNextID nextID) {
  TDirect direct;
  if (!direct.Ok) {
    state.SkipWithError(mysql_error(direct.M));
    return;
  }
  TRounds rounds;
  Int64 last = 0;
  auto ours = [&] {
    const Int64 id = nextID();
    if (id <= last) state.SkipWithError("ids do not rise");
    last = id;
  };
  auto straight = [&] {
    if (!direct.Run("INSERT INTO tickets () VALUES ()")) state.SkipWithError(mysql_error(direct.M));
    benchmark::DoNotOptimize(mysql_insert_id(direct.M));
  };
  bench::TTurnThread directThread;
  for (auto _ : state) Round(rounds, bench::Turn(ours), directThread.Timed(straight));
  rounds.Report(state);
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void BM_Inserts10k_Middleware_vs_ClientLibrary(benchmark::State& state) {
  TOurs ours;
  InsertsAgainstClientLibrary(state,
                              [&](const std::string& sql) { ours.Client->WriteQuery(UTF8ToString(sql)); });
}
BENCHMARK(BM_Inserts10k_Middleware_vs_ClientLibrary)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Ids10k_Sequence_vs_AutoIncrement(benchmark::State& state) {
  TOurs ours;
  IdsAgainstAutoIncrement(state, [&] { return ours.Client->GetNextID(u"bench_ticket", 1); });
}
BENCHMARK(BM_Ids10k_Sequence_vs_AutoIncrement)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ids as the back end hands them out for new catalogue rows (TzpTarnBase::GetNextIDCached, the "songid"
// kind): one reservation of 1000 consecutive ids from the middleware's sequence through the stand-in,
// then the next 999 from memory.
class TBenchTarn : public TzpTarnBase {
  ZP_CLASS(TBenchTarn, TzpTarnBase)
 public:
  UnicodeString MySQLDatabaseName() const override { return UTF8ToString(Database()); }
};

void BM_Ids10k_BackEndBlocks_vs_AutoIncrement(benchmark::State& state) {
  TOurs ours;
  TOwned<TBenchTarn> tarn(New<TBenchTarn>());
  tarn->Settings.Endpoint = IntToStr(ours.StandIn.Port());
  IdsAgainstAutoIncrement(state, [&] { return tarn->GetNextIDCached(1); });
}
BENCHMARK(BM_Ids10k_BackEndBlocks_vs_AutoIncrement)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The stand-in's engine without the hop: its session's writes and id reservations, called directly.
struct TEngine {
  standin::TMariaDBSession Session;
  TEngine()
      : Session({test::TMariaDBInstance::Shared().Socket(),
                 test::TMariaDBInstance::Shared().User(),
                 test::TMariaDBInstance::Shared().Password(),
                 {}},
                u"Provider=MySQL;db=" + UTF8ToString(Database()) + u";user=app;pass=unused;") {}
};

void BM_Inserts10k_EngineOnly_vs_ClientLibrary(benchmark::State& state) {
  TEngine engine;
  InsertsAgainstClientLibrary(state,
                              [&](const std::string& sql) { engine.Session.Write(0, UTF8ToString(sql)); });
}
BENCHMARK(BM_Inserts10k_EngineOnly_vs_ClientLibrary)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Ids10k_EngineOnly_vs_AutoIncrement(benchmark::State& state) {
  TEngine engine;
  IdsAgainstAutoIncrement(state, [&] { return engine.Session.NextIDs(u"bench_engine_ticket", 1); });
}
BENCHMARK(BM_Ids10k_EngineOnly_vs_AutoIncrement)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare relay: one connection, one relay thread, frames of a 4-byte length and the statement's
// text; the answer is a status byte (1: the statement ran) and the statement's insert id.
class TBareRelay {
 public:
  TBareRelay() {
    auto& server = test::TMariaDBInstance::Shared();
    FLink = mysql_init(nullptr);
    if (!mysql_real_connect(FLink, nullptr, server.User().c_str(), server.Password().c_str(),
                            Database().c_str(), 0, server.Socket().c_str(), 0) ||
        mysql_set_character_set(FLink, "utf8mb4") != 0) {
      Error = mysql_error(FLink);
      return;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      Error = "relay: no listening socket";
      close(listener);
      return;
    }
    FClient = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(FClient, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Error = "relay: no connection";
    const int peer = accept(listener, nullptr, nullptr);
    close(listener);
    const int one = 1;
    setsockopt(FClient, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FRelay = std::thread([this, peer] { Serve(peer); });
  }
  ~TBareRelay() {
    if (FClient >= 0) close(FClient);  // the relay's read ends
    if (FRelay.joinable()) FRelay.join();
    mysql_close(FLink);
  }
  std::string Error;

  // Runs sql through the relay: true and the insert id, or false.
  bool Run(const std::string& sql, Int64& insertId) {
    FOut.resize(4 + sql.size());
    const std::uint32_t len = static_cast<std::uint32_t>(sql.size());
    std::memcpy(FOut.data(), &len, 4);
    std::memcpy(FOut.data() + 4, sql.data(), sql.size());
    if (!All(FClient, FOut.data(), FOut.size(), true)) return false;
    char answer[9];
    if (!All(FClient, answer, sizeof answer, false)) return false;
    std::memcpy(&insertId, answer + 1, 8);
    return answer[0] == 1;
  }

 private:
  static bool All(int fd, char* p, size_t n, bool out) {
    while (n > 0) {
      const ssize_t r = out ? send(fd, p, n, MSG_NOSIGNAL) : recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  void Serve(int peer) {
    std::string sql;
    for (;;) {
      std::uint32_t len = 0;
      if (!All(peer, reinterpret_cast<char*>(&len), 4, false)) break;
      sql.resize(len);
      if (!All(peer, sql.data(), len, false)) break;
      char answer[9] = {};
      answer[0] = mysql_real_query(FLink, sql.data(), sql.size()) == 0 ? 1 : 0;
      const Int64 id = static_cast<Int64>(mysql_insert_id(FLink));
      std::memcpy(answer + 1, &id, 8);
      if (!All(peer, answer, sizeof answer, true)) break;
    }
    close(peer);
  }
  MYSQL* FLink = nullptr;
  int FClient = -1;
  std::thread FRelay;
  std::vector<char> FOut;
};

void BM_Inserts10k_BareRelay_vs_ClientLibrary(benchmark::State& state) {
  TBareRelay relay;
  if (!relay.Error.empty()) {
    state.SkipWithError(relay.Error.c_str());
    return;
  }
  InsertsAgainstClientLibrary(state, [&](const std::string& sql) {
    Int64 id = 0;
    if (!relay.Run(sql, id)) state.SkipWithError("relay: the insert failed");
  });
}
BENCHMARK(BM_Inserts10k_BareRelay_vs_ClientLibrary)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The relay's ids: the statement the stand-in's sequence runs, as text.
void BM_Ids10k_BareRelay_vs_AutoIncrement(benchmark::State& state) {
  TBareRelay relay;
  Int64 id = 0;
  if (relay.Error.empty() &&
      (!relay.Run("CREATE TABLE IF NOT EXISTS kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT "
                  "NULL)",
                  id) ||
       !relay.Run("INSERT IGNORE INTO kvnx_sequence VALUES ('bench_relay_ticket', 1)", id)))
    relay.Error = "relay: no sequence";
  if (!relay.Error.empty()) {
    state.SkipWithError(relay.Error.c_str());
    return;
  }
  const std::string reserve =
      "UPDATE kvnx_sequence SET next = LAST_INSERT_ID(next + 1) WHERE name = 'bench_relay_ticket'";
  IdsAgainstAutoIncrement(state, [&] {
    if (!relay.Run(reserve, id)) state.SkipWithError("relay: no id");
    return id - 1;
  });
}
BENCHMARK(BM_Ids10k_BareRelay_vs_AutoIncrement)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv);
}
