// A scripted KVNX peer on loopback TCP for the client tests, and byte tables of KVNX packets written
// straight from the wire layout (18-byte header: marker 0x119B92A8, packed and unpacked length, encryption
// byte, packet type, checksum; then elements: a kind byte and its little-endian payload). The peer's
// answers are built only from these tables, never by the packet class under test, so client and peer
// cannot share one mistake.
//
// The peer accepts connections one after another; on each it reads whole packets (header, then the rest
// of the packed length), records them and answers each with what the script returns for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/commands/anon_command.h"

namespace zp::test::kvnxwire {

std::string Short(int16_t v);
std::string Long(int32_t v);
std::string LongLong(int64_t v);
std::string Double(double v);
std::string DateTime(double v);
std::string Boolean(bool v);
std::string Null();
std::string BeginFunction();
std::string EndFunction();
std::string Text(std::u16string_view s);
std::string Bytes(std::string_view b);
std::string Error(std::u16string_view className, std::u16string_view message);
// A packet around the elements: plain body, checksum left 0 (readers do not demand it).
std::string Packet(std::string_view elements, uint8_t type = 1);
// The answer layout: function id (16-bit), session (32-bit), result, error code (16-bit), message, then
// the results.
std::string Answer(int16_t function, int32_t session, bool result, int16_t code, std::u16string_view message,
                   std::string_view results = {}, uint8_t type = 1);
// The element area of a received packet's plain form (the packet must be uncompressed).
std::string ElementsOf(const std::string& packet);
uint8_t TypeOf(const std::string& packet);

}  // namespace zp::test::kvnxwire

namespace zp::test {

class TKVNXScriptPeer {
 public:
  struct TReply {
    std::string Bytes;
    // Close the connection after sending.
    bool Close = false;
  };
  // Gets each packet received on the current connection (its bytes as they arrived) and its number in
  // the whole run (0, 1, ...), and returns what to send back (nothing for no answer).
  using TScript = std::function<TReply(const std::string& packet, int index)>;
  explicit TKVNXScriptPeer(TScript script);
  ~TKVNXScriptPeer();
  int Port() const { return FPort; }
  UnicodeString PortText() const;
  std::vector<std::string> Packets();
  // Waits until n packets have arrived in all (false after ms).
  bool WaitForPackets(size_t n, Int64 ms = 60000);
  int Connections() const { return FConnections.load(); }

 private:
  void Serve();
  TScript FScript;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FConnections{0};
  std::atomic<int> FCurrent{-1};
  std::mutex FLock;
  std::condition_variable FArrived;
  std::vector<std::string> FPackets;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

}  // namespace zp::test
