// One run of the ZeltoVis program against a player played by the test on 127.0.0.1: the program greets
// it, follows deck 0 playing the frame-code video and reports its sync. The program draws offscreen
// (there is no window layer in this build yet), which its log says; a screenshot of a real window is
// not possible here, and the latency of a real monitor cannot be measured without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display_media.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/platform/sockets.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"

namespace zp {
namespace {

TEST(ZeltoVisProgram, FollowsATestPlayer) {
  const std::string video = test::FrameCodeVideo();
  ASSERT_FALSE(video.empty());
  const int player = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 a{};
  SockParseIPv4("127.0.0.1", a.AddrNet);
  ASSERT_EQ(SockBind4(player, a), 0);
  TSocketAddress4 bound{};
  SockGetLocal4(player, bound);

  TProcess p;
  p.Executable = ZELTO_VIS_PROGRAM;
  p.Arguments = {"--windowed", "--soft", "server=127.0.0.1:" + std::to_string(bound.Port)};
  p.Pipes = {TProcessPipe{{2}, false}};
  p.Start();
  std::string err;
  char buf[4096];
  auto pump = [&] {
    for (Int64 n; (n = p.ReadPipe(0, buf, sizeof(buf))) > 0;) err.append(buf, size_t(n));
  };

  // The greeting arrives; from then on the test plays deck 0 from position 0, a sync every 200 ms.
  TSockPollEntry e{player, spIn, 0};
  ASSERT_GT(SockPoll(&e, 1, 60000), 0);
  Byte hello[8];
  TSocketAddress4 vis{};
  ASSERT_EQ(SockRecvFrom4(player, hello, sizeof(hello), vis, 0), 4);
  const Int64 t0 = GetTicker();
  Int64 lastSend = -1000;
  auto send = [&] {
    if (GetTicker() - lastSend < 200) return;
    lastSend = GetTicker();
    auto s = ZeroLinkRecord<TVideoSyncPacket>();
    s.Header.Kind = VSyncKindSync;
    s.Deck = 0;
    s.ActiveDeck = 0;
    s.Track.Fader = 255;
    s.Track.Position = Single(Double(GetTicker() - t0) / 1000.0);
    s.Track.SetFileName(video);
    SockSendTo4(player, &s, sizeof(s), vis, 0);
  };
  const bool synced = test::WaitUntil(
      [&] {
        send();
        pump();
        // The program's sync line for deck 0: it follows the deck (whether its decoder has caught up
        // on a loaded machine is the frame test's matter, not this one's).
        return err.find("[SYNC] deck=0 active=0") != std::string::npos;
      },
      120000);
  p.Terminate();
  pump();
  SockClose(player);
  EXPECT_TRUE(synced) << err;
  EXPECT_NE(err.find("ZeltoVis: starting, windowed"), std::string::npos) << err;
  EXPECT_NE(err.find("offscreen stand-in, nothing is shown"), std::string::npos) << err;
  EXPECT_NE(err.find("ZeltoVis: opened " + video), std::string::npos) << err;
  EXPECT_NE(err.find("ZeltoVis: drawing with Software (offscreen)"), std::string::npos) << err;
}

}  // namespace
}  // namespace zp
