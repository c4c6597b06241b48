// Sources and measurements shared by the effect tests.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "audio/graph/oscillator.h"

namespace zp::test {

// A sum of sines (frequency in Hz, amplitude), the same on both channels unless RightScale differs.
class TMultiSineOsc : public TOscillatorObject {
  ZP_CLASS(TMultiSineOsc, TOscillatorObject)
 public:
  struct Tone {
    double Hz, Amp;
  };
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    double v = Constant;
    for (const auto& tone : Tones)
      v += tone.Amp * std::sin(2 * M_PI * tone.Hz * static_cast<double>(t) / 44100.0);
    ss = {static_cast<Single>(v), static_cast<Single>(v * RightScale)};
  }
  std::vector<Tone> Tones;
  double Constant = 0;
  double RightScale = 1.0;
};

// Amplitude of the component at frequency hz in a window of samples (a single-bin DFT, scaled so
// that a sine of amplitude a reads a when it completes whole periods in the window).
inline double ToneAmplitude(const std::vector<float>& x, double hz, double rate = 44100.0) {
  std::complex<double> acc = 0;
  for (size_t n = 0; n < x.size(); ++n)
    acc += static_cast<double>(x[n]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / rate);
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

// Renders frames [from, from + count) through the host's chain; returns the left channel.
inline std::vector<float> RenderLeft(TOscillatorObject* host, Int64 from, Int64 count) {
  std::vector<float> out(static_cast<size_t>(count));
  TStereoSoundSample s;
  for (Int64 i = 0; i < count; ++i) {
    host->oo(mtGetSample, s, from + i, false);
    out[static_cast<size_t>(i)] = s.Left;
  }
  return out;
}

}  // namespace zp::test
