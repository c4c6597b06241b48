// Small generators: waveform routines (sine table, triangle, noise, the question-mark curve, a
// one-period resonator) and generator oscillators (an automatic metronome, a manual click, an
// enveloped synth base and a sine tone).
#pragma once

#include <atomic>
#include <vector>

#include "audio/graph/oscillator.h"

namespace zp {

class TMemoryStream;

void SoundDebug(UnicodeStringView text);

// count := round(sampleRate / frequency); table[i] := sin(i / count x 6.28). The table grows to
// count entries when it is smaller.
void GenerateSinWave(LongInt sampleRate, Single frequency, LongInt& count, std::vector<Single>& table);
Single TriangleSynth(Int64 t, Single frequency, Single amplitude, LongInt sampleRate);
Single NoiseSynth(Single amplitude);
double QMarkSynth(Int64 t, double frequency, double amplitude);
// The 16-bit value one period back in mono 16-bit data, negated and scaled; the position is kept.
Single Resonate(TMemoryStream* stream, Single frequency, Single amount, LongInt sampleRate);

class TMetronomeOscillator : public TOscillatorObject {
  ZP_CLASS(TMetronomeOscillator, TOscillatorObject)
 public:
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  std::atomic<Single> tempo{96};
  std::atomic<Single> volume{1.0f};
  Single beatPosition = 0;
};

class TManualMetronomeOscillator : public TOscillatorObject {
  ZP_CLASS(TManualMetronomeOscillator, TOscillatorObject)
 public:
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  void Beep() { clickRequested = true; }
  Single GetEnvelope() const { return envelope; }
  std::atomic<Single> volume{1.0f};

 private:
  Int64 clickStart = 0;
  bool clicked = false;  // no click before the first Beep
  Single envelope = 0;
  std::atomic<bool> clickRequested{false};
};

class TSynthOscillatorObject : public TOscillatorObject {
  ZP_CLASS(TSynthOscillatorObject, TOscillatorObject)
 public:
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  void SetFreq(Single f);
  Single GetAttackAmp(Int64 t);
  Single GetReleaseAmp(Int64 t);
  bool IsReleaseComplete(Int64 /*t*/) const { return releaseComplete; }
  void RequestRelease() { releaseRequested = true; }

  Single amplitude = 0;
  Single frequency = 0;
  Single releaseTime = 0.5f;
  Single attackTime = 0.001f;
  Int64 attackStart = 0, releaseStart = 0;
  double phase = 0, previousPhase = 0;
  Int64 windowStart = 0, previousWindowStart = 0;
  bool attacked = false, released = false, releaseComplete = false;
  std::atomic<bool> releaseRequested{false};

 protected:
  // The master's rate, or the nominal rate when the oscillator is not registered with a device.
  double Rate();
};

class TSineWaveOscillator : public TSynthOscillatorObject {
  ZP_CLASS(TSineWaveOscillator, TSynthOscillatorObject)
 public:
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
};

}  // namespace zp
