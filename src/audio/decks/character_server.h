// The character server: another program on the network marks characters in the playing track by
// sending bytes over TCP, each byte one character code, recorded into the active deck's character track
// at the deck's current time. Nothing is sent back. A connection lives for one burst of bytes: the
// server gives the client 5 ms for its first byte (counted from when the server's driver picks the
// connection up), reads while bytes are pending and then closes; a client that has more codes later
// connects again.
//
// The deck controller owns one TCharacterServer and hands it the sink that stamps a code into its
// active deck; the sink runs on the server's handler threads, never on the GUI thread.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TTcpServer;
class TClientConnection;

// Records one received character code.
using TCharacterSink = std::function<void(Byte code)>;

class TCharacterServer {
 public:
  static constexpr Word DefaultPort = 7173;
  static constexpr LongInt Backlog = 128;
  static constexpr Int64 FirstByteWaitMs = 5;
  static constexpr const char* PortVariable = "ZELTO_CHARACTER_PORT";

  // A decimal port number from 1 to 65535; anything else (absent, not a number, out of range) gives
  // DefaultPort, so a port of 70000 never wraps to another one.
  static Word PortFromText(const char* text);
  // The port of the environment variable ZELTO_CHARACTER_PORT.
  static Word CharacterPort();

  explicit TCharacterServer(TCharacterSink sink);
  ~TCharacterServer();
  TCharacterServer(const TCharacterServer&) = delete;
  TCharacterServer& operator=(const TCharacterServer&) = delete;

  // Listens on bindHost:port (empty host: every interface) with the handler in place before the first
  // connection can arrive. A port that cannot be bound or listened on is logged and the server stays
  // down (false); the rest of the player runs on.
  bool Start(Word port, UnicodeStringView bindHost = u"");
  void Stop();
  bool IsListening() const { return FServer != nullptr; }
  Word GetListenPort() const;

  // A new connection's bytes reach its queue only once one of the server's drivers serves it: an idle
  // driver looks for new connections every 50 ms at most, later on a busy machine. The first-byte wait
  // starts before that, so this allowance comes on top of the client's 5 ms; a client that connects and
  // sends at once is never cut off by the server's own delay.
  std::atomic<Int64> PickupAllowanceMs{250};

  // The accept handler: reads the burst of bytes of one connection into the sink.
  void CharacterServerOnAccept(TClientConnection* connection);

 private:
  TCharacterSink FSink;
  TTcpServer* FServer = nullptr;
};

}  // namespace zp
