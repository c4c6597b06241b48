// The block equalisers. Each block is transformed to the frequency domain, its bins are scaled and it
// is transformed back; the block machinery cross-fades the blocks into frames. A bin and its mirror
// are always scaled together, so the output stays real. The multi-band equaliser also measures the
// spectrum of its output for the equaliser display, without ever making the render thread wait.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "audio/effects/block_modifier.h"

namespace zp {

// Scales bin i (and its mirror N - i) of one spectrum by g.
void ScaleBin(std::vector<TComplex>& spectrum, NativeInt n, NativeInt i, Single g);

struct TEQSpectrum {
  std::array<Single, 128> Bins{};
  QWord sequence = 0;
  double time = 0;
  double duration = 0;
};

struct TEQSpectrumBins {
  std::vector<Single> Bins;
  Single BinWidth = 0;
};

class Tmodosc_MultiBandEQ : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_MultiBandEQ, TComplexSoundModifierOscillator)
 public:
  static constexpr int MAX_BANDS = 64;
  static constexpr int SPECTRUM_BANDS = 128;
  static constexpr int SPECTRUM_HISTORY = 512;

  void Init() override;
  void SourcesChanged() override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;

  void SetBandCount(NativeInt n) { FBandCount = n; }
  NativeInt GetBandCount() const { return FBandCount; }
  void SetBands(NativeInt i, Single gain) { FGains[static_cast<size_t>(i)] = gain; }
  Single GetBands(NativeInt i) const { return FGains[static_cast<size_t>(i)]; }
  void SetCrossovers(NativeInt i, Single hz) { FCrossovers[static_cast<size_t>(i)] = hz; }
  Single GetCrossovers(NativeInt i) const { return FCrossovers[static_cast<size_t>(i)]; }
  Single GetNormalisedCrossover(NativeInt i) const { return FNormalised[static_cast<size_t>(i)]; }
  void RecalcCrossovers();

  void DoEQ(POscBufferInfo b, int ch);
  // The band a frequency falls in.
  NativeInt BandOf(Single f) const;

  bool TryReadSpectrum(TEQSpectrum& spectrum);
  bool TryReadSpectrum(double time, TEQSpectrum& spectrum);
  bool ReadSpectrum(TEQSpectrumBins& bins);

  void PublishSpectrum(POscBufferInfo b);
  void CaptureSpectrum(POscBufferInfo b);

 private:
  bool TakeSpectrumLock();
  void ReleaseSpectrumLock() { FSpectrumLock.store(0, std::memory_order_release); }

  TEQSpectrum FLatest;
  std::array<TEQSpectrum, SPECTRUM_HISTORY> FRing{};
  LongInt FWriteIndex = 0;
  LongInt FFillCount = 0;
  std::atomic<LongInt> FSpectrumLock{0};
  std::atomic<LongInt> FSpectrumWanted{0};
  std::vector<Single> FCaptured;
  Single FCapturedWidth = 0;
  QWord FCaptureTime = 0;
  bool FHaveCapture = false;
  std::atomic<NativeInt> FBandCount{4};
  std::array<std::atomic<Single>, MAX_BANDS> FGains{};
  std::array<std::atomic<Single>, MAX_BANDS - 1> FCrossovers{};
  std::array<std::atomic<Single>, MAX_BANDS - 1> FNormalised{};
};

// 1 + ln(1 + salt) x (1 - 2^(-frequency / 1000 Hz)).
Single GetFreqSaltGain(Single frequency, Single salt);

class Tmodosc_SaltEQ : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_SaltEQ, TComplexSoundModifierOscillator)
 public:
  void Init() override;
  void SourcesChanged() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  // Without salt the frames are the source's: the source's blocks are primed instead.
  void Prime(Int64 t) override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
  void DoEQ(POscBufferInfo b, int ch);
  std::atomic<Single> salt{0.0f};

 private:
  void PrepareShape(NativeInt n, double rate);
  // 1 - 2^(-frequency / 1000 Hz) of every bin of a block of FShapeLength frames at FShapeRate: the
  // salt gain without its level, which changes between blocks.
  std::vector<double> FShape;
  NativeInt FShapeLength = 0;
  double FShapeRate = 0;
};

// Two bands split at a fraction of the block length.
class Tmodosc_EQ : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_EQ, TComplexSoundModifierOscillator)
 public:
  void Init() override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
  void DoEQ(POscBufferInfo b, int ch);
  std::atomic<Single> low{1.0f};
  std::atomic<Single> split{0.5f};
  std::atomic<Single> high{1.0f};
};

// Moves the spectrum by a number of octaves, keeping phases continuous from block to block.
class Tmodosc_SpectrumShift : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_SpectrumShift, TComplexSoundModifierOscillator)
 public:
  void Init() override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
  void DoIt(POscBufferInfo b, POscBufferInfo previous, int ch);
  std::atomic<Single> shift{0.0f};
};

// A filtered two-tap echo without feedback: a 500 Hz high-pass copy of the source, delayed per
// channel, mixed in.
class Tmodosc_Delay : public TComplexSoundModifierOscillator {
  ZP_CLASS(Tmodosc_Delay, TComplexSoundModifierOscillator)
 public:
  void Init() override;
  void Detach() override;
  void SourcesChanged() override;
  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override;
  Single GetCutoffFrequency() const;
  void SetCutoffFrequency(Single hz);
  Tmodosc_MultiBandEQ* Filter() const { return FFilter; }

  std::atomic<Single> rightDelay{0.2f};
  std::atomic<Single> leftDelay{0.4f};
  std::atomic<Single> mix{0.1f};

 private:
  Tmodosc_MultiBandEQ* FFilter = nullptr;
};

// A frame-by-frame moving sum of seventeen frames divided by sixteen.
class Tmodosc_SimpleEQ : public TSoundModifierOscillator {
  ZP_CLASS(Tmodosc_SimpleEQ, TSoundModifierOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
};

}  // namespace zp
