// A small UDP endpoint for network audio: one IPv4 datagram socket (close-on-exec, address reuse),
// sends with MSG_NOSIGNAL, and a listener thread from the master pool that waits for datagrams in
// short slices so that it stops promptly. Datagrams longer than the receive limit are dropped whole.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/base/types.h"
#include "foundation/platform/sockets.h"

namespace zp {

class TUdpListenerThread;

// A peer address: IPv4 host in network order and port.
struct TUdpPeer {
  TSocketAddress4 Addr{};
  UnicodeString Host() const;
  Word Port() const;
  static bool Make(const UnicodeString& host, Word port, TUdpPeer& out);
};

using TUdpReceiveProc = std::function<void(const Byte* data, NativeInt length, const TUdpPeer& peer)>;
using TUdpIdleProc = std::function<void()>;

class TUdpEndpoint {
 public:
  static constexpr NativeInt MAX_DATAGRAM = 2048;
  static constexpr int SLICE_MS = 200;

  TUdpEndpoint() = default;
  TUdpEndpoint(const TUdpEndpoint&) = delete;
  TUdpEndpoint& operator=(const TUdpEndpoint&) = delete;
  ~TUdpEndpoint();

  // Binds address:port (port 0 picks a free one). A failure is logged and returns false; a refused
  // privileged port names the two usual remedies.
  bool Open(const UnicodeString& address, Word port);
  void Close();
  bool IsOpen() const { return FSocket >= 0; }
  Word BoundPort() const { return FBoundPort; }

  // One datagram; false when the system refused it (the caller decides whether that matters).
  bool SendBuffer(const TUdpPeer& peer, const void* data, NativeInt length);
  // Waits up to timeoutMs for one datagram and hands it to proc; false when none came.
  bool ReceiveOnce(int timeoutMs, const TUdpReceiveProc& proc);

  // Runs a listener thread that hands every datagram to onReceive and calls onIdle after every wait
  // slice (about every 200 ms) and every datagram.
  void StartListening(TUdpReceiveProc onReceive, TUdpIdleProc onIdle = nullptr);
  // Stops the listener thread and waits for it.
  void StopListening();
  bool IsListening() const { return FListener != nullptr; }

  std::atomic<Int64> Dropped{0};

 private:
  int FSocket = -1;
  Word FBoundPort = 0;
  TUdpListenerThread* FListener = nullptr;
};

}  // namespace zp
