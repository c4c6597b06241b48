// The lighting link: a TCP connection to the lighting program on this computer (port 668 by default)
// that exchanges one-byte character codes. The playing track's lighting character goes out whenever it
// changes; characters the lighting program sends are stamped into the audible deck at its current time.
// A character that came from the lighting program within the last 300 ms is not echoed back to it.
//
// Exchanges run on the display link's pacing thread. A closed or failed link is connected again at the
// next exchange once 20 s have passed since the last attempt ended (a connect to this computer answers
// at once, so the attempt runs on that thread with a short time limit).
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/base/types.h"
#include "video/link_source.h"

namespace zp {

enum TDMXLinkStatus : Byte { dmxlClosed, dmxlConnecting, dmxlConnected, dmxlError };

class TLightingLink {
 public:
  static constexpr Int64 RetryMs = 20000;
  static constexpr Int64 EchoWindowMs = 300;

  explicit TLightingLink(IVideoLinkSource* source, Word port = 668) : FSource(source), FPort(port) {}
  ~TLightingLink() { Disconnect(); }
  TLightingLink(const TLightingLink&) = delete;
  TLightingLink& operator=(const TLightingLink&) = delete;

  // One exchange: connects when due, reads what the lighting program sent, sends the character when it
  // changed. Never raises: a failure sets the status to dmxlError.
  void SyncCharacterToRealLights(NativeInt character);
  // Starts a connect attempt when none is running or connected and 20 s have passed since the last one.
  void TryEstablishZADLink();
  void Disconnect();
  TDMXLinkStatus Status() const { return FStatus.load(); }
  void SetPort(Word port) { FPort = port; }

 private:
  IVideoLinkSource* FSource;
  std::atomic<Word> FPort;
  std::mutex FConnLock;
  int FSocket = -1;
  std::atomic<TDMXLinkStatus> FStatus{dmxlClosed};
  LongInt FLastCharacterSent = -1;
  Byte FLastCharacterReceived = 0;
  Int64 FReceivedAt = 0;
  Int64 FLastConnectAttempt = 0;
  bool FAttempted = false;
};

}  // namespace zp
