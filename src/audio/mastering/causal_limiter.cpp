/*
 * Limits stereo audio frame by frame, deriving a gain reduction from the incoming peaks and
 * applying it to audio that left the input Latency frames earlier. Process stores a frame and its
 * raw reduction in three rings that share Pos, then passes the reductions through sliding maxima
 * and first-order filters for attack, hold and release. The largest result, or the leaving frame's
 * own raw reduction if that is greater, sets one gain for both channels.
 */
#include "audio/mastering/causal_limiter.h"

#include <algorithm>
#include <cmath>

namespace zp::mastering {

void TSlidingMax::Init(int window) {
  Window = window;
  Capacity = window + 2;
  Values.assign(static_cast<size_t>(Capacity), 0.0);
  Stamps.assign(static_cast<size_t>(Capacity), 0);
  Head = Count = 0;
  Time = 0;
}

// Entries at or below x can never be the maximum again, so they are dropped and the queue falls
// strictly from Head to its tail. With Window 3, pushing 5, 1, 2, 0 returns 5, 5, 5, 2.
double TSlidingMax::Push(double x) {
  while (Count > 0 && Values[static_cast<size_t>((Head + Count - 1) % Capacity)] <= x) Count--;
  const size_t slot = static_cast<size_t>((Head + Count) % Capacity);
  Values[slot] = x;
  Stamps[slot] = Time;
  Count++;
  while (Stamps[static_cast<size_t>(Head)] <= Time - Window) {
    Head = (Head + 1) % Capacity;
    Count--;
  }
  Time++;
  return Values[static_cast<size_t>(Head)];
}

void TOnePole::InitButterLowpass(double cutoff, double sampleRate) {
  const double c = std::tan(M_PI * cutoff / sampleRate);
  // The gain for a constant input is (B0 + B1) / (1 + A1) = 1, so a steady reduction passes
  // unchanged.
  B0 = B1 = c / (1 + c);
  A1 = (c - 1) / (1 + c);
  Reset();
}

void TOnePole::InitSmoother(double k) {
  B0 = 1 - k;
  B1 = 0;
  A1 = -k;
  Reset();
}

TCausalLimiter::TCausalLimiter(int sampleRate, double threshold) : Threshold(threshold) {
  Attack = static_cast<int>(std::trunc(sampleRate * 0.001));
  Hold = Attack;
  Lookahead = Attack * 3 / 2;
  Latency = Attack + Lookahead;
  DelayLeft.assign(static_cast<size_t>(Latency + 1), 0.0);
  DelayRight.assign(static_cast<size_t>(Latency + 1), 0.0);
  DelayGain.assign(static_cast<size_t>(Latency + 1), 0.0);
  AttackSmoother.InitSmoother(std::exp(-2.0 / Attack));
  HoldFilter.InitButterLowpass(7, sampleRate);
  ReleaseFilter.InitButterLowpass(800.0 / 3000.0, sampleRate);
  Reset();
}

void TCausalLimiter::Reset() {
  std::fill(DelayLeft.begin(), DelayLeft.end(), 0.0);
  std::fill(DelayRight.begin(), DelayRight.end(), 0.0);
  std::fill(DelayGain.begin(), DelayGain.end(), 0.0);
  Pos = 0;
  ReleaseMax.Init(2 * Attack + 1);
  AttackMax.Init(2 * Attack + 1 + Lookahead);
  HoldMax.Init(Hold);
  AttackSmoother.Reset();
  HoldFilter.Reset();
  ReleaseFilter.Reset();
}

void TCausalLimiter::Process(double& left, double& right) {
  const double peak = std::max(std::fabs(left), std::fabs(right));
  const double r = peak <= Threshold ? 0.0 : 1.0 - Threshold / peak;
  DelayLeft[static_cast<size_t>(Pos)] = left;
  DelayRight[static_cast<size_t>(Pos)] = right;
  DelayGain[static_cast<size_t>(Pos)] = r;
  const int n = Latency + 1;
  const int old = (Pos + 1) % n;
  // At 44100 Hz Attack is 44, Lookahead 66 and Latency 110: the frame at mid is 66 frames old and
  // leaves in 44.
  const int mid = (old + Attack) % n;
  const double a = AttackSmoother.Step(AttackMax.Push(r));
  const double h = HoldMax.Push(ReleaseMax.Push(DelayGain[static_cast<size_t>(mid)]));
  const double H = HoldFilter.Step(h);
  const double R = ReleaseFilter.Step(std::max(h, H));
  const double release = std::max(H, R);
  const double g = std::max({a, release, DelayGain[static_cast<size_t>(old)]});
  // The reduction brings a peak to the threshold exactly only up to the rounding of 1 - g; the clamp
  // keeps that last step from letting a frame out above it.
  left = std::clamp(DelayLeft[static_cast<size_t>(old)] * (1 - g), -Threshold, Threshold);
  right = std::clamp(DelayRight[static_cast<size_t>(old)] * (1 - g), -Threshold, Threshold);
  Pos = old;
}

}  // namespace zp::mastering
