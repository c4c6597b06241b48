// Plays one sound stream as a source of the audio graph: maps the device's sample time to a frame of
// the stream (converting rates), starts at a chosen frame, pauses, loops, reports its position and
// goes silent at the end. Free-wheel mode plays at the stream's own pace and stays near a trigger
// time that another part of the system updates.
#pragma once

#include <atomic>
#include <memory>

#include "audio/graph/oscillator.h"
#include "audio/sources/sound_stream.h"

namespace zp {

class TSoundStreamOscillator : public TOscillatorObject {
  ZP_CLASS(TSoundStreamOscillator, TOscillatorObject)
 public:
  TSoundStreamOscillator();
  ~TSoundStreamOscillator() override;

  NativeInt MasterStreamSampleRate() override;
  Int64 OwnSampleRate() override { return SampleRate; }
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  bool IsIdle() override;
  // The frames o gives for mtGetSample at t .. t + count - 1 (each on a cleared sample), with the same
  // effects on the player's state. Playing at the stream's own rate, the frames are read from the
  // stream as one run; otherwise frame by frame through o.
  void RenderFrames(Int64 t, NativeInt count, TStereoSoundSample* out);
  // For a set-up step that prepares the frames of the first output buffer, which begins at sample time
  // t, before the device asks for them (off the render thread). With a renderer, a player that has not
  // started yet fixes its start now as the render thread would at that buffer (at t's play position).
  // Without one nothing changes: the first render call fixes the start wherever it comes from.
  void LatchStart(Int64 t);

  // Opens the file (shared read); errors pass on and leave the oscillator without a stream.
  void SetFileName(const UnicodeString& name);
  // Takes ownership of an open stream.
  void GiveStream(TSoundStream* stream);
  TSoundStream* GetStream() const { return FStream.get(); }
  bool GetLoop() const;
  void SetLoop(bool b);

  void Start();
  void Unpause() { Start(); }
  void Pause();
  void Rewind();
  void SetStartAt(Int64 frame);
  void SetPosition(Int64 frame);
  void SetPositionInSeconds(double seconds);
  Int64 GetPosition();
  Int64 SamplePosition();
  double GetPositionInSeconds();
  Single LengthInSeconds() const;
  bool StreamPositionAt(Int64 sampleTime, double& position);
  bool OutOfBounds() const { return FStream && FStream->ReadPastEnd.load(std::memory_order_relaxed); }

  void SetFreewheelMode(bool b);
  void FreewheelStartAt(Int64 frame);
  void FreewheelStartAtSeconds(Single seconds);
  void FreewheelTriggerTimeUpdate(Single seconds, bool flag);

  bool IsPlaying() const { return FPlaying; }
  bool IsStarted() const { return FStarted; }
  bool EndReached() const { return FEndReached; }
  bool IsFreewheel() const { return FFreewheel; }

  UnicodeString FileName;
  std::atomic<Int64> FStartAt{0};
  std::atomic<Int64> FStartedAt{0};
  std::atomic<Single> Volume{1.0f};
  std::atomic<Single> Gain{1.0f};
  std::atomic<LongInt> SyncOffset{0};
  Int64 SampleRate = 0;
  Int64 Length = 0;
  std::atomic<Int64> PlayPoint{0};
  Int64 FreewheelPosition = 0;
  LongInt TriggerPosition = 0;
  Single TriggerTime = 0;

 private:
  // A render time as a play position of the master (the start time is kept as a play position).
  Int64 PlayTime(Int64 t);
  Int64 Elapsed(Int64 t);
  void RenderFreewheel(TStereoSoundSample& sample);
  std::unique_ptr<TSoundStream> FStream;
  std::atomic<bool> FPlaying{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFreewheel{false};
  std::atomic<bool> FEndReached{false};
  bool FLoopWanted = false;
  UInt64 FRandom = 0x9E3779B97F4A7C15ull;
};

}  // namespace zp
