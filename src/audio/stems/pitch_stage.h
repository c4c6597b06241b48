// The karaoke deck's pitch stage: shifts the deck's audio by semitones without changing its tempo. The
// audio thread only hands samples to a worker through two single-producer single-consumer rings and
// plays what the worker has already shifted; until then the unshifted sample passes through. At pitch 0
// the stage is a plain pass-through.
#pragma once

#include <array>
#include <atomic>

#include "audio/graph/oscillator.h"
#include "audio/stems/soundtouch_library.h"
#include "foundation/commands/anon_command.h"

namespace zp {

class Tmodosc_SoundTouch : public TSoundModifierOscillator {
  ZP_CLASS(Tmodosc_SoundTouch, TSoundModifierOscillator)
 public:
  static constexpr Int64 RING_SIZE = 8192;
  static constexpr int WORKER_FRAMES = 1024;

  ~Tmodosc_SoundTouch() override;
  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) override;

  // Sets the shift in semitones; the first non-zero shift starts the library and the worker.
  void SetPitch(Single semitones);
  Single GetPitch() const { return Pitch.load(); }
  // True once the library instance is set up and the worker started.
  bool IsRunning() const { return Running.load(); }
  // Frames by which the audio now playing trails the audio the deck renders: the deck subtracts it
  // from its reported position. 0 while the stage passes audio through.
  LongInt GetLatency() const { return Latency.load(std::memory_order_relaxed); }

  void EnsureWorker();
  void PrewarmST();
  void WorkerLoop(TCommand* command);
  void CloseST();

  // A pitch change the worker has not applied yet.
  bool IsPitchChangePending() const { return PitchChanged.load(); }
  // How often the worker has cleared the library (after pitch changes and jumps in time).
  std::atomic<LongInt> ResetsDone{0};

 protected:
  TSoundTouchApi::THandle Instance = nullptr;
  TSoundTouchApi Api;
  std::atomic<Single> Pitch{0.0f};
  std::array<TStereoSoundSample, RING_SIZE> InputRing{};
  std::atomic<Int64> InputWrite{0}, InputRead{0};
  // Input frames the worker is done with: read, shifted and what the library gave for them put in the
  // output ring (or dropped by a reset). The audio thread does not use it; a reader can tell from it
  // that the worker has nothing of the handed frames left to deliver.
  std::atomic<Int64> InputHandled{0};
  std::array<TStereoSoundSample, RING_SIZE> OutputRing{};
  std::atomic<Int64> OutputWrite{0}, OutputRead{0};
  IPtr<IHolder<TAnonymousCommand<bool>>> Worker;
  std::atomic<bool> Stopping{false};
  std::atomic<bool> Running{false};
  std::atomic<bool> WorkerActive{false};
  std::atomic<Single> PendingPitch{0.0f};
  std::atomic<bool> PitchChanged{false};
  std::atomic<bool> ResetRequested{false};
  Int64 LastTime = -1;
  // Audio thread: samples queued and shifted samples played since the last reset.
  Int64 QueuedSinceReset = 0, PlayedSinceReset = 0;
  std::atomic<LongInt> Latency{0};
};

}  // namespace zp
