// The pull graph: every sound source and effect is an oscillator asked for the frame at an absolute
// sample time. An oscillator may carry a chain of modifiers that post-process its output, a result
// cache for consumers that read the same frame several times, and a VU history of what it produced.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "audio/graph/audio_clock.h"
#include "audio/graph/stereo_sample.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"

namespace zp {

enum ToscMessageType : Byte {
  mtGetSample = 0,
  mtBeginWindow = 1,
  mtEndWindow = 2,
  mtAttack = 3,
  mtRelease = 4
};

// A render entry as code + object, compared on both when a registration is removed.
struct TSoundOscillatorHookSSE {
  using TCode = void (*)(void* self, ToscMessageType mt, TStereoSoundSample& res, Int64 sampleTime,
                         bool ignoreMods);
  TCode Code = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
  void operator()(ToscMessageType mt, TStereoSoundSample& res, Int64 t, bool ignoreMods) const {
    Code(Data, mt, res, t, ignoreMods);
  }
  friend bool operator==(const TSoundOscillatorHookSSE& a, const TSoundOscillatorHookSSE& b) {
    return a.Code == b.Code && a.Data == b.Data;
  }
};

// The frame-by-value form of a render entry.
struct TSoundOscillatorHook {
  using TCode = void (*)(void* self, ToscMessageType mt, TStereoSoundSample ss, Int64 sampleTime,
                         bool ignoreMods);
  TCode Code = nullptr;
  void* Data = nullptr;
};

class TOscillatorObject;
class TSoundModifierOscillator;
class TsoundOscillator;

// A source registered directly with a device (the third registration form): asked for one frame.
class ISoundSource : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x3E7B9A20, 0x6C41, 0x4D8E, {0x91, 0x2F, 0x5A, 0x60, 0x0D, 0x3B, 0x44, 0x17}};
  virtual TStereoSoundSample GetSoundSample(NativeInt sampleRate, Int64 sampleTime) = 0;
};

class ISoundOscillatorRenderer : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x8F1C2D64, 0x0B3A, 0x4E57, {0xA8, 0x19, 0x6D, 0x02, 0x7C, 0x5E, 0x31, 0x90}};
  // The play position: the sample time of the current buffer minus the play origin.
  virtual Int64 GetPlayPosition() = 0;
  // The sample time that counts as play position 0; render times minus it are play positions.
  virtual Int64 GetPlayOrigin() { return 0; }
  virtual NativeInt GetBufferSize() = 0;
  virtual void SetBufferSize(NativeInt n) = 0;
  virtual NativeInt GetNyquistFrequency() = 0;
  virtual NativeInt GetSampleRate() = 0;
  virtual TsoundOscillator* AddOscillator(TSoundOscillatorHookSSE hook, TObject* owner) = 0;
  virtual void AddOscillator(TOscillatorObject* osc) = 0;
  virtual void RemoveOscillator(TOscillatorObject* osc) = 0;
  virtual void RemoveOscillator(TSoundOscillatorHookSSE hook, TObject* owner) = 0;
  virtual Int64 GetEngineStartTime() = 0;
  virtual void SetEngineStartTime(Int64 t) = 0;
  // The sample time at which the next output buffer begins, -1 when the renderer cannot tell.
  virtual Int64 GetNextRenderTime() { return -1; }
};

struct TSoundCacheRecord {
  TStereoSoundSample Sample;
  Int64 Time = -1;
  void Init() {
    Sample.Init();
    Time = -1;
  }
};

using TOscillatorEvent = std::function<void(TOscillatorObject* sender)>;

class TOscillatorObject : public TSharedObject {
  ZP_CLASS(TOscillatorObject, TSharedObject)
 public:
  static constexpr int VU_HISTORY = 2048;

  void Init() override;
  void Detach() override;

  virtual NativeInt MasterStreamSampleRate();
  // The sample rate of the material this oscillator plays itself (a decoded stream), 0 when it has none.
  virtual Int64 OwnSampleRate() { return 0; }
  virtual void SetMasterStream(IPtr<ISoundOscillatorRenderer> r);
  virtual void SourcesChanged() {}
  // The oscillator's own render step.
  virtual void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 iSampleTime) = 0;
  virtual bool IsIdle() { return false; }
  virtual void DoOnBeginSampling();
  virtual void DoOnEndSampling();

  // The public render call: runs the chain (or the own step), keeps the VU history and the cache.
  void oo(ToscMessageType mt, TStereoSoundSample& ss, Int64 iSampleTime, bool bIgnoreMods);
  // Renders at a fractional time by linear interpolation of the two neighbouring frames.
  void oo_Resample(ToscMessageType mt, TStereoSoundSample& ss, double dTime);
  // This oscillator's oo as a registration hook.
  TSoundOscillatorHookSSE OoHook();

  void AddModifier(TSoundModifierOscillator* m, bool bOwned);
  void RemoveModifier(TSoundModifierOscillator* m);
  void RemapSources();
  LongInt GetModifierCount() const { return static_cast<LongInt>(Modifiers.size()); }
  bool GetHasModifiers() const { return !Modifiers.empty(); }

  void SetResultCacheSize(NativeInt n);
  void FreeResultCache();
  void SetCacheResults(bool b);

  void GetVUHistory(NativeInt t, Single& L, Single& R) const;
  void GetVUPeaks(Single& L, Single& R) const;
  void TakeOutputPeaks(Single& L, Single& R);

  std::array<TStereoSoundSample, VU_HISTORY> VUHistory{};
  Single OutputPeakL = 0, OutputPeakR = 0;
  IPtr<ISoundOscillatorRenderer> MasterStream;
  std::vector<TObject*> OwnedObjects;
  std::vector<TSoundModifierOscillator*> Modifiers;
  bool Sampling = false;
  NativeInt ResultCacheSize = 44100;
  std::unique_ptr<TSoundCacheRecord[]> ResultCache;
  bool CacheResults = false;
  TOscillatorEvent OnBeginSampling, OnEndSampling;

 private:
  NativeInt FAllocatedCacheSize = 0;
};

// An effect in an oscillator's chain: renders by pulling frames from its Source.
class TSoundModifierOscillator : public TOscillatorObject {
  ZP_CLASS(TSoundModifierOscillator, TOscillatorObject)
 public:
  virtual void SetSource(TOscillatorObject* s) {
    Source = s;
    SourcesChanged();
  }
  TOscillatorObject* Source = nullptr;
  bool OwnedByHost = false;
};

// One registration on a device.
class TsoundOscillator : public TSharedObject {
  ZP_CLASS(TsoundOscillator, TSharedObject)
 public:
  static constexpr int LEVELS = 1024;

  void Fill(LongInt iIndex, ToscMessageType mt, TStereoSoundSample& ss, Int64 iSampleTime);
  void GetVU(Single& L, Single& R) const;
  void BeginDetach() override;

  IPtr<ISoundOscillatorRenderer> Master;
  TObject* Owner = nullptr;
  IPtr<ISoundSource> Source;
  std::array<Single, LEVELS> LevelsL{}, LevelsR{};
  Int64 LevelIndex = 0;
  TSoundOscillatorHookSSE Hook;
  // Set for registrations handed out in a holder: the device forgets the registration when it goes.
  std::function<void(TsoundOscillator*)> OnForget;
};

}  // namespace zp
