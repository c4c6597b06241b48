// Oscillators used by the audio tests.
#pragma once

#include <atomic>
#include <cmath>

#include "audio/graph/oscillator.h"
#include "foundation/base/exceptions.h"

namespace zp::test {

// Renders (t / 1000, -t / 1000) and counts its own render steps.
class TRampOsc : public TOscillatorObject {
  ZP_CLASS(TRampOsc, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    ++Calls;
    ss = {static_cast<Single>(static_cast<double>(t) / 1000.0),
          static_cast<Single>(static_cast<double>(-t) / 1000.0)};
  }
  bool IsIdle() override { return Idle; }
  int Calls = 0;
  bool Idle = false;
};

// A sine at the given frequency and amplitude; can be told to raise.
class TSineOsc : public TOscillatorObject {
  ZP_CLASS(TSineOsc, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    if (Raise) throw ECritical(u"boom");
    const float v =
        static_cast<float>(Amplitude * std::sin(2 * M_PI * Frequency * static_cast<double>(t) / 44100.0));
    ss = {v, v};
    Calls.fetch_add(1, std::memory_order_relaxed);
  }
  double Frequency = 441, Amplitude = 0.5;
  std::atomic<bool> Raise{false};
  std::atomic<Int64> Calls{0};
};

// Multiplies what its source renders by a factor.
class TGainMod : public TSoundModifierOscillator {
  ZP_CLASS(TGainMod, TSoundModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    ++Calls;
    if (!Source) return;
    Source->oo(mt, ss, t, true);
    ss = ss * Factor;
  }
  double Factor = 2.0;
  int Calls = 0;
};

}  // namespace zp::test
