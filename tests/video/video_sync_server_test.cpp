// The video sync server over real UDP on 127.0.0.1, fed by a fake deck and read by a small link reader in
// the same process. Time is the frozen ticker moved by hand: the server's 200 ms sync pass, the peers' ages
// and the chunk budgets follow it, so nothing here depends on how fast the machine runs.
#include "video/video_sync_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "support/test_env.h"
#include "video/link_test_util.h"

namespace zp {
namespace {

using test::TFakeLinkSource;
using test::TFrozenTicker;
using test::TLinkReader;
using test::WaitUntil;

struct TServerFixture {
  TFakeLinkSource Fake;
  TOwned<TVideoSyncServer> Server;
  explicit TServerFixture(std::function<int(int)> random = [](int) { return 0; })
      : Server(New<TVideoSyncServer>(&Fake, Word(0), u"127.0.0.1", std::move(random))) {}
  Word Port() const { return Server->GetBoundPort(); }
  // Waits until two more pacing cycles have ended, so one of them began after the caller's last change.
  void Cycles(int n = 2) {
    const Int64 c = Server->PacingCycles();
    ASSERT_TRUE(WaitUntil([&] { return Server->PacingCycles() >= c + n; }));
  }
  void WaitPeers(size_t n) {
    ASSERT_TRUE(WaitUntil([&] { return Server->Peers().size() == n; })) << "peers " << Server->Peers().size();
  }
};

bool IsDeckSync(const std::vector<Byte>& d, Byte deck) {
  return d.size() == sizeof(TVideoSyncPacket) && d[16] == VSyncKindSync && d[17] == deck;
}

TVideoSyncPacket AsSync(const std::vector<Byte>& d) {
  TVideoSyncPacket p{};
  ReadLinkRecord(d.data(), d.size(), p);
  return p;
}

// The clock layer: the reader keeps deck 0's clock from the sync datagrams (last position plus the time
// since it arrived while playing) and is compared with the fake deck's true position after every 16 ms
// step. Steady error stays under 2 ms; after a seek the reader is right again within 250 ms.
TEST(VideoSyncServer, ReaderClockFollowsTheDeckAndRelocksAfterSeeks) {
  TFrozenTicker ticker;
  TServerFixture f;
  ASSERT_NE(f.Port(), 0);
  f.Fake.Play(10.0);
  TLinkReader reader(f.Port());
  reader.Hello();
  f.WaitPeers(1);

  double lastPos = 0;
  Int64 lastAt = 0;
  bool playing = false, have = false;
  Int64 lastSeq = 0;
  auto step = [&] {
    ticker.Advance(TVideoSyncServer::PacingMs);
    f.Cycles();
    for (const auto& d : reader.Drain()) {
      if (!IsDeckSync(d, 0)) continue;
      const TVideoSyncPacket p = AsSync(d);
      EXPECT_GT(Int64{p.Header.Sequence}, lastSeq);
      EXPECT_TRUE(p.Header.IsChecksumValid());
      lastSeq = p.Header.Sequence;
      lastPos = p.Track.Position;
      lastAt = GetTicker();
      playing = (p.Track.Flags & VSyncFlagNotPlaying) == 0;
      have = true;
    }
  };
  auto error = [&] {
    const double projected = lastPos + (playing ? static_cast<double>(GetTicker() - lastAt) / 1000.0 : 0.0);
    return projected - f.Fake.Truth();
  };
  auto steady = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      step();
      ASSERT_TRUE(have);
      ASSERT_LT(std::fabs(error()), 0.002) << "at step " << i;
    }
  };
  // Time to relock after a change: the ticker milliseconds until the error is under 2 ms again.
  auto relock = [&] {
    const Int64 t0 = GetTicker();
    while (std::fabs(error()) >= 0.002) {
      step();
      if (GetTicker() - t0 > 1000) break;
    }
    return GetTicker() - t0;
  };

  for (int i = 0; i < 30 && !have; ++i) step();
  steady(30);
  f.Fake.Seek(80);
  EXPECT_LE(relock(), 250);
  steady(15);
  f.Fake.Seek(-30);
  EXPECT_LE(relock(), 250);
  steady(15);
  // A pause is right at the moment it happens; the reader stops its clock with the next sync.
  f.Fake.Pause();
  const Int64 pausedAt = GetTicker();
  while (playing && GetTicker() - pausedAt <= 1000) step();
  EXPECT_LE(GetTicker() - pausedAt, 250);
  steady(15);
}

// Between the 200 ms passes a deck that jumped (a seek either way, a new track, a pause) gets its sync
// datagram on the next 16 ms cycle and its repeat on the one after, each saying where it is then; a
// steady deck, and one moved by less than the display's restart threshold, get none before the next
// pass. A deck busy at the jump is looked at again on the following cycle.
TEST(VideoSyncServer, JumpedDeckSyncsOnTheNextCycleSteadyDeckWaitsForThePass) {
  struct Case {
    const char* name;
    std::function<void(TFakeLinkSource&)> change;
    bool early;
    bool busyFirst = false;
  };
  const Case cases[] = {
      {"steady", [](TFakeLinkSource&) {}, false},
      {"nudged 0.1 s", [](TFakeLinkSource& f) { f.Seek(0.1); }, false},
      {"seek back 5 s", [](TFakeLinkSource& f) { f.Seek(-5); }, true},
      {"seek ahead 0.2 s", [](TFakeLinkSource& f) { f.Seek(0.2); }, true},
      {"new track", [](TFakeLinkSource& f) { f.Load(u"/m/next.mp4"); }, true},
      {"pause", [](TFakeLinkSource& f) { f.Pause(); }, true},
      {"seek while busy", [](TFakeLinkSource& f) { f.Seek(30); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFrozenTicker ticker;
    TServerFixture f;
    f.Fake.Play(10.0);
    TLinkReader reader(f.Port());
    reader.Hello();
    f.WaitPeers(1);
    // A pass that reaches the reader: it runs on the first cycle after the ticker moves 200 ms on.
    bool passed = false;
    for (int i = 0; i < 20 && !passed; ++i) {
      ticker.Advance(TVideoSyncServer::SyncIntervalMs);
      f.Cycles();
      for (const auto& d : reader.Drain()) passed = passed || IsDeckSync(d, 0);
    }
    ASSERT_TRUE(passed);
    const Int64 pass = GetTicker();
    // Deck syncs of each deck from here until the ticker reaches the next pass.
    std::vector<TVideoSyncPacket> syncs;
    auto step = [&] {
      ticker.Advance(TVideoSyncServer::PacingMs);
      f.Cycles();
      for (const auto& d : reader.Drain())
        if (d.size() == sizeof(TVideoSyncPacket) && d[17] < 4) syncs.push_back(AsSync(d));
    };
    step();
    step();
    ASSERT_TRUE(syncs.empty()) << "a steady deck between passes";
    const Int64 jumpSyncs = f.Server->JumpSyncs();
    if (c.busyFirst) f.Fake.Busy[0] = true;
    c.change(f.Fake);
    step();
    if (c.busyFirst) {
      EXPECT_TRUE(syncs.empty()) << "nothing is read from a busy deck";
      f.Fake.Busy[0] = false;
      step();
    }
    // One more cycle for the repeat (which may have gone already on the cycle after the jump).
    step();
    if (c.early) {
      ASSERT_EQ(syncs.size(), 2u) << "the jump and its repeat";
      TLinkDeckSync now;
      ASSERT_TRUE(f.Fake.TryReadDeckSync(0, now));
      for (const TVideoSyncPacket& p : syncs) {
        EXPECT_EQ(p.Deck, 0);
        EXPECT_TRUE(p.Header.IsChecksumValid());
        EXPECT_NEAR(p.Track.Position, f.Fake.Truth(), 0.02);
        EXPECT_EQ(p.Track.GetFileName(), StringToUTF8(now.ScreenFile));
        EXPECT_EQ((p.Track.Flags & VSyncFlagNotPlaying) != 0, !now.Playing);
      }
      EXPECT_GT(Int64{syncs[1].Header.Sequence}, Int64{syncs[0].Header.Sequence});
      EXPECT_EQ(f.Server->JumpSyncs(), jumpSyncs + 2);
    }
    // The rest of the way to the pass: nothing more (one jump, a datagram and its repeat).
    const size_t before = syncs.size();
    while (GetTicker() + TVideoSyncServer::PacingMs - pass < TVideoSyncServer::SyncIntervalMs) step();
    EXPECT_EQ(syncs.size(), before) << "more syncs before the pass";
    EXPECT_EQ(syncs.size(), c.early ? 2u : 0u);
    // The pass sends every deck, the one that jumped or moved a little included, as it is now.
    step();
    ASSERT_EQ(syncs.size(), before + 4);
    EXPECT_NEAR(syncs[before].Track.Position, f.Fake.Truth(), 0.02);
  }
}

// A deck's clock line, once a second per deck, is the debug level's: at the default level a second of
// passes logs none of it, with the level on each deck's line comes once.
TEST(VideoSyncServer, TheDecksClockLinesAreTheDebugLevels) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    SetLogDebug(debug);
    TFrozenTicker ticker;
    TServerFixture f;
    f.Fake.Play(10.0);
    TLinkReader reader(f.Port());
    reader.Hello();
    f.WaitPeers(1);
    test::TLogCapture log(u"[VSYNC]");
    // Five passes: 800 ms from the first, within the second of each deck's first line.
    for (int i = 0; i < 5; ++i) {
      ticker.Advance(TVideoSyncServer::SyncIntervalMs);
      f.Cycles();
      reader.Drain();
    }
    EXPECT_EQ(log.Lines().size(), debug ? 4u : 0u);
  }
  SetLogDebug(false);
}

// A new peer makes the next sync pass send every announce at once; a busy deck sends no sync that pass
// but spends its sequence number; an animation status reaches the decks.
TEST(VideoSyncServer, NewPeerGetsAllAnnouncesBusyDeckLeavesAGap) {
  TFrozenTicker ticker;
  TServerFixture f;
  {
    std::lock_guard<std::mutex> g(f.Fake.TextLock);
    f.Fake.Rot.FlagSingers = true;
    f.Fake.Rot.Performers = {
        {u"Ann", false, true, false}, {u"Bob", true, false, false}, {u"Cy", true, true, false}};
  }
  APPut(u"novideo_mode", u"INFO");
  f.Fake.Busy[2] = true;
  TLinkReader reader(f.Port());
  auto anim = ZeroLinkRecord<TsrvPacket_ReportAnimationStatus>();
  anim.Magic[0] = anim.Magic[1] = anim.Magic[2] = 6;
  anim.Magic[3] = VSyncHelloAnimation;
  anim.TimeRemaining = 1.5f;
  anim.TotalTime = 3.0f;
  const Byte* ap = reinterpret_cast<const Byte*>(&anim);
  reader.Send(std::vector<Byte>(ap, ap + sizeof anim));
  ASSERT_TRUE(WaitUntil([&] { return f.Fake.AnimTotal.load() == 3.0f; }));
  EXPECT_EQ(f.Fake.AnimRemaining.load(), 1.5f);
  f.WaitPeers(1);

  std::map<int, std::string> texts;
  std::map<int, Int64> deckSeq;  // of the first sync pass that reached the reader
  for (int i = 0; i < 20 && deckSeq.empty(); ++i) {
    ticker.Advance(TVideoSyncServer::SyncIntervalMs);
    f.Cycles();
    for (const auto& d : reader.Drain()) {
      if (d.size() != sizeof(TVideoSyncPacket)) continue;
      const TVideoSyncPacket p = AsSync(d);
      if (p.Deck >= VSyncFirstAnnounceSlot)
        texts[p.Deck] = p.Track.GetFileName();
      else
        deckSeq[p.Deck] = p.Header.Sequence;
    }
  }
  std::set<int> slots;
  for (const auto& [slot, text] : texts) slots.insert(slot);
  std::set<int> want;
  for (int s = 96; s <= 112; ++s) want.insert(s);
  want.insert(116);
  EXPECT_EQ(slots, want);
  EXPECT_EQ(texts[97], "Karaoke Night");
  EXPECT_EQ(texts[96], "https://zeltoplayer.example/qr.jpg?size=512&text=a%20b");
  EXPECT_EQ(texts[101], "Ann");
  EXPECT_EQ(texts[102], "Bob *no song*");
  EXPECT_EQ(texts[103], "Cy *new*");
  EXPECT_EQ(texts[104], "Maybe You! Sign Up!");
  EXPECT_EQ(texts[116], "novideo=info");
  ASSERT_EQ(deckSeq.count(2), 0u);
  ASSERT_TRUE(deckSeq.count(1) && deckSeq.count(3));
  EXPECT_EQ(deckSeq[3] - deckSeq[1], 2) << "deck 2's number is spent though nothing was sent";
}

TEST(VideoSyncServer, RotationLinesAndNoVideoTexts) {
  TLinkRotation r;
  r.Performers = {{u"Ann", true, false, false}, {u"Bob", false, true, false}, {u"Kept", false, true, true}};
  struct Case {
    bool flag, hideComing, hidePerf, hideNoSong;
    size_t pos;
    const char16_t* want;
  };
  const Case cases[] = {
      {false, false, false, false, 0, u"Ann"},
      {true, false, false, false, 0, u"Ann *no song*"},  // no song wins over new
      {false, false, true, false, 1, u"????????"},
      {false, true, false, false, 0, u"Ann"},
      {false, true, false, false, 1, u"????????"},
      {false, false, false, true, 0, u"????????"},
      {false, false, false, false, 2, u"Maybe You! Sign Up!"},
      {false, false, true, false, 7, u"Maybe You! Sign Up!"},
  };
  for (const Case& c : cases) {
    r.FlagSingers = c.flag;
    r.HideComingUp = c.hideComing;
    r.HidePerforming = c.hidePerf;
    r.HideNoSong = c.hideNoSong;
    EXPECT_EQ(PerformerLine(r, c.pos), UnicodeString(c.want)) << "position " << c.pos;
  }
  EXPECT_EQ(NoVideoAnnounce(u"Info"), u"novideo=info");
  EXPECT_EQ(NoVideoAnnounce(u"info "), u"novideo=visual");
  EXPECT_EQ(NoVideoAnnounce(u"whatever"), u"novideo=visual");
  EXPECT_EQ(AudioLevelByte(0.5, 2.0, 0.5), 128);  // min(255, 255) x 0.5 = 127.5 -> 128 (ties to even)
  EXPECT_EQ(AudioLevelByte(1.0, 3.0, 1.0), 255);
}

// Peers: the list is capped (the one seen longest ago goes), a second port of one address is a second
// peer, and silent peers are dropped by the pacing thread after two minutes without any datagram arriving.
TEST(VideoSyncServer, PeersAreCappedAndSilentOnesExpire) {
  TFrozenTicker ticker;
  TServerFixture f;
  test::TLogCapture log;
  std::vector<std::unique_ptr<TLinkReader>> readers;
  for (size_t i = 0; i < TVideoSyncServer::MaxPeers + 1; ++i) {
    readers.push_back(std::make_unique<TLinkReader>(f.Port()));
    readers.back()->Hello();
    const Word port = readers.back()->Port();
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto& p : f.Server->Peers())
        if (p.Port == port) return true;
      return false;
    }));
    ticker.Advance(10);
  }
  const auto peers = f.Server->Peers();
  ASSERT_EQ(peers.size(), TVideoSyncServer::MaxPeers);
  for (const auto& p : peers) EXPECT_NE(p.Port, readers[0]->Port()) << "the oldest peer was dropped";
  EXPECT_TRUE(log.Contains(u"(peer list full)"));
  EXPECT_TRUE(log.Contains(u"VSYNC discovered screen 127.0.0.1:"));

  // One peer keeps greeting; the others fall silent. At exactly two minutes nobody goes; past it they do.
  ticker.Advance(TVideoSyncServer::PeerTimeoutMs - 1000);
  readers[5]->Hello();
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& p : f.Server->Peers())
      if (p.Port == readers[5]->Port()) return p.LastSeen == GetTicker();
    return false;
  }));
  ticker.Advance(1000 - 320);
  f.Cycles();
  EXPECT_EQ(f.Server->Peers().size(), TVideoSyncServer::MaxPeers);
  ticker.Advance(1000);
  f.WaitPeers(1);
  EXPECT_EQ(f.Server->Peers()[0].Port, readers[5]->Port());
  EXPECT_TRUE(log.Contains(u"VSYNC dropped silent screen"));
}

}  // namespace
}  // namespace zp
