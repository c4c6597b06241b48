/*
 * Builds KVNX packets byte by byte and plays the server side of a conversation from a script.
 * Small writers each yield one element as a string; Packet puts the header before them, and Answer
 * arranges them as a reply. The peer's background command takes one connection at a time, reads a
 * packet, records it under FLock, wakes waiting tests and then sends what the script returns.
 * FCurrent tells the destructor which connection to shut down when it ends a blocked read.
 */
#include "support/kvnx_script_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "foundation/base/sysutils.h"

namespace zp::test::kvnxwire {

namespace {
// Writes the low byte first whatever the machine's own order: LE<uint32_t>(0x119B92A8) gives A8 92
// 9B 11.
template <class T>
std::string LE(T v) {
  std::string s(sizeof(T), '\0');
  for (size_t i = 0; i < sizeof(T); ++i)
    s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}
std::string Kind(int code) {
  return std::string(1, static_cast<char>(code));
}
// The count is in UTF-16 units, not bytes or characters, and takes 8 bytes itself: u"AB" becomes 8
// + 2 * 2 = 12 bytes, and a surrogate pair counts as two.
std::string Units(std::u16string_view s) {
  std::string out = LE<int64_t>(static_cast<int64_t>(s.size()));
  for (char16_t c : s) out += LE<uint16_t>(static_cast<uint16_t>(c));
  return out;
}
}  // namespace

std::string Short(int16_t v) {
  return Kind(1) + LE<uint16_t>(static_cast<uint16_t>(v));
}
std::string Long(int32_t v) {
  return Kind(2) + LE<uint32_t>(static_cast<uint32_t>(v));
}
std::string LongLong(int64_t v) {
  return Kind(9) + LE<uint64_t>(static_cast<uint64_t>(v));
}
std::string Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return Kind(5) + LE<uint64_t>(bits);
}
// Same payload as Double; the kind byte alone tells the two apart.
std::string DateTime(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return Kind(6) + LE<uint64_t>(bits);
}
std::string Boolean(bool v) {
  return Kind(10) + std::string(1, v ? '\1' : '\0');
}
std::string Null() {
  return Kind(11);
}
std::string BeginFunction() {
  return Kind(14);
}
std::string EndFunction() {
  return Kind(15);
}
std::string Text(std::u16string_view s) {
  return Kind(3) + Units(s);
}
std::string Bytes(std::string_view b) {
  return Kind(4) + LE<int64_t>(static_cast<int64_t>(b.size())) + std::string(b);
}
std::string Error(std::u16string_view className, std::u16string_view message) {
  return Kind(16) + Units(className) + Units(message);
}

std::string Packet(std::string_view elements, uint8_t type) {
  // The header is 4 + 4 + 4 + 1 + 1 + 4 = 18 bytes, and both lengths include it. They are equal
  // because the body is not compressed; a packet holding just Null() has length 19.
  const uint32_t n = static_cast<uint32_t>(18 + elements.size());
  return LE<uint32_t>(0x119B92A8) + LE<uint32_t>(n) + LE<uint32_t>(n) + std::string(1, '\0') +
         std::string(1, static_cast<char>(type)) + LE<uint32_t>(0) + std::string(elements);
}

std::string Answer(int16_t function, int32_t session, bool result, int16_t code, std::u16string_view message,
                   std::string_view results, uint8_t type) {
  return Packet(
      Short(function) + Long(session) + Boolean(result) + Short(code) + Text(message) + std::string(results),
      type);
}

std::string ElementsOf(const std::string& packet) {
  return packet.size() > 18 ? packet.substr(18) : std::string();
}

// The type byte follows three 4-byte fields and the encryption byte, hence offset 13. A shorter
// packet gives 0.
uint8_t TypeOf(const std::string& packet) {
  return packet.size() > 13 ? static_cast<uint8_t>(packet[13]) : 0;
}

}  // namespace zp::test::kvnxwire

namespace zp::test {

TKVNXScriptPeer::TKVNXScriptPeer(TScript script) : FScript(std::move(script)) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0)
    throw std::runtime_error("KVNX script peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FRun = InlineProcH([this] { Serve(); });
}

TKVNXScriptPeer::~TKVNXScriptPeer() {
  // The flag comes before both shutdowns, so the loop cannot go back to accepting once accept4 or
  // recv has been woken.
  FStopping = true;
  ::shutdown(FListen, SHUT_RDWR);
  const int current = FCurrent.load();
  if (current >= 0) ::shutdown(current, SHUT_RDWR);
  if (FRun) FRun->o()->WaitFor();
  ::close(FListen);
}

UnicodeString TKVNXScriptPeer::PortText() const {
  return IntToStr(FPort);
}

std::vector<std::string> TKVNXScriptPeer::Packets() {
  std::lock_guard<std::mutex> g(FLock);
  return FPackets;
}

bool TKVNXScriptPeer::WaitForPackets(size_t n, Int64 ms) {
  std::unique_lock<std::mutex> g(FLock);
  // Counts from the start of the run, not from this call, so packets already there satisfy it at
  // once. A packet counts before its answer is sent.
  return FArrived.wait_for(g, std::chrono::milliseconds(ms), [&] { return FPackets.size() >= n; });
}

namespace {
bool ReadExactly(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

void TKVNXScriptPeer::Serve() {
  while (!FStopping) {
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    FCurrent = fd;
    ++FConnections;
    for (;;) {
      std::string packet(18, '\0');
      if (!ReadExactly(fd, packet.data(), 18)) break;
      uint32_t packed;
      std::memcpy(&packed, packet.data() + 4, 4);
      // A length below 18 would wrap around in the unsigned packed - 18, and one above 64 MiB
      // would ask for a huge buffer; either ends this connection, and the peer goes on to the
      // next. Exactly 18 is a packet without elements.
      if (packed < 18 || packed > (64u << 20)) break;
      packet.resize(packed);
      if (!ReadExactly(fd, packet.data() + 18, packed - 18)) break;
      int index;
      {
        std::lock_guard<std::mutex> g(FLock);
        FPackets.push_back(packet);
        // FPackets is never cleared, so the index runs on across connections.
        index = static_cast<int>(FPackets.size()) - 1;
        FArrived.notify_all();
      }
      // Called without the lock, so the script may use Packets() itself.
      const TReply reply = FScript(packet, index);
      size_t sent = 0;
      while (sent < reply.Bytes.size()) {
        const ssize_t n = ::send(fd, reply.Bytes.data() + sent, reply.Bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (reply.Close) break;
    }
    // Reset before the close, so a destructor reading it later does not shut down a number that
    // may already belong to another descriptor.
    FCurrent = -1;
    ::close(fd);
  }
}

}  // namespace zp::test
