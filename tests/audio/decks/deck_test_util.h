// Shared helpers of the deck tests: a virtual clock that tests move ahead, stepping a deck's state
// machine until a condition holds (bounded by real time), generated media, a hand-built chain, and a
// controller on a stand-in audio back end made the global one while it lives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_test_util.h"
#include "audio/decks/deck_controller.h"
#include "audio/decks/deck_hooks.h"
#include "audio/effects/fade_gain.h"
#include "audio/media/media_process.h"
#include "audio/standin_audio_backend.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/stream.h"
#include "foundation/threads/signals.h"
#include "support/test_env.h"

namespace zp::test {

// Polls done() on real time (the ticker stands still), up to ms; true when it held.
inline bool PollFor(const std::function<bool()>& done, Int64 ms = 30000) {
  return WaitUntil(done, ms);
}

// GetTicker frozen at its reading when the clock is made and moved only by Advance, so a check made
// "1 ms before" a time limit holds however long the test's thread is held up. Waits on real time use
// the platform clock (PollFor, StepUntil). When it ends the real ticker is back.
class TVirtualClock {
 public:
  TVirtualClock() {
    Base() = GetTicker();
    Offset() = 0;
    Watched() = NoThread;
    SetTickerHook(&Now);
  }
  ~TVirtualClock() { SetTickerHook(nullptr); }
  void Advance(Int64 ms) { Offset() += ms; }
  // Polls until the thread reads the ticker after this call (real-time bound).
  bool WaitForReadOn(NativeUInt thread, Int64 ms = 30000) {
    Reads() = 0;
    Watched() = thread;
    const bool read = PollFor([] { return Reads().load() > 0; }, ms);
    Watched() = NoThread;
    return read;
  }
  static Int64 Now() {
    if (Watched().load() == GetCurrentThreadID()) ++Reads();
    return Base() + Offset();
  }

 private:
  static std::atomic<Int64>& Base() {
    static std::atomic<Int64> b{0};
    return b;
  }
  static std::atomic<Int64>& Offset() {
    static std::atomic<Int64> o{0};
    return o;
  }
  static std::atomic<NativeUInt>& Watched() {
    static std::atomic<NativeUInt> w{NoThread};
    return w;
  }
  static std::atomic<Int64>& Reads() {
    static std::atomic<Int64> r{0};
    return r;
  }
};

// Polls until the deck's background work runs and has read the ticker: a wait it times (the hold
// after a scrub) has taken its start, so moving the clock now counts towards it. A command reads no
// ticker on its thread between taking the thread and calling its work.
inline bool WorkHasReadTheClock(TPlaybackTrack& d, TVirtualClock& clock) {
  NativeUInt thread = NoThread;
  return PollFor([&] {
           thread = d.WorkCommand != nullptr ? d.WorkCommand->GetExecutingThreadID() : NoThread;
           return thread != NoThread;
         }) &&
         clock.WaitForReadOn(thread);
}

// One heartbeat as the controller runs it: the deck's state machine until it rests.
inline void Step(TPlaybackTrack& d) {
  for (int i = 0; i < 20 && d.HandleStateEngine(); ++i) {
  }
}

// Steps the deck until it reaches the state (real-time bound).
inline bool StepUntil(TPlaybackTrack& d, TTrackState state, Int64 ms = 30000) {
  return PollFor(
      [&] {
        Step(d);
        return d.TrackState.load() == state;
      },
      ms);
}

// A stereo 440 Hz tone of the given length as a raw-PCM file.
inline UnicodeString MakeTone(double seconds, double amplitude = 0.5) {
  const Int64 frames = static_cast<Int64>(seconds * 44100);
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<size_t>(frames * 2));
  for (Int64 i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(amplitude * 32767 *
                                             std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100));
    samples.push_back(v);
    samples.push_back(v);
  }
  return MakeOku3("tone", samples);
}

// A chain of a stream oscillator and a fade stage on the file, with the deck's sampling hooks, as the
// loader builds it (without the other stages and without an output).
inline void GiveChain(TPlaybackTrack& d, const UnicodeString& file) {
  auto osc = NewChainH<TDeckStreamOscillator>();
  osc->GiveStream(new TSoundStream(file, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
  osc->OnBeginSampling = [&d](TOscillatorObject* s) { d.SSO_OnBeginSampling(s); };
  osc->OnEndSampling = [&d](TOscillatorObject* s) { d.SSO_OnEndSampling(s); };
  auto fade = NewChainH<Tmodosc_Fade>();
  osc->AddModifier(fade.get(), false);
  std::lock_guard<std::mutex> g(d.ChainLock);
  d.StreamOscillator = osc;
  d.Fade = fade;
  d.SetPrepared(true);
}

// Renders n frames of the oscillator as the device does (one window); returns the peak.
inline Single RenderWindow(TOscillatorObject* osc, Int64 from, Int64 n) {
  TStereoSoundSample s;
  osc->oo(mtBeginWindow, s, from, false);
  Single peak = 0;
  for (Int64 t = from; t < from + n; ++t) {
    osc->oo(mtGetSample, s, t, false);
    peak = std::max(peak, std::max(std::fabs(s.Left), std::fabs(s.Right)));
  }
  osc->oo(mtEndWindow, s, from + n, false);
  return peak;
}

// A controller on a stand-in audio back end, the global controller while it lives.
struct TControllerFixture {
  TStandInAudioBackend Backend;
  TzpDecks* Ctl = nullptr;
  explicit TControllerFixture(const UnicodeString& mediaPath = u"") {
    Backend.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
    if (!mediaPath.empty()) APPut(u"media_path", mediaPath);
    // The output settings the controller reads at start, as a fresh installation has them (other
    // tests of the suite save their own values into the shared settings).
    for (const char16_t* key : {u"remote_audio", u"local_audio_monitor", u"local_audio_output"})
      APPut(key, u"-1");
    for (const char16_t* key : {u"AudioSync", u"VideoSync", u"ZADSync", u"NetAudioLatencyMs"})
      APPut(key, u"0");
    APPut(u"SST_BufferSize", u"16384");
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    Decks = Ctl;
  }
  ~TControllerFixture() {
    Decks = nullptr;
    Ctl->Free();
  }
};

// A small video with sound for hue builds: a 160x90 test picture at 30 frames a second and a 440 Hz tone.
inline void MakeClip(const std::filesystem::path& out, int seconds) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel",
              u"error",        u"-y",
              u"-f",           u"lavfi",
              u"-i",           u"testsrc=size=160x90:rate=30",
              u"-f",           u"lavfi",
              u"-i",           u"sine=frequency=440",
              u"-t",           IntToStr(seconds),
              u"-pix_fmt",     u"yuv420p",
              u"-c:a",         u"aac",
              PathText(out)};
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

}  // namespace zp::test
