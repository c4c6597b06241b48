// Loopback HTTP peers for the HTTP client tests: THttpPeer is a cpp-httplib server (plain or TLS) on
// 127.0.0.1 and a free port; TRawPeer answers each connection with scripted bytes, for what a regular
// server cannot send (interim answers, stalls) and for checking the exact request bytes.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/commands/anon_command.h"

namespace zp::test {

class THttpPeer {
 public:
  // Plain HTTP, or TLS with the given certificate chain and key files.
  THttpPeer();
  THttpPeer(const std::string& certFile, const std::string& keyFile);
  ~THttpPeer();
  httplib::Server& S() { return *FServer; }
  // Binds to 127.0.0.1 on a free port and serves on a background command.
  void Start();
  int Port() const { return FPort; }
  UnicodeString URL(const std::string& path, const std::string& host = "127.0.0.1") const;

 private:
  std::unique_ptr<httplib::Server> FServer;
  bool FTls = false;
  int FPort = 0;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

class TRawPeer {
 public:
  // Gets the request bytes (head and a Content-Length body) and returns the bytes to send back.
  using THandler = std::function<std::string(const std::string& request)>;
  explicit TRawPeer(THandler handler);
  ~TRawPeer();
  int Port() const { return FPort; }
  UnicodeString URL(const std::string& path) const;
  // Every request received so far.
  std::vector<std::string> Requests();
  // After the answer, keep the connection open without sending until the peer is released.
  void StallAfterAnswer() { FStall = true; }
  // After the answer, keep sending filler bytes until the client goes away (or the peer ends).
  void SendWithoutEnd() { FEndless = true; }
  void Release();

 private:
  void Serve();
  THandler FHandler;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStall{false};
  std::atomic<bool> FEndless{false};
  std::atomic<bool> FStopping{false};
  std::mutex FLock;
  std::condition_variable FReleased;
  bool FRelease = false;
  std::vector<std::string> FRequests;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

// Makes a test CA and a server certificate for DNS name "localhost" below folder; returns false when
// the openssl program is missing.
bool MakeTestCertificates(const UnicodeString& folder, std::string& caFile, std::string& certFile,
                          std::string& keyFile);

}  // namespace zp::test
