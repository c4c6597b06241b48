// The deck's track state machine on a virtual clock: when loads start, failed loads, unloads, the
// fade-out before the out point, the end of the audio while fading, and work left by an earlier state.
#include <gtest/gtest.h>

#include "audio/decks/deck_test_util.h"
#include "foundation/commands/command.h"

namespace zp {
namespace {

using test::Step;
using test::StepUntil;
using test::TVirtualClock;

// A deck whose load only records the file (or fails like the loader does).
class TFakeLoadDeck : public TPlaybackTrack {
 public:
  explicit TFakeLoadDeck(LongInt number) : TPlaybackTrack(number) {
    MediaPathBase = test::PathText(test::MakeTempDir("fakemedia"));
  }
  // A load may still run on a command thread: it writes Loads, which goes before the base class waits.
  ~TFakeLoadDeck() override {
    if (WorkCommand != nullptr) WorkCommand->WaitFor(-1);
  }
  void LoadFromFile(const UnicodeString& file) override {
    Loads.push_back(file);
    ParamsFileName = file;
    if (FailLoads.load()) {
      LoadErrorText = u"no such track";
      TrackState = tsFailedToLoad;
    }
  }
  std::vector<UnicodeString> Loads;
  std::atomic<bool> FailLoads{false};
};

TEST(DeckStateMachine, LoadsAtOnceThenWaitsSixSecondsAfterConcluding) {
  TVirtualClock clock;
  TFakeLoadDeck d(0);
  d.BeginLoad(u"a.mp4.params", false);
  // A new deck (never concluded) starts its load in the first heartbeat.
  EXPECT_TRUE(d.HandleStateEngine());
  EXPECT_EQ(d.TrackState.load(), tsReadyToLoad);
  Step(d);
  EXPECT_EQ(d.TrackState.load(), tsLoading);
  ASSERT_TRUE(StepUntil(d, tsPaused));
  EXPECT_EQ(d.Loads, std::vector<UnicodeString>{u"a.mp4.params"});

  // Concluded, then a new track: unloaded at once, but the next load waits 6 s from the conclusion.
  d.ChangeState_tsConcluded();
  d.BeginLoad(u"b.mp4.params", false);
  ASSERT_TRUE(StepUntil(d, tsReadyToLoad));
  clock.Advance(5000);
  Step(d);
  EXPECT_EQ(d.TrackState.load(), tsReadyToLoad);
  clock.Advance(1000);
  ASSERT_TRUE(StepUntil(d, tsPaused));
  EXPECT_EQ(d.Loads.back(), u"b.mp4.params");

  // Paused with a new wanted file: straight to unloading (no fade), then the next load.
  d.BeginLoad(u"c.mp4.params", false);
  EXPECT_TRUE(d.HandleStateEngine());
  EXPECT_EQ(d.TrackState.load(), tsUnloading);
  ASSERT_TRUE(StepUntil(d, tsPaused));
  EXPECT_EQ(d.Loads.size(), 3u);
}

TEST(DeckStateMachine, FailedLoadWaitsForAnotherFile) {
  TVirtualClock clock;
  TFakeLoadDeck d(1);
  d.FailLoads = true;
  d.BeginLoad(u"bad.mp4.params", false);
  ASSERT_TRUE(StepUntil(d, tsFailedToLoad));
  // Not retried, and asking for the same file again changes nothing.
  d.BeginLoad(u"bad.mp4.params", false);
  for (int i = 0; i < 20; ++i) Step(d);
  EXPECT_EQ(d.TrackState.load(), tsFailedToLoad);
  EXPECT_EQ(d.Loads.size(), 1u);
  d.FailLoads = false;
  d.BeginLoad(u"good.mp4.params", false);
  EXPECT_EQ(d.LoadErrorText.Get(), u"");
  ASSERT_TRUE(StepUntil(d, tsPaused));
  EXPECT_EQ(d.Loads.back(), u"good.mp4.params");
}

TEST(DeckStateMachine, FadesOutBeforeTheOutPointOnlyOnTheAlternatingDecks) {
  const UnicodeString tone = test::MakeTone(21);
  struct TCase {
    LongInt Deck;
    bool CueEditing;
    double Position;
    bool Fades;
  };
  // Slot 2: fade-out 8 s long, out point at 20 s.
  const TCase cases[] = {{0, false, 11.9, false}, {0, false, 12.1, true},  {1, false, 12.1, true},
                         {0, true, 19.0, false},  {2, false, 19.0, false}, {3, false, 19.0, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "deck " << c.Deck << " at " << c.Position);
    TFakeLoadDeck d(c.Deck);
    test::GiveChain(d, tone);
    d.PreferredOutCue = 2;
    d.Cues.Cues[2].Out = 20;
    d.CueEditing = c.CueEditing;
    d.GetOsc()->SetPositionInSeconds(c.Position);
    d.GetOsc()->Start();
    d.TrackState = tsPlaying;
    EXPECT_TRUE(d.TimeToCrossfade() == (c.Position > 16));
    Step(d);
    EXPECT_EQ(d.TrackState.load() == tsFadingOut, c.Fades);
    EXPECT_EQ(d.GetFade()->GetFading(), c.Fades);
  }
}

TEST(DeckStateMachine, EndOfTheAudioWhileFadingConcludes) {
  TVirtualClock clock;
  TFakeLoadDeck d(0);
  test::GiveChain(d, test::MakeTone(0.5));
  auto osc = d.GetOsc();
  osc->Start();
  d.TrackState = tsPlaying;
  d.ChangeState_tsFadingOut(5, 4);  // a fade that has not begun: the level stays 1
  ASSERT_EQ(d.TrackState.load(), tsFadingOut);
  EXPECT_GT(test::RenderWindow(osc.get(), 0, 4410), 0.1f);
  Step(d);
  EXPECT_EQ(d.TrackState.load(), tsFadingOut);
  test::RenderWindow(osc.get(), 4410, 44100);
  Step(d);
  EXPECT_EQ(d.TrackState.load(), tsConcluded);
  EXPECT_GT(d.ConcludedTick.load(), 0);
}

TEST(DeckStateMachine, TimeToOutWithoutAnOscillator) {
  TFakeLoadDeck d(0);
  d.PreferredOutCue = 1;
  d.Cues.Cues[1].Out = 30;
  EXPECT_EQ(d.TimeToOut(-1), 1e9f);
  // Without valid cues the time to the end of the (absent) track is 0.
  d.Cues.Cues[1].Out = 0;
  EXPECT_EQ(d.TimeToOut(-1), 0.0f);
}

TEST(DeckStateMachine, UnloadWaitsForTheScrubCoolDownAndSaysSo) {
  // Made before the clock and so freed after it: should a check fail, the deck's scrub wait still ends
  // (on the real ticker) instead of holding its destructor.
  TFakeLoadDeck d(0);
  TVirtualClock clock;
  d.BeginLoad(u"a.mp4.params", false);
  ASSERT_TRUE(StepUntil(d, tsPaused));
  test::GiveChain(d, test::MakeTone(3));
  d.GetOsc()->Start();
  d.TrackState = tsPlaying;

  // A scrub while playing holds the deck in tsScrubPlay for 8 s, then it plays on.
  d.ScrubToPlaybackPositionInSeconds(1.0);
  EXPECT_EQ(d.TrackState.load(), tsScrubPlay);
  EXPECT_NEAR(d.GetPositionInSeconds(), 1.0, 1e-3);
  Step(d);
  // The hold is timed by the deck's work from its start: the clock moves once the work has begun.
  ASSERT_TRUE(test::WorkHasReadTheClock(d, clock));
  clock.Advance(7000);
  // Once the work has seen the new time, a moment in which it would end were the hold shorter.
  ASSERT_TRUE(test::WorkHasReadTheClock(d, clock));
  zp::Sleep(20);
  for (int i = 0; i < 5; ++i) Step(d);
  EXPECT_EQ(d.TrackState.load(), tsScrubPlay);
  clock.Advance(1000);
  ASSERT_TRUE(StepUntil(d, tsPlaying));

  // Scrub again, pause, and ask for another track: the unload waits for the cool-down's work.
  d.ScrubToPlaybackPositionInSeconds(2.0);
  Step(d);
  ASSERT_TRUE(test::WorkHasReadTheClock(d, clock));
  d.PauseInPlace();
  EXPECT_EQ(d.TrackState.load(), tsPaused);
  test::TLogCapture log;
  d.BeginLoad(u"b.mp4.params", false);
  for (int i = 0; i < 10; ++i) Step(d);
  EXPECT_EQ(d.TrackState.load(), tsUnloading);
  EXPECT_TRUE(d.GetOsc() != nullptr);
  clock.Advance(8000);
  ASSERT_TRUE(StepUntil(d, tsPaused));
  EXPECT_TRUE(log.Contains(u"[DECK] work left by tsScrubPlay set aside; tsUnloading does its own"));
  EXPECT_EQ(d.Loads.back(), u"b.mp4.params");
}

}  // namespace
}  // namespace zp
