#include "mariadb_server.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/platform/process.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "mariadb_link.h"

namespace zp::standin {

namespace fs = std::filesystem;

namespace {

// Runs a program to its end; raises with its output when it fails.
void RunToEnd(const std::string& exe, const std::vector<std::string>& args, const char* what) {
  TProcess p;
  p.Executable = exe;
  p.Arguments = args;
  p.UsePipes = true;
  p.Start();
  std::string out;
  char buf[4096];
  while (true) {
    const Int64 n = p.ReadOutput(buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (p.IsRunning() || p.BytesAvailable() > 0) {
      p.WaitForActivity(200);
      continue;
    }
    break;
  }
  const int status = p.WaitForExit();
  if (status != 0)
    throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(status) + "):\n" + out);
}

}  // namespace

std::string CurrentUserName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return std::to_string(geteuid());
}

std::string TMariaDBServer::FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / name;
    std::error_code ec;
    if (fs::exists(p, ec)) return p.string();
  }
  return {};
}

std::string TMariaDBServer::WatchdogProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "zelto-mariadb-watchdog").string();
}

TMariaDBServer::TMariaDBServer(TMariaDBServerLayout layout) : FLayout(std::move(layout)) {}

TMariaDBServer::~TMariaDBServer() {
  Stop();
}

std::vector<std::string> TMariaDBServer::ServerOptions() const {
  // --no-defaults first: no my.cnf of the machine changes what the project relies on. The server runs
  // as the current user (mariadbd refuses root unless told so by name; other users may not name one).
  std::vector<std::string> o = {
      "--no-defaults",
      "--datadir=" + FLayout.DataDir,
      "--socket=" + FLayout.Socket,
      "--skip-networking",
      "--pid-file=" + FLayout.PidFile,
      "--log-error=" + FLayout.ErrorLog,
      "--skip-log-bin",
      "--skip-name-resolve",
      "--lower-case-table-names=1",
      "--character-set-server=utf8mb4",
      "--collation-server=utf8mb4_general_ci",
      "--sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION",
      "--open-files-limit=4096",
      "--table-open-cache=1000",
      "--max-connections=300",
      "--innodb-buffer-pool-size=64M"};
  if (geteuid() == 0) o.push_back("--user=" + CurrentUserName());
  o.insert(o.end(), FLayout.ExtraOptions.begin(), FLayout.ExtraOptions.end());
  return o;
}

bool TMariaDBServer::Installed() const {
  std::error_code ec;
  return fs::is_directory(fs::path(FLayout.DataDir) / "mysql", ec);
}

void TMariaDBServer::Install() {
  const std::string installer = FindProgram("mariadb-install-db");
  if (installer.empty() || FindProgram("mariadbd").empty())
    throw std::runtime_error(
        "MariaDB server not installed (mariadbd, mariadb-install-db); run scripts/setup-debian.sh");
  const fs::path target(FLayout.DataDir);
  const fs::path making = target.string() + ".new";
  std::error_code ec;
  // A folder of that name that is not a server's data folder is not this program's to replace.
  if (fs::exists(target, ec) && !fs::is_empty(target, ec))
    throw std::runtime_error(target.string() + " exists but holds no MariaDB data folder; move it away");
  fs::remove_all(making, ec);
  fs::create_directories(making);
  RunToEnd(
      installer,
      {"--no-defaults", "--datadir=" + making.string(), "--auth-root-authentication-method=normal",
       "--skip-test-db", "--skip-name-resolve", "--user=" + CurrentUserName(), "--lower-case-table-names=1",
       "--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci"},
      "mariadb-install-db");
  fs::remove_all(target, ec);
  fs::rename(making, target);
}

void TMariaDBServer::StartOnce() {
  const std::string server = FindProgram("mariadbd");
  if (server.empty()) throw std::runtime_error("MariaDB server not installed (mariadbd)");
  const std::string watchdog = WatchdogProgram();
  std::error_code ec;
  if (!fs::exists(watchdog, ec)) throw std::runtime_error("the MariaDB watchdog is missing: " + watchdog);
  auto dog = std::make_unique<TProcess>();
  dog->Executable = watchdog;
  dog->Arguments = {server};
  for (auto& o : ServerOptions()) dog->Arguments.push_back(o);
  // Standard input is a pipe from this program: its end (however this program ends) stops the server.
  dog->Pipes = {TProcessPipe{{0}, true}};
  dog->Start();
  TProcess* p = dog.get();
  {
    std::lock_guard<std::mutex> g(FLock);
    FWatchdog = std::move(dog);
    FWatchdogPid = p->GetProcessID();
  }
  // Ready once a connection succeeds; given up when the server ends or after two minutes.
  std::string lastError;
  for (int attempt = 0; attempt < 12000; ++attempt) {
    if (!p->IsRunning()) break;
    try {
      TMariaDBLink probe;
      probe.Connect(FLayout.Socket, "root", "");
      return;
    } catch (const std::exception& e) {
      lastError = e.what();
      p->WaitForActivity(10);
    }
  }
  const std::string log = LogTail();
  if (p->IsRunning()) SignalProcess(p->GetProcessID(), SignalTerminate);
  p->WaitForExit();
  throw std::runtime_error("the private MariaDB server did not start (" + lastError + "):\n" + log);
}

void TMariaDBServer::Start() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = false;
  }
  StartOnce();
  std::lock_guard<std::mutex> g(FLock);
  FState = stServing;
  FChanged.notify_all();
}

void TMariaDBServer::Supervise(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> g(FLock);
  if (FSupervisor || !FWatchdog) return;
  FLog = std::move(log);
  FSupervisorDone = false;
  FSupervisor = TPM()->NeedThread<TAnonTask>(nullptr);
  FSupervisor->SetProc([this](TAnonTask*) { RunSupervisor(); });
  FSupervisor->Start();
}

void TMariaDBServer::RunSupervisor() {
  while (true) {
    TProcess* dog;
    {
      std::lock_guard<std::mutex> g(FLock);
      dog = FWatchdog.get();
    }
    // Only this thread waits on the watchdog while it supervises; Stop signals it by its pid.
    while (dog->IsRunning()) dog->WaitForActivity(60000);
    const int status = dog->GetExitStatus();
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FStopping) break;
      FState = stRestarting;
      FChanged.notify_all();
    }
    FLog("MariaDB ended by itself (watchdog status " + std::to_string(status) + "); starting it again");
    try {
      StartOnce();
      std::unique_lock<std::mutex> g(FLock);
      if (FStopping) {
        // Stopped while it restarted: the new server goes too (the loop then sees its end).
        const pid_t pid = FWatchdogPid;
        g.unlock();
        SignalProcess(pid, SignalTerminate);
        continue;
      }
      FState = stServing;
      FChanged.notify_all();
      g.unlock();
      FLog("MariaDB serves again");
    } catch (const std::exception& e) {
      FLog(std::string("MariaDB did not start again: ") + e.what());
      std::lock_guard<std::mutex> g(FLock);
      FState = stFailed;
      FChanged.notify_all();
      break;
    }
  }
  std::lock_guard<std::mutex> g(FLock);
  FSupervisorDone = true;
  FChanged.notify_all();
}

void TMariaDBServer::Stop() {
  TAnonTask* supervisor;
  pid_t pid;
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = true;
    supervisor = FSupervisor;
    pid = FWatchdogPid;
  }
  if (supervisor) {
    // The watchdog stops the server on SIGTERM as on the end of its input.
    SignalProcess(pid, SignalTerminate);
    {
      std::unique_lock<std::mutex> g(FLock);
      FChanged.wait(g, [&] { return FSupervisorDone; });
    }
    supervisor->WaitFor(0);
    TPM()->NoNeedThread(supervisor);
    std::lock_guard<std::mutex> g(FLock);
    FSupervisor = nullptr;
  }
  std::unique_ptr<TProcess> dog;
  {
    std::lock_guard<std::mutex> g(FLock);
    dog = std::move(FWatchdog);
    FWatchdogPid = 0;
    FState = stStopped;
    FChanged.notify_all();
  }
  if (dog) {
    // Closing the watchdog's input stops the server; its end is waited for so the folder can go.
    dog->ClosePipe(0);
    dog->WaitForExit();
  }
}

void TMariaDBServer::AwaitServing() {
  std::unique_lock<std::mutex> g(FLock);
  // A connection that just failed while the state still says serving: the supervisor has not seen
  // the server's end yet (the watchdog reports it within moments).
  if (FState == stServing) FChanged.wait_for(g, std::chrono::milliseconds(20));
  FChanged.wait(g, [&] { return FState != stRestarting; });
  if (FState == stStopped) throw std::runtime_error("the MariaDB server is stopped");
  if (FState == stFailed) throw std::runtime_error("the MariaDB server did not start again");
}

pid_t TMariaDBServer::ServerPid() const {
  std::ifstream in(FLayout.PidFile);
  long pid = 0;
  if (!(in >> pid)) return 0;
  return static_cast<pid_t>(pid);
}

std::string TMariaDBServer::LogTail(size_t max) const {
  std::ifstream in(FLayout.ErrorLog, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return text.size() > max ? text.substr(text.size() - max) : text;
}

}  // namespace zp::standin
