// Network audio end to end on 127.0.0.1: a sender sends a ramp over real UDP to a listener whose
// socket hands every packet to a TSoundPacketOscillator, and the oscillator plays the ramp back.
// Sending, receiving and playing go in lock-step (one packet sent, its arrival awaited, then 256
// frames played), so the result does not depend on how fast the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "audio/netaudio/net_audio_sender.h"
#include "audio/netaudio/packet_oscillator.h"
#include "foundation/base/sysutils.h"
#include "support/test_env.h"

namespace zp {
namespace {

// The sending device as a device without an audible time yet: every packet's heard position is its
// start time.
class TLoopbackHost : public INetAudioHost {
 public:
  Int64 NetPosition() override { return 0; }
  Int64 NetHeardPosition(Int64 startTime) override { return startTime; }
  LongWord NetBufferSize() override { return 512; }
  Int64 NetRenderLeadSamples() override { return 0; }
  void NetLock() override { M.lock(); }
  void NetUnlock() override { M.unlock(); }
  std::recursive_mutex M;
};

// The ramp: frame t is (t - 25600, 25600 - t) in 16-bit units, unique over the 51200 frames sent.
constexpr int PACKETS = 200;
constexpr Int64 RAMP_MID = PACKETS * PACKET_FRAMES / 2;

TEST(NetAudioLoopback, TheReceiverPlaysTheSentRampWithoutGaps) {
  TLoopbackHost host;
  TNetAudioSender sender(&host);
  sender.BindAddress = u"127.0.0.1";
  sender.UdpPort = 0;
  sender.UdpBufferSize = 512;
  ASSERT_TRUE(sender.CreateUDPConnection(true));

  TOwned<TSoundPacketOscillator> rx(New<TSoundPacketOscillator>());
  std::atomic<Int64> delivered{0}, foreign{0};
  TUdpEndpoint ep;
  ASSERT_TRUE(ep.Open(u"127.0.0.1", 0));
  ep.StartListening([&](const Byte* d, NativeInt n, const TUdpPeer&) {
    if (n != static_cast<NativeInt>(sizeof(TSoundPacket))) {
      ++foreign;
      return;
    }
    TSoundPacket p;
    std::memcpy(&p, d, sizeof p);
    rx->AddPacket(p);
    ++delivered;
  });
  TUdpPeer senderPeer;
  ASSERT_TRUE(TUdpPeer::Make(u"127.0.0.1", sender.BoundPort(), senderPeer));
  auto report = [&] {
    TRFAPacket r;
    r.Init();
    ep.SendBuffer(senderPeer, &r, sizeof r);
  };
  report();  // the first report makes us a listener
  ASSERT_TRUE(test::WaitUntil([&] { return sender.ListenerCount() == 1; }, 20000));

  std::vector<SmallInt> left, right;
  TStereoSoundSample s;
  Int64 t = 0;
  for (int k = 0; k < PACKETS; ++k) {
    for (int i = 0; i < PACKET_FRAMES; ++i) {
      const Int64 frame = Int64{k} * PACKET_FRAMES + i;
      const Single v = static_cast<Single>(frame - RAMP_MID) / 32767.0f;
      sender.BuildUDPPacket(frame, v, -v);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return delivered.load() == k + 1; }, 20000)) << "packet " << k;
    for (int i = 0; i < PACKET_FRAMES; ++i, ++t) {
      if (t % 512 == 0) rx->o(mtBeginWindow, s, t);
      rx->o(mtGetSample, s, t);
      left.push_back(static_cast<SmallInt>(Round(s.Left * 32767.0)));
      right.push_back(static_cast<SmallInt>(Round(s.Right * 32767.0)));
    }
    if (k % 32 == 31) report();  // a listener keeps reporting
  }
  ep.StopListening();
  EXPECT_EQ(foreign.load(), 0);

  // Silence while the first 80 ms build up, then every frame is the next frame of the ramp.
  size_t first = 0;
  while (first < left.size() && left[first] == 0 && right[first] == 0) ++first;
  ASSERT_LT(first, left.size());
  EXPECT_NEAR(static_cast<double>(first), 3528, 512);
  EXPECT_EQ(left[first], -RAMP_MID);  // from the sender's first frame on
  int steps = 0;
  for (size_t i = first; i < left.size(); ++i) {
    if (right[i] != -left[i] || (i > first && left[i] != left[i - 1] + 1)) {
      ADD_FAILURE() << "frame " << i << ": (" << left[i] << ", " << right[i] << ") after " << left[i - 1];
      if (++steps == 5) break;
    }
  }
  TObjectLockGuard g(rx.get());
  EXPECT_EQ(rx->PacketsReceived, PACKETS);
  EXPECT_EQ(rx->LastRemoteStart, (PACKETS - 1) * PACKET_FRAMES);
  EXPECT_TRUE(rx->Locked);
  EXPECT_NEAR(rx->AvgServiceLag(), 80.0, 5.0);
}

}  // namespace
}  // namespace zp
