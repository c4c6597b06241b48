// The one-machine back end's start and its sign-in, against what they cannot do without:
// - first start: zelto-standin --data on an empty folder until it serves (its "port" line: MariaDB made
//   and started below its watchdog, the schema applied, the services listening), against
//   mariadb-install-db plus a bare mariadbd start with the same options until a connection succeeds;
// - warm start: the same on a folder made before, against the bare mariadbd start on a made data folder;
// - sign-in: one round trip of the player's sign-in (the user query, the password check, the session's
//   id and row) against the program, against crypto_pwhash_str_verify alone on the same kind of hash
//   (Argon2id at libsodium's interactive limits, the cost sign-in gives every new hash), which is most
//   of a sign-in's time.
// Starting and stopping happen outside the timed part where they are not the thing measured.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "mariadb_link.h"
#include "mariadb_server.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

fs::path NewFolder(const char* hint) {
  static int n = 0;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path p = fs::path(tmp ? tmp : "/tmp") / (std::string(hint) + std::to_string(++n));
  fs::create_directories(p);
  return p;
}

// zelto-standin serving on a folder, started and stopped by the benchmark.
class TStandInProcess {
 public:
  explicit TStandInProcess(const std::vector<std::string>& args, const std::string& input = {}) {
    P.Executable = (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-standin").string();
    P.Arguments = args;
    P.UsePipes = true;
    P.Pipes = {TProcessPipe{{0}, true}};
    P.Start();
    if (!input.empty()) P.WritePipe(1, input.data(), static_cast<Int64>(input.size()));
  }
  ~TStandInProcess() { Stop(); }
  // Waits for the port line (0 when the program ends without one).
  int Port() {
    char buf[4096];
    while (true) {
      for (Int64 n; (n = P.ReadOutput(buf, sizeof buf)) > 0;) Out.append(buf, static_cast<size_t>(n));
      const size_t at = Out.find("port ");
      if (at != std::string::npos && Out.find('\n', at) != std::string::npos)
        return std::stoi(Out.substr(at + 5));
      if (!P.IsRunning()) return 0;
      P.WaitForActivity(1000);
    }
  }
  void CloseInput() { P.ClosePipe(1); }
  int Stop() {
    if (P.HasExited()) return P.GetExitStatus();
    P.WritePipe(1, "quit\n", 5);
    char buf[4096];
    while (P.IsRunning()) {
      P.WaitForActivity(1000);
      while (P.ReadOutput(buf, sizeof buf) > 0) {
      }
    }
    return P.WaitForExit();
  }
  TProcess P;
  std::string Out;
};

// A bare mariadbd with the stand-in's options on a data folder, until a connection succeeds.
std::unique_ptr<TProcess> StartBareServer(const standin::TMariaDBServer& layout) {
  auto p = std::make_unique<TProcess>();
  p->Executable = standin::TMariaDBServer::FindProgram("mariadbd");
  p->Arguments = layout.ServerOptions();
  p->UsePipes = true;
  p->Start();
  while (p->IsRunning()) {
    try {
      standin::TMariaDBLink probe;
      probe.Connect(layout.Socket(), "root", "");
      return p;
    } catch (const std::exception&) {
      p->WaitForActivity(10);
    }
  }
  return nullptr;
}

void StopBareServer(std::unique_ptr<TProcess>& p) {
  if (!p) return;
  SignalProcess(p->GetProcessID(), SignalTerminate);
  p->WaitForExit();
  p.reset();
}

standin::TMariaDBServerLayout LayoutIn(const fs::path& dir) {
  standin::TMariaDBServerLayout l;
  l.DataDir = (dir / "mariadb").string();
  l.Socket = (dir / "mariadb.sock").string();
  l.PidFile = (dir / "mariadb.pid").string();
  l.ErrorLog = (dir / "mariadb.log").string();
  return l;
}

void BM_StandInFirstStart(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path dir = NewFolder("first");
    TStandInProcess s({"--data", dir.string()});
    if (s.Port() == 0) {
      state.SkipWithError(s.Out.c_str());
      break;
    }
    state.PauseTiming();
    s.Stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StandInFirstStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_InstallDbAndBareServerStart(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path dir = NewFolder("bare");
    standin::TMariaDBServer server(LayoutIn(dir));
    server.Install();
    auto p = StartBareServer(server);
    if (!p) {
      state.SkipWithError("mariadbd did not start");
      break;
    }
    state.PauseTiming();
    StopBareServer(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstallDbAndBareServerStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StandInWarmStart(benchmark::State& state) {
  const fs::path dir = NewFolder("warm");
  TStandInProcess({"--data", dir.string(), "--list-accounts"}).Stop();
  for (auto _ : state) {
    TStandInProcess s({"--data", dir.string()});
    if (s.Port() == 0) {
      state.SkipWithError(s.Out.c_str());
      break;
    }
    state.PauseTiming();
    s.Stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StandInWarmStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_BareServerWarmStart(benchmark::State& state) {
  const fs::path dir = NewFolder("barewarm");
  standin::TMariaDBServer server(LayoutIn(dir));
  server.Install();
  for (auto _ : state) {
    auto p = StartBareServer(server);
    if (!p) {
      state.SkipWithError("mariadbd did not start");
      break;
    }
    state.PauseTiming();
    StopBareServer(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareServerWarmStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SignInRoundTrip(benchmark::State& state) {
  const fs::path dir = NewFolder("signin");
  {
    TStandInProcess add({"--data", dir.string(), "--add-account"}, "ann@example.org\nAnn\nSecret-1\n");
    add.CloseInput();
    add.Stop();
  }
  TStandInProcess s({"--data", dir.string()});
  const int port = s.Port();
  if (port == 0) {
    state.SkipWithError(s.Out.c_str());
    return;
  }
  TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
  login->Settings.Endpoint = IntToStr(port);
  for (auto _ : state)
    if (!login->Login(u"ann@example.org", u"Secret-1").Success) {
      state.SkipWithError("sign-in failed");
      break;
    }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignInRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PasswordVerifyAlone(benchmark::State& state) {
  const std::string hash = StringToUTF8(
      HashPassword(u"Secret-1", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE));
  for (auto _ : state)
    if (crypto_pwhash_str_verify(hash.c_str(), "Secret-1", 8) != 0) state.SkipWithError("verify failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PasswordVerifyAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
