// A stand-in network-audio listener on 127.0.0.1 for the sender tests: it reports to a sender as a
// listener does and reads the packets sent to it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/netaudio/net_audio_packets.h"
#include "audio/netaudio/udp_endpoint.h"

namespace zp::test {

struct TStandInListener {
  TUdpEndpoint Ep;
  TUdpPeer Sender;
  explicit TStandInListener(Word senderPort) {
    EXPECT_TRUE(Ep.Open(u"127.0.0.1", 0));
    TUdpPeer::Make(u"127.0.0.1", senderPort, Sender);
  }
  void Report(Int64 position, Int64 lostStart = 0, Single latency = 0, NativeInt length = 39) {
    TRFAPacket r;
    r.Init();
    r.Position = position;
    r.LostStart = lostStart;
    r.HeardLatencyMs = latency;
    Ep.SendBuffer(Sender, &r, length);
  }
  // The next datagram within ms, or an empty vector. A datagram that must come gets the generous
  // default; a short window only checks that nothing comes.
  std::vector<Byte> Next(int ms = 60000) {
    std::vector<Byte> got;
    Ep.ReceiveOnce(ms, [&](const Byte* d, NativeInt n, const TUdpPeer&) { got.assign(d, d + n); });
    return got;
  }
};

inline std::string Hex(const Byte* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace zp::test
