// The mastering renderer: splits stereo into mid and side, convolves each with its matching FIR in a
// uniformly partitioned overlap-save convolver, applies the profile's gain, limits and restores the
// reference's level scale. A new filter pair prepared on another thread is crossfaded in over one
// block, with the gains ramped over the same block; nothing on the audio thread allocates or frees.
#pragma once

#include "audio/mastering/causal_limiter.h"
#include "audio/mastering/track_analysis.h"

namespace zp::mastering {

// The frequency-domain form of a mid/side FIR pair, P slices of B taps.
class TFIRPartitions : public TObject {
  ZP_CLASS(TFIRPartitions, TObject)
 public:
  std::vector<TDoubleArray> MidRe, MidIm, SideRe, SideIm;
  double Gain = 1.0;
  double Scale = 1.0;
};

// A new object owned by the caller.
TFIRPartitions* BuildFIRPartitions(int blockSize, const TDoubleArray& midFIR, const TDoubleArray& sideFIR);

class TMSConvolver : public TObject {
  ZP_CLASS(TMSConvolver, TObject)
 public:
  TMSConvolver(int blockSize, int firLength);
  // Clears the delay line and the histories; installed partitions stay.
  void Reset();
  // Raises "FIR partitions built for a different geometry"; false while a swap is already waiting.
  bool Install(TFIRPartitions* partitions);
  TFIRPartitions* TakeRetired();
  void ProcessBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                    double gain);

  int BlockSize, FFTSize, Bins, Partitions, FIRLength;
  TFFT FFT;
  std::vector<TDoubleArray> InMidRe, InMidIm, InSideRe, InSideIm;
  int SlotPos = 0;
  // Not owned: the owner of the convolver frees them.
  TFIRPartitions* Active = nullptr;
  TFIRPartitions* Pending = nullptr;
  TFIRPartitions* Retired = nullptr;
  TDoubleArray HistMid, HistSide, WorkRe, WorkIm, AccMidRe, AccMidIm, AccSideRe, AccSideIm;
  TDoubleArray OutMid, OutSide, NewMid, NewSide;

 private:
  void Accumulate(const TFIRPartitions& h, TDoubleArray& mid, TDoubleArray& side);
};

class TVevovarureRenderer : public TObject {
  ZP_CLASS(TVevovarureRenderer, TObject)
 public:
  explicit TVevovarureRenderer(int blockSize);
  ~TVevovarureRenderer() override;
  // Block + linear-phase delay of the FIRs + limiter look-ahead (2414 for blocks of 256).
  int Latency() const { return BlockSize + FIR_TAPS / 2 + Limiter.Latency; }
  void Reset();
  // Any thread: allocates and transforms; the result is owned by the caller until installed.
  TFIRPartitions* Prepare(const TMatchProfile& profile) const;
  bool Install(TFIRPartitions* partitions);
  TFIRPartitions* TakeRetired() { return Convolver.TakeRetired(); }
  void Process(double& left, double& right) {
    const size_t f = static_cast<size_t>(Fill);
    InLeft[f] = left;
    InRight[f] = right;
    left = OutLeft[f];
    right = OutRight[f];
    if (++Fill == BlockSize) {
      ProcessBlock();
      Fill = 0;
    }
  }
  void ProcessBlock();

  int BlockSize;
  TMSConvolver Convolver;
  TCausalLimiter Limiter;
  TDoubleArray InLeft, InRight, OutLeft, OutRight;
  int Fill = 0;
  double CurrentGain = 1, TargetGain = 1, CurrentScale = 1, TargetScale = 1;
  bool HasProfile = false;
};

}  // namespace zp::mastering
