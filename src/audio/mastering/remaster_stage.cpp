/*
 * Serves sample requests one frame at a time: o picks up a waiting filter set, moves the fade
 * state on, and feeds Renderer with the frame that lies Latency ahead. DelayLine holds the
 * unprocessed frames of that span, so the dry and wet samples being mixed belong to the same
 * index. Prime refills both and must run before the first wet frame. Filter sets change threads
 * under FLock and return the same way once retired, so o itself frees none.
 */
#include "audio/mastering/remaster_stage.h"

#include <cmath>

namespace zp {

using namespace mastering;

namespace {

void RaisePeak(std::atomic<Single>& peak, Single v) {
  if (v > peak.load(std::memory_order_relaxed)) peak.store(v, std::memory_order_relaxed);
}

}  // namespace

void Tmodosc_Remaster::Init() {
  TSoundModifierOscillator::Init();
  Renderer = New<TVevovarureRenderer>(256);
  Latency = Renderer->Latency();
  DelayLine.assign(static_cast<size_t>(Latency), TStereoSoundSample{});
  FadeLength = 2048;
  FadeState = rfDry;
  InputScale = 1.0;
  LastIndex = -1;
}

Tmodosc_Remaster::~Tmodosc_Remaster() {
  FreeObject(Renderer);
  FreeObject(Pending.exchange(nullptr));
  FreeObject(RetiredToFree);
  FreeObject(RetiredHeld);
}

TStereoSoundSample Tmodosc_Remaster::SourceFrame(Int64 index) {
  TStereoSoundSample s;
  if (Source) Source->o(mtGetSample, s, index);
  return s;
}

void Tmodosc_Remaster::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 index) {
  if (mt != mtGetSample || !Source) {
    if (Source)
      Source->o(mt, sample, index);
    else
      sample = Silence();
    return;
  }
  if (Pending.load(std::memory_order_acquire) || RetiredHeld) TakePendingProfile();
  const bool active = IsActive();
  Byte state = FadeState.load(std::memory_order_relaxed);
  if (state == rfDry) {
    if (!active) {
      sample = SourceFrame(index);
      // With -1 there is no previous wet frame, so the first request after switching on primes
      // once and is not also taken for a jump.
      LastIndex = -1;
      RaisePeak(PeakIn, std::fabs(sample.Left));
      RaisePeak(PeakOut, PeakIn.load(std::memory_order_relaxed));
      return;
    }
    Prime(index);
    state = rfFadingIn;
    FadePos = 0;
  } else if (active && state == rfFadingOut) {
    // FadePos is kept, so a fade reversed at 1000 of 2048 goes on from that mix without a step.
    state = rfFadingIn;
  } else if (!active && (state == rfFadingIn || state == rfWet)) {
    state = rfFadingOut;
  }
  FadeState.store(state, std::memory_order_relaxed);
  // A repeated request must not feed the renderer or advance the delay ring a second time.
  if (index == LastIndex) {
    sample = LastOut;
    return;
  }
  bool discontinuity = LastIndex >= 0 && index != LastIndex + 1;
  // Read before the stream's anchors are compared, so a change that happens during this read is
  // noticed too. Prime then reads the source anew, and so must this frame.
  TStereoSoundSample ahead = SourceFrame(index + Latency);
  if (StreamSource &&
      (StreamSource->FStartAt.load() != SavedStart || StreamSource->FStartedAt.load() != SavedAnchor))
    discontinuity = true;
  if (discontinuity) {
    const Int64 t0 = AudioPerfNow();
    Prime(index);
    ahead = SourceFrame(index + Latency);
    AudioProfPrime += AudioPerfNow() - t0;
    AudioProfPrimes++;
  }
  if (index % 256 == 0) ReadScale();
  // After Prime(1000), slot 0 holds frame 1000 and now receives frame 1000 + Latency, so the ring
  // needs no separate read position.
  const TStereoSoundSample dry = DelayLine[static_cast<size_t>(DelayPos)];
  DelayLine[static_cast<size_t>(DelayPos)] = ahead;
  DelayPos = (DelayPos + 1) % Latency;
  const Int64 t1 = AudioPerfNow();
  const TStereoSoundSample wet = Feed(ahead.Left, ahead.Right);
  AudioProfRemaster += AudioPerfNow() - t1;
  if (!RetiredHeld) RetiredHeld = Renderer->TakeRetired();
  if (state == rfWet) {
    sample = wet;
  } else {
    // Raised cosine: FadePos 0 gives m = 0, 1024 gives 0.5 and 2048 gives 1.
    const double m = 0.5 - 0.5 * std::cos(M_PI * FadePos / FadeLength);
    sample.Left = static_cast<Single>(double(dry.Left) * (1 - m) + double(wet.Left) * m);
    sample.Right = static_cast<Single>(double(dry.Right) * (1 - m) + double(wet.Right) * m);
    if (state == rfFadingIn) {
      if (++FadePos >= FadeLength) {
        FadePos = FadeLength;
        state = rfWet;
      }
    } else if (--FadePos <= 0) {
      FadePos = 0;
      state = rfDry;
    }
    FadeState.store(state, std::memory_order_relaxed);
  }
  LastIndex = index;
  LastOut = sample;
  RaisePeak(PeakIn, std::fabs(ahead.Left));
  RaisePeak(PeakOut, std::fabs(sample.Left));
}

void Tmodosc_Remaster::Prime(Int64 start) {
  Restarts++;
  ReadScale();
  Renderer->Reset();
  for (LongInt i = 0; i < Latency; i++) {
    const TStereoSoundSample s = SourceFrame(start + i);
    DelayLine[static_cast<size_t>(i)] = s;
    Feed(s.Left, s.Right);
  }
  DelayPos = 0;
  if (StreamSource) {
    SavedStart = StreamSource->FStartAt.load();
    SavedAnchor = StreamSource->FStartedAt.load();
  }
}

TStereoSoundSample Tmodosc_Remaster::Feed(Single left, Single right) {
  double l = double(left) / InputScale, r = double(right) / InputScale;
  Renderer->Process(l, r);
  return {static_cast<Single>(l), static_cast<Single>(r)};
}

void Tmodosc_Remaster::ReadScale() {
  double s = GainSource ? static_cast<double>(GainSource->gain.load(std::memory_order_relaxed)) : 1.0;
  // The negated test catches NaN as well, and the floor keeps Feed from dividing by zero.
  if (!(s >= 1e-6)) s = 1e-6;
  InputScale = s;
}

void Tmodosc_Remaster::SubmitProfile(const TMatchProfile& profile) {
  TFIRPartitions* parts = Renderer->Prepare(profile);
  TFIRPartitions* old;
  TFIRPartitions* toFree;
  {
    std::lock_guard<std::mutex> g(FLock);
    // A set still waiting here was never installed, so this thread can free it. Both deletions
    // happen after the lock is released, to keep it short.
    old = Pending.exchange(parts, std::memory_order_acq_rel);
    toFree = RetiredToFree;
    RetiredToFree = nullptr;
  }
  FreeObject(old);
  FreeObject(toFree);
}

void Tmodosc_Remaster::TakePendingProfile() {
  // If the lock is busy the pointers stay set, and the next sample request tries again.
  std::unique_lock<std::mutex> g(FLock, std::try_to_lock);
  if (!g.owns_lock()) return;
  if (RetiredHeld && !RetiredToFree) {
    RetiredToFree = RetiredHeld;
    RetiredHeld = nullptr;
  }
  TFIRPartitions* p = Pending.load(std::memory_order_acquire);
  // RetiredHeld must be empty first, so that the set this swap retires has a place to go. A set
  // that Install refuses stays in Pending for a later try.
  if (p && !RetiredHeld && Renderer->Install(p)) Pending.store(nullptr, std::memory_order_release);
}

void Tmodosc_Remaster::TakePeaks(Single& peakIn, Single& peakOut) {
  peakIn = PeakIn.exchange(0);
  peakOut = PeakOut.exchange(0);
}

}  // namespace zp
