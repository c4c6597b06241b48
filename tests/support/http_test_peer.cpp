/*
 * Two loopback servers for HTTP clients under test, and a maker of throwaway certificates. Both
 * servers get their port on the calling thread and then accept on a background command, so a URL
 * built after that is valid before the first connection is taken. The raw one handles a single
 * connection at a time: it reads one request, records it, sends the handler's bytes, stalls or
 * floods if told to, then closes. FLock guards the recorded requests and the release flag, which
 * the test's thread shares with the serving command.
 */
#include "support/http_test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "foundation/base/utf.h"
#include "foundation/process/run_exe.h"

namespace zp::test {

THttpPeer::THttpPeer() : FServer(std::make_unique<httplib::Server>()) {}

THttpPeer::THttpPeer(const std::string& certFile, const std::string& keyFile)
    : FServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), FTls(true) {}

THttpPeer::~THttpPeer() {
  // A stop request before the accept loop runs is lost: repeat it until the loop has ended.
  if (FRun)
    while (!FRun->o()->WaitFor(20)) FServer->stop();
}

void THttpPeer::Start() {
  FPort = FServer->bind_to_any_port("127.0.0.1");
  // The socket listens from here on; connections wait in the backlog until the loop accepts them.
  httplib::Server* server = FServer.get();
  // The command holds a bare pointer to the server, so FServer must outlive it; the destructor
  // waits for the command before the members go.
  FRun = InlineProcH([server] { server->listen_after_bind(); });
}

// The path must bring its own leading slash. Over TLS with a certificate from
// MakeTestCertificates, pass "localhost" as host: that certificate names DNS:localhost, not the
// default 127.0.0.1.
UnicodeString THttpPeer::URL(const std::string& path, const std::string& host) const {
  return UTF8ToString((FTls ? "https://" : "http://") + host + ":" + std::to_string(FPort) + path);
}

TRawPeer::TRawPeer(THandler handler) : FHandler(std::move(handler)) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0)
    throw std::runtime_error("raw peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FRun = InlineProcH([this] { Serve(); });
}

TRawPeer::~TRawPeer() {
  // The flag goes up first, so the loop ends once it is woken. Release wakes a stalled connection
  // and the shutdown wakes a blocked accept4; the descriptor is closed after the loop has ended,
  // when nothing uses its number any more.
  FStopping = true;
  Release();
  ::shutdown(FListen, SHUT_RDWR);
  if (FRun) FRun->o()->WaitFor();
  ::close(FListen);
}

void TRawPeer::Release() {
  std::lock_guard<std::mutex> g(FLock);
  FRelease = true;
  FReleased.notify_all();
}

UnicodeString TRawPeer::URL(const std::string& path) const {
  return UTF8ToString("http://127.0.0.1:" + std::to_string(FPort) + path);
}

std::vector<std::string> TRawPeer::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void TRawPeer::Serve() {
  while (!FStopping) {
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string req;
    char buf[65536];
    size_t need = std::string::npos;
    for (;;) {
      const size_t headEnd = req.find("\r\n\r\n");
      // npos in need means the head is not complete yet, so the length is worked out once, as soon
      // as the blank line has arrived.
      if (headEnd != std::string::npos && need == std::string::npos) {
        size_t length = 0;
        std::string lower = req.substr(0, headEnd);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) length = std::stoul(lower.substr(cl + 17));
        // The search text is 17 characters long and starts at a line break, so the number begins
        // at cl + 17. With 60 bytes before the blank line and Content-Length: 5, need is 60 + 4 +
        // 5 = 69.
        need = headEnd + 4 + length;
      }
      if (need != std::string::npos && req.size() >= need) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> g(FLock);
      // Recorded before the handler runs, so a client that has its answer finds the request in
      // Requests(). The lock is dropped first, which lets the handler call Requests() itself.
      FRequests.push_back(req);
    }
    const std::string answer = FHandler(req);
    size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (FEndless) {
      const std::string filler(65536, 'x');
      while (!FStopping && ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) > 0) {
      }
    }
    if (FStall) {
      std::unique_lock<std::mutex> g(FLock);
      // FRelease is not set back, so after one Release later connections pass here without
      // waiting.
      FReleased.wait(g, [this] { return FRelease; });
    }
    ::close(fd);
  }
}

bool MakeTestCertificates(const UnicodeString& folder, std::string& caFile, std::string& certFile,
                          std::string& keyFile) {
  const std::string dir = StringToUTF8(folder);
  caFile = dir + "/ca.crt";
  certFile = dir + "/server.crt";
  keyFile = dir + "/server.key";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost\n";
  const UnicodeString openssl = u"/usr/bin/openssl";
  const UnicodeString d = folder;
  try {
    RunExeAndCapture(openssl, u"req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                                  d + u"/ca.key -out " + d + u"/ca.crt -days 2 -subj /CN=ZeltoTestCA");
    RunExeAndCapture(openssl, u"req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                                  u"/server.key -out " + d + u"/server.csr -subj /CN=localhost");
    RunExeAndCapture(openssl, u"x509 -req -in " + d + u"/server.csr -CA " + d + u"/ca.crt -CAkey " + d +
                                  u"/ca.key -CAcreateserial -out " + d + u"/server.crt -days 2 -extfile " +
                                  d + u"/ext.cnf");
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace zp::test
