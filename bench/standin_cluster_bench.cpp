// The stand-in back end on a three-node MariaDB Galera cluster (two stand-ins, each on a node of its own)
// against one stand-in on one MariaDB server, on the same machine, side by side in one run:
// - inserts: 8 clients each inserting rows of a table through the KVNX SQL service;
// - reads: 24 clients each reading rows by their key, half through each of the cluster's stand-ins;
// - contention: 8 clients taking the next value of one counter of the id service; the stand-ins' count
//   of transactions run again after certification conflicts, per thousand values, is the counter
//   "retries_per_1000" (0 on one server).
// What it measures is capacity: how many calls a back end serves when it has more callers than it can
// answer at once. Each server is given the same share of the machine, as if it were a computer of its
// own: a mariadbd and the stand-in that talks to it run on kServerCpus processors of their own (the one
// server on the first node's), and the clients on all the other processors, so that neither the
// clients nor the rest of the machine's work decide the figure; with too few processors for that
// (fewer than 3 * kServerCpus + 2) nothing is pinned and the labels say so. The cluster's third node
// serves no stand-in: it only applies what the other two replicate to it. The clients are the same for
// both back ends, and their count (kReaders) keeps the one server busy on every call.
// The cluster and the server are started once before the measurements and stopped at the end.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "mariadb_link.h"
#include "mariadb_server.h"
#include "services/keybot_client.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"
#include "support/galera_cluster.h"
#include "support/refusing_port.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

constexpr int kClients = 8;
constexpr int kReaders = 24;
constexpr size_t kServerCpus = 2;
constexpr int kRows = 20000;
const std::string kUser = "standin";
const std::string kPassword = "bench-pw-3";

// zelto-standin on a server or nodes over TCP, started and stopped by the benchmark.
class TStandInProcess {
 public:
  TStandInProcess(const fs::path& dir, const std::string& nodes) {
    P.Executable = (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-standin").string();
    P.Arguments = {"--data", dir.string(), "--mariadb-host", nodes, "--mariadb-user", kUser};
    P.UsePipes = true;
    P.Pipes = {TProcessPipe{{0}, true}};
    P.Start();
  }
  ~TStandInProcess() {
    Send("quit\n");
    while (P.IsRunning()) {
      Pump();
      P.WaitForActivity(1000);
    }
    P.WaitForExit();
  }
  Word Port() {
    while (Out.find("port ") == std::string::npos || Out.find('\n', Out.find("port ")) == std::string::npos) {
      if (!P.IsRunning()) return 0;
      P.WaitForActivity(1000);
      Pump();
    }
    return static_cast<Word>(std::stoi(Out.substr(Out.find("port ") + 5)));
  }
  // The count of its status line's "runs again after certification conflicts".
  long Retries() {
    const size_t from = Out.size();
    Send("status\n");
    const std::string mark = " runs again after certification conflicts";
    while (Out.find(mark, from) == std::string::npos && P.IsRunning()) {
      P.WaitForActivity(1000);
      Pump();
    }
    const size_t at = Out.find(mark, from);
    if (at == std::string::npos) return -1;
    const size_t begin = Out.rfind(' ', at - 1) + 1;
    return std::stol(Out.substr(begin, at - begin));
  }
  const std::string& Output() const { return Out; }
  pid_t Pid() const { return P.GetProcessID(); }

 private:
  void Send(const std::string& s) { P.WritePipe(1, s.data(), static_cast<Int64>(s.size())); }
  void Pump() {
    char buf[4096];
    for (Int64 n; (n = P.ReadOutput(buf, sizeof buf)) > 0;) Out.append(buf, static_cast<size_t>(n));
  }
  TProcess P;
  std::string Out;
};

// The processors this program may run on.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// Every thread of the process onto the processors; the threads it starts later inherit them.
void Pin(pid_t pid, const std::vector<int>& cpus) {
  if (pid <= 0 || cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof set, &set);
}

void MakeAccountAndTable(standin::TMariaDBLink& admin) {
  admin.Execute("CREATE USER '" + kUser + "'@'127.0.0.1' IDENTIFIED BY '" + kPassword + "'");
  admin.Execute("GRANT ALL ON *.* TO '" + kUser + "'@'127.0.0.1'");
  admin.Execute("CREATE DATABASE bench CHARACTER SET utf8mb4");
  admin.Execute(
      "CREATE TABLE bench.rows_read (id BIGINT PRIMARY KEY, v INT NOT NULL, payload VARCHAR(64) NOT NULL)");
  admin.Execute(
      "CREATE TABLE bench.rows_written (id BIGINT AUTO_INCREMENT PRIMARY KEY, v INT NOT NULL, payload "
      "VARCHAR(64) NOT NULL)");
  std::string values;
  for (int i = 1; i <= kRows; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + "," + std::to_string(i * 7) + ",'row " +
              std::to_string(i) + "')";
    if (i % 1000 == 0) {
      admin.Execute("INSERT INTO bench.rows_read VALUES " + values);
      values.clear();
    }
  }
}

// The two back ends, made on first use.
struct TBackEnds {
  fs::path Root;
  std::unique_ptr<test::TGaleraCluster> Cluster;
  test::TRefusingPort SinglePort;
  std::unique_ptr<standin::TMariaDBServer> Single;
  std::unique_ptr<TStandInProcess> OnSingle;
  std::unique_ptr<TStandInProcess> OnNode[2];
  std::string Unavailable;
  // The processors of the cluster's nodes (the one server has the first node's) and of the clients;
  // all empty when nothing is pinned.
  std::vector<int> NodeCpus[test::TGaleraCluster::kNodes];
  std::vector<int> ClientCpus;

  TBackEnds() {
    Unavailable = test::TGaleraCluster::Unavailable();
    if (!Unavailable.empty()) return;
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() >= test::TGaleraCluster::kNodes * kServerCpus + 2) {
      for (size_t i = 0; i < cpus.size(); ++i) {
        if (i < test::TGaleraCluster::kNodes * kServerCpus)
          NodeCpus[i / kServerCpus].push_back(cpus[i]);
        else
          ClientCpus.push_back(cpus[i]);
      }
      // This program's threads, and those the benchmark starts for the clients, keep off the servers'.
      Pin(getpid(), ClientCpus);
    }
    const char* tmp = std::getenv("TMPDIR");
    Root = fs::path(tmp ? tmp : "/tmp") / ("zelto-cluster-bench-" + std::to_string(getpid()));
    fs::create_directories(Root);
    setenv("ZELTO_MARIADB_PASSWORD", kPassword.c_str(), 1);
    Cluster = std::make_unique<test::TGaleraCluster>();
    Cluster->Start();
    for (int n = 0; n < test::TGaleraCluster::kNodes; ++n) Pin(Cluster->ServerPid(n), NodeCpus[n]);
    {
      standin::TMariaDBLink admin;
      Cluster->Connect(0, admin);
      MakeAccountAndTable(admin);
    }
    // The one server: the same settings as a node's, without the cluster.
    standin::TMariaDBServerLayout l;
    l.DataDir = (Root / "single").string();
    l.Socket = (Root / "single.sock").string();
    l.PidFile = (Root / "single.pid").string();
    l.ErrorLog = (Root / "single.log").string();
    l.ExtraOptions = {"--skip-networking=0",
                      "--bind-address=127.0.0.1",
                      "--port=" + std::to_string(SinglePort.Port()),
                      "--innodb-flush-log-at-trx-commit=2",
                      "--binlog-format=ROW",
                      "--innodb-autoinc-lock-mode=2"};
    Single = std::make_unique<standin::TMariaDBServer>(l);
    Single->Install();
    Single->Start();
    Pin(Single->ServerPid(), NodeCpus[0]);
    {
      standin::TMariaDBLink admin;
      admin.Connect(l.Socket, "root", "");
      MakeAccountAndTable(admin);
    }
    Cluster->AwaitSynced();
    OnSingle =
        std::make_unique<TStandInProcess>(Root / "s", "127.0.0.1:" + std::to_string(SinglePort.Port()));
    // One after the other: the first makes the schema on the cluster (the second would wait for it
    // anyway), and a first that cannot start leaves the second unstarted.
    OnNode[0] = std::make_unique<TStandInProcess>(Root / "a", Cluster->NodeList({0, 1, 2}));
    if (OnNode[0]->Port() != 0)
      OnNode[1] = std::make_unique<TStandInProcess>(Root / "b", Cluster->NodeList({1, 2, 0}));
    for (TStandInProcess* p : {OnSingle.get(), OnNode[0].get(), OnNode[1].get()})
      if (!p || p->Port() == 0) {
        Unavailable = "a stand-in did not start" + (p ? ": " + p->Output() : std::string());
        return;
      }
    Pin(OnSingle->Pid(), NodeCpus[0]);
    Pin(OnNode[0]->Pid(), NodeCpus[0]);
    Pin(OnNode[1]->Pid(), NodeCpus[1]);
  }
  ~TBackEnds() {
    OnSingle.reset();
    OnNode[0].reset();
    OnNode[1].reset();
    if (Single) Single->Stop();
    Cluster.reset();
    std::error_code ec;
    if (!Root.empty()) fs::remove_all(Root, ec);
  }
  // The labels' note of the processors.
  std::string Cpus() const {
    return ClientCpus.empty() ? ", nothing pinned (too few processors)"
                              : ", each server on " + std::to_string(kServerCpus) + " processors of its own";
  }
  // The stand-in client i of kClients talks to: the one on the server, or the two nodes' in turn.
  Word PortFor(bool cluster, int client) { return cluster ? OnNode[client % 2]->Port() : OnSingle->Port(); }
};

std::unique_ptr<TBackEnds> gBackEnds;

// Made by the first of a benchmark's threads to ask; the others wait for it.
TBackEnds& BackEnds() {
  static std::mutex making;
  std::lock_guard<std::mutex> g(making);
  if (!gBackEnds) gBackEnds = std::make_unique<TBackEnds>();
  return *gBackEnds;
}

std::unique_ptr<Tkvnxdb> Db(Word port) {
  std::unique_ptr<Tkvnxdb> db(New<Tkvnxdb>());
  db->SetMWHost(u"127.0.0.1");
  db->SetMWEndpoint(IntToStr(port));
  db->SetContext(u"Provider=MySQL;db=bench;user=app;pass=unused;");
  return db;
}

void Label(benchmark::State& state, bool cluster) {
  state.SetLabel(
      (cluster ? "two stand-ins on a three-node cluster" : "one stand-in on one server (reference)") +
      BackEnds().Cpus());
}

bool Ready(benchmark::State& state) {
  if (!BackEnds().Unavailable.empty()) {
    state.SkipWithError(("no cluster: " + BackEnds().Unavailable).c_str());
    return false;
  }
  return true;
}

// range(0): 1 on the cluster, 0 on the one server.
void BM_Inserts(benchmark::State& state) {
  if (!Ready(state)) return;
  const bool cluster = state.range(0) == 1;
  auto db = Db(BackEnds().PortFor(cluster, state.thread_index()));
  int n = 0;
  for (auto _ : state)
    db->WriteQuery(u"insert into rows_written (v, payload) values (" + IntToStr(++n) +
                   u", 'written by client " + IntToStr(state.thread_index()) + u"')");
  state.SetItemsProcessed(state.iterations());
  Label(state, cluster);
}
BENCHMARK(BM_Inserts)->Arg(0)->Arg(1)->Threads(kClients)->UseRealTime()->MinTime(3.0);

void BM_Reads(benchmark::State& state) {
  if (!Ready(state)) return;
  const bool cluster = state.range(0) == 1;
  auto db = Db(BackEnds().PortFor(cluster, state.thread_index()));
  Int64 id = 1 + (state.thread_index() * 997) % kRows, sum = 0;
  for (auto _ : state) {
    sum += db->FunctionQuery(u"select v from rows_read where id = " + IntToStr(id), Int64(0));
    id = id % kRows + 1;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  Label(state, cluster);
}
BENCHMARK(BM_Reads)->Arg(0)->Arg(1)->Threads(kReaders)->UseRealTime()->MinTime(3.0);

// Every client takes the next value of the same counter.
void BM_OneCounter(benchmark::State& state) {
  if (!Ready(state)) return;
  const bool cluster = state.range(0) == 1;
  TBackEnds& b = BackEnds();
  static std::atomic<long> retriesBefore{0};
  if (state.thread_index() == 0)
    retriesBefore = cluster ? b.OnNode[0]->Retries() + b.OnNode[1]->Retries() : b.OnSingle->Retries();
  TOwned<TKeyBotClient> k(New<TKeyBotClient>());
  k->Host = u"127.0.0.1";
  k->EndPoint = IntToStr(b.PortFor(cluster, state.thread_index()));
  Int64 last = 0;
  for (auto _ : state) last = k->GetNextID_str(u"bench-counter");
  benchmark::DoNotOptimize(last);
  state.SetItemsProcessed(state.iterations());
  Label(state, cluster);
  if (state.thread_index() == 0) {
    const long after = cluster ? b.OnNode[0]->Retries() + b.OnNode[1]->Retries() : b.OnSingle->Retries();
    // Per thousand values taken by all clients (this thread's count times the clients).
    state.counters["retries_per_1000"] = benchmark::Counter(
        1000.0 * static_cast<double>(after - retriesBefore) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations() * kClients)));
  }
}
BENCHMARK(BM_OneCounter)->Arg(0)->Arg(1)->Threads(kClients)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  // The stand-ins, the server and the cluster stop before the program's shutdown.
  return zp::bench::RunBenchmarksWithUnits(argc, argv, true, [] { zp::gBackEnds.reset(); });
}
