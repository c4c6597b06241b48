// Deck transport and timing: the playback time while a load holds the deck, the script cursor reset
// when time goes back, resuming with and without a fade-up, the lag compensation, the sampling-lock
// hold report, the audio thread's try of the sampling lock, and the start that prepares the first
// buffer on an output.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/decks/deck_test_util.h"
#include "audio/effects/equalisers.h"
#include "audio/io/sound_device_portaudio.h"

namespace zp {
namespace {

TEST(DeckTransport, PlaybackTimeDuringALoadAndTheScriptCursor) {
  test::TControllerFixture f;
  f.Ctl->Output.AudioSync = 0.5f;
  TPlaybackTrack& d = *f.Ctl->Tracks[0];
  test::GiveChain(d, test::MakeTone(5));
  d.GetOsc()->SetPositionInSeconds(2.0);
  EXPECT_EQ(d.GetPlaybackTimeInMs(), 2500);
  EXPECT_DOUBLE_EQ(d.GetPlaybackTimeInSeconds(), 2.5);
  EXPECT_NEAR(d.CurrentTime(), 2.5f, 1e-4);

  // A load holds the transition lock on its own thread: the time reads 0 and nothing is remembered.
  std::atomic<bool> held{false}, release{false};
  std::thread loader([&] {
    d.TransitionLock.Lock();
    held = true;
    while (!release) zp::Sleep(1);
    d.TransitionLock.Unlock();
  });
  ASSERT_TRUE(test::PollFor([&] { return held.load(); }));
  f.Ctl->ScriptCursor = 7;
  EXPECT_EQ(d.GetPlaybackTimeInMs(), 0);
  EXPECT_EQ(d.LastPlaybackMs.load(), 2500);
  EXPECT_EQ(f.Ctl->ScriptCursor.load(), 7);
  release = true;
  loader.join();

  // Same or later time keeps the cursor; an earlier time resets it.
  struct TCase {
    double Position;
    LongInt Cursor;
  };
  for (const TCase c : {TCase{2.0, 7}, TCase{3.0, 7}, TCase{1.0, 0}}) {
    f.Ctl->ScriptCursor = 7;
    d.GetOsc()->SetPositionInSeconds(c.Position);
    d.GetPlaybackTimeInMs();
    EXPECT_EQ(f.Ctl->ScriptCursor.load(), c.Cursor) << c.Position;
  }
}

TEST(DeckTransport, ScrubOnAPausedDeckKeepsItPaused) {
  TPlaybackTrack d(0);
  test::GiveChain(d, test::MakeTone(5));
  d.TrackState = tsPaused;
  d.ScrubToPlaybackPositionInSeconds(3.25);
  EXPECT_EQ(d.TrackState.load(), tsPaused);
  EXPECT_NEAR(d.GetPositionInSeconds(), 3.25, 1e-3);
  EXPECT_FALSE(d.GetIsPlaying());
}

TEST(DeckTransport, ResumeInPlaceFadesUpOnlyBelowFullLevel) {
  for (const Single level : {1.0f, 0.5f}) {
    SCOPED_TRACE(level);
    TPlaybackTrack d(0);
    test::GiveChain(d, test::MakeTone(2));
    d.TrackState = tsPaused;
    d.GetFade()->SetLevel(level);
    test::TLogCapture log;
    d.ResumeInPlace();
    EXPECT_TRUE(d.GetIsPlaying());
    EXPECT_EQ(d.TrackState.load(), tsPlaying);
    EXPECT_EQ(d.GetFade()->GetFading(), level < 1.0f);
    EXPECT_TRUE(log.Contains(level < 1.0f ? u"ResumeInPlace: track 0 fader 0.500"
                                          : u"ResumeInPlace: track 0 fader 1.000"));
  }
  // Nothing happens on an empty deck.
  TPlaybackTrack empty(1);
  empty.TrackState = tsPaused;
  empty.ResumeInPlace();
  EXPECT_EQ(empty.TrackState.load(), tsPaused);
}

TEST(DeckTransport, LagCompensationAndHeardLevel) {
  test::TControllerFixture f;
  f.Ctl->Output.ZADSync = 0.25f;
  TPlaybackTrack& d = *f.Ctl->Tracks[1];
  EXPECT_DOUBLE_EQ(d.TotalLagCompensation(), 0.25);
  EXPECT_EQ(d.AudibleFader(), 0.0f);
  test::GiveChain(d, test::MakeTone(1));
  d.GetFade()->SetLevel(0.75f);
  // The device has rendered nothing, so the level in effect at its play position is the current one.
  EXPECT_NEAR(d.AudibleFader(), 0.75f, 1e-6);
}

TEST(DeckTransport, SamplingLockHoldsOfTwentyMillisecondsAreLogged) {
  TPlaybackTrack d(3);
  test::TLogCapture log;
  d.ReportSamplingHold(u"test", 19.9);
  EXPECT_FALSE(log.Contains(u"held its sampling lock"));
  d.ReportSamplingHold(u"test", 20.0);
  EXPECT_TRUE(log.Contains(u"[AUDIO] track=3 held its sampling lock 20.0 ms in test"));
}

TEST(DeckTransport, RenderPassIsSilentWhileTheChainIsBeingChanged) {
  TPlaybackTrack d(0);
  test::GiveChain(d, test::MakeTone(2));
  auto osc = d.GetOsc();
  osc->Start();
  EXPECT_GT(test::RenderWindow(osc.get(), 0, 2000), 0.1f);
  // Another thread holds the sampling lock: the pass neither waits nor plays.
  std::atomic<bool> held{false}, release{false};
  std::thread changer([&] {
    TReentrantGuard g(d.SamplingLock);
    held = true;
    while (!release) zp::Sleep(1);
  });
  ASSERT_TRUE(test::PollFor([&] { return held.load(); }));
  EXPECT_EQ(test::RenderWindow(osc.get(), 2000, 2000), 0.0f);
  release = true;
  changer.join();
  EXPECT_GT(test::RenderWindow(osc.get(), 4000, 2000), 0.1f);
  EXPECT_TRUE(d.SamplingLock.TryLock());
  d.SamplingLock.Unlock();
}

// A deck whose chain has the block equalisers, on an output, at the start frame.
struct TBlockDeck {
  TPlaybackTrack Track;
  Tmodosc_MultiBandEQ* Bands = New<Tmodosc_MultiBandEQ>();
  Tmodosc_SaltEQ* Salt = New<Tmodosc_SaltEQ>();
  TBlockDeck(LongInt n, const UnicodeString& file, TSoundDevice_PortAudio* dev, Int64 startAt) : Track(n) {
    test::GiveChain(Track, file);
    const auto osc = Track.GetOsc();
    Track.GetFade()->SetLevel(1.0f);
    Bands->SetBands(1, 0.25f);
    Bands->SetBands(3, 1.5f);
    osc->AddModifier(Bands, true);
    Salt->salt = 0.5f;
    osc->AddModifier(Salt, true);
    osc->SetStartAt(startAt);
    osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev));
  }
  QWord Generations() const { return Bands->PoolGeneration + Salt->PoolGeneration; }
  // One output buffer as the device renders it (the begin-sampling hook takes the sampling lock).
  std::vector<TStereoSoundSample> Buffer(Int64 from, Int64 n) {
    const auto osc = Track.GetOsc();
    std::vector<TStereoSoundSample> out(static_cast<size_t>(n));
    TStereoSoundSample s;
    osc->oo(mtBeginWindow, s, from, false);
    for (Int64 i = 0; i < n; ++i) osc->oo(mtGetSample, out[static_cast<size_t>(i)], from + i, false);
    osc->oo(mtEndWindow, s, from + n, false);
    return out;
  }
};

TEST(DeckTransport, StartingOnAnOutputPreparesTheFirstBufferWithoutChangingIt) {
  test::TStandInAudioBackend pa;
  pa.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  const UnicodeString file = test::MakeTone(3);
  struct TCase {
    const char* Name;
    Int64 Next;  // the sample time of the output's next buffer
    Int64 StartAt;
  };
  const TCase cases[] = {{"at time 0", 0, 0}, {"inside a hop", 5 * 2048 + 17, 30000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlockDeck primed(0, file, dev.get(), c.StartAt), plain(1, file, dev.get(), c.StartAt);
    // Set-up sees an earlier play position than the render thread will at the next buffer.
    dev->PlayPosition = 0;
    dev->NextSampleTime = c.Next;
    primed.Track.StartPlaying();
    plain.Track.GetOsc()->Start();
    EXPECT_TRUE(primed.Track.GetIsPlaying());
    EXPECT_TRUE(primed.Track.SamplingLock.TryLock());  // left free for the render thread
    primed.Track.SamplingLock.Unlock();
    dev->PlayPosition = c.Next;

    const QWord before = primed.Generations(), plainBefore = plain.Generations();
    const auto first = primed.Buffer(c.Next, 512);
    EXPECT_EQ(primed.Generations(), before) << "the first buffer made blocks";
    EXPECT_EQ(first, plain.Buffer(c.Next, 512));
    EXPECT_NE(plain.Generations(), plainBefore);  // unprepared, the first buffer makes them
    Single peak = 0;
    for (const auto& s : first) peak = std::max(peak, std::fabs(s.Left));
    EXPECT_GT(peak, 0.05f);
    EXPECT_EQ(primed.Buffer(c.Next + 512, 4096), plain.Buffer(c.Next + 512, 4096));
    primed.Track.GetOsc()->SetMasterStream(nullptr);
    plain.Track.GetOsc()->SetMasterStream(nullptr);
  }
}

}  // namespace
}  // namespace zp
