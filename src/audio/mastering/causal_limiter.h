// The brick-wall limiter at the end of the mastering renderer: keeps every output frame at or below
// its threshold by delaying the audio a fixed look-ahead so that the gain can fall before a peak.
// Attack 1 ms, hold 1 ms, a 7 Hz hold filter and a 0.2667 Hz release filter; sample by sample.
#pragma once

#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp::mastering {

// The maximum of the last Window values pushed (a monotonic queue in fixed rings).
struct TSlidingMax {
  std::vector<double> Values;
  std::vector<Int64> Stamps;
  int Head = 0, Count = 0, Capacity = 0, Window = 0;
  Int64 Time = 0;

  void Init(int window);
  // Allocation-free: the rings hold Window + 2 entries.
  double Push(double x);
};

// A first-order filter y = B0 x + B1 x1 - A1 y1.
struct TOnePole {
  double B0 = 1, B1 = 0, A1 = 0, X1 = 0, Y1 = 0;

  void InitButterLowpass(double cutoff, double sampleRate);
  void InitSmoother(double k);
  double Step(double x) {
    const double y = B0 * x + B1 * X1 - A1 * Y1;
    X1 = x;
    Y1 = y;
    return y;
  }
  void Reset() { X1 = Y1 = 0; }
};

inline constexpr double LIMIT_LEVEL = 0.998138427734375;  // 32707/32768

class TCausalLimiter : public TObject {
  ZP_CLASS(TCausalLimiter, TObject)
 public:
  TCausalLimiter(int sampleRate, double threshold);
  void Reset();
  // Takes one frame and replaces it by the limited frame Latency frames older.
  void Process(double& left, double& right);

  int Attack = 0, Hold = 0, Lookahead = 0, Latency = 0;
  std::vector<double> DelayLeft, DelayRight, DelayGain;
  int Pos = 0;
  TSlidingMax ReleaseMax, AttackMax, HoldMax;
  TOnePole AttackSmoother, HoldFilter, ReleaseFilter;
  double Threshold = LIMIT_LEVEL;
};

}  // namespace zp::mastering
