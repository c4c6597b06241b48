// The numeric kernel of reference mastering: a radix-2 complex FFT, the mid/side magnitude spectra of
// one packed transform, a not-a-knot cubic spline, LOWESS smoothing, the design of a linear-phase
// matching FIR from two magnitude spectra, the autocorrelation of an FIR and the loud-value RMS rule.
// Everything is double precision at 44100 Hz.
#pragma once

#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp::mastering {

using TDoubleArray = std::vector<double>;

// Every failure the mastering code raises itself (sizes, geometry, corrupt streams, unusable tracks).
ZP_EXCEPTION(EMastering, Exception);

// Bins of an analysis spectrum (a 4096-sample frame) and taps of a matching FIR.
inline constexpr int SPECTRUM_BINS = 2049;
inline constexpr int FIR_TAPS = 4096;

class TFFT : public TObject {
  ZP_CLASS(TFFT, TObject)
 public:
  // Raises "FFT size %d is not a power of two".
  explicit TFFT(int size);
  // In place, unscaled in both directions; Re and Im hold at least Size values.
  void Transform(double* re, double* im, bool inverse) const;
  void Transform(TDoubleArray& re, TDoubleArray& im, bool inverse) const {
    Transform(re.data(), im.data(), inverse);
  }
  int Size = 0;
  int Log2Size = 0;
  std::vector<int> BitReverse;
  TDoubleArray CosTable, SinTable;
};

// Re holds a mid frame and Im a side frame (FFT.Size samples each); their magnitude spectra
// (Size/2 + 1 bins) are added into midSum and sideSum. Re and Im are overwritten.
void AccumulatePairSpectra(const TFFT& fft, double* re, double* im, double* midSum, double* sideSum);

// Cubic spline through (x, y) with not-a-knot ends, evaluated at every value of at (at least 4
// strictly increasing knots; queries outside the knots extrapolate the end pieces).
void NotAKnotSpline(TDoubleArray& result, const TDoubleArray& x, const TDoubleArray& y,
                    const TDoubleArray& at);

// Locally weighted linear regression with tricube weights and delta skipping.
void LowessSmooth(TDoubleArray& result, const TDoubleArray& x, const TDoubleArray& y, double frac,
                  double delta);

// The 4096-tap linear-phase FIR (delay 2048) that turns the target spectrum into the reference one.
void DesignMatchingFIR(TDoubleArray& fir, const TDoubleArray& target, const TDoubleArray& reference);

// R[l] = sum over n of fir[n] * fir[n + l] for l = 0 .. length - 1.
void FIRAutocorrelation(TDoubleArray& r, const TDoubleArray& fir);

// The RMS of the values at least as loud as the RMS of all; loud marks which ones count.
double MatchRMS(const TDoubleArray& values, std::vector<bool>& loud);

}  // namespace zp::mastering
