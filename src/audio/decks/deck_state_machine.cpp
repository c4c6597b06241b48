// A deck's life: construction and destruction, the track state machine stepped on the GUI heartbeat,
// its one background work at a time, the fade-out decision before the out point, and the tear-down of
// the effect chain.
#include <cmath>

#include "audio/decks/deck_controller.h"
#include "audio/effects/equalisers.h"
#include "audio/effects/fade_gain.h"
#include "audio/graph/audio_clock.h"
#include "audio/mastering/remaster_stage.h"
#include "audio/stems/track_stems.h"
#include "audio/analysis/turbulence.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"
#include "foundation/platform/file_open_count.h"

namespace zp {

namespace {

constexpr std::array<const char16_t*, 13> kStateNames = {
    u"tsVirgin",      u"tsReadyToLoad", u"tsLoading",   u"tsWaitForAnimationStatus",
    u"tsWaitToFade",  u"tsPlaying",     u"tsPaused",    u"tsScrubPause",
    u"tsScrubPlay",   u"tsFadingOut",   u"tsConcluded", u"tsUnloading",
    u"tsFailedToLoad"};

UnicodeString OneDecimal(double v) {
  return FloatPrecision(v, 1);
}

}  // namespace

UnicodeString TrackStateName(TTrackState state) {
  return state < kStateNames.size() ? UnicodeString(kStateNames[state]) : UnicodeString(u"ts?");
}

// ---- the deck's stream oscillator ----

void TDeckStreamOscillator::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) {
  if (mt == mtGetSample && !PassAllowed.load(std::memory_order_acquire) &&
      !SetUpPass.load(std::memory_order_acquire)) {
    sample.Init();
    return;
  }
  TSoundStreamOscillator::o(mt, sample, t);
}

bool TDeckStreamOscillator::IsIdle() {
  return !PassAllowed.load(std::memory_order_acquire) || TSoundStreamOscillator::IsIdle();
}

// ---- construction ----

TPlaybackTrack::TPlaybackTrack(LongInt deckNumber) : DeckNumber(deckNumber) {
  Params = New<TNameValuePairList>();
  Params->AutoAdd = true;
  Stems = New<TTrackStems>();
}

TPlaybackTrack::~TPlaybackTrack() {
  FClosing = true;
  try {
    if (WorkCommand != nullptr) {
      WorkCommand->WaitFor(-1);
      WorkCommand->Free();
      WorkCommand = nullptr;
    }
    if (auto turb = TurbH()) {
      turb->o()->Cancel(false);
      turb->o()->WaitFor(-1);
      SetTurb(nullptr);
    }
    HueTurb.ClearHues();
    DestroySoundObjects();
    // Background saves of stem settings use the deck's params: they end before the params go.
    std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> saves;
    {
      std::lock_guard<std::mutex> g(FSettingsSavesLock);
      saves = std::move(FSettingsSaves);
    }
    for (const auto& h : saves) {
      if (!h || h->GetHolding() == nullptr) continue;
      try {
        h->GetHolding()->WaitFor(-1);
      } catch (const std::exception&) {
        // A save logs its own failure.
      }
    }
  } catch (const std::exception& e) {
    zp::Log(u"TRACK #" + IntToStr(DeckNumber) + u" tear-down failed: " + UTF8ToString(e.what()));
  }
  CloseServables();
  RetiredStreamOscillator.reset();
  RetiredFade.reset();
  if (Stems != nullptr) {
    Stems->Free();
    Stems = nullptr;
  }
  try {
    Characters.FlushCharacterSave(*this, true);
  } catch (const std::exception& e) {
    zp::Log(u"TRACK #" + IntToStr(DeckNumber) + u" character save failed: " + UTF8ToString(e.what()));
  }
  FreeAndNil(Params);
}

TChainH<TDeckStreamOscillator> TPlaybackTrack::GetOsc() const {
  std::lock_guard<std::mutex> g(ChainLock);
  return StreamOscillator;
}

TChainH<Tmodosc_Fade> TPlaybackTrack::GetFade() const {
  std::lock_guard<std::mutex> g(ChainLock);
  return Fade;
}

// ---- state machine ----

bool TPlaybackTrack::HandleStateEngine() {
  const TTrackState before = TrackState.load();
  // A burst of stamped characters reaches the params file at most once a second.
  try {
    Characters.FlushCharacterSave(*this, false);
  } catch (const std::exception& e) {
    Log(u"character save failed: " + UTF8ToString(e.what()));
  }
  SyncStems();
  switch (before) {
    case tsVirgin:
      ChangeState_tsReadyToLoad();
      break;
    case tsReadyToLoad:
      // A deck that never concluded loads at once (the ticker starts with the program, so "6 s since
      // tick 0" would hold up the first loads of a fresh start).
      if (DesiringNewSong() && !WantedFile.empty() &&
          (ConcludedTick.load() == 0 || GetTicker() - ConcludedTick.load() > 5999))
        ChangeState_tsLoading();
      break;
    case tsLoading: {
      const UnicodeString file = WantedFile.Get();
      if (StateWork([this, file] { LoadFromFile(file); }) && TrackState.load() == tsLoading)
        ChangeState_tsPaused();
      break;
    }
    case tsPlaying:
      if (DesiringNewSong() || TimeToFadeOut())
        ChangeState_tsFadingOut(0, static_cast<Single>(CueSpeed(CUE_OUT_SPEEDS, PreferredOutCue.load())));
      break;
    case tsPaused:
      if (DesiringNewSong()) TrackState = tsUnloading;
      break;
    case tsScrubPause:
      ChangeState_tsPaused();
      break;
    case tsScrubPlay:
      if (StateWork([this] { ScrubWait(); })) ChangeState_tsPlaying();
      break;
    case tsFadingOut: {
      const auto fade = GetFade();
      const auto osc = GetOsc();
      if (!fade || fade->GetFCur() == 0.0f || !osc || !osc->IsPlaying() || osc->OutOfBounds())
        ChangeState_tsConcluded();
      break;
    }
    case tsConcluded:
      if (DesiringNewSong()) {
        TrackState = tsUnloading;
      } else if (const auto osc = GetOsc(); osc && osc->IsPlaying()) {
        osc->Pause();
      }
      break;
    case tsUnloading:
      if (StateWork([this] { DestroySoundObjects(); })) TrackState = tsReadyToLoad;
      break;
    case tsFailedToLoad:
      if (DesiringNewSong() && !WantedFile.empty()) ChangeState_tsUnloading();
      break;
    default:
      break;
  }
  return TrackState.load() != before;
}

bool TPlaybackTrack::StateWork(std::function<void()> work) {
  AssertGUIThread();
  const TTrackState state = TrackState.load();
  if (WorkCommand != nullptr && WorkState != state) {
    if (!WorkCommand->IsComplete()) return false;
    Log(u"[DECK] work left by " + TrackStateName(WorkState) + u" set aside; " + TrackStateName(state) +
        u" does its own");
    WorkCommand->Free();
    WorkCommand = nullptr;
  }
  if (WorkCommand != nullptr) {
    const bool done = WorkCommand->IsComplete();
    if (done) {
      WorkCommand->Free();
      WorkCommand = nullptr;
    }
    return done;
  }
  WorkState = state;
  WorkCommand = InlineProc(TProc(std::move(work)), true);
  return false;
}

void TPlaybackTrack::ScrubWait() {
  const Int64 start = GetTicker();
  while (!FClosing.load() && GetTicker() - start < 8000) zp::Sleep(5);
}

void TPlaybackTrack::ChangeState_tsLoading() {
  TrackState = tsLoading;
}

void TPlaybackTrack::ChangeState_tsPaused() {
  if (TzpDecks* d = Decks.load()) d->JukeChanged();
  if (const auto osc = GetOsc()) osc->Pause();
  TrackState = tsPaused;
}

void TPlaybackTrack::ChangeState_tsPlaying() {
  if (TzpDecks* d = Decks.load()) d->JukeChanged();
  TrackState = tsPlaying;
}

void TPlaybackTrack::ChangeState_tsReadyToLoad() {
  TrackState = tsReadyToLoad;
}

void TPlaybackTrack::ChangeState_tsScrubPlay() {
  TrackState = tsScrubPlay;
}

void TPlaybackTrack::ChangeState_tsUnloading() {
  TrackState = tsUnloading;
}

void TPlaybackTrack::ChangeState_tsConcluded() {
  if (TzpDecks* d = Decks.load()) d->JukeChanged();
  TrackState = tsConcluded;
  ConcludedTick = GetTicker();
}

void TPlaybackTrack::ChangeState_tsFadingOut(Single delay, Single seconds) {
  const TTrackState s = TrackState.load();
  if (s == tsFadingOut || !GetFade() || s == tsPaused || s == tsConcluded) return;
  FadeOut(delay, seconds);
  TrackState = tsFadingOut;
}

bool TPlaybackTrack::DesiringNewSong() const {
  return WantedFile.Get() != ParamsFileName.Get();
}

bool TPlaybackTrack::CanPlay() const {
  const auto osc = GetOsc();
  const TTrackState s = TrackState.load();
  return GetPrepared() && GetFade() && osc && !osc->IsPlaying() &&
         (s == tsPaused || s == tsScrubPause || s == tsConcluded);
}

void TPlaybackTrack::SetPrepared(bool value) {
  FPrepared = value;
  PreparedTick = GetTicker();
}

bool TPlaybackTrack::GetIsPlaying() const {
  const auto osc = GetOsc();
  return osc && osc->IsPlaying();
}

void TPlaybackTrack::FadeOut(double delay, double seconds) {
  const TTrackState s = TrackState.load();
  const auto fade = GetFade();
  if (s == tsFadingOut || !fade || s == tsPaused || s == tsConcluded) return;
  fade->FadeNow(static_cast<Single>(delay), static_cast<Single>(seconds), fdOut);
}

Single TPlaybackTrack::TimeToOut(Int64 slot) const {
  if (slot < 0) slot = PreferredOutCue.load();
  if (!CuesValid()) return LengthInSeconds() - GetPositionInSeconds();
  const auto osc = GetOsc();
  if (!osc || osc->SampleRate == 0) return 1e9f;
  if (osc->EndReached()) return 0;
  const double out = slot >= 0 && slot < TTrackCues::CueCount ? Cues.Cues[slot].Out : 0;
  return static_cast<Single>(out - GetPositionInSeconds());
}

bool TPlaybackTrack::TimeToFadeOut() const {
  if (CueEditing.load() || DeckNumber >= 2) return false;
  return TimeToOut(-1) < CueSpeed(CUE_OUT_SPEEDS, PreferredOutCue.load());
}

bool TPlaybackTrack::TimeToCrossfade() const {
  return TimeToOut(-1) < CueSpeed(CUE_IN_SPEEDS, PreferredOutCue.load());
}

void TPlaybackTrack::Unload() {
  try {
    Characters.FlushCharacterSave(*this, true);
  } catch (const std::exception& e) {
    Log(u"character save failed: " + UTF8ToString(e.what()));
  }
  if (auto turb = TurbH()) {
    turb->o()->Cancel(false);
    SetTurb(nullptr);
  }
  CloseServables();
  TChainH<TDeckStreamOscillator> previous, unloaded;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    if (StreamOscillator) {
      previous = std::move(RetiredStreamOscillator);
      RetiredStreamOscillator = StreamOscillator;
      unloaded = std::move(StreamOscillator);
    }
    StreamOscillator.reset();
  }
  // The unloaded oscillator leaves the output: the deck no longer holds it, so nothing could pause it.
  if (unloaded) {
    unloaded->SetMasterStream(nullptr);
    unloaded->Pause();
  }
}

void TPlaybackTrack::DestroySoundObjects() {
  if (GetOsc()) {
    SaveCues();
    SaveParams();
  }
  if (DeckNumber >= 0) OnTrackUnloading(this);
  SetPrepared(false);
  Loaded = false;
  // As during a load, the stem controls on the GUI thread leave the chain alone while it goes.
  TReentrantGuard transition(TransitionLock);
  // The measurement and stem jobs end before anything of the chain is touched, so no job is waited
  // for inside the sampling lock.
  StopRemaster();
  if (Stems) Stems->CancelJob();
  ReleaseStems();
  // Leaving the output waits for the device's render pass; done before the sampling lock is taken.
  if (const auto osc = GetOsc()) {
    osc->SetMasterStream(nullptr);
    osc->Pause();
  }
  std::vector<std::shared_ptr<void>> released;
  const Int64 asked = AudioPerfNow();
  Int64 entered = 0, left = 0, opens = 0;
  {
    TReentrantGuard sampling(SamplingLock);
    entered = AudioPerfNow();
    opens = ThreadFileOpenCount();
    TearDownChain(released);
    left = AudioPerfNow();
    opens = ThreadFileOpenCount() - opens;
  }
  NoteSamplingHold(u"DestroySoundObjects", AudioPerfMs(entered - asked), AudioPerfMs(left - entered), opens);
  // The stages are freed after the lock is left: freeing one may end its worker.
  released.clear();
}

void TPlaybackTrack::TearDownChain(std::vector<std::shared_ptr<void>>& released) {
  TChainH<TDeckStreamOscillator> current, retired;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    current = StreamOscillator;
    retired = RetiredStreamOscillator;
  }
  // After an unload the stages still hang on the retired oscillator; they leave it before they go.
  for (const auto& osc : {current, retired}) {
    if (!osc) continue;
    osc->SetMasterStream(nullptr);
    osc->Pause();
    auto remove = [&](TSoundModifierOscillator* m) {
      if (m != nullptr) osc->RemoveModifier(m);
    };
    // Every stage leaves the chain; taken from the output end first, the stages that stay keep their
    // sources, so no source cache is sized again while the lock is held.
    remove(Fade.get());
    remove(BoostGain.get());
    remove(LevelGain.get());
    {
      TzpDecks* d = Decks.load();
      std::unique_lock<std::recursive_mutex> rl;
      if (d != nullptr) rl = std::unique_lock<std::recursive_mutex>(d->RemasterLock);
      remove(Remaster.get());
    }
    remove(Pitch.get());
    remove(NormalizeGain.get());
    remove(MultiBandEQ.get());
    remove(StemMix.get());
    remove(SaltEQ.get());
  }
  // The stages go to the caller, who releases them after leaving the sampling lock; the previous
  // chain's oscillator and fade are kept until the next tear-down.
  {
    std::lock_guard<std::mutex> g(ChainLock);
    released = {SaltEQ, NormalizeGain, LevelGain, MultiBandEQ, StemMix,
                Pitch,  Remaster,      BoostGain, RetiredFade, RetiredStreamOscillator};
    SaltEQ.reset();
    NormalizeGain.reset();
    LevelGain.reset();
    MultiBandEQ.reset();
    StemMix.reset();
    Pitch.reset();
    Remaster.reset();
    BoostGain.reset();
    RetiredFade = std::move(Fade);
    Fade.reset();
    RetiredStreamOscillator = std::move(StreamOscillator);
    StreamOscillator.reset();
    Stream = nullptr;
  }
}

// ---- log lines ----

void TPlaybackTrack::Log(const UnicodeString& text) const {
  zp::Log(u"TRACK #" + IntToStr(DeckNumber) + u" " + const_cast<TPlaybackTrack*>(this)->GetDebugString() +
          u" " + text);
}

void TPlaybackTrack::TrackDebug(const UnicodeString& text) const {
  if (DeckNumber >= 0) Log(u"tr:" + IntToStr(DeckNumber) + u" - " + text);
}

UnicodeString TPlaybackTrack::GetDebugString() {
  UnicodeString s = GetStateDebug();
  if (!TransitionLock.TryLock()) return s;
  try {
    const auto osc = GetOsc();
    s += u":" + OneDecimal(GetPlaybackTimeInSeconds());
    if (osc && osc->OutOfBounds()) s += u" (OutOfBounds)";
    const double rate = osc && osc->SampleRate > 0 ? static_cast<double>(osc->SampleRate) : 0;
    s += u" StartPos:" + OneDecimal(rate > 0 ? static_cast<double>(osc->FStartAt.load()) / rate : 0);
    // Record indexes of the turbulence data at the play time, with and without lag compensation.
    const Int64 idx = GetCurrentTurbRecordIdx(true), idxRaw = GetCurrentTurbRecordIdx(false);
    s += u" TurbIdx:" + IntToStr(idx) + u"/" + IntToStr(idxRaw);
    s += u" syncoff:" + OneDecimal(rate > 0 ? static_cast<double>(osc->SyncOffset.load()) / rate : 0);
  } catch (...) {
    TransitionLock.Unlock();
    throw;
  }
  TransitionLock.Unlock();
  return s;
}

}  // namespace zp
