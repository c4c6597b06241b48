// The output end of the audio graph: the list of registered oscillators, the per-frame mix with volume,
// mute and clipping, the play position and the timing of what is audible, and the choice of output.
// The concrete device (PortAudio) supplies the stream handling and the render callback.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/io/net_audio_host.h"
#include "audio/netaudio/net_audio_sender.h"
#include "audio/graph/oscillator.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TSoundDeviceThread;

// Lock hold-time watch (changed only by the thread that holds the device lock).
extern LongInt gDevLockDepth;
extern Int64 gDevLockSince;
extern void* gDevLockCaller;
extern void* gDevLockCaller2;
extern std::atomic<bool> gFlag;
extern bool gTest;
extern Int64 iLastDebugSampleTime;
inline constexpr double NanoSeconds = 1000000000.0;

inline constexpr LongInt MAX_RENDER_FRAMES = 88200;

LongInt ring_subtract(LongInt a, LongInt size, LongInt b);

// A change of output asked for by any thread and carried out by the device thread. Each request is
// counted; the device thread marks served only the requests it had seen before it re-opened the output,
// so one that comes while the output is being re-opened (a second pick of card, say) is not lost.
class TDeviceChangeRequest {
 public:
  // true asks for a change; false marks every request so far served.
  TDeviceChangeRequest& operator=(bool ask) {
    if (ask)
      FAsked.fetch_add(1);
    else
      FServed.store(FAsked.load());
    return *this;
  }
  bool load() const { return FAsked.load() != FServed.load(); }
  operator bool() const { return load(); }
  UInt64 Asked() const { return FAsked.load(); }
  void Served(UInt64 asked) { FServed.store(asked); }

 private:
  std::atomic<UInt64> FAsked{0}, FServed{0};
};

class TAbstractSoundDevice : public TSharedObject, public ISoundOscillatorRenderer {
  ZP_CLASS(TAbstractSoundDevice, TSharedObject)
 public:
  TAbstractSoundDevice();
  ~TAbstractSoundDevice() override;
  void Init() override;
  void Detach() override;

  // ISoundOscillatorRenderer
  Int64 GetPlayPosition() override;
  Int64 GetPlayOrigin() override { return PlayOrigin.load(); }
  NativeInt GetBufferSize() override;
  void SetBufferSize(NativeInt n) override;
  NativeInt GetNyquistFrequency() override { return GetSampleRate() / 2; }
  NativeInt GetSampleRate() override { return static_cast<NativeInt>(SampleRate.load()); }
  TsoundOscillator* AddOscillator(TSoundOscillatorHookSSE hook, TObject* owner) override;
  void AddOscillator(TOscillatorObject* osc) override;
  void RemoveOscillator(TOscillatorObject* osc) override;
  void RemoveOscillator(TSoundOscillatorHookSSE hook, TObject* owner) override;
  Int64 GetEngineStartTime() override { return EngineStartTime; }
  void SetEngineStartTime(Int64 t) override { EngineStartTime = t; }

  // The third registration form: a source asked for frames; the registration lives in the holder.
  void AddOscillator(IPtr<IHolder<TsoundOscillator>>& holder, IPtr<ISoundSource> source);
  LongInt GetOscillatorCount();
  TsoundOscillator* GetOscillator(LongInt i) { return Oscillators[static_cast<size_t>(i)]; }

  // The lock with the hold-time watch: holds of 50 ms or more by other threads are logged, and the
  // files they opened (and programs they started) while holding it are counted in FileOpensUnderLock.
  void Lock() override;
  void Unlock() override;
  std::atomic<Int64> FileOpensUnderLock{0};

  virtual void ResolveDeviceName();
  virtual void DeviceChanged() {}
  virtual std::vector<UnicodeString> OutputDeviceNames() { return {}; }
  virtual UnicodeString DefaultOutputDeviceName() { return u""; }
  virtual Int64 RenderLeadSamples();
  virtual double DeckPositionLeadSeconds();
  virtual void AudioLoop() {}
  virtual void SetupWave() {}
  virtual void CleanupWave() {}
  virtual void RefreshDevices();
  // Network audio (the sender below): one mixed frame for the listeners (render thread, device lock
  // held; nothing is allocated), the UDP side opened with the output while Remote is on (closed when
  // called with Remote off), the send queue, and the largest latency the listeners reported within
  // the last 15 s (0 when none).
  virtual void BuildUDPPacket(Int64 t, Single l, Single r);
  virtual bool CreateUDPConnection();
  void MakeSureQueueIsStarted();
  void MakeSureQueueIsStopped();
  double ReportedRemoteLatencyMs() const;
  // The sender and its settings (port, bind address, the listeners' tuning values).
  TNetAudioSender& NetAudio() { return *FNetAudio; }

  void BeginSampling(Int64 t);
  void EndSampling(Int64 t);
  bool RenderSample(Int64 t, TStereoSoundSample& ss);

  bool GetMuteAudio();
  void SetMuteAudio(bool b);
  UnicodeString GetOutputDevice();
  void SetOutputDevice(const UnicodeString& name);
  void SetDeviceID(LongInt id) { DeviceID = id; }
  void SetDeviceName(const UnicodeString& name);
  UnicodeString GetDevice(LongInt i) { return DeviceList[static_cast<size_t>(i)]; }
  LongInt GetDeviceCount() { return static_cast<LongInt>(DeviceList.size()); }
  std::vector<UnicodeString> GetDeviceList();
  // A new string list with a copy of the device list.
  IPtr<IHolder<TStringList>> GetDeviceListH();
  void SetRemote(bool b);
  void SetShuttingDown(bool b) { ShuttingDown = b; }
  void ResetPlayOrigin();
  // Half the frames output since the play origin (the legacy position).
  Int64 GetPosition_Int64();
  // The render thread counts each output buffer of frames frames here before it fills it, so that
  // BufferCount whole buffers plus BufferPos frames are what went out since the play origin.
  void BeginOutputBuffer(Int64 frames);
  // Frames output since the play origin, from BufferCount, BufferPos and the buffers' length.
  Int64 FramesSinceOrigin() const;

  // One pass of the device thread: re-opens the output when a change is pending, then supervises.
  void DeviceStep();
  // Runs the supervision on a managed thread from the master pool (DeviceStep cycle after cycle,
  // starting with a pending device change); StopDeviceThread gives the thread back and closes the
  // output. Both are for the device's owner; Detach stops the thread too.
  void StartDeviceThread();
  void StopDeviceThread();
  TSoundDeviceThread* GetDeviceThread() const { return FThread; }
  // The device thread's body: runs DeviceStep until StopRequested, closing the output on the way out.
  void DoExecuteSSE();
  // The legacy wave-out loop, not offered on this platform: raises "unimplemented".
  [[noreturn]] void DoExecuteDSound() { throw Exception(u"unimplemented"); }
  void RequestStop() { FStopRequested = true; }
  bool StopRequested() const { return FStopRequested; }
  // The thread that runs DoExecuteSSE (its lock holds are not watched).
  std::atomic<NativeUInt> DeviceThreadID{0};

  std::vector<TsoundOscillator*> Oscillators;
  std::vector<UnicodeString> DeviceList;
  UnicodeString DeviceName;
  LongInt DeviceID = 0;
  UnicodeString OutputDeviceName;
  LongInt OutputDeviceChanges = 0;
  std::atomic<bool> DefaultOutputPlays{false};
  TDeviceChangeRequest DeviceChangePending;
  std::atomic<bool> ShuttingDown{false};
  std::atomic<LongInt> BufferSize{4096};
  std::atomic<Int64> SampleRate{0};
  std::atomic<Single> Volume{1.0f};
  std::atomic<bool> Mute{false};
  std::atomic<bool> LocalOutput{true};
  std::atomic<bool> Remote{false};
  Int64 EngineStartTime = 0;
  std::atomic<Int64> PlayPosition{0};
  std::atomic<Int64> PlayOrigin{0};
  // Output buffers completed since the play origin, and the frames of the current one (BufferPos also
  // indexes RecentOutput).
  std::atomic<Int64> BufferCount{0};
  std::atomic<Int64> BufferPos{0};
  // The length of the buffers BufferCount counts (0 before the first), and the frames of buffers of an
  // earlier length since the origin.
  std::atomic<Int64> BufferFrames{0};
  std::atomic<Int64> EarlierBufferFrames{0};
  std::array<T16BitStereoSoundSample, MAX_RENDER_FRAMES> RecentOutput{};
  std::atomic<Int64> RenderPosition{0};
  std::atomic<double> HeardAt{0.0};
  std::atomic<bool> StreamOpen{false};

 private:
  std::atomic<bool> FStopRequested{false};
  TSoundDeviceThread* FThread = nullptr;
  TDeviceNetAudioHost FNetHost{this};
  std::unique_ptr<TNetAudioSender> FNetAudio;
};

}  // namespace zp
