// A three-node MariaDB Galera cluster on loopback for one test program: each node a private mariadbd
// (standin::TMariaDBServer, the project's server settings) with wsrep on, Debian's galera-4 provider,
// its own data folder, state transfers by rsync, and gcomm:// addresses on free loopback ports. The
// first node bootstraps the cluster (--wsrep-new-cluster), the others join it and receive its state;
// Start returns once every node reports a cluster of three and Synced. Each node also listens on TCP
// (127.0.0.1, a port of its own) for the stand-ins under test, and on its unix socket for the test.
//
// A node can be killed (SIGKILL) and started again: it then recovers its position from its own data
// (mariadbd --wsrep-recover) and catches up by an incremental transfer.
//
// Run as root, the nodes' folders are handed to the user "nobody" before the first start: the rsync
// daemon that receives a joiner's state drops to that user when started by root and must write there.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "mariadb_link.h"

namespace zp::test {

class TGaleraCluster {
 public:
  static constexpr int kNodes = 3;

  // Why the cluster cannot run on this machine ("" when it can): the provider, the state-transfer
  // script or rsync missing.
  static std::string Unavailable();

  TGaleraCluster();
  ~TGaleraCluster();
  TGaleraCluster(const TGaleraCluster&) = delete;
  TGaleraCluster& operator=(const TGaleraCluster&) = delete;

  // Starts the three nodes and waits until all are Synced in a cluster of three; raises
  // std::runtime_error with the nodes' logs when they do not get there.
  void Start();
  void Stop();

  // The node's TCP port on 127.0.0.1 and its unix socket.
  unsigned Port(int node) const;
  const std::string& Socket(int node) const;
  // The node's server process (0 while it is not running).
  pid_t ServerPid(int node) const;
  // "127.0.0.1:<port>" of the nodes, joined by commas (a node list for --mariadb-host).
  std::string NodeList(const std::vector<int>& nodes) const;
  // A connection as root through the node's socket.
  void Connect(int node, standin::TMariaDBLink& link, const std::string& database = {}) const;

  // Kills the node's server at once (SIGKILL) and waits for its end.
  void Kill(int node);
  // Starts a killed or stopped node again from its own data and waits until the cluster is three and
  // the node is Synced.
  void Restart(int node);
  // Waits until every running node is Synced and sees a cluster of the running nodes' count.
  void AwaitSynced();

  // A status variable of the node ("" when it does not answer).
  std::string Status(int node, const std::string& name) const;
  std::string LogTail(int node) const;

 private:
  struct TNode;
  void StartNode(int node, bool bootstrap);
  std::string RecoveredPosition(int node);
  std::vector<std::unique_ptr<TNode>> FNodes;
  std::string FRoot;
  std::string FAddress;
};

}  // namespace zp::test
