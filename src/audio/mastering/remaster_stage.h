// The deck's remaster stage: plays its source through the mastering renderer. It reads the source
// the renderer's latency ahead so its output stays at the frame index the chain asks for, crossfades
// between the unprocessed and the mastered signal when switched on or off, primes again after a jump
// or a repositioning of the deck's stream, and takes new filter profiles from other threads without
// ever waiting on the audio thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/effects/fade_gain.h"
#include "audio/mastering/ms_convolver.h"
#include "audio/sources/stream_oscillator.h"

namespace zp {

enum TRemasterFadeState : Byte { rfDry = 0, rfFadingIn = 1, rfWet = 2, rfFadingOut = 3 };

class Tmodosc_Remaster : public TSoundModifierOscillator {
  ZP_CLASS(Tmodosc_Remaster, TSoundModifierOscillator)
 public:
  ~Tmodosc_Remaster() override;
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 index) override;

  // Any thread but the audio thread: prepares the filters and hands them over.
  void SubmitProfile(const mastering::TMatchProfile& profile);
  // Returns both meters and clears them.
  void TakePeaks(Single& peakIn, Single& peakOut);
  bool IsActive() const { return Enabled.load() && Renderer && Renderer->HasProfile; }

  mastering::TVevovarureRenderer* Renderer = nullptr;
  LongInt Latency = 0;
  LongInt FadeLength = 2048;
  LongInt FadePos = 0;
  std::vector<TStereoSoundSample> DelayLine;
  LongInt DelayPos = 0;
  std::atomic<Byte> FadeState{rfDry};
  std::atomic<bool> Enabled{false};
  // Not owned; set by the deck, same chain.
  TSoundStreamOscillator* StreamSource = nullptr;
  TModosc_Gain* GainSource = nullptr;
  double InputScale = 1.0;
  Int64 LastIndex = -1;
  Int64 SavedStart = 0, SavedAnchor = 0;
  TStereoSoundSample LastOut;
  std::atomic<LongInt> Restarts{0};
  std::atomic<Single> PeakIn{0}, PeakOut{0};

 private:
  void Prime(Int64 start);
  TStereoSoundSample Feed(Single left, Single right);
  void ReadScale();
  void TakePendingProfile();
  TStereoSoundSample SourceFrame(Int64 index);

  std::mutex FLock;
  // Guarded by FLock; Pending is also peeked at without it by the audio thread.
  std::atomic<mastering::TFIRPartitions*> Pending{nullptr};
  mastering::TFIRPartitions* RetiredToFree = nullptr;
  // Audio thread only (moved under the lock).
  mastering::TFIRPartitions* RetiredHeld = nullptr;
};

}  // namespace zp
