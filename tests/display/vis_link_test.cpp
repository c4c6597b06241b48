#include <gtest/gtest.h>

#include <cstring>

#include "display/vis_link.h"
#include "display/vis_settings.h"
#include "foundation/base/utf.h"
#include "foundation/platform/sockets.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"

namespace zp {
namespace {

std::string SyncDatagram(Byte slot, Byte active, Byte mode, const std::string& name, float pos, Byte fader,
                         Byte flags, Int64 sequence = 0) {
  auto p = ZeroLinkRecord<TVideoSyncPacket>();
  p.Header.Kind = VSyncKindSync;
  p.Header.Sequence = sequence;
  p.Deck = slot;
  p.ActiveDeck = active;
  p.ScreenMode = mode;
  p.Track.Fader = fader;
  p.Track.Position = pos;
  p.Track.Flags = flags;
  p.Track.SetFileName(name);
  return std::string(reinterpret_cast<const char*>(&p), sizeof(p));
}

void Feed(TVisLink& l, const std::string& d, Double now) {
  l.Handle(reinterpret_cast<const Byte*>(d.data()), d.size(), now);
}

TEST(DeckClock, SteadyRateJumpsAgeingAndPause) {
  // Samples every 200 ms of a deck that plays 0.2 % fast: below 0.5 s the rate is not measured, then it
  // is 1 within 0.003.
  TDeckClock c;
  EXPECT_EQ(c.Predict(5), 0);
  c.Add(10.0, 1.0, false);
  EXPECT_EQ(c.Rate(), 1);
  c.Add(10.2, 1.2004, false);
  c.Add(10.4, 1.4008, false);
  EXPECT_EQ(c.Rate(), 1);  // span 0.4 s
  c.Add(10.6, 1.6012, false);
  EXPECT_EQ(c.Rate(), 1);  // 1.002 is within 0.003 of 1
  EXPECT_NEAR(c.Predict(11.0), 2.0012, 1e-9);

  // 0.1 s away joins the others; 0.2 s away restarts the clock from that one sample.
  c.Add(10.8, 1.9, false);
  EXPECT_EQ(c.Count, 5);
  c.Add(11.0, 2.325, false);  // the prediction is 2.125 (rate 1.125)
  EXPECT_EQ(c.Count, 1);
  EXPECT_NEAR(c.Predict(11.5), 2.825, 1e-9);

  // A paused sample holds its position whatever the time; the next unpaused one starts from one sample.
  c.Add(12.0, 3.0, true);
  EXPECT_EQ(c.Predict(100), 3.0);
  c.Add(13.0, 3.0, false);
  EXPECT_EQ(c.Count, 1);
  EXPECT_NEAR(c.Predict(13.5), 3.5, 1e-9);
}

TEST(DeckClock, OldSamplesAgeOutAndAtMostSixteenRemain) {
  TDeckClock c;
  for (int i = 0; i <= 100; ++i) c.Add(i * 0.01, i * 0.01, false);
  EXPECT_EQ(c.Count, 16);
  EXPECT_NEAR(c.Times[0], 0.85, 1e-9);
  TDeckClock d;
  d.Add(0, 0, false);
  d.Add(1, 1, false);
  d.Add(2.0, 2.0, false);  // the sample of t=0 is more than 1.5 s old now
  EXPECT_EQ(d.Count, 2);
  EXPECT_EQ(d.Times[0], 1);
  // A late sample that looks behind does not pull the prediction back: the best projection wins.
  TDeckClock e;
  for (int i = 0; i < 4; ++i) e.Add(i * 0.2, 10 + i * 0.2, false);
  e.Add(0.8, 10.7, false);  // 0.1 s late: kept
  EXPECT_EQ(e.Count, 5);
  EXPECT_NEAR(e.Predict(1.0), 10.6 + 0.875 * 0.4, 1e-9);
}

TEST(VisLink, HandleAppliesDecksAnnouncesAndAudioInformation) {
  TVisLink l(u"127.0.0.1", 1);  // nobody answers there; Handle is fed directly
  // A 548-byte kind-0 datagram only counts as traffic.
  std::string d = SyncDatagram(0, 1, 2, "/m/a.mp4", 5.0f, 200, 0);
  Feed(l, d.substr(0, 548), 100.0);
  TVisState s = l.Snapshot(100.0);
  EXPECT_TRUE(s.Connected);
  EXPECT_FALSE(s.Decks[0].Seen);
  EXPECT_EQ(s.ActiveDeck, 4);

  Feed(l, d, 100.0);
  Feed(l, SyncDatagram(1, 1, 2, "/m/b.mp4", 7.0f, 0, VSyncFlagNotPlaying | VSyncFlagStandIn), 100.0);
  s = l.Snapshot(100.5);
  EXPECT_EQ(s.ActiveDeck, 1);
  EXPECT_EQ(s.ScreenMode, 2);
  EXPECT_TRUE(s.Decks[0].Seen);
  EXPECT_EQ(s.Decks[0].FileName, u"/m/a.mp4");
  EXPECT_EQ(s.Decks[0].Fader, 200);
  EXPECT_NEAR(s.Decks[0].Position, 5.5, 1e-6);
  EXPECT_TRUE(s.Decks[1].Paused);
  EXPECT_TRUE(s.Decks[1].FillIn);
  EXPECT_NEAR(s.Decks[1].Position, 7.0, 1e-6);

  // Announce slots: a change raises the revision, the same text does not; slot 117 is ignored.
  Feed(l, SyncDatagram(100, 0, 1, "Happy hour", 0, 0, 0), 101.0);
  Feed(l, SyncDatagram(100, 0, 1, "Happy hour", 0, 0, 0), 101.0);
  Feed(l, SyncDatagram(117, 0, 1, "nothing", 0, 0, 0), 101.0);
  s = l.Snapshot(101.0);
  EXPECT_EQ(s.Announce[4], u"Happy hour");
  EXPECT_EQ(s.AnnounceRevision, 1);
  EXPECT_EQ(s.ActiveDeck, 0);

  // Audio information: levels, trigger and the hue words as received.
  auto a = ZeroLinkRecord<TVideoAudioInfoPacket>();
  a.Header.Kind = VSyncKindAudioInfo;
  a.Deck = 3;
  a.ActiveDeck = 3;
  a.Trigger = 9;
  a.Left = 100;
  a.Right = 50;
  a.Hue1 = 0xFF0000FFu;  // red on the wire
  l.Handle(reinterpret_cast<const Byte*>(&a), sizeof(a), 102.0);
  s = l.Snapshot(102.0);
  EXPECT_EQ(s.Decks[3].LeftLevel, 100);
  EXPECT_EQ(s.Decks[3].RightLevel, 50);
  EXPECT_EQ(s.Decks[3].TriggerCounter, 9);
  EXPECT_EQ(s.Decks[3].PrimaryHue, 0xFF0000FFu);
  EXPECT_EQ(HueColor(s.Decks[3].PrimaryHue), 0xFFFF0000u);
  EXPECT_FALSE(s.Decks[3].Seen);

  // 3 s without a datagram turns connected off.
  EXPECT_FALSE(l.Snapshot(105.0).Connected);
  EXPECT_EQ(l.DebugLine(0), u"samples=1 rate=1.0000 paused=0");
}

TEST(VisLink, ASyncOvertakenByANewerOneOfItsDeckIsDropped) {
  TVisLink l(u"127.0.0.1", 1);
  const struct {
    Int64 Sequence;
    Byte Deck;
    float Position;
    Double At;
    Double Expected;  // deck 0's position predicted at the same moment
  } steps[] = {
      {500010, 0, 5.0f, 100.0, 5.0},   {500012, 0, 5.2f, 100.2, 5.2},
      {500011, 0, 4.0f, 100.21, 5.21},  // overtaken: older than 500012, within a second
      {500011, 1, 9.0f, 100.22, 5.22},  // another deck's number is its own first
      {500013, 0, 5.4f, 100.4, 5.4},   {2, 0, 0.5f, 100.5, 0.5},  // far below: the player started again
      {1, 0, 0.3f, 101.6, 0.3},  // below, but more than a second after the last sync of deck 0
  };
  for (const auto& k : steps) {
    Feed(l, SyncDatagram(k.Deck, 1, 2, "/m/a.mp4", k.Position, 255, 0, k.Sequence), k.At);
    EXPECT_NEAR(l.Snapshot(k.At).Decks[0].Position, k.Expected, 1e-3) << "after sequence " << k.Sequence;
  }
  EXPECT_NEAR(l.Snapshot(100.22).Decks[1].Position, 9.0, 1e-3);
}

// A fake player on 127.0.0.1: the link greets it, and its datagrams are applied; datagrams from another
// address of the loopback net are refused.
TEST(VisLink, GreetsThePlayerAndAppliesOnlyItsDatagrams) {
  const int player = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  ASSERT_GE(player, 0);
  TSocketAddress4 a{};
  ASSERT_TRUE(SockParseIPv4("127.0.0.1", a.AddrNet));
  ASSERT_EQ(SockBind4(player, a), 0);
  TSocketAddress4 bound{};
  SockGetLocal4(player, bound);

  TVisLink l(u"localhost", bound.Port);
  Byte hello[16];
  TSocketAddress4 from{};
  TSockPollEntry p{player, spIn, 0};
  ASSERT_GT(SockPoll(&p, 1, 60000), 0);
  ASSERT_EQ(SockRecvFrom4(player, hello, sizeof(hello), from, 0), 4);
  EXPECT_EQ(std::memcmp(hello, "\x06\x06\x06\x00", 4), 0);

  // A stranger (127.0.0.2) sends first; then the player.
  const int stranger = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 sa{};
  SockParseIPv4("127.0.0.2", sa.AddrNet);
  const bool strangerBound = SockBind4(stranger, sa) == 0;
  const std::string fake = SyncDatagram(0, 0, 0, "/etc/passwd", 1, 255, 0);
  if (strangerBound) SockSendTo4(stranger, fake.data(), NativeInt(fake.size()), from, 0);
  const std::string real = SyncDatagram(2, 2, 0, "/m/song.cdg", 3, 255, 0);
  SockSendTo4(player, real.data(), NativeInt(real.size()), from, 0);
  ASSERT_TRUE(test::WaitUntil([&] { return l.Snapshot(VisNow()).Decks[2].Seen; }));
  const TVisState s = l.Snapshot(VisNow());
  EXPECT_EQ(s.Decks[2].FileName, u"/m/song.cdg");
  if (strangerBound) {
    EXPECT_TRUE(test::WaitUntil([&] { return l.Refused.load() >= 1; }));
    EXPECT_FALSE(s.Decks[0].Seen);
  }
  SockClose(stranger);
  SockClose(player);
}

TEST(VisOptions, NamesValuesAndDefaults) {
  auto P = [](std::vector<UnicodeString> a) { return ParseVisOptions(a, 920); };
  EXPECT_EQ(P({u"--monitor=2"}).Monitor, 2);
  EXPECT_EQ(P({u"monitor=2"}).Monitor, 2);
  EXPECT_EQ(P({u"---MONITOR=2"}).Monitor, 2);
  EXPECT_EQ(P({u"monitor=abc"}).Monitor, 0);
  EXPECT_EQ(P({u"monitor=3", u"monitor=1"}).Monitor, 3);  // the first wins

  TVisOptions o = P({u"server=10.1.2.3"});
  EXPECT_EQ(o.Host, u"10.1.2.3");
  EXPECT_EQ(o.Port, 920);
  o = P({u"server=10.1.2.3:9100"});
  EXPECT_EQ(o.Port, 9100);
  o = P({u"server=:9100"});
  EXPECT_EQ(o.Host, u"");
  EXPECT_EQ(o.Port, 9100);

  struct Res {
    UnicodeString arg;
    LongInt w, h;
  };
  for (const Res& r : {Res{u"maxres=100x50", 160, 90}, Res{u"maxres=1920", 1280, 720},
                       Res{u"maxres=1920X1080", 1920, 1080}, Res{u"maxres=x480", 1280, 480}}) {
    o = P({r.arg});
    EXPECT_EQ(o.MaxW, r.w) << StringToUTF8(r.arg);
    EXPECT_EQ(o.MaxH, r.h) << StringToUTF8(r.arg);
  }
  EXPECT_EQ(P({u"fps=5"}).MaxFPS, 10);
  EXPECT_EQ(P({u"fps=30"}).MaxFPS, 30);
  EXPECT_EQ(P({u"lead=0"}).Lead, 0);
  EXPECT_EQ(P({u"lead=45"}).Lead, 0.045);
  EXPECT_EQ(P({u"novideo=INFO"}).NoVideo, u"info");
  EXPECT_EQ(P({u"novideo="}).NoVideo, u"visual");

  // One monitor starts windowed unless "fullscreen"; two start full screen unless "windowed".
  EXPECT_FALSE(P({}).FullScreenFor(1));
  EXPECT_TRUE(P({u"fullscreen"}).FullScreenFor(1));
  EXPECT_TRUE(P({}).FullScreenFor(2));
  EXPECT_FALSE(P({u"windowed"}).FullScreenFor(2));

  // The renderer: "software" is "soft"; "opengl" asks for OpenGL even on a CPU rasteriser.
  EXPECT_TRUE(P({u"--renderer=software"}).Soft);
  EXPECT_TRUE(P({u"--renderer=OpenGL"}).OpenGL);
  EXPECT_FALSE(P({u"--renderer=opengl", u"--soft"}).OpenGL);
}

TEST(VisOptions, TheCheckAnswersHelpAndNamesTheFirstUnknownOption) {
  struct TCase {
    std::vector<UnicodeString> Args;
    TVisOptionsVerdict Verdict;
    UnicodeString Unknown;
  };
  const TCase cases[] = {
      {{}, TVisOptionsVerdict::Run, u""},
      // What the player and its settings pass, with any dashes and case.
      {{u"-monitor=2", u"--windowed", u"server=127.0.0.1:920", u"--MAXRES=1920x1080", u"--renderer=software"},
       TVisOptionsVerdict::Run,
       u""},
      {{u"--windowed", u"--help"}, TVisOptionsVerdict::Help, u""},
      {{u"--bogus", u"-h"}, TVisOptionsVerdict::Help, u""},
      {{u"--windowed", u"--bogus", u"--frob"}, TVisOptionsVerdict::Unknown, u"--bogus"},
      {{u"stray"}, TVisOptionsVerdict::Unknown, u"stray"},
      // A switch given a value, an option that takes one given none, a renderer of neither kind.
      {{u"--windowed=1"}, TVisOptionsVerdict::Unknown, u"--windowed=1"},
      {{u"--monitor"}, TVisOptionsVerdict::Unknown, u"--monitor"},
      {{u"--renderer=vulkan"}, TVisOptionsVerdict::Unknown, u"--renderer=vulkan"},
  };
  for (const TCase& c : cases) {
    const TVisOptionsCheck r = CheckVisOptions(c.Args);
    EXPECT_EQ(r.Verdict, c.Verdict) << StringToUTF8(c.Args.empty() ? UnicodeString() : c.Args[0]);
    EXPECT_EQ(r.Unknown, c.Unknown);
  }
  // Every option the check lets through is in the usage text.
  for (const char16_t* name :
       {u"--monitor=", u"--windowed", u"--fullscreen", u"--server=", u"--maxres=", u"--fps=", u"--hwaccel=",
        u"--lead=", u"--novideo=", u"--ffmpeg=", u"--renderer=", u"--soft", u"--debug", u"--help"})
    EXPECT_NE(VisUsageText().find(name), UnicodeString::npos) << StringToUTF8(name);
}

}  // namespace
}  // namespace zp
