/*
 * Answers requests for single frames through oo, either from the oscillator's own step o or from
 * its modifier chain. The host calls the last modifier, and the Source links lead back through the
 * earlier ones to the host, which the first modifier must pull with bIgnoreMods true or the chain
 * would be entered again. Only such direct pulls use the result cache, so it holds frames from
 * before the modifiers. TsoundOscillator joins an oscillator or a plain source to a device and
 * records its levels.
 */
#include "audio/graph/oscillator.h"

#include <algorithm>
#include <cmath>

namespace zp {

namespace {
void OoTrampoline(void* self, ToscMessageType mt, TStereoSoundSample& res, Int64 t, bool ignoreMods) {
  static_cast<TOscillatorObject*>(self)->oo(mt, res, t, ignoreMods);
}
}  // namespace

void TOscillatorObject::Init() {
  TSharedObject::Init();
  Modifiers.clear();
  OwnedObjects.clear();
  ResultCacheSize = 44100;
  CacheResults = false;
}

void TOscillatorObject::Detach() {
  // Leaving the renderer comes first, so that it stops asking for frames before the chain and the
  // owned objects are taken apart.
  if (!Detached) {
    SetMasterStream(nullptr);
    if (Sampling) DoOnEndSampling();
    // A borrowed modifier may outlive this host, so its Source must not keep pointing here.
    for (auto* m : Modifiers) m->SetSource(nullptr);
    for (auto it = OwnedObjects.rbegin(); it != OwnedObjects.rend(); ++it) FreeObject(*it);
    OwnedObjects.clear();
    // Modifiers handed over with AddModifier(m, true) belong to this oscillator and go with it.
    std::vector<TSoundModifierOscillator*> mods;
    // The member list is emptied before the modifiers are freed, so nothing reached from Free
    // finds them in the chain.
    mods.swap(Modifiers);
    for (auto* m : mods)
      if (m->OwnedByHost) m->Free();
    FreeResultCache();
  }
  TSharedObject::Detach();
}

TSoundOscillatorHookSSE TOscillatorObject::OoHook() {
  return {&OoTrampoline, this};
}

NativeInt TOscillatorObject::MasterStreamSampleRate() {
  if (!MasterStream) throw ECritical(u"masterstream not assigned, cannot get masterstreamsamplerate");
  return MasterStream->GetSampleRate();
}

void TOscillatorObject::SetMasterStream(IPtr<ISoundOscillatorRenderer> r) {
  if (MasterStream) {
    // The local reference keeps the old renderer alive through the call, even if MasterStream is
    // changed meanwhile.
    IPtr<ISoundOscillatorRenderer> old = MasterStream;
    old->RemoveOscillator(this);
  }
  // Must be set before AddOscillator: the device compares it with itself and calls SetMasterStream
  // again when it differs, which would never end.
  MasterStream = r;
  if (r) r->AddOscillator(this);
  SourcesChanged();
}

void TOscillatorObject::DoOnBeginSampling() {
  if (OnBeginSampling) OnBeginSampling(this);
  Sampling = true;
}

void TOscillatorObject::DoOnEndSampling() {
  // Cleared before the event, as DoOnBeginSampling sets it after its own, so both handlers see
  // Sampling false at a normal window start and end.
  Sampling = false;
  if (OnEndSampling) OnEndSampling(this);
}

void TOscillatorObject::oo(ToscMessageType mt, TStereoSoundSample& ss, Int64 t, bool bIgnoreMods) {
  const size_t count = Modifiers.size();
  const bool hasMods = count > 0;
  ss.Init();
  if (mt == mtBeginWindow)
    DoOnBeginSampling();
  else if (mt == mtEndWindow)
    DoOnEndSampling();
  // An idle host skips its whole chain and returns the silence set above. The history slot is
  // zeroed too, so that meters fall.
  if (hasMods && !bIgnoreMods && IsIdle()) {
    if (mt == mtGetSample) VUHistory[static_cast<size_t>(t) % VU_HISTORY] = TStereoSoundSample{};
    return;
  }
  // Negative times bypass the cache because their remainder would be a negative index.
  const bool useCache = bIgnoreMods && CacheResults && ResultCache && ResultCacheSize > 0 && t >= 0;
  if (useCache && mt == mtGetSample) {
    const TSoundCacheRecord& rec = ResultCache[static_cast<size_t>(t % ResultCacheSize)];
    // Times one cache length apart share a slot: with 44100 records, 0 and 44100 both use slot 0,
    // and the stored time tells them apart. An unused record holds -1, which cannot match here.
    if (rec.Time == t) {
      ss = rec.Sample;
      return;
    }
  }
  if (hasMods && !bIgnoreMods) {
    Modifiers[count - 1]->oo(mt, ss, t, false);
    if (mt == mtGetSample) {
      // Peaks grow only from the output of the chain and stay until TakeOutputPeaks clears them.
      OutputPeakL = std::max(OutputPeakL, std::fabs(ss.Left));
      OutputPeakR = std::max(OutputPeakR, std::fabs(ss.Right));
    }
  } else {
    o(mt, ss, t);
  }
  // A negative t is valid here because 2048 is a power of two: -1 lands in slot 2047.
  if (mt == mtGetSample) VUHistory[static_cast<size_t>(t) % VU_HISTORY] = ss;
  if (useCache && mt == mtGetSample) {
    TSoundCacheRecord& rec = ResultCache[static_cast<size_t>(t % ResultCacheSize)];
    rec.Sample = ss;
    rec.Time = t;
  }
}

void TOscillatorObject::oo_Resample(ToscMessageType mt, TStereoSoundSample& ss, double d) {
  // Floor, not truncation, keeps the fraction positive: -0.25 gives frame -1 and fraction 0.75.
  // For 10.25 the result is 0.75 of frame 10 plus 0.25 of frame 11.
  const Int64 a = static_cast<Int64>(std::floor(d));
  if (mt == mtBeginWindow || mt == mtEndWindow) {
    oo(mt, ss, a, false);
    return;
  }
  const Single frac = static_cast<Single>(d - static_cast<double>(a));
  if (frac == 0.0f) {
    oo(mt, ss, a, false);
    return;
  }
  TStereoSoundSample s0, s1;
  oo(mt, s0, a, false);
  oo(mt, s1, a + 1, false);
  ss = s1 * static_cast<double>(frac) + s0 * (1.0 - static_cast<double>(frac));
}

void TOscillatorObject::AddModifier(TSoundModifierOscillator* m, bool bOwned) {
  TObjectLockGuard g(this);
  // The new modifier goes to the end of the chain, so it processes last.
  Modifiers.push_back(m);
  m->OwnedByHost = bOwned;
  RemapSources();
}

void TOscillatorObject::RemoveModifier(TSoundModifierOscillator* m) {
  if (!m) return;
  TObjectLockGuard g(this);
  auto it = std::find(Modifiers.begin(), Modifiers.end(), m);
  if (it == Modifiers.end()) return;
  Modifiers.erase(it);
  // The neighbours are relinked past m before m loses its source and is perhaps freed.
  RemapSources();
  m->SetSource(nullptr);
  if (m->OwnedByHost) m->Free();
}

void TOscillatorObject::RemapSources() {
  for (size_t i = 0; i < Modifiers.size(); ++i)
    Modifiers[i]->SetSource(i == 0 ? static_cast<TOscillatorObject*>(this) : Modifiers[i - 1]);
}

void TOscillatorObject::SetResultCacheSize(NativeInt n) {
  // An unchanged size keeps the storage and its records. A size of zero or less leaves no cache,
  // and oo then renders each time.
  if (n == FAllocatedCacheSize && ResultCache) return;
  FreeResultCache();
  ResultCacheSize = n;
  if (n <= 0) return;
  ResultCache.reset(new TSoundCacheRecord[static_cast<size_t>(n)]);
  FAllocatedCacheSize = n;
  for (NativeInt i = 0; i < n; ++i) ResultCache[static_cast<size_t>(i)].Init();
}

void TOscillatorObject::FreeResultCache() {
  ResultCache.reset();
  FAllocatedCacheSize = 0;
}

void TOscillatorObject::SetCacheResults(bool b) {
  CacheResults = b;
  if (b) SetResultCacheSize(ResultCacheSize);
}

void TOscillatorObject::GetVUHistory(NativeInt t, Single& L, Single& R) const {
  // The slot is not checked against t: times 5 and 2053 share slot 5, and the later write wins.
  const auto& s = VUHistory[static_cast<size_t>(t) % VU_HISTORY];
  L = s.Left;
  R = s.Right;
}

void TOscillatorObject::GetVUPeaks(Single& L, Single& R) const {
  L = 0;
  R = 0;
  for (const auto& s : VUHistory) {
    L = std::max(L, std::fabs(s.Left));
    R = std::max(R, std::fabs(s.Right));
  }
}

void TOscillatorObject::TakeOutputPeaks(Single& L, Single& R) {
  L = OutputPeakL;
  R = OutputPeakR;
  OutputPeakL = 0;
  OutputPeakR = 0;
}

void TsoundOscillator::Fill(LongInt /*iIndex*/, ToscMessageType mt, TStereoSoundSample& ss, Int64 t) {
  if (Hook) {
    Hook(mt, ss, t, false);
  } else {
    // A plain source knows no window messages, so they end here without a level entry.
    if (mt != mtGetSample || !Source) return;
    ss = Source->GetSoundSample(Master ? Master->GetSampleRate() : 44100, t);
  }
  const size_t i = static_cast<size_t>(LevelIndex);
  LevelsL[i] = ss.Left;
  LevelsR[i] = ss.Right;
  LevelIndex = (LevelIndex + 1) % LEVELS;
}

void TsoundOscillator::GetVU(Single& L, Single& R) const {
  L = 0;
  R = 0;
  for (int i = 0; i < LEVELS; ++i) {
    L = std::max(L, std::fabs(LevelsL[static_cast<size_t>(i)]));
    R = std::max(R, std::fabs(LevelsR[static_cast<size_t>(i)]));
  }
}

void TsoundOscillator::BeginDetach() {
  if (OnForget) {
    // Moved out and cleared before the call, so that a nested detach cannot run it twice.
    auto f = std::move(OnForget);
    OnForget = nullptr;
    f(this);
  }
  TSharedObject::BeginDetach();
}

}  // namespace zp
