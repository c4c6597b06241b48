/*
 * Plays the mixed oscillators through a PortAudio stream and works out which sample is being heard
 * at a given moment. SetupWave picks a device, opens it and starts the stream; PortAudio then
 * calls PaCallback, which hands each buffer to PaAudioFill for mixing under the device lock. The
 * callback does no logging: it leaves counters, timing and error text in members, and AudioLoop on
 * the device thread reads them, logs them and asks for a re-open when the stream has failed.
 * GetPlayPosition and RenderLeadSamples turn the timing left by the last callback into positions
 * between callbacks. CleanupWave has to run before another SetupWave, because opening overwrites
 * the stream handle.
 */
#include "audio/io/sound_device_portaudio.h"

#include <fenv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <typeinfo>

#include "foundation/platform/media_scheduling.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

// The hooks are atomic because the render callback and the device thread load them while
// SetAudioRenderPriorityHooks may be storing new ones.
std::atomic<TEnsureAudioRenderPriority> gEnsurePriority{&EnsureAudioRenderPriority};
std::atomic<TAudioPriorityName> gPriorityName{&AudioPriorityName};
std::atomic<bool> gPortAudioUp{false};

// Raises a to v if v is larger. A failed exchange reloads cur, so when another thread has
// meanwhile stored a larger value the loop ends and that value stays.
template <class T>
void StoreMax(std::atomic<T>& a, T v) {
  T cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

UnicodeString Quote() {
  return u"\"";
}

// The steady clock does not jump when the system time is set, so a deadline computed from it
// holds.
double MonotonicMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

UnicodeString Fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return UTF8ToString(buf);
}

}  // namespace

// A null argument puts the built-in function back, so the stored pointers are never null and can
// be called without a check.
void SetAudioRenderPriorityHooks(TEnsureAudioRenderPriority ensure, TAudioPriorityName name) {
  gEnsurePriority = ensure ? ensure : &EnsureAudioRenderPriority;
  gPriorityName = name ? name : &AudioPriorityName;
}

bool InitPortAudioUnit() {
  // Floating-point traps are masked for the calling thread only, which is why SetupWave does the
  // same again on the thread that opens the stream.
  fedisableexcept(FE_ALL_EXCEPT);
  const PaError code = GetAudioBackend().Initialize();
  if (code != paNoError) {
    Log(u"PORT AUDIO INITIALIZATION FAILED code:" + IntToStr(code));
    gPortAudioUp = false;
    return false;
  }
  gPortAudioUp = true;
  return true;
}

void FinalizePortAudioUnit() {
  // The exchange lets just one caller see true, so Terminate runs once for a successful Initialize
  // and not at all after a failed one.
  if (gPortAudioUp.exchange(false)) GetAudioBackend().Terminate();
}

bool PortAudioAvailable() {
  return gPortAudioUp;
}

void RegisterUnit_SoundDevice_PortAudio() {
  // The result is dropped here: a failed start shows only in the log and through
  // PortAudioAvailable.
  const TUnitProc init = [] { InitPortAudioUnit(); };
  const TUnitProc finalize = [] { FinalizePortAudioUnit(); };
  Init().RegisterProcs(u"SoundDevice_PortAudio", init, finalize, u"ManagedThread");
}

// Looks the name up by exact comparison. An unknown name gives 0, the same value as
// "InDevelopment", so the caller cannot tell the two apart.
NativeInt StringToHostAPI(const UnicodeString& name) {
  static const struct {
    const char16_t* Name;
    NativeInt Id;
  } table[] = {{u"InDevelopment", 0},
               {u"DirectSound", 1},
               {u"MME", 2},
               {u"ASIO", 3},
               {u"SoundManager", 4},
               {u"CoreAudio", 5},
               {u"OSS", 7},
               {u"ALSA", 8},
               {u"AL", 9},
               {u"BeOS", 10},
               {u"WDMKS", 11},
               {u"JACK", 12},
               {u"WASAPI", 13},
               {u"AudioScienceHPI", 14}};
  for (const auto& e : table)
    if (name == e.Name) return e.Id;
  return 0;
}

// A test tone that needs no device object. The sample index comes from the time the buffer will be
// heard, so the phase follows the output clock: with a DAC time of 2.0 s the first frame is sample
// 88200. Without timeInfo each buffer starts again at sample 0.
int PaTestCallback(const void*, void* output, unsigned long frameCount,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags, void*) {
  float* out = static_cast<float*>(output);
  const double dac = timeInfo ? timeInfo->outputBufferDacTime : 0.0;
  for (unsigned long i = 0; i < frameCount; ++i) {
    const Int64 t = Round(static_cast<double>(i) + dac * 44100.0);
    const float v = SineSynth(t, 1500, 0.25, 44100);
    out[2 * i] = v;
    out[2 * i + 1] = v;
  }
  return paContinue;
}

void TSoundDevice_PortAudio::Init() {
  TAbstractSoundDevice::Init();
  SampleRate = 44100;
  // The lowest possible value lets the first position estimate pass the maximum taken in
  // GetPlayPosition, whatever that estimate is.
  LastReportedPlayPos = INT64_MIN;
  FCallbackError[0] = 0;
  RefreshDevices();
}

// PortAudio reports errors as negative counts; clamping them to 0 turns the loops over devices
// into no-ops.
LongInt TSoundDevice_PortAudio::GetPADeviceCount() {
  return std::max<LongInt>(FPa.GetDeviceCount(), 0);
}
LongInt TSoundDevice_PortAudio::GetPAHostAPICount() {
  return std::max<LongInt>(FPa.GetHostApiCount(), 0);
}

// Returns a copy. For a bad index it is a zeroed structure whose name pointer is null, so check
// the name before using it.
PaHostApiInfo TSoundDevice_PortAudio::GetPAHostAPIInfo(PaHostApiIndex i) {
  const PaHostApiInfo* p = FPa.GetHostApiInfo(i);
  return p ? *p : PaHostApiInfo{};
}

// Builds the "host/device" form by which outputs are listed, stored and searched, for example
// "ALSA/pulse". An index without device info gives an empty string, and a missing name counts as
// empty.
UnicodeString TSoundDevice_PortAudio::PaOutputName(PaDeviceIndex i) {
  const PaDeviceInfo* d = FPa.GetDeviceInfo(i);
  if (!d) return u"";
  const PaHostApiInfo* h = FPa.GetHostApiInfo(d->hostApi);
  return UTF8ToString(h && h->name ? h->name : "") + u"/" + UTF8ToString(d->name ? d->name : "");
}

std::vector<UnicodeString> TSoundDevice_PortAudio::OutputDeviceNames() {
  std::vector<UnicodeString> r;
  const LongInt n = GetPADeviceCount();
  for (LongInt i = 0; i < n; ++i) {
    const PaDeviceInfo* d = FPa.GetDeviceInfo(i);
    if (d && d->maxOutputChannels >= 2) r.push_back(PaOutputName(i));
  }
  return r;
}

// PortAudio gives a negative index when there is no default output, hence the range check before
// the name is built.
UnicodeString TSoundDevice_PortAudio::DefaultOutputDeviceName() {
  const PaDeviceIndex i = FPa.GetDefaultOutputDevice();
  if (i < 0 || i >= GetPADeviceCount()) return u"";
  return PaOutputName(i);
}

// Splits DeviceName at the first slash only, so a device name may itself contain slashes:
// "ALSA/USB A/B" is looked up as host "ALSA" and device "USB A/B". The first match wins, and -1
// means none. Output channels are not checked here.
LongInt TSoundDevice_PortAudio::PaDeviceNameToPaIdx() {
  const auto slash = DeviceName.find(u'/');
  const UnicodeString host = slash == UnicodeString::npos ? DeviceName : DeviceName.substr(0, slash);
  const UnicodeString dev = slash == UnicodeString::npos ? UnicodeString() : DeviceName.substr(slash + 1);
  const LongInt n = GetPADeviceCount();
  for (LongInt i = 0; i < n; ++i) {
    const PaDeviceInfo* d = FPa.GetDeviceInfo(i);
    if (!d || UTF8ToString(d->name ? d->name : "") != dev) continue;
    const PaHostApiInfo* h = FPa.GetHostApiInfo(d->hostApi);
    if (h && UTF8ToString(h->name ? h->name : "") == host) return i;
  }
  return -1;
}

// Rebuilds the list of outputs with two or more channels and then selects one: the current name if
// it is still listed, else the default output, else the first entry. With an empty list DeviceName
// stays as it was.
void TSoundDevice_PortAudio::RefreshDevices() {
  const UnicodeString kept = DeviceName;
  UnicodeString defaultEntry;
  std::vector<UnicodeString> list;
  const LongInt n = GetPADeviceCount();
  const PaDeviceIndex def = FPa.GetDefaultOutputDevice();
  for (LongInt i = 0; i < n; ++i) {
    const PaDeviceInfo* d = FPa.GetDeviceInfo(i);
    if (!d || d->maxOutputChannels < 2) continue;
    list.push_back(PaOutputName(i));
    if (i == def) defaultEntry = list.back();
  }
  {
    // The backend was queried before the lock is taken, so the lock covers only the assignment.
    TObjectLockGuard g(this);
    DeviceList = list;
  }
  if (!kept.empty() && std::find(list.begin(), list.end(), kept) != list.end())
    SetDeviceName(kept);
  else if (!defaultEntry.empty())
    SetDeviceName(defaultEntry);
  else if (!list.empty())
    SetDeviceName(list.front());
  DevicesListed = true;
}

// Opens and starts the output. A name from GetOutputDevice is preferred and falls back to the
// default output if it is absent or will not open; without such a name DeviceName is used, with
// one refresh of the list if it is not found. Each failure returns with StreamOpen false and
// raises no exception.
void TSoundDevice_PortAudio::SetupWave() {
  TAbstractSoundDevice::SetupWave();
  fedisableexcept(FE_ALL_EXCEPT);
  SampleRate = 44100;
  // CleanupWave leaves this flag set, and while it is set the callback delivers only silence.
  SetShuttingDown(false);
  // A count left from the previous stream would make AudioLoop stop the new one at once and would
  // keep NoteCallbackFailure from recording a new error.
  CallbackFailures = 0;
  FCallbackError[0] = 0;
  DefaultOutputPlays = false;
  const UnicodeString name = GetOutputDevice();
  const UnicodeString q = Quote();
  PaDeviceIndex idx = -1;
  if (!name.empty()) {
    Log(this, u"Setup " + name);
    const LongInt n = GetPADeviceCount();
    for (LongInt i = 0; i < n && idx < 0; ++i) {
      const PaDeviceInfo* d = FPa.GetDeviceInfo(i);
      if (d && d->maxOutputChannels >= 2 && PaOutputName(i) == name) idx = i;
    }
    if (idx < 0) {
      Log(this, u"Output " + q + name + q + u" is not connected: the default output plays");
      DefaultOutputPlays = true;
      idx = FPa.GetDefaultOutputDevice();
      if (idx < 0) {
        StreamOpen = false;
        return;
      }
    }
  } else {
    Log(this, u"Setup " + DeviceName);
    idx = PaDeviceNameToPaIdx();
    if (idx < 0) {
      Log(this, u"Device not found: " + DeviceName + u", refreshing device list...");
      RefreshDevices();
      idx = PaDeviceNameToPaIdx();
      if (idx < 0) {
        Log(this, u"Device still not found after refresh: " + DeviceName);
        StreamOpen = false;
        return;
      }
    }
  }

  // AudioLoop compares against this same expression to notice a changed setting, so the two must
  // stay alike.
  FramesPerBuffer = std::max<LongInt>(BufferSize, 4096);
  auto open = [&](PaDeviceIndex dev) {
    PaStreamParameters out{};
    out.device = dev;
    out.channelCount = 2;
    out.sampleFormat = paFloat32;
    out.hostApiSpecificStreamInfo = nullptr;
    // Asks for one buffer's duration or the device's own high latency, whichever is longer. 4096
    // frames at 44100 Hz are about 92.9 ms, so a device whose default is 120 ms is asked for 120
    // ms.
    double latency = static_cast<double>(FramesPerBuffer) / static_cast<double>(SampleRate.load());
    if (const PaDeviceInfo* d = FPa.GetDeviceInfo(dev); d && d->defaultHighOutputLatency > latency)
      latency = d->defaultHighOutputLatency;
    out.suggestedLatency = latency;
    RequestedLatency = latency;
    ActualLatency = 0;
    Stream = nullptr;
    return FPa.OpenStream(&Stream, nullptr, &out, static_cast<double>(SampleRate.load()),
                          static_cast<unsigned long>(FramesPerBuffer), paNoFlag, &PaCallback, this);
  };
  PaError err = open(idx);
  if (err != paNoError && !name.empty()) {
    const PaDeviceIndex def = FPa.GetDefaultOutputDevice();
    // The default is tried only if it is another device; when it has already taken the place of an
    // absent output, a second attempt would repeat the same failed open.
    if (def >= 0 && def < GetPADeviceCount() && def != idx) {
      Log(this, u"Output " + q + name + q + u" would not open (error " + IntToStr(err) +
                    u"): the default output plays");
      DefaultOutputPlays = true;
      err = open(def);
    }
  }
  if (err != paNoError) {
    Log(this, u"Error " + IntToStr(err) + u" when opening audio!");
    Stream = nullptr;
    StreamOpen = false;
    return;
  }
  // The network side is prepared before the stream starts, because the callback may run as soon as
  // StartStream is called and builds packets while Remote is on.
  if (Remote && CreateUDPConnection()) MakeSureQueueIsStarted();
  err = FPa.StartStream(Stream);
  if (err != paNoError) {
    Log(this, u"Error " + IntToStr(err) + u" when starting audio stream!");
    FPa.CloseStream(Stream);
    Stream = nullptr;
    StreamOpen = false;
    return;
  }
  StreamOpen = true;
  // The callback falls back on this latency when the times PortAudio passes are unusable; without
  // stream info it stays 0.
  if (const PaStreamInfo* info = FPa.GetStreamInfo(Stream)) ActualLatency = info->outputLatency;
  Log(u"[AUDIO] output buffer frames=" + IntToStr(FramesPerBuffer) + u" requested_ms=" +
      FloatToStr(RequestedLatency * 1000) + u" actual_ms=" + FloatToStr(ActualLatency * 1000));
}

void TSoundDevice_PortAudio::CleanupWave() {
  TAbstractSoundDevice::CleanupWave();
  StreamOpen = false;
  // Set before the stream is stopped, so callbacks that still run during StopStream return silence
  // without mixing or waiting for the device lock.
  SetShuttingDown(true);
  if (Stream) {
    FPa.StopStream(Stream);
    FPa.CloseStream(Stream);
    Stream = nullptr;
  }
}

// The C entry point. No exception may pass into PortAudio, so each one is recorded, the buffer is
// silenced and the stream is aborted; AudioLoop later finds the failure count and does the
// restart.
int TSoundDevice_PortAudio::PaCallback(const void* input, void* output, unsigned long frameCount,
                                       const PaStreamCallbackTimeInfo* timeInfo,
                                       PaStreamCallbackFlags statusFlags, void* userData) {
  auto* dev = static_cast<TSoundDevice_PortAudio*>(userData);
  try {
    return dev->PaAudioFill(input, output, frameCount, timeInfo, statusFlags);
  } catch (const std::exception& e) {
    dev->NoteCallbackFailure(&e);
  } catch (...) {
    dev->NoteCallbackFailure(nullptr);
  }
  // Eight bytes per frame: two channels of 4-byte floats.
  if (output) std::memset(output, 0, frameCount * 8);
  // Counted after the text is written. The release here pairs with the acquire in AudioLoop, so a
  // thread that sees a nonzero count also sees the complete message.
  dev->CallbackFailures.fetch_add(1, std::memory_order_acq_rel);
  return paAbort;
}

// Keeps the first failure only: once the count is nonzero the device thread may be reading the
// buffer, so it must not be rewritten. Formatting can throw too, and then the generic text is
// stored.
void TSoundDevice_PortAudio::NoteCallbackFailure(const std::exception* e) noexcept {
  if (CallbackFailures.load(std::memory_order_acquire) != 0) return;
  try {
    if (!e) {
      std::snprintf(FCallbackError, sizeof FCallbackError, "unknown exception");
    } else if (auto* ze = dynamic_cast<const Exception*>(e)) {
      std::snprintf(FCallbackError, sizeof FCallbackError, "%s: %s", StringToUTF8(ze->ClassName()).c_str(),
                    ze->what());
    } else {
      std::snprintf(FCallbackError, sizeof FCallbackError, "%s: %s", typeid(*e).name(), e->what());
    }
  } catch (...) {
    std::snprintf(FCallbackError, sizeof FCallbackError, "unknown exception");
  }
}

UnicodeString TSoundDevice_PortAudio::GetCallbackError() const {
  return UTF8ToString(FCallbackError);
}

// Tries at once, then about every 100 microseconds until the bound has passed. On true the caller
// owns ObjectLock and must leave it; on false nothing is held.
bool TSoundDevice_PortAudio::AcquireRenderLock(double boundMs) {
  if (TECS(ObjectLock, 0)) return true;
  const double deadline = MonotonicMs() + boundMs;
  while (MonotonicMs() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (TECS(ObjectLock, 0)) return true;
  }
  return false;
}

int TSoundDevice_PortAudio::PaAudioFill(const void*, void* output, unsigned long frameCount,
                                        const PaStreamCallbackTimeInfo* timeInfo,
                                        PaStreamCallbackFlags statusFlags) {
  // GetPlayPosition uses this to recognise calls made from within the mix.
  CallbackThreadID = GetCurrentThreadID();
  if (Stream) {
    LongInt err = 0;
    RenderPriorityResult = gEnsurePriority.load()(static_cast<LongWord>(frameCount), 44100, err);
    RenderPriorityError = err;
  }
  Callbacks.fetch_add(1, std::memory_order_relaxed);
  const Int64 now = GetTicker();
  const Int64 last = LastCallbackTick.load(std::memory_order_relaxed);
  // A last tick of zero means no callback has run yet, so there is no gap to measure.
  if (last) StoreMax(MaxGapMs, now - last);
  LastCallbackTick = now;
  if (statusFlags & paOutputUnderflow) Underflows.fetch_add(1, std::memory_order_relaxed);
  LastBufferPeak = 0;
  float* out = static_cast<float*>(output);
  // Clearing the buffer first makes each early return below deliver silence.
  std::memset(out, 0, frameCount * 2 * sizeof(float));
  if (frameCount > static_cast<unsigned long>(MAX_RENDER_FRAMES)) return paAbort;
  // These buffers do not advance NextSampleTime, so no part of the programme is skipped while
  // priming or closing.
  if ((statusFlags & paPrimingOutput) || ShuttingDown) return paContinue;

  const Int64 rate = SampleRate;
  const Int64 s = NextSampleTime;
  const Int64 origin = PlayOrigin;
  PlayPosition = s;
  const double nowSec = SoundNowSeconds();
  const double cur = timeInfo ? timeInfo->currentTime : 0.0;
  const double dac = timeInfo ? timeInfo->outputBufferDacTime : 0.0;
  double lead = ActualLatency;
  // The DAC lead is used only if it lies between 0 and 4 seconds; otherwise the stream's latency
  // stands in.
  if (cur > 0 && dac >= cur && dac - cur < 4.0) lead = dac - cur;
  double heardAt = nowSec + lead;
  // A DAC time within 4 seconds of our own clock is taken to be on the same clock and is used
  // directly, which avoids the jitter of the moment the callback happened to run.
  if (dac > 0 && std::fabs(dac - nowSec) < 4.0) heardAt = dac;
  // Between two buffers the DAC time should move by the length of the earlier one. After 4096
  // frames at 44100 Hz that is 92.9 ms, so a step of 95 ms counts as an error of about 2.1 ms.
  // Underflows are left out because they break the sequence.
  if (LastDacTime > 0 && !(statusFlags & paOutputUnderflow))
    StoreMax(MaxDacStepErrMs,
             std::fabs(dac - LastDacTime - static_cast<double>(LastFrameCount) / static_cast<double>(rate)) *
                 1000.0);
  LastDacTime = dac;
  LastFrameCount = static_cast<Int64>(frameCount);
  const double leadMs = (heardAt - nowSec) * 1000.0;
  const double minLead = MinHeardLeadMs;
  if (minLead == 0 || minLead > leadMs) MinHeardLeadMs = leadMs;
  StoreMax(MaxHeardLeadMs, leadMs);
  RenderPosition = s - origin;
  HeardAt = heardAt;
  // Chosen so that offset + clock * rate gives the sample heard at that clock time. If sample
  // 44100 is heard at 10.1 s, the offset is 44100 - 445410 = -401310, and at 10.0 s the result is
  // 39690, which is 0.1 s earlier.
  ClockOffset = static_cast<double>(s - origin) - heardAt * static_cast<double>(rate);
  TimingValid = true;
  BeginOutputBuffer(static_cast<Int64>(frameCount));

  // The wait for the device lock is bounded by half the buffer's duration: a stalled holder costs one
  // silent buffer, never the audio thread.
  const Int64 lockStart = GetTicker();
  // For 4096 frames at 44100 Hz this is about 46 ms; very small buffers still get 2 ms.
  const double boundMs = std::max(2.0, static_cast<double>(frameCount) * 500.0 / static_cast<double>(rate));
  if (!AcquireRenderLock(boundMs)) {
    LockTimeouts.fetch_add(1, std::memory_order_relaxed);
    AudioDropouts.fetch_add(1, std::memory_order_relaxed);
    // Time moves on although nothing was mixed, so later audio stays aligned with the clock.
    // RenderedEnd must follow, since it caps the position reported by GetPlayPosition.
    NextSampleTime = s + static_cast<Int64>(frameCount);
    RenderedEnd = NextSampleTime - origin;
    BufferPos = static_cast<Int64>(frameCount);  // the silent frames went out too
    return paContinue;
  }
  StoreMax(MaxLockWaitMs, GetTicker() - lockStart);
  Single peak = 0;
  try {
    const Int64 prepStart = GetTicker();
    BeginSampling(s);
    StoreMax(MaxPrepareMs, GetTicker() - prepStart);
    // Read once per buffer: a change of volume, mute or routing takes effect at the next callback.
    const double vol = Volume;
    const bool mute = Mute, local = LocalOutput, remote = Remote;
    const size_t regs = Oscillators.size();
    Int64 t = s;
    for (unsigned long j = 0; j < frameCount; ++j, ++t) {
      TStereoSoundSample acc, f;
      for (size_t i = 0; i < regs; ++i) {
        Oscillators[i]->Fill(static_cast<LongInt>(i), mtGetSample, f, t);
        acc = acc + f;
      }
      // The order matters. Mute and volume come before the network packet and so apply to remote
      // listeners too, while switching local output off comes after it and silences only this
      // machine. The peak and RecentOutput show what went out locally.
      if (mute)
        acc.Init();
      else
        acc = acc * TStereoSoundSample{static_cast<Single>(vol), static_cast<Single>(vol)};
      acc.Clip();
      if (remote) BuildUDPPacket(t, acc.Left, acc.Right);
      if (!local) acc.Init();
      out[2 * j] = acc.Left;
      out[2 * j + 1] = acc.Right;
      peak = std::max(peak, std::max(std::fabs(acc.Left), std::fabs(acc.Right)));
      if (BufferPos >= MAX_RENDER_FRAMES)
        throw ECritical(u"cannot fulfil " + IntToStr(BufferPos) + u" audio frames when max buffer size is " +
                        IntToStr(MAX_RENDER_FRAMES) + u" and framesperbuffer is " +
                        IntToStr(static_cast<Int64>(frameCount)));
      // Converts to 16 bits, truncating toward zero: 0.5 becomes 16383 and -0.5 becomes -16383.
      RecentOutput[static_cast<size_t>(BufferPos)] = {static_cast<SmallInt>(std::trunc(acc.Left * 32767.0)),
                                                      static_cast<SmallInt>(std::trunc(acc.Right * 32767.0))};
      if (++BufferPos > MAX_RENDER_FRAMES) BufferPos = 0;
      // Advanced with each finished frame, so after an exception it names the frame that failed
      // and not the start of the buffer.
      NextSampleTime.store(t + 1, std::memory_order_relaxed);
    }
    EndSampling(NextSampleTime);
  } catch (...) {
    // The lock must be released before the exception goes on to PaCallback, or the other threads
    // that need it would stay blocked.
    LeaveCriticalSection(ObjectLock);
    throw;
  }
  LeaveCriticalSection(ObjectLock);
  RenderedEnd = NextSampleTime - origin;
  LastBufferPeak = peak;
  const Int64 fillMs = GetTicker() - now;
  StoreMax(MaxFillMs, fillMs);
  // Counts fills that took more than half the buffer's duration, lock wait included: for 4096
  // frames at 44100 Hz, 47 ms or more.
  if (static_cast<Int64>(frameCount) * 1000 < rate * fillMs * 2)
    SlowFills.fetch_add(1, std::memory_order_relaxed);
  return paContinue;
}

// Other threads get an estimate from the clock, capped at what has been rendered and never lower
// than an earlier answer, so small clock corrections do not make the position run backwards. The
// callback thread, and any thread before the first timing, gets the start of the current buffer
// instead.
Int64 TSoundDevice_PortAudio::GetPlayPosition() {
  const Int64 base = PlayPosition - PlayOrigin;
  if (TimingValid && GetCurrentThreadID() != CallbackThreadID) {
    Int64 est = Round(ClockOffset + SoundNowSeconds() * static_cast<double>(SampleRate.load()));
    est = std::min(est, RenderedEnd.load());
    StoreMax(LastReportedPlayPos, est);
    const Int64 r = LastReportedPlayPos;
    return r < 0 ? 0 : r;
  }
  return base;
}

// Frames rendered but not yet heard, or -1 before the first timing. Unlike GetPlayPosition, the
// estimate here is neither capped nor held to earlier values.
Int64 TSoundDevice_PortAudio::RenderLeadSamples() {
  if (!TimingValid) return -1;
  return RenderedEnd - Round(ClockOffset + SoundNowSeconds() * static_cast<double>(SampleRate.load()));
}

// Starts a new reporting interval. Running totals such as Callbacks are not cleared but
// remembered, so the next report can subtract them; the peaks restart from 0, which for
// MinHeardLeadMs means "not measured yet".
void TSoundDevice_PortAudio::ResetStatistics() {
  CallbacksAtLastStats = Callbacks;
  StemsAtLastStats = AudioProfStems;
  RemasterAtLastStats = AudioProfRemaster;
  MaxGapMs = 0;
  MaxFillMs = 0;
  MaxLockWaitMs = 0;
  MaxPrepareMs = 0;
  SlowFills = 0;
  MinHeardLeadMs = 0;
  MaxHeardLeadMs = 0;
  MaxDacStepErrMs = 0;
}

// One supervision pass on the device thread, ending in a sleep. It never re-opens the stream
// itself but sets DeviceChangePending, which DeviceStep acts on.
void TSoundDevice_PortAudio::AudioLoop() {
  DrainDeferredLog();
  const LongInt prio = RenderPriorityResult;
  // Zero means the callback has not reported yet; otherwise a result is logged only when it
  // changes.
  if (prio != 0 && prio != LastLoggedPriority) {
    Log(u"[AUDIO] render priority=" + gPriorityName.load()(prio) + u" error=" +
        IntToStr(RenderPriorityError.load()));
    LastLoggedPriority = prio;
  }
  const LongInt under = Underflows;
  if (under != UnderflowsLogged) {
    Log(u"[AUDIO] output underflow total=" + IntToStr(under) + u" new=" + IntToStr(under - UnderflowsLogged) +
        u" frames=" + IntToStr(FramesPerBuffer));
    UnderflowsLogged = under;
  }
  if (CallbackFailures.load(std::memory_order_acquire) != 0) {
    // CleanupWave clears Stream, so a failure is handled once; later passes only sleep until
    // SetupWave resets the count.
    if (Stream) {
      Log(this, u"Audio callback failed: " + GetCallbackError() + u"; stopping stream");
      CleanupWave();
      const UInt64 now = static_cast<UInt64>(GetTicker());
      // The window starts at a failure and lasts 60 seconds. Five failures within it each lead to
      // a re-open; the sixth leaves the stream closed, so a fault that keeps returning cannot
      // cause endless restarts.
      if (!RestartWindowSet || RestartWindowStart + 60000 < now) {
        RestartWindowStart = now;
        RestartWindowSet = true;
        RestartsThisWindow = 0;
      }
      ++RestartsThisWindow;
      if (RestartsThisWindow > 5) {
        Log(this, u"Audio: the callback failed 5 times in a minute; the stream stays stopped");
      } else {
        Log(this, u"Audio: reopening the stream (restart " + IntToStr(RestartsThisWindow) + u" this minute)");
        DeviceChangePending = true;
      }
    }
    Sleep(LoopSleepMs);
    return;
  }
  if (Stream && !ShuttingDown) {
    // Uses the rounded-up size: a setting of 1024 equals the 4096 in use and asks for nothing,
    // while 8192 brings a re-open.
    if (FramesPerBuffer != std::max<LongInt>(BufferSize, 4096)) DeviceChangePending = true;
    const PaError active = FPa.IsStreamActive(Stream);
    // PortAudio returns 0 for a stream that has stopped, which includes one aborted over an
    // oversized buffer, and a negative value for an error.
    if (active <= 0) {
      Log(this, u"Stream inactive or error (" + IntToStr(active) + u"), triggering device refresh...");
      DeviceChangePending = true;
    }
  }
  const Int64 now = GetTicker();
  if (LastStatsTick == 0) LastStatsTick = now;
  if (now - LastStatsTick > 9999) {
    const Int64 calls = Callbacks - CallbacksAtLastStats;
    // Without callbacks there is nothing to report, and the averages below would divide by zero.
    if (calls > 0) {
      const double perCall = static_cast<double>(calls);
      Log(u"[AUDIO] callbacks=" + IntToStr(calls) + u" buffer_ms=" +
          IntToStr(Round(FramesPerBuffer * 1000.0 / static_cast<double>(SampleRate.load()))) +
          u" max_gap_ms=" + IntToStr(MaxGapMs) + u" max_fill_ms=" + IntToStr(MaxFillMs) +
          u" max_lockwait_ms=" + IntToStr(MaxLockWaitMs) + u" max_decks_prepare_ms=" +
          IntToStr(MaxPrepareMs) + u" slow_fills=" + IntToStr(SlowFills.load()) + u" heard_lead_ms=" +
          IntToStr(Round(MinHeardLeadMs)) + u".." + IntToStr(Round(MaxHeardLeadMs)) + u" dac_step_err_ms=" +
          Fixed1(MaxDacStepErrMs) + u" stems_ms=" +
          Fixed1(AudioPerfMs(AudioProfStems - StemsAtLastStats) / perCall) + u" remaster_ms=" +
          Fixed1(AudioPerfMs(AudioProfRemaster - RemasterAtLastStats) / perCall));
    }
    ResetStatistics();
    LastStatsTick = now;
  }
  Sleep(LoopSleepMs);
}

}  // namespace zp
