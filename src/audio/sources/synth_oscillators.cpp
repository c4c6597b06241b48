/*
 * Computes sound values one at a time: the free functions work from their arguments, while the
 * oscillators keep state between calls of o. The metronomes and the sine tone fill the sample for
 * mtGetSample and derive their timing from t, a phase or a click time. The synth base turns its
 * first call and a pending release request into attack and release messages, sent through the
 * virtual o before the call itself is handled.
 */
#include "audio/sources/synth_oscillators.h"

#include <cmath>
#include <limits>
#include <random>

#include "foundation/platform/stream.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
// Random(n): 0..n-1, per thread (the render thread and others never share a generator).
Int64 Random(Int64 n) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return static_cast<Int64>(rng() % static_cast<UInt64>(n));
}
}  // namespace

void SoundDebug(UnicodeStringView text) {
  Log(text);
}

void GenerateSinWave(LongInt sampleRate, Single frequency, LongInt& count, std::vector<Single>& table) {
  count = static_cast<LongInt>(Round(static_cast<double>(sampleRate) / static_cast<double>(frequency)));
  if (count < 0) count = 0;
  // The table never shrinks, so entries past count may be left from an earlier call: count, not
  // the size, is the cycle length.
  if (table.size() < static_cast<size_t>(count)) table.resize(static_cast<size_t>(count));
  for (LongInt i = 0; i < count; ++i)
    table[static_cast<size_t>(i)] = static_cast<Single>(std::sin(static_cast<double>(i) / count * 6.28));
}

Single TriangleSynth(Int64 t, Single frequency, Single amplitude, LongInt sampleRate) {
  const Int64 P = Round(static_cast<double>(sampleRate) / static_cast<double>(frequency));
  if (P <= 0) return 0;
  // The slopes change at q and h. With P = 100 (441 Hz at 44100), r = 0 gives 0, r = 25 gives 1, r
  // = 50 gives 0, r = 75 gives -1 and r = 76 gives -0.96.
  const Int64 r = t % P;
  const Int64 q = P / 4;
  const Int64 h = P / 2 + P / 4;
  const double quarter = static_cast<double>(P) * 0.25;
  double v;
  if (r > h)
    v = static_cast<double>(r - h) / quarter - 1;
  else if (r <= q)
    v = static_cast<double>(r) / quarter;
  else
    v = 1 - static_cast<double>(r - q) / quarter;
  return static_cast<Single>(v * amplitude);
}

Single NoiseSynth(Single amplitude) {
  return static_cast<Single>(amplitude * (static_cast<double>(Random(1000000)) / 500000.0 - 1));
}

double QMarkSynth(Int64 t, double frequency, double amplitude) {
  const double y = static_cast<double>(t) / 44100.0 * frequency;
  const double a = std::floor(y);
  if (static_cast<double>(t) < a) return 0;
  // Closes in on y between ln/ld and rn/rd by their mediant, while x takes binary steps. For y =
  // 1/3 the mediant 1/2 is too large; the next, 1/3, is reached with step 0.25, so the result is
  // 0.25 times amplitude.
  Int64 ln = static_cast<Int64>(a), ld = 1, rn = static_cast<Int64>(a) + 1, rd = 1;
  double x = a, step = 1;
  for (;;) {
    step /= 2;
    // Stops once step is too small to change x; the overflow check below stops it when the
    // fractions outgrow 64 bits.
    if (x + step == x) break;
    Int64 mn, md;
    if (__builtin_add_overflow(ln, rn, &mn) || __builtin_add_overflow(ld, rd, &md)) break;
    const double m = static_cast<double>(mn) / static_cast<double>(md);
    if (y >= m) {
      x += step;
      ln = mn;
      ld = md;
    } else {
      rn = mn;
      rd = md;
    }
  }
  return (x + step) * amplitude;
}

Single Resonate(TMemoryStream* stream, Single frequency, Single amount, LongInt sampleRate) {
  const Int64 P = Round(static_cast<double>(sampleRate) / static_cast<double>(frequency));
  const Int64 pos = stream->GetPosition();
  // Positions count bytes and a sample has two, so a period is 2 * P bytes; nearer the start there
  // is no earlier sample to read.
  if (pos < 2 * P || P <= 0) return 0;
  SmallInt v = 0;
  stream->SetPosition(pos - 2 * P);
  stream->Read(&v, 2);
  stream->SetPosition(pos);
  return static_cast<Single>(-(static_cast<double>(v) / 32767.0) * amount);
}

// --- metronomes -------------------------------------------------------------------------------------

void TMetronomeOscillator::Init() {
  TOscillatorObject::Init();
  tempo = 96;
  volume = 1.0f;
}

void TMetronomeOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (mt != mtGetSample) return;
  const Single bpm = tempo;
  if (bpm == 0) {
    sample.Init();
    return;
  }
  const Single period = static_cast<Single>(2646000.0 / bpm);
  const Int64 start = MasterStream ? MasterStream->GetEngineStartTime() : 0;
  // At tempo 96 the period is 27562.5 and len is 27562. A negative tempo, or one that makes the
  // period less than 1, gives silence.
  const Int64 len = static_cast<Int64>(std::trunc(period));
  if (len <= 0) {
    sample.Init();
    return;
  }
  Int64 pos = (t - start) % len;
  // The remainder keeps the sign of t - start, so times before the start are moved into 0 .. len -
  // 1.
  if (pos < 0) pos += len;
  beatPosition = static_cast<Single>(pos);
  // The click fades linearly; at volume 1 it is silent after an eighth of the period, about 3445
  // frames at tempo 96.
  const double env =
      std::max(0.0, static_cast<double>(volume) - (beatPosition / static_cast<double>(period)) * 8);
  const Single v = static_cast<Single>(env * std::sin(static_cast<double>(t) / 5.0));
  sample = {v, v};
  sample.Clip();
}

void TManualMetronomeOscillator::Init() {
  TOscillatorObject::Init();
  volume = 1.0f;
  envelope = 0;
}

void TManualMetronomeOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (mt != mtGetSample) return;
  // Taking the flag clears it, so several Beep calls before one render make one click.
  if (clickRequested.exchange(false)) {
    clickStart = t;
    clicked = true;
  }
  const Int64 d = t - clickStart;
  envelope = (!clicked || d < 0 || d > 50) ? 0.0f : static_cast<Single>(1.0 - static_cast<double>(d) / 50.0);
  const double v = envelope * static_cast<double>(volume);
  sample.Left = static_cast<Single>(static_cast<double>(Random(1000000)) / 1e6 * v);
  sample.Right = static_cast<Single>(static_cast<double>(Random(1000000)) / 1e6 * v);
}

// --- synth base and sine ----------------------------------------------------------------------------

void TSynthOscillatorObject::Init() {
  TOscillatorObject::Init();
  attackTime = 0.001f;
  releaseTime = 0.5f;
}

double TSynthOscillatorObject::Rate() {
  if (MasterStream) {
    const NativeInt r = MasterStream->GetSampleRate();
    if (r > 0) return static_cast<double>(r);
  }
  return 44100.0;
}

void TSynthOscillatorObject::SetFreq(Single f) {
  frequency = f;
  previousPhase = phase;
  previousWindowStart = windowStart;
}

Single TSynthOscillatorObject::GetAttackAmp(Int64 t) {
  if (!MasterStream) return 0;
  return static_cast<Single>(std::min(1.0, static_cast<double>(t - attackStart) / (Rate() * attackTime)));
}

Single TSynthOscillatorObject::GetReleaseAmp(Int64 t) {
  // A releaseStart of 0 stands for no release. With releaseTime 0.5 at 44100, 11025 frames after
  // the release give 0.5, and from 22050 on the level is 0 and releaseComplete is set.
  if (releaseStart == 0) return 1;
  const Single r = static_cast<Single>(
      1.0 - std::min(1.0, static_cast<double>(t - releaseStart) / (Rate() * releaseTime)));
  releaseComplete = r == 0;
  return r;
}

void TSynthOscillatorObject::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (!attacked) {
    // Set before the nested call, which comes back through this method and would otherwise recurse
    // without end. The scratch sample keeps the message from clearing the caller's.
    attacked = true;
    TStereoSoundSample s;
    o(mtAttack, s, t);
  }
  if (releaseRequested.exchange(false) && !released) {
    released = true;
    TStereoSoundSample s;
    o(mtRelease, s, t);
  }
  switch (mt) {
    case mtEndWindow:
      windowStart = t;
      break;
    case mtAttack:
      attackStart = t;
      sample.Init();
      break;
    case mtRelease:
      releaseStart = t;
      sample.Init();
      break;
    default:
      break;
  }
}

void TSineWaveOscillator::Init() {
  TSynthOscillatorObject::Init();
  frequency = 450;
  amplitude = 0.25f;
}

void TSineWaveOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  TSynthOscillatorObject::o(mt, sample, t);
  if (mt != mtGetSample) return;
  // Called for its side effect: it updates releaseComplete, which IsReleaseComplete reports.
  GetReleaseAmp(t);
  // The phase adds up per call instead of coming from t, so SetFreq changes the pitch without a
  // jump in the wave.
  phase += 6.23 / (Rate() / static_cast<double>(frequency));
  if (phase > 6.23) phase -= 6.23;
  const Single v = static_cast<Single>(std::sin(phase) * amplitude);
  sample = {v, v};
}

}  // namespace zp
