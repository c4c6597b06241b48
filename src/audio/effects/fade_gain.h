// The deck fader and the fixed gain stage. The fader ramps its level linearly from the current value
// to a target, after an optional delay, and keeps a history of the levels it applied so that others
// can ask which level was audible at a given sample time (the output renders ahead of what is heard).
#pragma once

#include <array>
#include <atomic>

#include "audio/graph/oscillator.h"

namespace zp {

enum TFadeDirection : Byte { fdIn = 0, fdOut = 1 };

class Tmodosc_Fade : public TSoundModifierOscillator {
  ZP_CLASS(Tmodosc_Fade, TSoundModifierOscillator)
 public:
  static constexpr int HISTORY = 1024;

  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;

  // Requests a fade; it is fixed to sample times at the next rendered frame.
  void FadeNow(Single delay, Single duration, Single target);
  void FadeNow(Single delay, Single duration, TFadeDirection direction);
  // Sets the level at once, ending any fade (before the stage renders, or from its owner's thread).
  void SetLevel(Single level) {
    pending = false;
    fading = false;
    FCur = level;
  }
  // The level in effect at a sample time (from any thread).
  Single FaderAt(Int64 sampleTime) const;
  void SetSidechainVol(Single v);

  Single GetFCur() const { return FCur.load(std::memory_order_relaxed); }
  bool GetFading() const { return fading.load(std::memory_order_relaxed); }
  Int64 GetFStart() const { return FStart; }
  Int64 GetFEnd() const { return FEnd; }
  Single GetSidechainVol() const { return FSidechainVol.load(); }
  Byte GetSidechainVolByte() const { return FSidechainVolByte.load(); }

 private:
  std::atomic<Single> duration{0.01f};
  std::atomic<bool> pending{false};
  Int64 FEnd = 0;
  Int64 FStart = 0;
  std::atomic<Single> FCur{1.0f};
  std::atomic<bool> fading{false};
  std::atomic<Single> target{1.0f};
  std::atomic<Single> delay{0.0f};
  Single startLevel = 1.0f;
  std::atomic<Single> FSidechainVol{0.0f};
  std::atomic<Byte> FSidechainVolByte{0};
  std::array<std::atomic<Int64>, HISTORY> FHistoryTime{};
  std::array<std::atomic<double>, HISTORY> FHistoryLevel{};
  std::atomic<LongInt> FHistoryIndex{0};
  Int64 FNextHistoryTime = 0;
};

class TModosc_Gain : public TSoundModifierOscillator {
  ZP_CLASS(TModosc_Gain, TSoundModifierOscillator)
 public:
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  std::atomic<Single> gain{1.0f};
};

}  // namespace zp
