// TWyxUDPServer: a UDP server with one binding and one listener thread from the master pool. Every
// datagram (a zero-length one included) goes to the read hook DoUDPRead with the listener thread and the
// binding's socket handle; the hook fires the ordinary read event and then OnUDPRead_Multiversion with a
// byte-array copy of the datagram.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/objects/better_object.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

class TWyxUDPListenerThread;

using TUDPReadEvent = std::function<void(TManagedThread* thread, const Byte* data, NativeInt length)>;
using TUDPReadMultiversionEvent =
    std::function<void(TManagedThread* thread, const TBytes& bytes, LongInt binding)>;

class TWyxUDPServer : public TBetterObject {
  ZP_CLASS(TWyxUDPServer, TBetterObject)
 public:
  // The largest datagram received whole; a longer one is dropped and counted.
  static constexpr NativeInt MaxDatagram = 65536;

  void Detach() override;
  // Binds host:port (port 0 picks a free one) and starts the listener; false (logged) when the bind fails.
  bool Open(UnicodeStringView host, Word port);
  void Close();
  Word GetBoundPort() const { return FBoundPort; }
  LongInt GetBindingHandle() const { return FSocket.load(); }

  // Called on the listener thread for every datagram.
  virtual void DoUDPRead(TManagedThread* thread, const Byte* data, NativeInt length, LongInt binding);

  TUDPReadEvent OnUDPRead;
  TUDPReadMultiversionEvent OnUDPRead_Multiversion;
  std::atomic<Int64> Dropped{0};

 private:
  friend class TWyxUDPListenerThread;
  std::atomic<LongInt> FSocket{-1};
  Word FBoundPort = 0;
  TWyxUDPListenerThread* FListener = nullptr;
};

}  // namespace zp
