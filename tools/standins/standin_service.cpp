#include "standin_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "file_service_standin.h"
#include "fresh_install.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "kvnx_standin.h"
#include "mariadb_server.h"
#include "sql_mariadb_engine.h"
#include "standin_accounts.h"
#include "standin_schema.h"
#include "standin_settings.h"
#include "standin_venues.h"
#include "songbook_handover.h"

namespace zp::standin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWhat = "stand-in (not the product's back end)";

// A log line (standard error): every one says what this program is.
void Say(const std::string& line) {
  std::cerr << "zelto-standin: " << kWhat << ": " << line << "\n";
  std::cerr.flush();
}

// A status line (standard output).
void Status(const std::string& line) {
  std::cout << kWhat << ": " << line << "\n";
}

// The lock file of a data folder: held while a stand-in runs on it (the system drops it when the
// process ends in any way).
class TFolderLock {
 public:
  explicit TFolderLock(const fs::path& file) {
    FFd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0 && flock(FFd, LOCK_EX | LOCK_NB) == 0) {
      FHeld = true;
      const std::string pid = std::to_string(getpid()) + "\n";
      if (ftruncate(FFd, 0) == 0) [[maybe_unused]]
        const ssize_t n = pwrite(FFd, pid.data(), pid.size(), 0);
    }
  }
  ~TFolderLock() {
    if (FFd >= 0) close(FFd);
  }
  bool Held() const { return FHeld; }
  bool Opened() const { return FFd >= 0; }

 private:
  int FFd = -1;
  bool FHeld = false;
};

// The own server's socket: in the data folder, or (a path too long for a socket) in the user's runtime
// folder under a name made from the data folder's.
std::optional<std::string> SocketFor(const fs::path& dir) {
  const std::string inside = (dir / "mariadb.sock").string();
  if (inside.size() <= 100) return inside;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return std::nullopt;
  std::ostringstream name;
  name << "zelto-standin-" << std::hex << std::hash<std::string>{}(dir.string()) << ".sock";
  const std::string outside = (fs::path(runtime) / name.str()).string();
  if (outside.size() > 100) return std::nullopt;
  return outside;
}

// One line of standard input without its line end; prompt first on a terminal, without echo for a
// secret. nullopt at the end of input.
std::optional<std::string> ReadLine(const char* prompt, bool secret) {
  const bool tty = isatty(0) != 0;
  termios saved{};
  bool restore = false;
  if (tty) {
    std::cerr << prompt;
    std::cerr.flush();
    if (secret && tcgetattr(0, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      restore = tcsetattr(0, TCSANOW, &quiet) == 0;
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (restore) {
    tcsetattr(0, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Where the services' MariaDB is: the program's own server, or one someone else runs.
struct TBackendDatabase {
  std::unique_ptr<TMariaDBServer> Own;
  TMariaDBTarget Target;
};

// Starts (first making) the own server, or names the other one; then brings the schema up to date.
TBackendDatabase OpenDatabase(const TStandInOptions& o, const fs::path& dir, bool startOwn) {
  TBackendDatabase d;
  d.Target = TMariaDBTarget(o.MariaDBSocket, o.MariaDBUser, o.MariaDBPassword);
  if (!o.MariaDBHost.empty()) {
    // One server or a cluster's nodes: every connection of the stand-in goes to the same node, and to
    // the next one that is Synced when that node goes (each change is logged).
    d.Target.Nodes = std::make_shared<TMariaDBNodes>();
    d.Target.Nodes->List = ParseNodeList(o.MariaDBHost, o.MariaDBPort, o.MariaDBTlsCA);
    d.Target.Nodes->Log = Say;
  }
  if (o.MariaDBSocket.empty() && o.MariaDBHost.empty()) {
    const auto socket = SocketFor(dir);
    if (!socket)
      throw std::runtime_error(
          "the data folder's path is too long for MariaDB's socket; choose a shorter "
          "--data or set XDG_RUNTIME_DIR");
    d.Target.Socket = *socket;
    d.Target.User = "root";
    d.Target.Password.clear();
    if (startOwn) {
      TMariaDBServerLayout layout;
      layout.DataDir = (dir / "mariadb").string();
      layout.Socket = *socket;
      layout.PidFile = (dir / "mariadb.pid").string();
      layout.ErrorLog = (dir / "mariadb.log").string();
      d.Own = std::make_unique<TMariaDBServer>(layout);
      if (!d.Own->Installed()) {
        Say("making its MariaDB data folder in " + layout.DataDir);
        d.Own->Install();
      }
      d.Own->Start();
      Say("its MariaDB server (log " + layout.ErrorLog + ") serves on " + *socket);
      TMariaDBServer* own = d.Own.get();
      d.Target.AwaitServer = [own] {
        try {
          own->AwaitServing();
        } catch (const std::exception& e) {
          throw EMariaDBError(0, e.what());
        }
      };
    }
  }
  auto link = ConnectTarget(d.Target, {});
  // All of it in this stand-in's turn: another one starting at once on the same server or cluster
  // waits, then finds it done.
  UpgradeSchema(*link, Say, StandInSchemaText(), [&] {
    ConvertSongBookCollation(*link, Say);
    // The song book's upgrade makes its own tables in roke2 (the run command runs it).
    HandOverToSongBook(*link, Say);
    // A song book upgraded before its newest pre-schema section existed gets that section now.
    auto book = ConnectTarget(d.Target, {});
    CompleteSongBookPreSchema(*book, "roke2", Say);
  });
  return d;
}

int AccountCommand(const TStandInOptions& o, TMariaDBLink& link) {
  if (o.ListAccounts) {
    for (const auto& a : ListAccounts(link))
      std::cout << a.UserID << "\t" << a.Email << "\t" << a.Nickname << "\n";
    return 0;
  }
  std::string email = o.Email;
  std::string nickname = o.Nickname;
  if (email.empty()) email = ReadLine("e-mail: ", false).value_or("");
  if (nickname.empty()) nickname = ReadLine("nickname: ", false).value_or("");
  std::string password = ReadLine("password: ", true).value_or("");
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    const auto id = AddAccount(link, email, nickname, password);
    sodium_memzero(password.data(), password.size());
    std::cout << id << "\n";
    Say("account " + std::to_string(id) + " added for " + email);
    return 0;
  } catch (const std::exception& e) {
    sodium_memzero(password.data(), password.size());
    Say(std::string("no account added: ") + e.what());
    return 1;
  }
}

int VenueCommand(const TStandInOptions& o, TMariaDBLink& link) {
  try {
    if (o.ListVenues) {
      for (const auto& v : ListVenues(link)) {
        std::cout << v.VenueID << "\t" << v.Name;
        for (const auto& b : v.Books) std::cout << "\t" << b;
        std::cout << "\n";
      }
      return 0;
    }
    if (o.AddVenue) {
      const auto id = AddVenue(link, o.Name, o.Latitude, o.Longitude);
      std::cout << id << "\n";
      Say("venue " + std::to_string(id) + " \"" + o.Name + "\" added");
      return 0;
    }
    const auto id = AddBook(link, {o.Name, o.VenueID, o.Owner});
    std::cout << id << "\n";
    Say("book " + std::to_string(id) + " \"" + o.Name + "\" added" +
        (o.VenueID > 0 ? ", offered at venue " + std::to_string(o.VenueID) : std::string()) +
        (o.Owner.empty() ? std::string() : ", owned by " + o.Owner));
    return 0;
  } catch (const std::exception& e) {
    Say(std::string(o.ListVenues ? "no venues listed: "
                    : o.AddVenue ? "no venue added: "
                                 : "no book added: ") +
        e.what());
    return 1;
  }
}

// Serves until SIGTERM, SIGINT, SIGHUP or a "quit" line; "status" prints the status lines. The end of
// standard input does not stop a service started in the background.
void ServeUntilStopped(int signals, const std::function<void()>& status) {
  bool inputOpen = true;
  std::string pending;
  while (true) {
    pollfd fds[2] = {{inputOpen ? 0 : -1, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      [[maybe_unused]] const ssize_t n = read(signals, &info, sizeof info);
      Say("stopping on signal " + std::to_string(info.ssi_signo));
      return;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[512];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        inputOpen = false;
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") return;
        if (line == "status") status();
      }
    }
  }
}

}  // namespace

int RunOneMachine(const TStandInOptions& o) {
  // Signals end the service through its loop, on every thread the same: blocked before any starts.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

  const fs::path dir = o.DataDir.empty() ? fs::path(DefaultStandInDataFolder()) : fs::path(o.DataDir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The folder holds the server's socket, reachable as MariaDB's root without a password: this user's
  // alone.
  if (!fs::is_directory(dir) || chmod(dir.c_str(), 0700) != 0) {
    Say("cannot use the data folder " + dir.string());
    return 1;
  }
  const bool external = !o.MariaDBSocket.empty() || !o.MariaDBHost.empty();
  TFolderLock lock(dir / "standin.lock");
  // The commands that change or list rows work beside a stand-in that serves on the folder.
  const bool venues = o.AddVenue || o.AddBook || o.ListVenues;
  const bool accounts = o.AddAccount || o.ListAccounts || venues;
  if (!lock.Held() && !(accounts && lock.Opened())) {
    Say("another stand-in runs on the data folder " + dir.string() +
        " (its lock file standin.lock is held); "
        "this one does not start");
    return 1;
  }
  try {
    if (accounts) {
      // With a stand-in running on the folder its server is used; otherwise this one starts it.
      TBackendDatabase db = OpenDatabase(o, dir, lock.Held() && !external);
      auto link = ConnectTarget(db.Target, {});
      const int r = venues ? VenueCommand(o, *link) : AccountCommand(o, *link);
      link.reset();
      if (db.Own) db.Own->Stop();
      return r;
    }
    RegisterStandInUnits();
    TBackendDatabase db = OpenDatabase(o, dir, !external);
    if (db.Own) db.Own->Supervise(Say);
    std::unique_ptr<TFileServiceStandIn> files;
    {
      // The warehouse checks sessions in its own database: the live one, where sign-in makes them.
      TWarehouseDatabase warehouse;
      warehouse.Database = "roke2";
      // roke2 is the song book's database: its upgrade makes the warehouse tables.
      warehouse.MakeTables = false;
      // The warehouse's connections are made as the rest of the stand-in's: its own server's socket, or
      // the server or cluster node over TCP.
      warehouse.Socket = db.Target.Socket;
      warehouse.User = db.Target.User;
      warehouse.Password = db.Target.Password;
      warehouse.Connect = [target = db.Target](const std::string& database) {
        return ConnectTarget(target, database);
      };
      files = std::make_unique<TFileServiceStandIn>(UTF8ToString((dir / "store").string()), warehouse);
    }
    {
      TKVNXStandIn server;
      server.RecordRequests = false;
      server.MariaDB = db.Target;
      // A new song-book database is brought to its schema through this stand-in (fresh_install.h).
      server.FreshInstall = true;
      server.ListenAddress = o.Listen;
      server.Start(static_cast<Word>(o.Port));
      const std::string where = o.Listen + ":" + std::to_string(server.Port());
      if (o.Listen != "127.0.0.1" && o.Listen != "::1" && o.Listen != "localhost")
        Say("listening on " + o.Listen +
            ": KVNX carries no encryption of its own; every host that reaches it "
            "can read and send statements");
      if (!o.BackendIni.empty()) {
        const std::string path = o.BackendIni == "-" ? DefaultBackendIniPath() : o.BackendIni;
        const std::string host = o.Listen == "0.0.0.0" || o.Listen == "::" ? "127.0.0.1" : o.Listen;
        WriteBackendIni(path, host, server.Port());
        Say("the player's back-end settings in " + path + " point at " + host + ":" +
            std::to_string(server.Port()));
      }
      const auto status = [&] {
        Status(StringToUTF8(server.Status()));
        Status(StringToUTF8(files->Status()));
        std::string version;
        try {
          version = "schema version " + std::to_string(SchemaVersionOf(*ConnectTarget(db.Target, {})));
        } catch (const std::exception& e) {
          version = std::string("not reachable: ") + e.what();
        }
        Status("MariaDB: " +
               (db.Own ? "its own server on " + db.Target.Socket
                       : "a server elsewhere, " + db.Target.Address().Describe()) +
               ", " + version + ", " + std::to_string(ConflictRetries()) +
               " runs again after certification conflicts");
        std::cout.flush();
      };
      std::cout << "port " << server.Port() << " (" << kWhat << " on " << where << ")\n";
      status();
      ServeUntilStopped(signals, status);
      server.Stop();
    }
    files.reset();
    if (db.Own) db.Own->Stop();
    Say("stopped");
  } catch (const std::exception& e) {
    Say(std::string("cannot run: ") + e.what());
    return 1;
  }
  InitShutdown();
  return 0;
}

}  // namespace zp::standin
