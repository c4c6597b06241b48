// The jukebox on a controller with stand-in loads and a virtual clock: which deck plays next, the repeat
// guard, the start on the third heartbeat, karaoke starts and their fade windows at sample positions,
// the technical-difficulties clip, filler, bans and the gates of automatic queueing.
#include "audio/decks/jukebox.h"

#include <gtest/gtest.h>

#include "audio/decks/deck_test_util.h"
#include "foundation/commands/command.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {
namespace {

using test::TVirtualClock;

constexpr Int64 kRate = 44100;

// A deck whose load only opens a tone of its own and sets the cues it is given, silent like the
// loader leaves a deck.
class TJukeDeck : public TPlaybackTrack {
 public:
  TJukeDeck(LongInt number, const UnicodeString& media, const UnicodeString& tone)
      : TPlaybackTrack(number), Tone(tone) {
    MediaPathBase = media;
    Karaoke = number == 2;
  }
  // A load may still run on a command thread: it reads Tone, which goes before the base class waits.
  ~TJukeDeck() override {
    if (WorkCommand != nullptr) WorkCommand->WaitFor(-1);
  }
  void LoadFromFile(const UnicodeString& file) override {
    ParamsFileName = file;
    test::GiveChain(*this, Tone);
    GetFade()->SetLevel(0);
    for (size_t i = 0; i < 4; ++i) Cues.Cues[i].In = In;
  }
  UnicodeString Tone;
  double In = 0;
};

struct TJukeboxFixture {
  TVirtualClock Clock;
  test::TControllerFixture Env;
  TzpDecks& D;
  UnicodeString Item;
  struct TQueued {
    Int64 Playing, Previous, Next;
  };
  std::vector<TQueued> Queued;
  std::vector<UnicodeString> Urgent;
  int Performances = 0;
  // The sample time the stand-in device has rendered to.
  Int64 T = 0;

  explicit TJukeboxFixture(double toneSeconds = 30, double techSeconds = 1)
      : Env(test::PathText(test::MakeTempDir("jukemedia"))), D(*Env.Ctl) {
    const UnicodeString media = D.MediaPath.Get();
    const UnicodeString tone = test::MakeTone(toneSeconds);
    for (LongInt i = 0; i < 4; ++i)
      D.Tracks[static_cast<size_t>(i)] =
          std::make_unique<TJukeDeck>(i, media, i == 3 ? test::MakeTone(techSeconds) : tone);
    D.TechDifficultiesFile = u"";
    D.Output.ZADSync = 0;
    D.PreferredOutCue = 0;
    D.getNextItemForJukeBox = [this](bool) { return Item; };
    D.getNextItemForJukeBoxKaraoke = [](bool) { return UnicodeString(); };
    D.OnDeckQueued = [this](Int64 playing, Int64 previous, Int64 next) {
      Queued.push_back({playing, previous, next});
    };
    D.Jukebox.CloudSetUrgentTrack = [this](const UnicodeString& s) { Urgent.push_back(s); };
    D.Jukebox.SaveLastPerformance = [this] { ++Performances; };
  }
  ~TJukeboxFixture() { APPut(u"TechDifficultiesFile", u""); }

  TJukeDeck& Deck(Int64 i) { return static_cast<TJukeDeck&>(*D.Tracks[static_cast<size_t>(i)]); }

  // Heartbeats until the deck holds the file, paused (a load runs as background work).
  bool BeatUntilLoaded(Int64 i, const UnicodeString& file) {
    return test::PollFor([&] {
      D.ProcessJukebox();
      return Deck(i).ParamsFileName.Get() == file && Deck(i).TrackState.load() == tsPaused;
    });
  }
  // Loads a deck outside the jukebox (as the karaoke controls and the main window do).
  bool Load(Int64 i, const UnicodeString& file, double in = 0) {
    Deck(i).In = in;
    Deck(i).BeginLoad(file, i == 2);
    return test::StepUntil(Deck(i), tsPaused) && Deck(i).ParamsFileName.Get() == file;
  }
  // A deck that plays at full level, the active one.
  void PlayAtFullLevel(Int64 i) {
    test::GiveChain(Deck(i), Deck(i).Tone);
    Deck(i).GetOsc()->Start();
    Deck(i).TrackState = tsPlaying;
    D.ActiveIndex = i;
  }
  void Beats(int n) {
    for (int k = 0; k < n; ++k) D.ProcessJukebox();
  }
  // Renders every deck that has a chain up to sample time `to`, as the device does.
  void RenderTo(Int64 to) {
    for (Int64 i = 0; i < 4; ++i)
      if (const auto osc = Deck(i).GetOsc()) test::RenderWindow(osc.get(), T, to - T);
    T = to;
  }
  Single Level(Int64 i) { return Deck(i).GetFade()->GetFCur(); }
};

TEST(Jukebox, MusicVideosAlternateBetweenTheTwoDecksAndARepeatWithinSixSecondsDoesNothing) {
  TJukeboxFixture f;
  test::TLogCapture log;
  // Nothing played yet: the first item preloads and starts on deck 0.
  f.Item = u"a.mp4.params";
  ASSERT_TRUE(f.BeatUntilLoaded(0, u"a.mp4.params"));
  QueueNext(f.D, u"host", qtVideo, 0);
  f.Beats(3);
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsPlaying);
  EXPECT_EQ(f.D.ActiveIndex.load(), 0);
  ASSERT_EQ(f.Queued.size(), 1u);
  EXPECT_EQ(f.Queued[0].Previous, 0);
  EXPECT_EQ(f.Queued[0].Next, 0);
  f.RenderTo(kRate / 2);
  EXPECT_EQ(f.Level(0), 1.0f);

  // A second request within 6 s does nothing and logs nothing, even with the next deck ready.
  f.Item = u"b.mp4.params";
  ASSERT_TRUE(f.Load(1, u"b.mp4.params"));
  log.Clear();
  f.Clock.Advance(5000);
  QueueNext(f.D, u"host", qtVideo, 0);
  EXPECT_EQ(f.Queued.size(), 1u);
  EXPECT_EQ(f.D.Jukebox.FadeState, fsPostFadeCoolDown);
  EXPECT_TRUE(log.Lines().empty());

  // Past the guard, the second item starts on deck 1 while deck 0 fades out in the same 0.25 s.
  f.Clock.Advance(1001);
  QueueNext(f.D, u"host", qtVideo, 0);
  ASSERT_EQ(f.Queued.size(), 2u);
  EXPECT_EQ(f.Queued[1].Next, 1);
  f.Beats(3);
  EXPECT_EQ(f.D.ActiveIndex.load(), 1);
  EXPECT_EQ(f.Deck(1).TrackState.load(), tsPlaying);
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsFadingOut);
  EXPECT_TRUE(log.Contains(u"PlayTrack(1) host:QueueNext2"));

  // Deck 0 fades to silence, is replaced by the third item after its 6 s rest, and plays it next.
  f.RenderTo(kRate);
  EXPECT_EQ(f.Level(0), 0.0f);
  EXPECT_EQ(f.Level(1), 1.0f);
  f.Clock.Advance(8001);
  f.Item = u"c.mp4.params";
  f.Beats(2);
  EXPECT_EQ(f.Deck(0).WantedFile.Get(), u"c.mp4.params");
  f.Clock.Advance(6000);
  ASSERT_TRUE(f.BeatUntilLoaded(0, u"c.mp4.params"));
  QueueNext(f.D, u"host", qtVideo, 0);
  f.Beats(3);
  EXPECT_EQ(f.D.ActiveIndex.load(), 0);
  EXPECT_EQ(f.Deck(0).ParamsFileName.Get(), u"c.mp4.params");
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsPlaying);
}

TEST(Jukebox, AnItemNotReadyIsLoggedOnceAndFetchedFirst) {
  TJukeboxFixture f;
  test::TLogCapture log;
  f.Item = u"far.mp4.params";
  // Deck 0 has not loaded the item yet: nothing starts, one line, one urgent fetch.
  for (int i = 0; i < 3; ++i) QueueNext(f.D, u"host", qtVideo, 0);
  EXPECT_EQ(f.D.Jukebox.FadeState, fsNormal);
  EXPECT_TRUE(f.Queued.empty());
  int lines = 0;
  for (const auto& l : log.Lines()) lines += l.find(u"[JUKEBOX] waiting track=0") != UnicodeString::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(f.Urgent, std::vector<UnicodeString>{u"far.mp4.params"});
  // Once loaded it queues at the next try and the urgent fetch is withdrawn.
  ASSERT_TRUE(f.BeatUntilLoaded(0, u"far.mp4.params"));
  QueueNext(f.D, u"host", qtVideo, 0);
  EXPECT_EQ(f.Queued.size(), 1u);
  EXPECT_EQ(f.Urgent.back(), u"");
  EXPECT_EQ(f.D.WaitingKey, u"");
}

// A karaoke start: the deck's position, lead-in and fade windows, and the music video deck fading out in
// the same window. Levels are read at sample positions of the rendered output.
TEST(Jukebox, KaraokeStartsFadeInTheirWindowOnTheThirdHeartbeat) {
  struct TCase {
    const char* Name;
    Int64 Previous;  // the active deck before: 0 a music video, 2 a karaoke song
    bool Hurry;
    Int64 Slot;
    double LeadIn;
    double FadeDelay;
    double FadeLength;
  };
  const TCase cases[] = {
      {"after a video", 0, false, 2, 8, 4, 4},
      {"hurried after a video", 0, true, 2, 0, 0, 4},
      {"after karaoke", 2, false, 0, 0, 0, 0.25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJukeboxFixture f;
    if (c.Previous == 0) f.PlayAtFullLevel(0);
    ASSERT_TRUE(f.Load(2, u"song.kar.params", 10));
    f.D.ActiveIndex = c.Previous;
    f.D.HurryRequested = c.Hurry;

    QueueNext(f.D, u"rotation", qtKaraoke, 0);
    EXPECT_EQ(f.D.Jukebox.Pending.Cue, c.Slot);
    EXPECT_EQ(f.D.Jukebox.Pending.LeadIn, c.LeadIn);
    EXPECT_EQ(f.D.Jukebox.Pending.Options != 0, c.LeadIn > 0);
    EXPECT_EQ(f.Performances, c.Previous == 2 ? 1 : 0);
    EXPECT_EQ(Hurrying(f.D), c.Hurry);
    f.Beats(2);
    EXPECT_EQ(f.Deck(2).TrackState.load(), tsPaused);
    f.Beats(1);
    ASSERT_EQ(f.Deck(2).TrackState.load(), tsPlaying);
    EXPECT_EQ(f.D.ActiveIndex.load(), 2);
    EXPECT_NEAR(f.Deck(2).GetPositionInSeconds(), 10 - c.LeadIn, 1e-3);
    if (c.Previous == 0) {
      EXPECT_EQ(f.Deck(0).TrackState.load(), tsFadingOut);
    }

    const auto at = [](double s) { return static_cast<Int64>(s * kRate); };
    // Silent until the window opens; half way at its middle; full (and the video silent) at its end,
    // which is the in point of the song.
    if (c.FadeDelay > 0) {
      f.RenderTo(at(c.FadeDelay) - 1);
      EXPECT_EQ(f.Level(2), 0.0f);
      EXPECT_EQ(f.Level(0), 1.0f);
    }
    f.RenderTo(at(c.FadeDelay + c.FadeLength / 2) + 1);
    EXPECT_NEAR(f.Level(2), 0.5f, 1e-3);
    if (c.Previous == 0) {
      EXPECT_NEAR(f.Level(0), 0.5f, 1e-3);
    }
    f.RenderTo(at(c.FadeDelay + c.FadeLength) + 1);
    EXPECT_EQ(f.Level(2), 1.0f);
    if (c.Previous == 0) {
      EXPECT_EQ(f.Level(0), 0.0f);
    }
    EXPECT_NEAR(f.Deck(2).GetPositionInSeconds(), 10 - c.LeadIn + c.FadeDelay + c.FadeLength, 0.01);

    // The hurry flag lasts 5000 ms from when the deck took it (the clock has not moved since).
    f.Clock.Advance(4000);
    EXPECT_EQ(Hurrying(f.D), c.Hurry);
    f.Clock.Advance(1100);
    EXPECT_FALSE(Hurrying(f.D));
  }
}

TEST(Jukebox, TechnicalDifficultiesWaitForTheClipAndForTheTransitionThenLoop) {
  TJukeboxFixture f;
  test::TLogCapture log;
  EXPECT_FALSE(PlayTechnicalDifficulties(f.D, u"host"));
  EXPECT_TRUE(log.Contains(u"[TECH] not ready: file=\"\" state="));

  // The heartbeat keeps the clip loaded on deck 3.
  SetTechDifficultiesFile(f.D, u"tech.mp4.params");
  f.Item = u"a.mp4.params";
  ASSERT_TRUE(f.BeatUntilLoaded(3, u"tech.mp4.params"));
  ASSERT_TRUE(f.BeatUntilLoaded(0, u"a.mp4.params"));
  EXPECT_TRUE(TechDifficultiesReady(f.D));

  // Not while a start is under way; allowed once it runs out.
  QueueNext(f.D, u"host", qtVideo, 0);
  f.Beats(1);
  ASSERT_EQ(f.D.Jukebox.FadeState, fsWaitToFade);
  EXPECT_FALSE(PlayTechnicalDifficulties(f.D, u"host"));
  EXPECT_TRUE(log.Contains(u"[TECH] not now: a transition is in progress"));
  f.Beats(2);
  ASSERT_EQ(f.D.Jukebox.FadeState, fsPostFadeCoolDown);
  EXPECT_TRUE(PlayTechnicalDifficulties(f.D, u"host"));
  EXPECT_EQ(f.Queued.back().Next, 3);
  f.Beats(3);
  EXPECT_EQ(f.D.ActiveIndex.load(), 3);
  EXPECT_EQ(f.Deck(3).TrackState.load(), tsPlaying);
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsFadingOut);
  EXPECT_TRUE(PlayTechnicalDifficulties(f.D, u"again"));

  // The 1 s clip plays to its end and starts over at the next heartbeat.
  f.RenderTo(kRate + kRate / 2);
  EXPECT_GT(f.Deck(3).GetPositionInSeconds(), 0.99f);
  f.Clock.Advance(8001);
  f.Beats(2);
  EXPECT_TRUE(log.Contains(u"[TECH] loop"));
  EXPECT_LT(f.Deck(3).GetPositionInSeconds(), 0.01f);
  EXPECT_TRUE(f.Deck(3).GetIsPlaying());
  EXPECT_EQ(f.Deck(3).TrackState.load(), tsPlaying);
}

TEST(Jukebox, FillerFadesTheActiveDeckOnce) {
  TJukeboxFixture f;
  f.PlayAtFullLevel(0);
  ChangeState_dsFiller(f.D);
  EXPECT_EQ(f.D.ActiveIndex.load(), 4);
  EXPECT_EQ(f.D.ActiveTrack(), f.D.Tracks[4].get());
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsFadingOut);
  // Over 8 s.
  f.RenderTo(4 * kRate + 1);
  EXPECT_NEAR(f.Level(0), 0.5f, 1e-3);

  // A second call finds filler already on and touches no deck.
  f.PlayAtFullLevel(0);
  f.Deck(0).GetFade()->SetLevel(1);
  ChangeState_dsFiller(f.D);
  EXPECT_EQ(f.Deck(0).TrackState.load(), tsPlaying);
  EXPECT_FALSE(f.Deck(0).GetFade()->GetFading());
}

TEST(Jukebox, BansAreExtendedNeverShortenedAndHoldTheHeartbeat) {
  TJukeboxFixture f;
  struct TCase {
    Int64 First, Second, BannedUntil;
  };
  const TCase cases[] = {{10000, 1000, 10000}, {1000, 10000, 10000}, {3000, 3000, 3000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << " then " << c.Second);
    BanJukebox(f.D, c.First);
    BanJukebox(f.D, c.Second);
    f.Clock.Advance(c.BannedUntil - 1000);
    EXPECT_TRUE(IsJukeboxBanned(f.D));
    EXPECT_FALSE(PrepareVideo(f.D, 0, u"x.mp4"));
    f.Clock.Advance(1001);
    EXPECT_FALSE(IsJukeboxBanned(f.D));
  }
  EXPECT_TRUE(PrepareVideo(f.D, 1, u"x.mp4"));
  EXPECT_EQ(f.Deck(1).WantedFile.Get(), f.D.MediaPath.Get() + u"x.mp4");

  // While banned or held, the heartbeat neither asks for items nor steps decks.
  int asked = 0;
  f.D.getNextItemForJukeBox = [&](bool) {
    ++asked;
    return UnicodeString();
  };
  BanJukebox(f.D, 1000);
  f.Beats(1);
  f.Clock.Advance(1001);
  f.D.JukeboxHold = true;
  f.Beats(1);
  EXPECT_EQ(asked, 0);
  f.D.JukeboxHold = false;
  f.Beats(1);
  EXPECT_EQ(asked, 1);

  // Without the item functions the heartbeat raises.
  f.D.getNextItemForJukeBoxKaraoke = nullptr;
  EXPECT_THROW(f.D.ProcessJukebox(), ECritical);
  f.D.getNextItemForJukeBox = nullptr;
  EXPECT_THROW(f.D.ProcessJukebox(), ECritical);
}

// The active deck's end queues the next music video, unless it is the karaoke deck without auto-advance
// or a deck is in cue editing (which also stops the preloading).
TEST(Jukebox, AutomaticQueueingGates) {
  struct TCase {
    const char* Name;
    Int64 Active;
    bool AutoAdvance;
    Int64 CueEditDeck;  // -1: none
    bool Queues;
  };
  const TCase cases[] = {
      {"music video ends", 0, false, -1, true},
      {"karaoke ends", 2, false, -1, false},
      {"karaoke ends, auto-advance", 2, true, -1, true},
      {"music video ends, cue editing", 0, false, 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJukeboxFixture f;
    f.D.Alternate = true;
    f.D.InactiveIndex = 1;
    f.D.AutoAdvanceKaraoke = c.AutoAdvance;
    ASSERT_TRUE(f.Load(1, u"next.mp4.params"));
    f.PlayAtFullLevel(c.Active);
    f.Deck(c.Active).TrackState = tsConcluded;
    if (c.CueEditDeck >= 0) f.Deck(c.CueEditDeck).CueEditing = true;
    f.Item = c.CueEditDeck >= 0 ? u"other.mp4.params" : u"next.mp4.params";
    f.Beats(1);
    EXPECT_EQ(f.D.Jukebox.FadeState == fsWaitForAnimationStatus, c.Queues);
    EXPECT_EQ(f.D.Jukebox.Pending.Deck, c.Queues ? 1 : -1);
    // Cue editing keeps the preloaded item.
    EXPECT_EQ(f.Deck(1).WantedFile.Get(), u"next.mp4.params");
  }
}

// The crossfade point of a playing music video queues the next one; the repeat guard reads the
// monotonic ticker only, so a wall clock set back (a stored cue time in the future) does not hold it.
TEST(Jukebox, CrossfadePointQueuesAndAClockSetBackDoesNotStallIt) {
  TJukeboxFixture f;
  f.D.Alternate = true;
  f.D.InactiveIndex = 1;
  f.Item = u"next.mp4.params";
  ASSERT_TRUE(f.Load(1, u"next.mp4.params"));
  f.PlayAtFullLevel(0);
  f.D.PreferredOutCue = 2;
  f.Deck(0).PreferredOutCue = 2;
  f.Deck(0).Cues.Cues[2].Out = 20;
  // A cue date stored before the clock was set back lies in the future; the guard does not read it.
  f.D.LastCueTime = 1e9;
  f.Deck(0).GetOsc()->SetPositionInSeconds(15.9);  // 4.1 s before the out point: not yet
  f.Beats(1);
  EXPECT_EQ(f.D.Jukebox.FadeState, fsNormal);
  f.Deck(0).GetOsc()->SetPositionInSeconds(16.1);
  f.Beats(1);
  EXPECT_EQ(f.D.Jukebox.FadeState, fsWaitForAnimationStatus);
  EXPECT_EQ(f.D.Jukebox.Pending.Deck, 1);
  EXPECT_EQ(f.D.Jukebox.Pending.Cue, 2);
}

}  // namespace
}  // namespace zp
