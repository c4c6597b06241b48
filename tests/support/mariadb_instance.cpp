/*
 * Runs a private MariaDB server below a temporary folder and hands out fresh databases on it.
 * Start picks the paths, installs the data folder and launches the server; Connect and
 * CreateDatabase then work through its socket, so they need a started instance. Shared keeps one
 * instance for the whole program, made on first use and ended by a test cleanup.
 */
#include "support/mariadb_instance.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "mariadb_server.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

struct TMariaDBInstance::TImpl {
  fs::path Root;
  fs::path SocketDir;
  std::unique_ptr<standin::TMariaDBServer> Server;
};

namespace {
std::mutex gSharedLock;
std::unique_ptr<TMariaDBInstance> gShared;
}  // namespace

TMariaDBInstance& TMariaDBInstance::Shared() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  if (!gShared) {
    std::unique_ptr<TMariaDBInstance> made(new TMariaDBInstance());
    // Started before it is stored: if Start throws, gShared stays empty and the next call tries
    // again. Other callers wait on the lock meanwhile.
    made->Start();
    gShared = std::move(made);
    AtTestCleanup(&TMariaDBInstance::StopShared);
  }
  return *gShared;
}

void TMariaDBInstance::StopShared() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  // References from Shared() end here; a later call would start a new server.
  gShared.reset();
}

TMariaDBInstance::TMariaDBInstance() : FImpl(std::make_unique<TImpl>()) {}

TMariaDBInstance::~TMariaDBInstance() {
  Stop();
}

void TMariaDBInstance::Start() {
  if (standin::TMariaDBServer::FindProgram("mariadbd").empty() ||
      standin::TMariaDBServer::FindProgram("mariadb-install-db").empty())
    throw std::runtime_error(
        "MariaDB server not installed (mariadbd, mariadb-install-db); run scripts/setup-debian.sh");
  FImpl->Root = MakeTempDir("mariadb");
  // A unix socket path must stay below 108 bytes; a deep test root gets a short folder of its own.
  fs::path socket = FImpl->Root / "sock";
  // A path of 104 characters, for example, is replaced by one of 21, such as /tmp/zmdb-XXXXXX/sock
  // with the X's filled in by mkdtemp.
  if (socket.string().size() > 100) {
    std::string shortDir = "/tmp/zmdb-XXXXXX";
    if (mkdtemp(shortDir.data()) == nullptr)
      throw std::runtime_error("cannot make a folder for the MariaDB socket");
    FImpl->SocketDir = shortDir;
    socket = fs::path(shortDir) / "sock";
  }
  FSocket = socket.string();
  standin::TMariaDBServerLayout layout;
  layout.DataDir = (FImpl->Root / "data").string();
  layout.Socket = FSocket;
  layout.PidFile = (FImpl->Root / "mariadbd.pid").string();
  layout.ErrorLog = (FImpl->Root / "error.log").string();
  // Tests lose nothing when the machine fails: commits are not flushed one by one.
  layout.ExtraOptions = {"--innodb-flush-log-at-trx-commit=2"};
  FImpl->Server = std::make_unique<standin::TMariaDBServer>(layout);
  FImpl->Server->Install();
  FImpl->Server->Start();
}

void TMariaDBInstance::Stop() {
  // Makes a second Stop, or one before Start, do nothing, so the destructor can call it
  // regardless.
  if (!FImpl || !FImpl->Server) return;
  FImpl->Server->Stop();
  FImpl->Server.reset();
  std::error_code ec;
  if (!FImpl->SocketDir.empty()) fs::remove_all(FImpl->SocketDir, ec);
}

std::string TMariaDBInstance::CreateDatabase(const std::string& prefix) {
  // The name goes into the SQL text as it is, so a quote or backtick must not get through.
  for (char c : prefix)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      throw std::invalid_argument("database prefix: " + prefix);
  // The counter rises with each call, so one prefix can be used again: app_3, then app_4.
  const std::string name = prefix + "_" + std::to_string(++FNextDatabase);
  standin::TMariaDBLink link;
  Connect(link);
  link.Execute("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  return name;
}

void TMariaDBInstance::Connect(standin::TMariaDBLink& link, const std::string& database) const {
  link.Connect(FSocket, FUser, FPassword, database);
}

}  // namespace zp::test
