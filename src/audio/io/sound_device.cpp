/*
 * Mixes the registered oscillators into one output and supervises the stream that plays it. A
 * pooled thread repeats DeviceStep, which re-opens the output when a change is pending and then
 * runs AudioLoop. Registration edits the Oscillators list under the device lock, and the render
 * methods walk that list without locking, so their caller must hold the lock. The frame counters
 * started by BeginOutputBuffer give the position since the play origin, from which the render lead
 * is derived.
 */
#include "audio/io/sound_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/dynlib.h"
#include "foundation/platform/file_open_count.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

// These describe the current hold of the device lock: Lock sets them after acquiring it and Unlock
// reads them before releasing it.
LongInt gDevLockDepth = 0;
Int64 gDevLockSince = 0;
Int64 gDevLockOpens = 0;  // the holder's file-open count on entering
void* gDevLockCaller = nullptr;
void* gDevLockCaller2 = nullptr;
std::atomic<bool> gFlag{false};
bool gTest = false;
Int64 iLastDebugSampleTime = 0;

LongInt ring_subtract(LongInt a, LongInt size, LongInt b) {
  // Corrects a single wrap, so a must lie in 0..size-1 and b in 0..size. With size 8, 3 minus 5
  // gives -2 and then 6.
  LongInt r = a - b;
  if (r < 0) r += size;
  return r;
}

TAbstractSoundDevice::TAbstractSoundDevice() : FNetAudio(std::make_unique<TNetAudioSender>(&FNetHost)) {
  // A function-local static, so the interface is registered once, when the first device is built.
  static const bool registered = RegisterInterface<ISoundOscillatorRenderer>();
  (void)registered;
}

TAbstractSoundDevice::~TAbstractSoundDevice() = default;

void TAbstractSoundDevice::Init() {
  TSharedObject::Init();
  Log(this, u"Creating sound device");
  Volume = 1.0f;
  LocalOutput = true;
  SetBufferSize(4096);
}

// The device's supervision thread: one DeviceStep per work cycle.
class TSoundDeviceThread : public TManagedThread {
  ZP_CLASS(TSoundDeviceThread, TManagedThread)
 public:
  std::atomic<TAbstractSoundDevice*> Device{nullptr};

 protected:
  void DoExecute() override {
    // Read once, because StopDeviceThread may clear the field while this cycle runs.
    TAbstractSoundDevice* d = Device;
    if (!d) return;
    // Lock and Unlock compare against this ID to leave the device thread out of the hold-time
    // watch.
    d->DeviceThreadID = GetCurrentThreadID();
    d->DeviceStep();
  }
};

void TAbstractSoundDevice::StartDeviceThread() {
  if (FThread) return;
  if (!TPM()) throw ECritical(u"the sound device needs the master thread pool");
  BufferCount = 0;
  // Counts as a change so that the first DeviceStep opens the output.
  DeviceChangePending = true;
  FStopRequested = false;
  auto* t = TPM()->NeedThread<TSoundDeviceThread>(this);
  // Set before Start, so the first cycle already finds its device.
  t->Device = this;
  t->SetName(u"Sound device");
  t->SetStatus(u"Doing Stuff");
  t->Loop = true;
  FThread = t;
  t->Start();
}

void TAbstractSoundDevice::StopDeviceThread() {
  TSoundDeviceThread* t = FThread;
  if (!t) return;
  // Cleared first, so a repeated stop returns at once.
  FThread = nullptr;
  FStopRequested = true;
  // Cleared before the thread goes back: the pool may hand it to another device at once, whose device
  // this line would otherwise take away. A cycle that finds no device does nothing.
  t->Device = nullptr;
  if (TPM()) TPM()->NoNeedThread(t);
  // Otherwise Lock would go on taking the returned pool thread for the device thread and not time
  // its holds.
  DeviceThreadID = 0;
  CleanupWave();
}

// The send queue stops first, then the output; the UDP side (its listener thread reports under this
// device's lock) closes while the device is still whole.
void TAbstractSoundDevice::Detach() {
  if (!Detached) {
    MakeSureQueueIsStopped();
    StopDeviceThread();
    // Needed even after StopDeviceThread, which returns early when no pooled thread was started.
    CleanupWave();
    FNetAudio->CreateUDPConnection(false);
  }
  TSharedObject::Detach();
}

void TAbstractSoundDevice::BuildUDPPacket(Int64 t, Single l, Single r) {
  FNetAudio->BuildUDPPacket(t, l, r);
}

bool TAbstractSoundDevice::CreateUDPConnection() {
  return FNetAudio->CreateUDPConnection(Remote);
}

void TAbstractSoundDevice::MakeSureQueueIsStarted() {
  FNetAudio->MakeSureQueueIsStarted();
}

void TAbstractSoundDevice::MakeSureQueueIsStopped() {
  FNetAudio->MakeSureQueueIsStopped();
}

double TAbstractSoundDevice::ReportedRemoteLatencyMs() const {
  return FNetAudio->ReportedRemoteLatencyMs();
}

void TAbstractSoundDevice::Lock() {
  TSharedObject::Lock();
  if (GetCurrentThreadID() == DeviceThreadID.load()) return;
  // Only the outermost entry starts the timing. Two nested locks move the depth through 1, 2, 1,
  // 0, and the hold is measured on reaching 0.
  if (gDevLockDepth++ == 0) {
    gDevLockSince = AudioPerfNow();
    gDevLockOpens = ThreadFileOpenCount();
    void* frames[3] = {};
    const int n = CaptureReturnAddresses(frames, 3);
    gDevLockCaller = n > 1 ? frames[1] : nullptr;
    gDevLockCaller2 = n > 2 ? frames[2] : nullptr;
  }
}

void TAbstractSoundDevice::Unlock() {
  // Stays -1 for inner unlocks and for the device thread, which therefore log nothing.
  double held = -1;
  // Copied while the lock is still held, since the next holder may overwrite the globals after the
  // release.
  void* c1 = gDevLockCaller;
  void* c2 = gDevLockCaller2;
  if (GetCurrentThreadID() != DeviceThreadID.load() && gDevLockDepth > 0) {
    if (--gDevLockDepth == 0) {
      held = AudioPerfMs(AudioPerfNow() - gDevLockSince);
      FileOpensUnderLock.fetch_add(ThreadFileOpenCount() - gDevLockOpens, std::memory_order_relaxed);
    }
  }
  TSharedObject::Unlock();
  // Reported after the release, so that formatting and logging do not lengthen the hold. A hold of
  // exactly 50 ms is reported.
  if (held >= 50.0) {
    auto rel = [](void* p) { return static_cast<unsigned long long>(ModuleOffset(p)); };
    char buf[160];
    std::snprintf(
        buf, sizeof buf,
        " held the device lock %.1f ms (no audio rendered meanwhile); locked from exe+0x%llX / +0x%llX", held,
        rel(c1), rel(c2));
    Log(u"[AUDIO] thread " + IntToStr(static_cast<Int64>(GetCurrentThreadID())) + UTF8ToString(buf));
  }
}

Int64 TAbstractSoundDevice::GetPlayPosition() {
  return PlayPosition - PlayOrigin;
}

NativeInt TAbstractSoundDevice::GetBufferSize() {
  return BufferSize;
}

void TAbstractSoundDevice::SetBufferSize(NativeInt n) {
  TObjectLockGuard g(this);
  BufferSize = static_cast<LongInt>(n);
}

// The list keeps the registration until RemoveOscillator frees it, so the caller must not free the
// result. Duplicates are not refused: the same hook added twice is mixed twice, and one matching
// removal takes out both.
TsoundOscillator* TAbstractSoundDevice::AddOscillator(TSoundOscillatorHookSSE hook, TObject* owner) {
  TObjectLockGuard g(this);
  TsoundOscillator* reg = New<TsoundOscillator>();
  reg->Hook = hook;
  reg->Owner = owner;
  reg->Master = IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(this));
  Oscillators.push_back(reg);
  return reg;
}

void TAbstractSoundDevice::AddOscillator(TOscillatorObject* osc) {
  Log(this, u"sample rate clobbered!");
  // Registration may start from either side. If the oscillator does not point here yet,
  // SetMasterStream sets the pointer and calls back, and the second pass takes the first branch.
  if (osc->MasterStream.Get() == static_cast<ISoundOscillatorRenderer*>(this)) {
    AddOscillator(osc->OoHook(), osc);
  } else {
    osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(this)));
  }
}

void TAbstractSoundDevice::AddOscillator(IPtr<IHolder<TsoundOscillator>>& holder, IPtr<ISoundSource> source) {
  TObjectLockGuard g(this);
  TsoundOscillator* reg = New<TsoundOscillator>();
  reg->Source = std::move(source);
  reg->Master = IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(this));
  // Here the holder controls the registration's lifetime and the list only borrows it. BeginDetach
  // runs this callback, which takes the registration out of the list before it disappears.
  reg->OnForget = [this](TsoundOscillator* r) {
    TObjectLockGuard g2(this);
    auto it = std::find(Oscillators.begin(), Oscillators.end(), r);
    if (it != Oscillators.end()) Oscillators.erase(it);
    r->Master = nullptr;
  };
  Oscillators.push_back(reg);
  holder = MakeHolder(reg);
}

void TAbstractSoundDevice::RemoveOscillator(TSoundOscillatorHookSSE hook, TObject* owner) {
  std::vector<TsoundOscillator*> gone;
  {
    TObjectLockGuard g(this);
    // Walks from the back, so that an erase does not shift the entries still to be visited.
    for (size_t i = Oscillators.size(); i-- > 0;) {
      TsoundOscillator* reg = Oscillators[i];
      if (reg->Hook == hook && reg->Owner == owner) {
        Oscillators.erase(Oscillators.begin() + static_cast<std::ptrdiff_t>(i));
        // The registration is already out of the list, so freeing it must not call back into the
        // device.
        reg->OnForget = nullptr;
        gone.push_back(reg);
      }
    }
  }
  // Freed outside the lock: the registration's reference to this device goes with it.
  for (auto* reg : gone) {
    reg->Master = nullptr;
    reg->Free();
  }
}

void TAbstractSoundDevice::RemoveOscillator(TOscillatorObject* osc) {
  // The rebuilt hook equals the registered one because it has the same function and the same
  // oscillator as data.
  RemoveOscillator(osc->OoHook(), osc);
  gFlag = true;
}

LongInt TAbstractSoundDevice::GetOscillatorCount() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(Oscillators.size());
}

void TAbstractSoundDevice::BeginSampling(Int64 t) {
  // Window messages carry no audio to mix, so the frame they write to is dropped.
  TStereoSoundSample scratch;
  for (size_t i = 0; i < Oscillators.size(); ++i)
    Oscillators[i]->Fill(static_cast<LongInt>(i), mtBeginWindow, scratch, t);
}

void TAbstractSoundDevice::EndSampling(Int64 t) {
  TStereoSoundSample scratch;
  for (size_t i = 0; i < Oscillators.size(); ++i)
    Oscillators[i]->Fill(static_cast<LongInt>(i), mtEndWindow, scratch, t);
}

bool TAbstractSoundDevice::RenderSample(Int64 t, TStereoSoundSample& ss) {
  ss.Init();
  TStereoSoundSample f;
  for (size_t i = 0; i < Oscillators.size(); ++i) {
    Oscillators[i]->Fill(static_cast<LongInt>(i), mtGetSample, f, t);
    // The sum is not limited, and volume applies only after it: two sources at 0.8 make 1.6, which
    // a volume of 0.5 brings to 0.8. Louder results leave here above full scale.
    ss = ss + f;
  }
  ss = ss * static_cast<double>(Volume.load());
  return true;
}

bool TAbstractSoundDevice::GetMuteAudio() {
  TObjectLockGuard g(this);
  return Mute;
}

void TAbstractSoundDevice::SetMuteAudio(bool b) {
  TObjectLockGuard g(this);
  // Muting also wipes the recent output, so its readers see silence instead of the last audible
  // frames.
  if (b) RecentOutput.fill(T16BitStereoSoundSample{});
  Mute = b;
}

UnicodeString TAbstractSoundDevice::GetOutputDevice() {
  TObjectLockGuard g(this);
  return OutputDeviceName;
}

void TAbstractSoundDevice::SetOutputDevice(const UnicodeString& name) {
  TObjectLockGuard g(this);
  OutputDeviceName = name;
  ++OutputDeviceChanges;
  // Only asks for the change; the next DeviceStep re-opens the output, so the caller does not wait
  // for it.
  DeviceChangePending = true;
}

void TAbstractSoundDevice::ResolveDeviceName() {
  DeviceName = DeviceID < 0 ? UnicodeString(u"No Device Selected") : u"index " + IntToStr(DeviceID);
}

void TAbstractSoundDevice::SetDeviceName(const UnicodeString& name) {
  DeviceName = name;
  // A change still pending takes the newest name when the device thread re-opens the output; the caller
  // never waits for that.
  if (DeviceChangePending && StreamOpen) Log(this, u"Another device change is still pending");
  DeviceChangePending = true;
}

std::vector<UnicodeString> TAbstractSoundDevice::GetDeviceList() {
  TObjectLockGuard g(this);
  // Returns a copy made under the lock, so the caller can walk it without holding the lock.
  return DeviceList;
}

IPtr<IHolder<TStringList>> TAbstractSoundDevice::GetDeviceListH() {
  auto* list = new TStringList();
  // The holder takes the list before it is filled, so an exception in Add does not leak it.
  auto holder = MakeHolder(list);
  for (const auto& name : GetDeviceList()) list->Add(name);
  return holder;
}

void TAbstractSoundDevice::RefreshDevices() {
  DeviceList.assign(1, u"WAVE_MAPPER");
}

void TAbstractSoundDevice::SetRemote(bool b) {
  if (b == Remote) return;
  Remote = b;
  // Only switching remote on re-opens the output; switching it off leaves the stream as it is.
  if (b) DeviceChangePending = true;
}

void TAbstractSoundDevice::ResetPlayOrigin() {
  // Makes the present moment position 0 for both GetPlayPosition and FramesSinceOrigin.
  PlayOrigin = PlayPosition.load();
  BufferPos = 0;
  BufferCount = 0;
  EarlierBufferFrames = 0;
}

void TAbstractSoundDevice::BeginOutputBuffer(Int64 frames) {
  // BufferCount holds finished buffers of the current length only. For lengths 512, 512 and 256
  // the second call counts 1; the third moves 512 x (1 + 1) = 1024 frames to the earlier total,
  // the extra one being the buffer just finished, and counts from 0 again.
  const Int64 last = BufferFrames.load();
  if (last > 0) {
    // The buffer before this one is complete now.
    if (frames == last) {
      BufferCount.fetch_add(1);
    } else {
      // The length changed: what went out so far is kept in frames and the count starts again.
      EarlierBufferFrames.fetch_add(last * (BufferCount.load() + 1));
      BufferCount = 0;
      BufferFrames = frames;
    }
  } else {
    BufferFrames = frames;
  }
  BufferPos = 0;
}

Int64 TAbstractSoundDevice::FramesSinceOrigin() const {
  const Int64 frames = BufferFrames.load();
  // Earlier lengths, plus finished buffers of this length, plus the place in the current buffer.
  // BufferSize stands in until the first buffer has reported its length.
  return EarlierBufferFrames.load() + (frames > 0 ? frames : Int64(BufferSize)) * BufferCount.load() +
         BufferPos.load();
}

Int64 TAbstractSoundDevice::GetPosition_Int64() {
  return FramesSinceOrigin() / 2;
}

Int64 TAbstractSoundDevice::RenderLeadSamples() {
  const double heard = HeardAt;
  const Int64 rate = SampleRate;
  // Returns -1 while no audible time or sample rate is known.
  if (heard <= 0 || rate < 1) return -1;
  // Frames rendered minus the frame heard now. With 10000 rendered, position 6000 heard 0.05 s ago
  // and a rate of 44100, the heard frame is 6000 + 2205 = 8205 and the lead 1795.
  return FramesSinceOrigin() -
         (RenderPosition + Round((SoundNowSeconds() - heard) * static_cast<double>(rate)));
}

double TAbstractSoundDevice::DeckPositionLeadSeconds() {
  const Int64 rate = SampleRate;
  // One buffer in seconds: 4096 frames at 44100 are about 0.093 s.
  return rate < 1 ? 0.0 : static_cast<double>(BufferSize) / static_cast<double>(rate);
}

void TAbstractSoundDevice::DeviceStep() {
  if (DeviceChangePending) {
    // Read before the re-opening and handed to Served afterwards, so that a request arriving
    // during the set-up can be told from the one just handled.
    const UInt64 asked = DeviceChangePending.Asked();
    CleanupWave();
    SetupWave();
    DeviceChangePending.Served(asked);
  }
  AudioLoop();
}

// Runs the same supervision on the calling thread until a stop is requested. The output is closed
// on both ways out, and an exception still reaches the caller.
void TAbstractSoundDevice::DoExecuteSSE() {
  DeviceThreadID = GetCurrentThreadID();
  BufferCount = 0;
  DeviceChangePending = true;
  // Real-time scheduling of the device thread itself is not requested: it only supervises; the
  // render callback's thread asks for its own priority.
  try {
    while (!StopRequested()) DeviceStep();
  } catch (...) {
    CleanupWave();
    throw;
  }
  CleanupWave();
}

}  // namespace zp
