// The program zelto-standin as a process for the stand-in's tests, and what they ask of it: sign-in as
// the player does it, the id service's client, accounts added through the program.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "services/keybot_client.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

inline const std::string kPassword = "Secret-1 p\xC3\xA4ss";

// zelto-standin as a process: its output (standard output and error joined) gathered as it comes, its
// standard input a pipe of ours.
class TStandIn {
 public:
  explicit TStandIn(std::vector<std::string> args, const std::string& input = {}, bool closeInput = false) {
    FProcess.Executable = (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-standin").string();
    FProcess.Arguments = std::move(args);
    FProcess.UsePipes = true;
    FProcess.Pipes = {TProcessPipe{{0}, true}};
    FProcess.Start();
    if (!input.empty()) FProcess.WritePipe(1, input.data(), static_cast<Int64>(input.size()));
    if (closeInput) FProcess.ClosePipe(1);
  }
  ~TStandIn() {
    if (!FProcess.HasExited()) {
      Send("quit\n");
      Wait();
    }
  }
  // Waits until the output holds text (true) or the program has ended without it (false).
  bool WaitFor(const std::string& text) {
    while (true) {
      Pump();
      if (FOutput.find(text) != std::string::npos) return true;
      if (!FProcess.IsRunning()) {
        Pump();
        return FOutput.find(text) != std::string::npos;
      }
      FProcess.WaitForActivity(1000);
    }
  }
  // The port of a serving stand-in (after its "port " line).
  Word Port() {
    if (!WaitFor("port ")) return 0;
    return static_cast<Word>(std::stoi(FOutput.substr(FOutput.find("port ") + 5)));
  }
  void Send(const std::string& text) { FProcess.WritePipe(1, text.data(), static_cast<Int64>(text.size())); }
  // Its exit code once it has ended.
  int Wait() {
    while (FProcess.IsRunning()) {
      Pump();
      FProcess.WaitForActivity(1000);
    }
    Pump();
    return FProcess.WaitForExit() / 256;
  }
  void Kill() {
    SignalProcess(FProcess.GetProcessID(), SignalKill);
    Wait();
  }
  pid_t Pid() const { return FProcess.GetProcessID(); }
  std::string Output() {
    Pump();
    return FOutput;
  }

 private:
  void Pump() {
    char buf[4096];
    for (Int64 n; (n = FProcess.ReadOutput(buf, sizeof buf)) > 0;)
      FOutput.append(buf, static_cast<size_t>(n));
  }
  TProcess FProcess;
  std::string FOutput;
};

inline bool Alive(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
  return false;
}

inline pid_t ServerPid(const fs::path& dir) {
  std::ifstream in(dir / "mariadb.pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

inline std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when the command line of any process of the machine holds the text (what ps shows).
inline bool AnyCommandLineHolds(const std::string& text) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (CommandLine(static_cast<pid_t>(std::stol(name))).find(text) != std::string::npos) return true;
  }
  return false;
}

// True when the process holds a listening TCP socket on the IPv4 address (dotted, e.g. "127.0.0.1") and
// port: its socket inodes (/proc/<pid>/fd) looked up among the listening sockets of /proc/net/tcp. Asking
// the process itself, not whether something answers there: on a busy machine another program may listen
// on the same port of another address.
inline bool ListensOn(pid_t pid, const std::string& address, unsigned port) {
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
  }
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
  char want[16];
  std::snprintf(want, sizeof want, "%02X%02X%02X%02X:%04X", d, c, b, a, port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && local == want && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
      return true;
  }
  return false;
}

inline std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sign-in as the player does it, on the live tier of the stand-in at port.
inline TLoginResult SignIn(Word port, const UnicodeString& login, const std::string& password,
                           const UnicodeString& host = u"127.0.0.1") {
  TOwned<TzpTarnLogin> l(New<TzpTarnLogin>());
  l->Settings.MySQLMiddlewareHost = host;
  l->Settings.Endpoint = IntToStr(port);
  return l->Login(login, UTF8ToString(password));
}

inline TOwned<TKeyBotClient> KeyBot(Word port, const UnicodeString& host = u"127.0.0.1") {
  TOwned<TKeyBotClient> c(New<TKeyBotClient>());
  c->Host = host;
  c->EndPoint = IntToStr(port);
  return c;
}

// Adds an account through the program, all three values on standard input; its user id.
inline Int64 AddAccount(const fs::path& dir, const std::string& email, const std::string& nickname,
                        const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--data", dir.string(), "--add-account"};
  args.insert(args.end(), more.begin(), more.end());
  TStandIn add(args, email + "\n" + nickname + "\n" + kPassword + "\n", true);
  EXPECT_EQ(add.Wait(), 0) << add.Output();
  const std::string out = add.Output();
  EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
  // The id is a line of its own (the log lines say what they are).
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::stoll(line);
  ADD_FAILURE() << "no user id in: " << out;
  return 0;
}

// Makes the song book's database on the stand-in at port as the run command does: zelto-songbook-upgrade
// seeds its administrator with adminEmail and a one-time password, then an account command of the stand-in
// on dir moves the accounts made before into it (the administrator takes its account's password).
inline void MakeSongBook(Word port, const fs::path& dir, const std::string& adminEmail,
                         const std::vector<std::string>& more = {}) {
  const fs::path ini = dir.parent_path() / ("songbook-" + std::to_string(port) + ".ini");
  std::ofstream(ini) << "[Environment]\nName=standin\nMiddleware=127.0.0.1\nMiddlewarePort=" << port << "\n";
  TProcess u;
  u.Executable = (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-songbook-upgrade").string();
  u.Arguments = {"--backend-ini", ini.string(), "--admin-email", adminEmail};
  u.UsePipes = true;
  u.Pipes = {TProcessPipe{{0}, true}};
  u.Start();
  const std::string once = "one-time-Pass-9\n";
  u.WritePipe(1, once.data(), static_cast<Int64>(once.size()));
  u.ClosePipe(1);
  std::string out;
  char buf[4096];
  while (true) {
    for (Int64 n; (n = u.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    if (!u.IsRunning()) break;
    u.WaitForActivity(1000);
  }
  for (Int64 n; (n = u.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ASSERT_EQ(u.WaitForExit() >> 8, 0) << out;
  ASSERT_NE(out.find("Database schema is up to date"), std::string::npos) << out;
  std::vector<std::string> args = {"--data", dir.string(), "--list-accounts"};
  args.insert(args.end(), more.begin(), more.end());
  TStandIn list(args, {}, true);
  ASSERT_EQ(list.Wait(), 0) << list.Output();
}

}  // namespace zp::test
