#include "support/galera_cluster.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/platform/process.h"
#include "mariadb_server.h"
#include "support/refusing_port.h"

namespace zp::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProvider = "/usr/lib/galera/libgalera_smm.so";
// A node that joins receives the whole state first; on a loaded machine that takes a while.
constexpr auto kSyncLimit = std::chrono::minutes(5);

// The user the rsync daemon of a state transfer runs as when this program runs as root (see the header).
const passwd* NodeUser() {
  return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

void HandOver(const fs::path& p) {
  const passwd* u = NodeUser();
  if (u == nullptr) return;
  std::error_code ec;
  if (::chown(p.c_str(), u->pw_uid, u->pw_gid) != 0)
    throw std::runtime_error("cannot hand over " + p.string());
  if (fs::is_directory(p, ec))
    for (const auto& e : fs::recursive_directory_iterator(p, ec))
      if (::lchown(e.path().c_str(), u->pw_uid, u->pw_gid) != 0)
        throw std::runtime_error("cannot hand over " + e.path().string());
}

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

struct TGaleraCluster::TNode {
  fs::path Dir;
  std::string Socket;
  // The server's TCP port, the group port, the incremental-transfer port and the state-transfer port:
  // held while the cluster lives, so that no other program is given them.
  TRefusingPort Ports[4];
  std::unique_ptr<standin::TMariaDBServer> Server;
  bool Running = false;

  standin::TMariaDBServerLayout Layout(const std::string& clusterAddress, int index,
                                       const std::vector<std::string>& more) const {
    standin::TMariaDBServerLayout l;
    l.DataDir = (Dir / "data").string();
    l.Socket = Socket;
    l.PidFile = (Dir / "mariadbd.pid").string();
    l.ErrorLog = (Dir / "error.log").string();
    const std::string host = "127.0.0.1:";
    l.ExtraOptions = {"--skip-networking=0",
                      "--bind-address=127.0.0.1",
                      "--port=" + std::to_string(Ports[0].Port()),
                      "--innodb-flush-log-at-trx-commit=2",
                      "--binlog-format=ROW",
                      "--innodb-autoinc-lock-mode=2",
                      "--wsrep-on=ON",
                      std::string("--wsrep-provider=") + kProvider,
                      "--wsrep-cluster-address=" + clusterAddress,
                      "--wsrep-cluster-name=zelto_test",
                      "--wsrep-node-name=node" + std::to_string(index + 1),
                      "--wsrep-node-address=" + host + std::to_string(Ports[1].Port()),
                      "--wsrep-provider-options=gmcast.listen_addr=tcp://" + host +
                          std::to_string(Ports[1].Port()) + ";ist.recv_addr=" + host +
                          std::to_string(Ports[2].Port()) + ";gcache.size=32M",
                      "--wsrep-sst-receive-address=" + host + std::to_string(Ports[3].Port()),
                      "--wsrep-sst-method=rsync"};
    l.ExtraOptions.insert(l.ExtraOptions.end(), more.begin(), more.end());
    return l;
  }
};

std::string TGaleraCluster::Unavailable() {
  std::error_code ec;
  if (standin::TMariaDBServer::FindProgram("mariadbd").empty())
    return "mariadbd is not installed (scripts/setup-debian.sh)";
  if (!fs::exists(kProvider, ec))
    return std::string("the Galera provider ") + kProvider + " (galera-4) is missing";
  if (standin::TMariaDBServer::FindProgram("wsrep_sst_rsync").empty())
    return "the state-transfer script wsrep_sst_rsync (mariadb-server) is missing";
  if (standin::TMariaDBServer::FindProgram("rsync").empty()) return "rsync is missing";
  if (geteuid() == 0 && NodeUser() == nullptr) return "running as root without a user nobody for the nodes";
  return {};
}

TGaleraCluster::TGaleraCluster() {
  // A short folder of its own: the sockets' paths stay below their limit, and the user the nodes run as
  // can reach it.
  std::string dir = "/tmp/zgal-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a folder for the cluster");
  FRoot = dir;
  ::chmod(FRoot.c_str(), 0711);
  for (int i = 0; i < kNodes; ++i) {
    auto n = std::make_unique<TNode>();
    n->Dir = fs::path(FRoot) / ("n" + std::to_string(i + 1));
    n->Socket = (n->Dir / "sock").string();
    fs::create_directories(n->Dir / "data");
    for (const auto& p : n->Ports)
      if (p.Port() == 0) throw std::runtime_error("no free loopback port for the cluster");
    FNodes.push_back(std::move(n));
  }
  FAddress = "gcomm://";
  for (int i = 0; i < kNodes; ++i)
    FAddress += (i ? ",127.0.0.1:" : "127.0.0.1:") + std::to_string(FNodes[i]->Ports[1].Port());
}

TGaleraCluster::~TGaleraCluster() {
  Stop();
  std::error_code ec;
  fs::remove_all(FRoot, ec);
}

void TGaleraCluster::StartNode(int node, bool bootstrap) {
  TNode& n = *FNodes[node];
  std::vector<std::string> more;
  if (bootstrap) more.push_back("--wsrep-new-cluster");
  if (!bootstrap && n.Server) {
    // A node that ran before starts from the position its own data holds, so that it catches up by an
    // incremental transfer instead of receiving everything again.
    const std::string position = RecoveredPosition(node);
    if (!position.empty()) more.push_back("--wsrep-start-position=" + position);
  }
  n.Server = std::make_unique<standin::TMariaDBServer>(n.Layout(FAddress, node, more));
  n.Server->Start();
  n.Running = true;
}

std::string TGaleraCluster::RecoveredPosition(int node) {
  TNode& n = *FNodes[node];
  standin::TMariaDBServerLayout l = n.Layout(FAddress, node, {"--wsrep-recover"});
  const fs::path log = n.Dir / "recover.log";
  std::error_code ec;
  fs::remove(log, ec);
  l.ErrorLog = log.string();
  standin::TMariaDBServer recovering(l);
  TProcess p;
  p.Executable = standin::TMariaDBServer::FindProgram("mariadbd");
  p.Arguments = recovering.ServerOptions();
  p.UsePipes = true;
  p.Start();
  char buf[4096];
  while (p.IsRunning()) {
    p.WaitForActivity(1000);
    while (p.ReadOutput(buf, sizeof buf) > 0) {
    }
  }
  p.WaitForExit();
  const std::string text = FileText(log);
  const std::string mark = "Recovered position: ";
  const size_t at = text.rfind(mark);
  if (at == std::string::npos) return {};
  const size_t end = text.find_first_of("\r\n", at);
  return text.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

void TGaleraCluster::Start() {
  if (const std::string why = Unavailable(); !why.empty()) throw std::runtime_error(why);
  // The first node gets a data folder of its own making; the others receive theirs from it.
  {
    TNode& first = *FNodes[0];
    std::error_code ec;
    fs::remove(first.Dir / "data", ec);
    standin::TMariaDBServer installer(first.Layout(FAddress, 0, {}));
    installer.Install();
  }
  for (const auto& n : FNodes) HandOver(n->Dir);
  try {
    StartNode(0, true);
    // The first must be Synced before another joins it.
    AwaitSynced();
    for (int i = 1; i < kNodes; ++i) StartNode(i, false);
    AwaitSynced();
  } catch (const std::exception& e) {
    std::string logs = e.what();
    for (int i = 0; i < kNodes; ++i) logs += "\n--- node " + std::to_string(i + 1) + ":\n" + LogTail(i);
    Stop();
    throw std::runtime_error(logs);
  }
}

void TGaleraCluster::Stop() {
  // The last to go is the one that may bootstrap again; each waits for its server's end.
  for (int i = kNodes - 1; i >= 0; --i)
    if (FNodes[i]->Server) {
      FNodes[i]->Server->Stop();
      FNodes[i]->Running = false;
    }
}

unsigned TGaleraCluster::Port(int node) const {
  return FNodes.at(node)->Ports[0].Port();
}

pid_t TGaleraCluster::ServerPid(int node) const {
  const TNode& n = *FNodes.at(node);
  return n.Running && n.Server ? n.Server->ServerPid() : 0;
}

const std::string& TGaleraCluster::Socket(int node) const {
  return FNodes.at(node)->Socket;
}

std::string TGaleraCluster::NodeList(const std::vector<int>& nodes) const {
  std::string s;
  for (int i : nodes) s += (s.empty() ? "127.0.0.1:" : ",127.0.0.1:") + std::to_string(Port(i));
  return s;
}

void TGaleraCluster::Connect(int node, standin::TMariaDBLink& link, const std::string& database) const {
  link.Connect(Socket(node), "root", "", database);
}

void TGaleraCluster::Kill(int node) {
  TNode& n = *FNodes.at(node);
  if (!n.Server) return;
  const pid_t pid = n.Server->ServerPid();
  if (pid > 0) SignalProcess(pid, SignalKill);
  // The watchdog ends with its server; Stop waits for that.
  n.Server->Stop();
  n.Running = false;
}

void TGaleraCluster::Restart(int node) {
  StartNode(node, false);
  AwaitSynced();
}

std::string TGaleraCluster::Status(int node, const std::string& name) const {
  try {
    standin::TMariaDBLink l;
    Connect(node, l);
    const auto r = l.Query("SHOW GLOBAL STATUS LIKE " + l.Literal(name));
    return r.Rows.empty() ? std::string() : r.Rows[0][1].value_or("");
  } catch (const std::exception&) {
    return {};
  }
}

void TGaleraCluster::AwaitSynced() {
  int running = 0;
  for (const auto& n : FNodes) running += n->Running ? 1 : 0;
  const auto until = std::chrono::steady_clock::now() + kSyncLimit;
  while (true) {
    bool all = true;
    for (int i = 0; i < kNodes && all; ++i)
      if (FNodes[i]->Running)
        all = Status(i, "wsrep_local_state_comment") == "Synced" &&
              Status(i, "wsrep_cluster_size") == std::to_string(running);
    if (all) return;
    if (std::chrono::steady_clock::now() > until)
      throw std::runtime_error("the cluster's nodes are not all Synced in a cluster of " +
                               std::to_string(running));
    // A poll of the nodes' status: they report no event to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string TGaleraCluster::LogTail(int node) const {
  const std::string text = FileText(FNodes.at(node)->Dir / "error.log");
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

}  // namespace zp::test
