// A private MariaDB server in a folder of its own, for the stand-in back end and for the test programs:
// made with mariadb-install-db on first use, started with mariadbd on a unix socket without networking,
// waited for until it answers, and stopped again. It is the one way this project starts MariaDB, so the
// stand-in a user runs and the tests run the same server settings: utf8mb4, lower_case_table_names=1,
// the SQL mode without ANSI_QUOTES and NO_BACKSLASH_ESCAPES.
//
// The server runs below a watchdog (the program zelto-mariadb-watchdog beside this program), which
// stops it when this program's end closes the watchdog's standard input, also when this program is
// killed without cleaning up. With Supervise, a server that ends by itself is started again and the
// restart is logged.
//
// The server runs as the current user with an empty root password reachable only through its socket
// (no TCP), which only this user may open.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zp {
class TProcess;
class TAnonTask;
}  // namespace zp

namespace zp::standin {

struct TMariaDBServerLayout {
  // The server's data folder: made by Install, which needs its parent to exist.
  std::string DataDir;
  // Below 108 bytes (a unix socket's limit).
  std::string Socket;
  std::string PidFile;
  std::string ErrorLog;
  // Options after the common ones (a test server's smaller buffers and laxer flushing).
  std::vector<std::string> ExtraOptions;
};

class TMariaDBServer {
 public:
  explicit TMariaDBServer(TMariaDBServerLayout layout);
  ~TMariaDBServer();
  TMariaDBServer(const TMariaDBServer&) = delete;
  TMariaDBServer& operator=(const TMariaDBServer&) = delete;

  // A program of the MariaDB packages (mariadbd, mariadb-install-db) in the folders Debian installs it
  // to; empty when it is missing.
  static std::string FindProgram(const std::string& name);
  // The watchdog program beside the running program.
  static std::string WatchdogProgram();
  // The options every server of this project runs with (after mariadbd's own name).
  std::vector<std::string> ServerOptions() const;

  const TMariaDBServerLayout& Layout() const { return FLayout; }
  const std::string& Socket() const { return FLayout.Socket; }
  bool Installed() const;
  // Makes the data folder with mariadb-install-db (into a folder beside it, then renamed, so that an
  // interrupted first start leaves no half-made data folder). Raises std::runtime_error with the
  // installer's output when it fails.
  void Install();
  // Starts the server below its watchdog and returns once it answers; raises std::runtime_error with
  // the end of its log when it ends before or does not answer within two minutes.
  void Start();
  // Stops the server (and the supervision) and waits for its end. Harmless when not running.
  void Stop();
  // From now on a server that ends by itself is started again; log gets a line for each end and each
  // restart.
  void Supervise(std::function<void(const std::string&)> log);
  // Returns at once while the server serves; waits while it is being restarted; raises
  // std::runtime_error when it is stopped or its restart failed.
  void AwaitServing();
  // The server's process id (0 when not running).
  pid_t ServerPid() const;
  // The last bytes of the server's error log.
  std::string LogTail(size_t max = 4000) const;

 private:
  enum TState { stStopped, stServing, stRestarting, stFailed };
  void StartOnce();
  void RunSupervisor();
  TMariaDBServerLayout FLayout;
  std::unique_ptr<TProcess> FWatchdog;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  TState FState = stStopped;
  bool FStopping = false;
  pid_t FWatchdogPid = 0;
  std::function<void(const std::string&)> FLog;
  TAnonTask* FSupervisor = nullptr;
  bool FSupervisorDone = false;
};

// The name of the user this program runs as (the server's --user).
std::string CurrentUserName();

}  // namespace zp::standin
