/*
 * Plays one sound stream as a source in the audio graph by mapping the sample time it is asked for
 * to a frame of that stream, then applying volume and gain. Two anchors define the mapping:
 * FStartAt is the stream frame to begin on and FStartedAt the play time at which it begins. The
 * transport calls mostly set FStartAt and clear FStarted; the next render, or LatchStart before
 * it, then fixes FStartedAt. Free-wheel mode ignores this mapping and chases a trigger position
 * instead, one step per rendered frame.
 */
#include "audio/sources/stream_oscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

TSoundStreamOscillator::TSoundStreamOscillator() {
  ++LiveStreamOscillators;
}

TSoundStreamOscillator::~TSoundStreamOscillator() {
  --LiveStreamOscillators;
}

// The old stream goes first, so if opening the new one throws, the oscillator holds no stream and
// counts as idle. The remembered loop setting carries over to the new stream.
void TSoundStreamOscillator::SetFileName(const UnicodeString& name) {
  FStream.reset();
  FileName = name;
  auto s = std::make_unique<TSoundStream>(name, static_cast<Word>(64));
  s->Loop = FLoopWanted;
  SampleRate = s->SampleRate;
  Length = s->GetSampleCount();
  FStream = std::move(s);
}

// Takes ownership. The stream keeps its own Loop flag, and null just drops the current stream,
// leaving SampleRate and Length as they were.
void TSoundStreamOscillator::GiveStream(TSoundStream* stream) {
  FStream.reset(stream);
  if (!stream) return;
  SampleRate = stream->SampleRate;
  Length = stream->GetSampleCount();
}

bool TSoundStreamOscillator::GetLoop() const {
  return FStream ? FStream->Loop : FLoopWanted;
}

void TSoundStreamOscillator::SetLoop(bool b) {
  if (!FStream) throw Exception(u"SetLoop needs an open stream");
  FLoopWanted = b;
  FStream->Loop = b;
}

// Only marks the start as pending: the play time is taken when the next frame renders. FStartAt is
// kept, so this also resumes after Pause.
void TSoundStreamOscillator::Start() {
  FStarted = false;
  FPlaying = true;
  FEndReached = false;
}

void TSoundStreamOscillator::Pause() {
  FPlaying = false;
  // PlayPoint is the last frame rendered, so a later Start picks up from there.
  FStartAt = PlayPoint.load();
  FStarted = false;
}

void TSoundStreamOscillator::Rewind() {
  FStartAt = 0;
  FStarted = false;
}

void TSoundStreamOscillator::SetStartAt(Int64 frame) {
  FStartAt = frame;
  // Keeps PlayPoint in step, otherwise a Pause before the next render would bring back the old
  // position.
  PlayPoint = frame;
}

void TSoundStreamOscillator::SetPosition(Int64 frame) {
  if (!FStream) return;
  FStartAt = frame;
  PlayPoint = frame;
  // While playing, the start time must be taken anew, or the time already elapsed would be added
  // to the new frame.
  if (FPlaying) Start();
}

void TSoundStreamOscillator::SetPositionInSeconds(double seconds) {
  SetPosition(SampleRate == 0 ? 0 : Round(seconds * static_cast<double>(SampleRate)));
}

NativeInt TSoundStreamOscillator::MasterStreamSampleRate() {
  return MasterStream ? MasterStream->GetSampleRate() : static_cast<NativeInt>(SampleRate);
}

bool TSoundStreamOscillator::IsIdle() {
  return !FStream || !FPlaying;
}

// Turns a time on the master's clock into one relative to its play origin, the scale Elapsed
// expects.
Int64 TSoundStreamOscillator::PlayTime(Int64 t) {
  return MasterStream ? t - MasterStream->GetPlayOrigin() : t;
}

// Stream frames passed since FStartedAt, negative for an earlier t. With a 48000 Hz master and a
// 44100 Hz stream, 48000 master samples give 44100 frames.
Int64 TSoundStreamOscillator::Elapsed(Int64 t) {
  const Int64 d = t - FStartedAt;
  if (!MasterStream) return d;
  const NativeInt masterRate = MasterStream->GetSampleRate();
  if (masterRate < 1) return d;
  return Round(static_cast<double>(d) * (static_cast<double>(SampleRate) / static_cast<double>(masterRate)));
}

void TSoundStreamOscillator::RenderFreewheel(TStereoSoundSample& sample) {
  // The free-wheel fields are shared with FreewheelStartAt and the trigger updates; the render step
  // waits for them at most about a millisecond and otherwise repeats silence for this frame.
  bool locked = TECS(ObjectLock, 0);
  for (int i = 0; !locked && i < 10; ++i) {
    const timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
    locked = TECS(ObjectLock, 0);
  }
  // Neither position moves on this path, so a missed lock leaves the drift unchanged.
  if (!locked) {
    sample.Init();
    return;
  }
  // Releases the lock on every exit, including an exception from GetResample.
  struct TUnlock {
    TCLXCriticalSection& cs;
    ~TUnlock() { LeaveCriticalSection(cs); }
  } unlock{ObjectLock};
  PlayPoint = FreewheelPosition;
  FStream->GetResample(static_cast<double>(FreewheelPosition + SyncOffset), sample);
  sample = sample * static_cast<double>(Volume.load());
  sample = sample * static_cast<double>(Gain.load());
  Int64 drift = FreewheelPosition - TriggerPosition;
  // Too far apart to ease together: jump to the trigger. With drift at 0, both positions then
  // advance by one below and stay equal.
  if (std::llabs(drift) > 88200) {
    FreewheelPosition = TriggerPosition;
    drift = 0;
  }
  // A xorshift generator. Zero maps to itself, so FRandom must be nonzero for the draws to vary.
  auto random100 = [this]() {
    FRandom ^= FRandom << 13;
    FRandom ^= FRandom >> 7;
    FRandom ^= FRandom << 17;
    return static_cast<int>(FRandom % 100);
  };
  // The further the drift, the lower this threshold and the likelier a correction. At a drift of
  // -5000 it is 95, so draws 96 to 99 add a second step, about 4 frames in 100.
  const double push = 100.0 - std::fabs(static_cast<double>(drift) / 1000.0);
  if (drift < -256) {
    FreewheelPosition += 1;
    if (random100() > push) FreewheelPosition += 1;
  } else if (drift <= 256) {
    FreewheelPosition += 1;
  } else if (random100() > push) {
    FreewheelPosition += 1;
  }
  // Advances the target between trigger updates, as if the trigger ran on at normal speed.
  TriggerPosition += 1;
}

void TSoundStreamOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (mt == mtBeginWindow || mt == mtEndWindow || !FStream) return;
  if (!FPlaying) {
    sample.Init();
    return;
  }
  if (FStream->GetSampleCount() < 1 || SampleRate < 1 || FStream->Channels < 1) {
    sample.Init();
    return;
  }
  // Names the last step reached, for the log line in the handler.
  const char* stage = "enter";
  try {
    if (!FStarted) {
      FStarted = true;
      stage = "before-nomaster-calc";
      FStartedAt = MasterStream ? MasterStream->GetPlayPosition() : t;
    }
    if (FFreewheel) {
      stage = "before-getresample";
      RenderFreewheel(sample);
      stage = "after-getresample";
      return;
    }
    stage = "before-mastersample-calc";
    const Int64 pos = Elapsed(PlayTime(t)) + FStartAt;
    PlayPoint.store(pos, std::memory_order_relaxed);
    stage = "before-getresample";
    FStream->GetResample(MasterStreamSampleRate(), static_cast<double>(pos), sample);
    stage = "after-getresample";
    // The end flag latches and silences this frame and the later ones until Start clears it. With
    // Length 1000, frame 998 is the last one heard.
    if (!FStream->Loop && pos >= Length - 1) FEndReached = true;
    if (FEndReached) sample.Init();
    sample = sample * (static_cast<double>(Volume.load()) * static_cast<double>(Gain.load()));
  } catch (const std::exception& e) {
    // Written through the deferred log: this runs on the audio thread.
    char line[480];
    const Exception* ze = dynamic_cast<const Exception*>(&e);
    std::snprintf(
        line, sizeof line,
        "TSoundStreamOscillator.o AV at stage [%s] mt=%d iSampleTime=%lld FStartedAt=%lld FStartAt=%lld "
        "SampleRate=%lld MasterStreamSampleRate=%lld Stream.SampleCount=%lld Stream.SampleRate=%d "
        "Stream.channels=%d: %s: %s",
        stage, static_cast<int>(mt), static_cast<long long>(t), static_cast<long long>(FStartedAt.load()),
        static_cast<long long>(FStartAt.load()), static_cast<long long>(SampleRate),
        static_cast<long long>(MasterStream ? MasterStream->GetSampleRate() : SampleRate),
        static_cast<long long>(FStream->GetSampleCount()), FStream->SampleRate, FStream->Channels,
        ze ? StringToUTF8(ze->ClassName()).c_str() : "Exception", e.what());
    DeferLog(this, line);
    throw;
  }
}

// Pins the start to a chosen time before rendering, so that FStartAt falls exactly on t. The
// render methods then find FStarted set and keep this anchor; a start already taken is not
// changed.
void TSoundStreamOscillator::LatchStart(Int64 t) {
  if (FStarted || !FPlaying || !FStream || !MasterStream) return;
  FStarted = true;
  FStartedAt = PlayTime(t);
}

void TSoundStreamOscillator::RenderFrames(Int64 t, NativeInt count, TStereoSoundSample* out) {
  if (count <= 0) return;
  const NativeInt masterRate = MasterStream ? MasterStream->GetSampleRate() : 0;
  // Without free-wheel and at the stream's own rate, frame t + i plays stream frame pos + i.
  const bool run = FStream && FPlaying && !FFreewheel && FStream->GetSampleCount() >= 1 && SampleRate >= 1 &&
                   FStream->Channels >= 1 && (masterRate < 1 || masterRate == SampleRate);
  if (!run) {
    for (NativeInt i = 0; i < count; ++i) {
      // Without a stream, o returns without touching the sample, so it is cleared beforehand.
      out[i].Init();
      o(mtGetSample, out[i], t + i);
    }
    return;
  }
  try {
    if (!FStarted) {
      FStarted = true;
      FStartedAt = MasterStream ? MasterStream->GetPlayPosition() : t;
    }
    const Int64 pos = Elapsed(PlayTime(t)) + FStartAt;
    // Ends on the last frame of the run, where frame-by-frame calls to o would leave it.
    PlayPoint.store(pos + count - 1, std::memory_order_relaxed);
    FStream->ReadFrames(pos, count, out);
    // Frames from the one at Length - 1 on are silent once the end is reached (without Loop).
    NativeInt audible = count;
    if (FEndReached) {
      audible = 0;
    } else if (!FStream->Loop && pos + count - 1 >= Length - 1) {
      // With Length 1000, pos 990 and count 20, this gives 9: frames 990 to 998 sound and the rest
      // are cleared, matching the end test in o.
      audible = static_cast<NativeInt>(std::clamp<Int64>(Length - 1 - pos, 0, count));
      FEndReached = true;
    }
    for (NativeInt i = audible; i < count; ++i) out[i].Init();
    const double gain = static_cast<double>(Volume.load()) * static_cast<double>(Gain.load());
    if (gain != 1.0)
      for (NativeInt i = 0; i < count; ++i) out[i] = out[i] * gain;
  } catch (const std::exception& e) {
    char line[320];
    std::snprintf(line, sizeof line, "TSoundStreamOscillator.RenderFrames t=%lld count=%lld: %s",
                  static_cast<long long>(t), static_cast<long long>(count), e.what());
    DeferLog(this, line);
    throw;
  }
}

// With a master, follows its play position rather than the last rendered frame. The result is not
// wrapped for a looping stream; SamplePosition does that.
Int64 TSoundStreamOscillator::GetPosition() {
  if (!FPlaying || !FStarted) return FStartAt;
  if (!MasterStream) return Length > 0 && FStream ? FStream->SamplePosition() % Length : 0;
  const Int64 p = FStartAt + Elapsed(MasterStream->GetPlayPosition());
  // Before the start time is reached Elapsed is negative, so the position holds at FStartAt.
  return std::max<Int64>(p, FStartAt);
}

Int64 TSoundStreamOscillator::SamplePosition() {
  if (!FPlaying) return FStartAt;
  Int64 p = !MasterStream ? (FStream ? FStream->SamplePosition() : 0)
                          : FStartAt + Elapsed(MasterStream->GetPlayPosition());
  if (Length <= 0) return p;
  // Without Loop the position stops at the last frame. With Loop it wraps, and adding Length keeps
  // negative values in range: with Length 1000, -3 becomes 997.
  if (!GetLoop())
    p = std::min(p, Length - 1);
  else
    p = ((p % Length) + Length) % Length;
  return p;
}

double TSoundStreamOscillator::GetPositionInSeconds() {
  if (SampleRate == 0) return 0;
  // The master's clock runs on after the end, so the last frame is reported instead.
  if (FEndReached) return static_cast<double>(Length - 1) / static_cast<double>(SampleRate);
  return static_cast<double>(GetPosition()) / static_cast<double>(SampleRate);
}

Single TSoundStreamOscillator::LengthInSeconds() const {
  return SampleRate == 0 ? 0.0f
                         : static_cast<Single>(static_cast<double>(Length) / static_cast<double>(SampleRate));
}

// Gives the stream frame that belongs to time t, using the same anchors as o. Returns false when
// no such mapping holds: stopped, not yet started, ended or free-wheeling. A time that falls
// before frame 0 also gives false, though position is still written.
bool TSoundStreamOscillator::StreamPositionAt(Int64 t, double& position) {
  position = 0;
  if (!FStream || !FPlaying || FEndReached || FFreewheel || !FStarted || SampleRate <= 0) return false;
  if (!MasterStream || MasterStream->GetSampleRate() < 1)
    position = static_cast<double>(FStartAt + (PlayTime(t) - FStartedAt));
  else
    position = static_cast<double>(FStartAt + Elapsed(PlayTime(t)));
  return position >= 0;
}

void TSoundStreamOscillator::SetFreewheelMode(bool b) {
  if (MasterStream) throw Exception(u"Set freewheel mode before adding oscillator to stream.");
  FFreewheel = b;
  // A free-wheel render is not repeatable: each call moves both positions, whereas the clocked
  // path derives its frame from t.
  if (b) SetCacheResults(true);
}

// Takes the lock that RenderFreewheel tries for, so hold it only briefly: a render that cannot get
// it outputs silence.
void TSoundStreamOscillator::FreewheelStartAt(Int64 frame) {
  TObjectLockGuard g(this);
  FreewheelPosition = frame;
}

// Needs the master, while SetFreewheelMode must be called before there is one. Half a master
// buffer is added: 2 seconds with a buffer of 1024 gives 88200 + 512 = 88712.
void TSoundStreamOscillator::FreewheelStartAtSeconds(Single seconds) {
  if (!MasterStream) throw ECritical(u"masterstream not assigned, cannot get masterstreamsamplerate");
  FreewheelStartAt(Round(static_cast<double>(seconds) * 44100.0) + MasterStream->GetBufferSize() / 2);
}

// Moves only the target; RenderFreewheel then eases or jumps FreewheelPosition towards it.
void TSoundStreamOscillator::FreewheelTriggerTimeUpdate(Single seconds, bool /*flag*/) {
  TObjectLockGuard g(this);
  TriggerPosition = static_cast<LongInt>(Round(static_cast<double>(seconds) * 44100.0));
  TriggerTime = seconds;
}

}  // namespace zp
