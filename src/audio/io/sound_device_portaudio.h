// The program's output device: plays the mixed graph through PortAudio (float32 stereo at 44100 Hz),
// derives the play position and the audible time of every frame from the callback's timing, and
// supervises the stream from the device thread (statistics, under-runs, bounded restarts after
// failed callbacks, inactive streams, buffer-size changes).
#pragma once

#include <atomic>

#include "audio/io/audio_backend.h"
#include "audio/io/sound_device.h"

namespace zp {

// The render callback asks for real-time scheduling of its thread through EnsureAudioRenderPriority and
// the supervision names the state with AudioPriorityName. Tests that pump the callback on their own
// thread replace both (nullptr restores them).
using TEnsureAudioRenderPriority = LongInt (*)(LongWord frames, LongWord rate, LongInt& error);
using TAudioPriorityName = UnicodeString (*)(LongInt code);
void SetAudioRenderPriorityHooks(TEnsureAudioRenderPriority ensure, TAudioPriorityName name);

// Unit start: masks floating-point exceptions and initialises the backend. A failure is logged
// ("PORT AUDIO INITIALIZATION FAILED code:" + code) and leaves the program without audio; it returns
// false and never ends the process.
bool InitPortAudioUnit();
void FinalizePortAudioUnit();
bool PortAudioAvailable();
// Registers the unit "SoundDevice_PortAudio" (needs "ManagedThread") with the start-up orderer.
void RegisterUnit_SoundDevice_PortAudio();

NativeInt StringToHostAPI(const UnicodeString& name);

// A test stream callback: a 1500 x 0.25 Hz sine on both channels, timed from the DAC time.
int PaTestCallback(const void* input, void* output, unsigned long frameCount,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

class TSoundDevice_PortAudio : public TAbstractSoundDevice {
  ZP_CLASS(TSoundDevice_PortAudio, TAbstractSoundDevice)
 public:
  TSoundDevice_PortAudio() : TSoundDevice_PortAudio(GetAudioBackend()) {}
  explicit TSoundDevice_PortAudio(IAudioBackend& backend) : FPa(backend) {}

  void Init() override;
  Int64 GetPlayPosition() override;
  Int64 GetNextRenderTime() override { return NextSampleTime.load(std::memory_order_relaxed); }
  void DeviceChanged() override {}
  std::vector<UnicodeString> OutputDeviceNames() override;
  UnicodeString DefaultOutputDeviceName() override;
  Int64 RenderLeadSamples() override;
  double DeckPositionLeadSeconds() override { return 0.0; }
  void AudioLoop() override;
  void SetupWave() override;
  void CleanupWave() override;
  void RefreshDevices() override;

  const PaDeviceInfo* GetPADevice(PaDeviceIndex i) { return FPa.GetDeviceInfo(i); }
  LongInt GetPADeviceCount();
  LongInt GetPAHostAPICount();
  PaHostApiInfo GetPAHostAPIInfo(PaHostApiIndex i);
  UnicodeString PaOutputName(PaDeviceIndex i);
  LongInt PaDeviceNameToPaIdx();
  Int64 GetSamplePosition() { return 0; }

  // The render step of one callback buffer (the callback wraps it and catches its failures).
  int PaAudioFill(const void* input, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags);
  // The function handed to PortAudio; userData is the device.
  static int PaCallback(const void* input, void* output, unsigned long frameCount,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                        void* userData);
  UnicodeString GetCallbackError() const;

  IAudioBackend& Backend() { return FPa; }

  bool DevicesListed = false;
  PaStream* Stream = nullptr;
  LongInt FramesPerBuffer = 0;
  double RequestedLatency = 0;
  std::atomic<double> ActualLatency{0};
  std::atomic<Int64> NextSampleTime{0};
  std::atomic<bool> TimingValid{false};
  std::atomic<double> ClockOffset{0};
  std::atomic<Int64> RenderedEnd{0};
  std::atomic<Int64> LastReportedPlayPos{INT64_MIN};
  std::atomic<NativeUInt> CallbackThreadID{0};
  std::atomic<LongInt> CallbackFailures{0};
  UInt64 RestartWindowStart = 0;
  bool RestartWindowSet = false;
  LongInt RestartsThisWindow = 0;
  std::atomic<LongInt> RenderPriorityResult{0};
  std::atomic<LongInt> RenderPriorityError{0};
  LongInt LastLoggedPriority = 0;
  std::atomic<Int64> Callbacks{0};
  std::atomic<LongInt> Underflows{0};
  LongInt UnderflowsLogged = 0;
  std::atomic<Int64> LastCallbackTick{0};
  Int64 LastStatsTick = 0;
  Int64 CallbacksAtLastStats = 0;
  std::atomic<Int64> MaxGapMs{0}, MaxFillMs{0}, MaxLockWaitMs{0}, MaxPrepareMs{0};
  std::atomic<LongInt> SlowFills{0};
  std::atomic<Single> LastBufferPeak{0};
  double LastDacTime = 0;
  Int64 LastFrameCount = 0;
  std::atomic<double> MinHeardLeadMs{0}, MaxHeardLeadMs{0}, MaxDacStepErrMs{0};
  Int64 StemsAtLastStats = 0, RemasterAtLastStats = 0;
  // Buffers rendered as silence because the device lock was not free within the bound.
  std::atomic<Int64> LockTimeouts{0};
  // Pause of one supervision step (100 ms; tests shorten it).
  Int64 LoopSleepMs = 100;

 private:
  bool AcquireRenderLock(double boundMs);
  void NoteCallbackFailure(const std::exception* e) noexcept;
  void ResetStatistics();
  IAudioBackend& FPa;
  char FCallbackError[512] = {};
};

}  // namespace zp
