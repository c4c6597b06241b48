#include "support/mariadb_instance.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

namespace {

// Finds a server program in the folders Debian installs it to, then on PATH.
std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    fs::path p = fs::path(dir) / name;
    std::error_code ec;
    if (fs::exists(p, ec)) return p.string();
  }
  return {};
}

std::string ReadTail(const fs::path& p, size_t max = 4000) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return text.size() > max ? text.substr(text.size() - max) : text;
}

// Runs a program to its end; its output joined, or a runtime_error with it when it fails.
void RunToEnd(const std::string& exe, const std::vector<std::string>& args, const char* what) {
  TProcess p;
  p.Executable = exe;
  p.Arguments = args;
  p.UsePipes = true;
  p.Start();
  std::string out;
  char buf[4096];
  while (true) {
    Int64 n = p.ReadOutput(buf, sizeof buf);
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

struct TMariaDBInstance::TImpl {
  fs::path Root;
  fs::path ErrorLog;
  fs::path SocketDir;
  std::unique_ptr<TProcess> Watchdog;
};

namespace {
std::mutex gSharedLock;
std::unique_ptr<TMariaDBInstance> gShared;
}  // namespace

TMariaDBInstance& TMariaDBInstance::Shared() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  if (!gShared) {
    std::unique_ptr<TMariaDBInstance> made(new TMariaDBInstance());
    made->Start();
    gShared = std::move(made);
    AtTestCleanup(&TMariaDBInstance::StopShared);
  }
  return *gShared;
}

void TMariaDBInstance::StopShared() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  gShared.reset();
}

TMariaDBInstance::TMariaDBInstance() : FImpl(new TImpl) {}

TMariaDBInstance::~TMariaDBInstance() {
  Stop();
  delete FImpl;
}

void TMariaDBInstance::Start() {
  const std::string server = FindProgram("mariadbd");
  const std::string installer = FindProgram("mariadb-install-db");
  if (server.empty() || installer.empty())
    throw std::runtime_error(
        "MariaDB server not installed (mariadbd, mariadb-install-db); run scripts/setup-debian.sh");
  FImpl->Root = MakeTempDir("mariadb");
  const fs::path data = FImpl->Root / "data";
  fs::create_directories(data);
  // A unix socket path must stay below 108 bytes; a deep test root gets a short folder of its own.
  fs::path socket = FImpl->Root / "sock";
  if (socket.string().size() > 100) {
    std::string shortDir = "/tmp/zmdb-XXXXXX";
    if (mkdtemp(shortDir.data()) == nullptr)
      throw std::runtime_error("cannot make a folder for the MariaDB socket");
    FImpl->SocketDir = shortDir;
    socket = fs::path(shortDir) / "sock";
  }
  FSocket = socket.string();
  FImpl->ErrorLog = FImpl->Root / "error.log";
  // The server runs as the current user: mariadbd refuses to run as root unless told so by name.
  RunToEnd("/bin/sh",
           {"-c",
            "exec \"$0\" --no-defaults --datadir=\"$1\" --auth-root-authentication-method=normal "
            "--skip-test-db --skip-name-resolve --user=\"$(id -un)\"",
            installer, data.string()},
           "mariadb-install-db");
  // The watchdog: starts the server, then waits on its standard input, which is a pipe from this
  // program; when this program ends (cleanly or not) the read returns and the server is stopped.
  auto dog = std::make_unique<TProcess>();
  dog->Executable = "/bin/sh";
  dog->Arguments = {
      "-c",
      "\"$0\" --no-defaults --datadir=\"$1\" --socket=\"$2\" --skip-networking --pid-file=\"$3\" "
      "--log-error=\"$4\" --user=\"$(id -un)\" --skip-log-bin --open-files-limit=4096 "
      "--table-open-cache=1000 --max-connections=300 --innodb-buffer-pool-size=64M "
      "--innodb-flush-log-at-trx-commit=2 --character-set-server=utf8mb4 "
      "--collation-server=utf8mb4_unicode_ci & pid=$!; read _; kill $pid; wait $pid",
      server,
      data.string(),
      FSocket,
      (FImpl->Root / "mariadbd.pid").string(),
      FImpl->ErrorLog.string()};
  dog->Pipes = {TProcessPipe{{0}, true}};
  dog->Start();
  FImpl->Watchdog = std::move(dog);
  // Ready once a connection succeeds; given up when the server ends or after two minutes.
  std::string lastError;
  const bool up = WaitUntil(
      [&] {
        if (!FImpl->Watchdog->IsRunning()) return true;
        try {
          standin::TMariaDBLink probe;
          probe.Connect(FSocket, FUser, FPassword);
          return true;
        } catch (const std::exception& e) {
          lastError = e.what();
          FImpl->Watchdog->WaitForActivity(50);
          return false;
        }
      },
      120000);
  if (!up || !FImpl->Watchdog->IsRunning()) {
    const std::string log = ReadTail(FImpl->ErrorLog);
    Stop();
    throw std::runtime_error("private MariaDB server did not start (" + lastError + "):\n" + log);
  }
}

void TMariaDBInstance::Stop() {
  if (!FImpl || !FImpl->Watchdog) return;
  // Closing the watchdog's input stops the server; its end is waited for so the data folder can go.
  FImpl->Watchdog->ClosePipe(0);
  FImpl->Watchdog->WaitForExit();
  FImpl->Watchdog.reset();
  std::error_code ec;
  if (!FImpl->SocketDir.empty()) fs::remove_all(FImpl->SocketDir, ec);
}

std::string TMariaDBInstance::CreateDatabase(const std::string& prefix) {
  for (char c : prefix)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      throw std::invalid_argument("database prefix: " + prefix);
  const std::string name = prefix + "_" + std::to_string(++FNextDatabase);
  standin::TMariaDBLink link;
  Connect(link);
  link.Execute("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  return name;
}

void TMariaDBInstance::Connect(standin::TMariaDBLink& link, const std::string& database) const {
  link.Connect(FSocket, FUser, FPassword, database);
}

}  // namespace zp::test
