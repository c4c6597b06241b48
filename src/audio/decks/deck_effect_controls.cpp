// The effect controls of a deck: the gains, the pitch shift of a karaoke deck, remastering against a
// reference profile, and the separated stems. Each control keeps the user's choice in the track's
// params, sets its chain stage, starts the background work the effect needs and reports its state.
//
// Threads: the loader starts the remaster measurement and the stem job; the measurement applies its
// profile on its own command thread; the GUI thread runs the setters, installs ready stems and reads
// the status. Jobs are always ended before the deck's sampling lock is taken, and the lock is held only
// to swap the stem mix's channel list.
#include <cmath>

#include "audio/decks/deck_controller.h"
#include "audio/decks/deck_hooks.h"
#include "audio/effects/equalisers.h"
#include "audio/effects/fade_gain.h"
#include "audio/graph/audio_clock.h"
#include "audio/mastering/reference_profiles.h"
#include "audio/mastering/remaster_stage.h"
#include "audio/stems/pitch_stage.h"
#include "audio/stems/stem_mix.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/platform/file_open_count.h"

namespace zp {

namespace {

// The check the stem accessors share. STEM_COUNT itself is already out of range, and negative
// numbers are refused before any caller casts to size_t, where -1 would become a huge index.
bool ValidStem(LongInt stem) {
  return stem >= 0 && stem < STEM_COUNT;
}

// Builds the params key of one stem setting, "stem_", the stem's name, "_" and the setting, such
// as "gain" or "eq_band0". The index is not checked here, so callers pass one below STEM_COUNT.
// Changing the pattern would orphan the settings stored under the old keys.
UnicodeString StemKey(size_t stem, UnicodeStringView what) {
  return u"stem_" + UnicodeString(STEM_NAMES[stem]) + u"_" + UnicodeString(what);
}

// A peak meter value in whole decibels (halves to even), "-inf" for silence.
UnicodeString PeakDb(Single v) {
  // The test is negated so that NaN also ends here, and log10 never sees zero or a negative value.
  // The limit 1e-6 is -120 dB; a peak of 0.5 gives -6.02 and is shown as "-6".
  if (!(v >= 1e-6f)) return u"-inf";
  return IntToStr(static_cast<Int64>(std::nearbyint(20.0 * std::log10(static_cast<double>(v)))));
}

// Gives null for an empty handle and for a stage of another type, so callers test one pointer. The
// result is borrowed: the caller keeps its copy of the handle for as long as it uses the pointer.
Tmodosc_SoundTouch* PitchStageOf(const TChainH<TSoundModifierOscillator>& stage) {
  return dynamic_cast<Tmodosc_SoundTouch*>(stage.get());
}

Tmodosc_StemMix* StemMixOf(const TChainH<TSoundModifierOscillator>& stage) {
  return dynamic_cast<Tmodosc_StemMix*>(stage.get());
}

}  // namespace

// ---- gains ----

void TPlaybackTrack::SyncGain() {
  // Both params are read before ChainLock is taken, so the chain is locked only for the three
  // stores. The level turns decibels into a factor: 0 dB gives 1, -20 dB gives 0.1 and +6 dB about
  // 2.
  const Single normalize = GetNormalizeLevel();
  const auto level = static_cast<Single>(std::pow(10.0, static_cast<double>(GetGainDB()) / 20.0));
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) NormalizeGain->gain = normalize;
  if (BoostGain) BoostGain->gain = Boost.load();
  if (LevelGain) LevelGain->gain = level;
}

Single TPlaybackTrack::GetGainDB() const {
  return GetParam(u"gain_db", 0.0f);
}

void TPlaybackTrack::SetGainDB(Single db) {
  SetParam(u"gain_db", db, false);
  SyncGain();
}

// Multiplies the normalising and level gains as the stages hold them now. The boost is left out,
// and a stage that is not there counts as 1: normalising 0.8 with level 0.5 gives 0.4, whatever
// the boost.
Single TPlaybackTrack::TotalGainCompensation() const {
  Single total = 1;
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) total *= NormalizeGain->gain.load();
  if (LevelGain) total *= LevelGain->gain.load();
  return total;
}

void TPlaybackTrack::SyncEQ() {}

void TPlaybackTrack::SetBoost(Single value) {
  // The boost is the track's own ("fader_gain"); the file is written only when the value changes, so
  // a load that sets the stored boost again leaves the params file as it is.
  const UnicodeString text = SingleToParamText(value);
  bool changed = false;
  {
    // ParamsLock covers only the comparison and is left before SetParam is called. With no params
    // list nothing counts as changed, yet the boost below still takes effect.
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    changed = Params != nullptr && Params->GetItemEx(u"fader_gain", u"1") != text;
  }
  if (changed) SetParam(u"fader_gain", value, true);
  // Stored before SyncGain, which copies Boost into the stage. With no boost stage in the chain
  // the value stays in Boost for a later SyncGain.
  Boost = value;
  SyncGain();
}

void TPlaybackTrack::SetSalt(Single level) {
  std::lock_guard<std::mutex> g(ChainLock);
  if (SaltEQ) SaltEQ->salt = level;
}

Single TPlaybackTrack::GetNormalizeLevel() const {
  return GetParam(u"NormalizeLevel_New", 1.0f);
}

// Stores the level and then writes it straight into the stage, since the other two gains do not
// depend on it. Without a stage the stored value is picked up by the next SyncGain.
void TPlaybackTrack::SetNormalizeLevel(Single level) {
  SetParam(u"NormalizeLevel_New", level, true);
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) NormalizeGain->gain = level;
}

// ---- pitch ----

Single TPlaybackTrack::GetPitchSemitones() const {
  TChainH<TSoundModifierOscillator> pitch;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    pitch = Pitch;
  }
  if (Tmodosc_SoundTouch* p = PitchStageOf(pitch)) return p->GetPitch();
  return GetParam(u"karaoke_pitch", 0.0f);
}

void TPlaybackTrack::SetPitchSemitones(Single semitones) {
  SetParam(u"karaoke_pitch", semitones, true);
  PendingSemitones = static_cast<double>(semitones);
  TChainH<TSoundModifierOscillator> pitch;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    pitch = Pitch;
  }
  // Without a pitch stage the value waits in the params for the next karaoke load.
  Tmodosc_SoundTouch* p = PitchStageOf(pitch);
  if (p == nullptr) return;
  // The stage gets the new pitch before ApplyRemaster runs, because ApplyRemaster reads the
  // semitones back from the stage to shift the measured target. In the other order the profile
  // would be designed for the old pitch.
  p->SetPitch(semitones);
  // Before the measurement has ended there is nothing to re-design; the measurement calls
  // ApplyRemaster itself and finds the new pitch then.
  if (!RemasterTargetReady()) return;
  try {
    // A failed re-design is only logged: the pitch is already set and stored by now, and the
    // caller should not see it as a failed pitch change.
    ApplyRemaster(false);
  } catch (const std::exception& e) {
    zp::Log(u"[REMASTER] pitch re-design failed: " + AnonExceptionMessage(e));
  }
}

// How far the audible sound lags behind the rendered position, in seconds. The latency is divided
// by the master stream's sample rate, so 4410 samples at 44100 Hz give 0.1 s. It is 0 without a
// stage or oscillator, at pitch 0, while paused, or when the rate is below 1.
double TPlaybackTrack::PitchLatencySeconds() const {
  TChainH<TSoundModifierOscillator> pitch;
  TChainH<TDeckStreamOscillator> osc;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    pitch = Pitch;
    osc = StreamOscillator;
  }
  const Tmodosc_SoundTouch* p = PitchStageOf(pitch);
  // The stage reports its delay only while it plays shifted audio; a paused deck renders nothing, so
  // its position is where it will resume.
  if (p == nullptr || !osc || p->GetPitch() == 0.0f || !osc->IsPlaying()) return 0;
  const NativeInt rate = osc->MasterStreamSampleRate();
  if (rate < 1) return 0;
  return static_cast<double>(p->GetLatency()) / static_cast<double>(rate);
}

// Takes the pitch delay off the rendered position: 10.0 s rendered with 0.1 s of latency is heard
// as 9.9 s. Just after the start the difference would be negative, so it stops at 0.
double TPlaybackTrack::HeardPositionInSeconds(TDeckStreamOscillator& osc) const {
  const double rendered = osc.GetPositionInSeconds();
  const double latency = PitchLatencySeconds();
  return latency > 0 ? std::max(0.0, rendered - latency) : rendered;
}

// ---- remaster ----

std::recursive_mutex& TPlaybackTrack::RemasterTargetLock() const {
  if (TzpDecks* d = Decks.load()) return d->RemasterLock;
  return FOwnRemasterLock;
}

bool TPlaybackTrack::RemasterTargetReady() const {
  std::lock_guard<std::recursive_mutex> g(RemasterTargetLock());
  return FRemasterTargetReady;
}

UnicodeString TPlaybackTrack::GetRemasterPreference() const {
  return mastering::CurrentRemasterName(Trim(GetParamStr(u"remaster", u"")));
}

// Comparing with the mapped preference makes setting the same name again free of writes, redesigns
// and uploads. A failed upload is only logged, as the choice is already stored and applied by
// then.
void TPlaybackTrack::SetRemasterPreference(const UnicodeString& name) {
  if (name == GetRemasterPreference()) return;
  SetParam(u"remaster", name, true);
  zp::Log(u"[REMASTER] track=" + IntToStr(DeckNumber) + u" preference = '" + name + u"' (" + GetParamsFile() +
          u")");
  ApplyRemaster(false);
  if (const auto publish = GetDeckHooks().PublishTrackParams) {
    try {
      publish(GetParamsFile(), Karaoke.load());
    } catch (const std::exception& e) {
      zp::Log(u"[REMASTER] params not queued for upload: " + AnonExceptionMessage(e));
    }
  }
}

// Resolves the profile name in order: the track's own choice, then the default of the deck set. An
// own choice of "off", in any letter case, gives an empty name and so overrides the default; an
// empty choice follows it.
UnicodeString TPlaybackTrack::EffectiveRemaster() const {
  const UnicodeString p = GetRemasterPreference();
  if (!p.empty()) return SameText(p, u"off") ? UnicodeString() : p;
  TzpDecks* d = Decks.load();
  return d != nullptr ? d->GetRemasterReference() : UnicodeString();
}

void TPlaybackTrack::StartRemaster() {
  // Ends the previous measurement and raises the generation first, so the number read below
  // belongs to this run alone.
  StopRemaster();
  {
    std::lock_guard<std::mutex> g(ChainLock);
    if (!Remaster) return;
  }
  const LongInt generation = FRemasterGeneration.load();
  const UnicodeString audio = FullMp3FileName();
  const UnicodeString cache = ChangeFileExt(FullTurbFileName(), u".mtgt");
  // Set before the job starts; set afterwards, it could overwrite the result of a measurement that
  // ended quickly.
  FRemasterStatus = u"analysing";
  // The job captures `this`, so StopRemaster has to end it before the deck goes; the destructor
  // gets there through DestroySoundObjects. The file names and the generation are captured as
  // copies and stay those of this load.
  auto job =
      InlineProcH(TProc([this, generation, audio, cache] { MeasureRemaster(generation, audio, cache); }));
  std::lock_guard<std::mutex> g(FRemasterJobLock);
  FRemasterJob = job;
}

void TPlaybackTrack::MeasureRemaster(LongInt generation, const UnicodeString& audio,
                                     const UnicodeString& cache) {
  // True once StopRemaster has raised the generation since this job began. The analysis polls it
  // to give up early, and each later step asks again so that an old track's result is not
  // published.
  auto stale = [this, generation] { return FRemasterGeneration.load() != generation; };
  try {
    mastering::TSideAnalysis target;
    const bool ok = mastering::AnalyzeRemasterTarget(audio, cache, target, stale);
    if (!ok || stale()) return;
    {
      std::lock_guard<std::recursive_mutex> g(RemasterTargetLock());
      // Asked again under the lock, because the generation may have moved between the first check
      // and getting the lock.
      if (stale()) return;
      FRemasterTarget = std::move(target);
      FRemasterTargetReady = true;
    }
    // Called after the target lock is left and with the ready flag set; with the flag still false
    // ApplyRemaster would return without designing a profile.
    ApplyRemaster(false);
  } catch (const std::exception& e) {
    if (stale()) return;
    // The reason is logged before the status says "failed", so whoever sees the status finds the reason.
    zp::Log(u"[REMASTER] track=" + IntToStr(DeckNumber) + u" " + audio + u": " + AnonExceptionMessage(e));
    FRemasterStatus = u"failed";
  }
}

// Cancels by raising the generation, waits for the job and only then clears the results, so the
// job cannot write them again afterwards. Callers must not hold FRemasterApplyLock or the remaster
// target lock: the job may need either to finish, and the wait has no time limit.
void TPlaybackTrack::StopRemaster() {
  ++FRemasterGeneration;
  IPtr<IHolder<TAnonymousCommand<bool>>> job;
  {
    // The job is moved out so that the wait happens without FRemasterJobLock, and a second call
    // finds nothing left to wait for.
    std::lock_guard<std::mutex> g(FRemasterJobLock);
    job = std::move(FRemasterJob);
    FRemasterJob = nullptr;
  }
  // The measurement asks for cancellation often, so this wait is short.
  if (job && job->GetHolding() != nullptr) {
    try {
      job->GetHolding()->WaitFor(-1);
    } catch (const std::exception&) {
      // The measurement reports its own failures.
    }
  }
  job = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(RemasterTargetLock());
    FRemasterTarget = mastering::TSideAnalysis{};
    FRemasterTargetReady = false;
  }
  FRemasterStatus.clear();
  // Without the key a later apply cannot take the next track's profile for one already in place.
  FRemasterAppliedKey.clear();
}

// Brings the remaster stage in line with the current name, pitch and measurement. The GUI setters
// and the measurement thread both call it; FRemasterApplyLock runs them one after another, so the
// stage, the key and the status always come from the same pass. `force` designs again even when
// the key is unchanged.
void TPlaybackTrack::ApplyRemaster(bool force) {
  std::lock_guard<std::mutex> apply(FRemasterApplyLock);
  TChainH<TSoundModifierOscillator> pitch;
  TChainH<Tmodosc_Remaster> stage;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    pitch = Pitch;
    stage = Remaster;
  }
  if (!stage) return;
  mastering::TSideAnalysis target;
  bool ready = false;
  {
    // The target is copied so that the lock is not held during the design below.
    std::lock_guard<std::recursive_mutex> g(RemasterTargetLock());
    ready = FRemasterTargetReady;
    if (ready) target = FRemasterTarget;
  }
  const UnicodeString name = EffectiveRemaster();
  const UnicodeString source = GetRemasterPreference().empty() ? u"default" : u"track";
  mastering::TSideAnalysis reference;
  TzpDecks* d = Decks.load();
  // No name, no deck set and a name without a loadable reference all switch the stage off.
  // Clearing the key makes the next usable name design afresh. The status changes only once the
  // target is ready, so "analysing" or "failed" stays visible: a track set to "off" then reads
  // "off (track)".
  if (name.empty() || d == nullptr || !d->RemasterRef(name, reference)) {
    stage->Enabled = false;
    FRemasterAppliedKey.clear();
    if (ready) FRemasterStatus = u"off (" + source + u")";
    return;
  }
  // The measurement applies the profile when it ends.
  if (!ready) return;
  const Tmodosc_SoundTouch* p = PitchStageOf(pitch);
  const double semitones = p != nullptr ? static_cast<double>(p->GetPitch()) : 0.0;
  // The key holds the pitch to two decimals, so a smaller change keeps the present profile. The
  // status names the shift only from 0.01 semitones up.
  const UnicodeString key = name + u"@" + FloatPrecision(semitones, 2);
  UnicodeString status = name + u" (" + source + u")";
  if (std::fabs(semitones) >= 0.01) status += u" @ " + FloatPrecision(semitones, 1) + u" st";
  // The key leaves out where the name came from: the same profile as the track's own and as the
  // default needs no new design, but the status must say which one applies now.
  if (!force && key == FRemasterAppliedKey.Get() && stage->Enabled.load()) {
    FRemasterStatus = status;
    return;
  }
  // The target was measured from the unshifted file, while the listener hears it shifted; it is
  // moved by the same semitones before being matched to the reference.
  const mastering::TMatchProfile profile =
      mastering::ComputeMatch(mastering::PitchShiftedTarget(target, semitones), reference);
  // The profile is handed over before the stage is enabled, so a stage that was off does not start
  // with the profile it had before.
  stage->SubmitProfile(profile);
  stage->Enabled = true;
  FRemasterAppliedKey = key;
  FRemasterStatus = status;
  zp::Log(u"[REMASTER] track=" + IntToStr(DeckNumber) + u" -> " + key + u": level " +
          FloatPrecision(20.0 * std::log10(profile.LevelGain + 1e-12), 2) + u" dB, correction " +
          FloatPrecision(20.0 * std::log10(profile.Correction + 1e-12), 2) + u" dB");
}

UnicodeString TPlaybackTrack::RemasterStatus() {
  const UnicodeString s = FRemasterStatus.Get();
  TChainH<Tmodosc_Remaster> stage;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    stage = Remaster;
  }
  if (s.empty() || !stage) return s;
  Single in = 0, out = 0;
  // The peaks are fetched only when there is a status to attach them to; an empty status or a
  // missing stage returns the text alone.
  stage->TakePeaks(in, out);
  return s + u" (in " + PeakDb(in) + u" / out " + PeakDb(out) + u" dB, " + IntToStr(stage->Restarts.load()) +
         u" restarts)";
}

// ---- stems ----

void TPlaybackTrack::NoteSamplingHold(const UnicodeString& where, double waitMs, double holdMs,
                                      Int64 fileOpens) {
  FileOpensUnderSamplingLock.fetch_add(fileOpens, std::memory_order_relaxed);
  // Kept in whole microseconds, so 2.5 ms becomes 2500. The loop below raises the shared maximum
  // without a lock: a failed exchange reloads `longest`, and it ends when this hold is stored or
  // another thread has stored one at least as long.
  const auto us = static_cast<Int64>(holdMs * 1000.0);
  Int64 longest = LongestLoadHoldUs.load();
  while (us > longest && !LongestLoadHoldUs.compare_exchange_weak(longest, us)) {
  }
  ReportSamplingHold(where + u" (waited " + FloatPrecision(waitMs, 1) + u" ms for it)", holdMs);
}

// Points the stem job at the loaded track and restores the user's stem choices. A deck without an
// oscillator or with a negative number gets no stems. Gains default to 1, mutes and the stems
// themselves to off.
void TPlaybackTrack::StartStems() {
  const auto osc = GetOsc();
  if (Stems == nullptr || !osc || DeckNumber < 0) return;
  const TDeckHooks hooks = GetDeckHooks();
  const UnicodeString root = hooks.CloudCacheRoot ? hooks.CloudCacheRoot() : UnicodeString();
  Stems->Reset(FullMp3FileName(), root, osc.get());
  FStemsWanted = GetParamBool(u"stems_on", false);
  for (size_t s = 0; s < STEM_COUNT; ++s) {
    FStemGains[s] = GetParam(StemKey(s, u"gain"), 1.0f);
    FStemMutes[s] = GetParamBool(StemKey(s, u"mute"), false);
  }
  // The hooks stay bound to this track even when the deck moves on while the job runs.
  const UnicodeString params = FullParamsFileName();
  const bool karaoke = Karaoke.load();
  Stems->SetFetchHook([params, karaoke](const UnicodeString& name, const UnicodeString& destination) {
    // The hooks are fetched when the job calls, not when it is bound, so a replaced hook is used
    // from then on. Without one the fetch reports false and the publish does nothing.
    const auto resolve = GetDeckHooks().ResolveTrackSidecar;
    return resolve ? resolve(params, name, destination, karaoke) : false;
  });
  Stems->SetPublishHook([params, karaoke](const UnicodeString& name, const UnicodeString& path) {
    if (const auto publish = GetDeckHooks().PublishGeneratedFile) publish(params, path, karaoke, name);
  });
  // Requested last, when the source, the stored settings and both hooks are in place for the job.
  if (FStemsWanted.load()) Stems->Request();
}

// Runs on each heartbeat of the deck and moves finished stems from the job into the mix. The
// channels are prepared first, swapped in under the sampling lock, and the old ones are freed
// after it. Most calls find nothing to install and only refresh Engaged.
void TPlaybackTrack::SyncStems() {
  if (Stems == nullptr) return;
  // A deck being loaded is skipped: its chain is changing, and channels of the old track must not be
  // installed into it. The next step after the load installs what is ready then.
  if (!TransitionLock.TryLock()) return;
  struct TUnlock {
    TReentrantLock& Lock;
    ~TUnlock() { Lock.Unlock(); }
  } unlock{TransitionLock};

  TChainH<TSoundModifierOscillator> mixHolder;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    mixHolder = StemMix;
  }
  Tmodosc_StemMix* mix = StemMixOf(mixHolder);
  if (Stems->State() == stmReady) {
    TStemChannels taken = Stems->TakeChannels();
    if (!taken.empty()) {
      for (size_t s = 0; s < taken.size() && s < STEM_COUNT; ++s) {
        TStemChannel* c = taken[s].get();
        // Level and equaliser are set while the channel is still out of the mix, so its first
        // sound already has the user's settings.
        c->Level = StemLevel(static_cast<LongInt>(s));
        if (Tmodosc_MultiBandEQ* eq = c->Equaliser ? c->Equaliser->GetHolding() : nullptr) {
          for (int i = 0; i < 5; ++i) eq->SetBands(i, GetParam(StemKey(s, u"eq_band" + IntToStr(i)), 1.0f));
          for (int i = 0; i < 4; ++i)
            eq->SetCrossovers(i, GetParam(StemKey(s, u"eq_xover" + IntToStr(i)),
                                          STEM_EQ_XOVER_DEFAULTS[static_cast<size_t>(i)]));
        }
      }
      // The mix gets plain pointers while ownership stays with `taken` and later FInstalledStems.
      // Moving the list does not move the channels, so the pointers stay valid.
      TStemChannelRefs refs;
      for (const auto& c : taken) refs.push_back(c.get());
      bool installed = false;
      // Three time stamps separate the wait for the lock (asked to entered) from the time it was
      // held (entered to left). The log report follows after the lock is left, so it does not
      // lengthen the hold.
      const Int64 asked = AudioPerfNow();
      Int64 entered = 0, left = 0, opens = 0;
      {
        TReentrantGuard sampling(SamplingLock);
        entered = AudioPerfNow();
        opens = ThreadFileOpenCount();
        if (mix != nullptr) {
          mix->SetChannels(refs);
          // Uses the wish alone, because StemsEngaged looks at FInstalledStems, which is filled
          // only further down. The last line of the method sets the exact value.
          mix->Engaged = FStemsWanted.load();
          installed = true;
        }
        left = AudioPerfNow();
        opens = ThreadFileOpenCount() - opens;
      }
      NoteSamplingHold(u"SyncStems", AudioPerfMs(entered - asked), AudioPerfMs(left - entered), opens);
      // Without a stem-mix stage the channels have nowhere to play: they go with `taken`.
      if (installed) {
        // The old channels leave the owner list only after the mix has stopped pointing at them,
        // and they are freed after StemLock is left, so the stem setters do not wait for it.
        TStemChannels previous;
        {
          TReentrantGuard g(StemLock);
          previous = std::move(FInstalledStems);
          FInstalledStems = std::move(taken);
        }
        previous.clear();
        zp::Log(u"[STEMS] track=" + IntToStr(DeckNumber) + u" stems in the mix (" +
                ExtractFileName(FullMp3FileName()) + u")");
      }
    }
  }
  if (mix != nullptr) mix->Engaged = StemsEngaged();
}

// Takes the stems out in the reverse order of their use: the job ends, the mix drops its pointers
// under the sampling lock, and only then are the channels freed. Freeing them earlier would leave
// the mix with dangling pointers.
void TPlaybackTrack::ReleaseStems() {
  if (Stems != nullptr) Stems->Reset(u"", u"", nullptr);
  TChainH<TSoundModifierOscillator> mixHolder;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    mixHolder = StemMix;
  }
  const Int64 asked = AudioPerfNow();
  Int64 entered = 0, left = 0, opens = 0;
  {
    TReentrantGuard sampling(SamplingLock);
    entered = AudioPerfNow();
    opens = ThreadFileOpenCount();
    if (Tmodosc_StemMix* mix = StemMixOf(mixHolder)) mix->SetChannels({});
    left = AudioPerfNow();
    opens = ThreadFileOpenCount() - opens;
  }
  NoteSamplingHold(u"ReleaseStems", AudioPerfMs(entered - asked), AudioPerfMs(left - entered), opens);
  TStemChannels released;
  {
    TReentrantGuard g(StemLock);
    released = std::move(FInstalledStems);
    FInstalledStems.clear();
  }
  // Freed after both locks are left.
  released.clear();
}

void TPlaybackTrack::ToggleStems() {
  const bool wanted = !FStemsWanted.load();
  FStemsWanted = wanted;
  SetParam(u"stems_on", wanted, false);
  TChainH<TSoundModifierOscillator> mixHolder;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    mixHolder = StemMix;
  }
  // Engages only if channels are already installed; otherwise SyncStems does it when they arrive.
  if (Tmodosc_StemMix* mix = StemMixOf(mixHolder)) mix->Engaged = StemsEngaged();
  if (wanted && Stems != nullptr) {
    const TStemState state = Stems->State();
    // Only a job that was never started or has failed is requested. One that is running or ready
    // is left alone, so switching off and on does not repeat the separation.
    if (state == stmNone || state == stmFailed) Stems->Request();
  }
  zp::Log(u"[STEMS] track=" + IntToStr(DeckNumber) + u" stems " + (wanted ? u"on" : u"off"));
  StemSettingsChanged();
}

// Saves and queues the params on a background command, so the caller does not wait for the disk.
// The file name and karaoke flag for the upload are taken now, and failures are logged inside the
// job.
void TPlaybackTrack::StemSettingsChanged() {
  const UnicodeString params = GetParamsFile();
  const bool karaoke = Karaoke.load();
  auto job = InlineProcH(TProc([this, params, karaoke] {
    try {
      SaveToFile();
      if (const auto publish = GetDeckHooks().PublishTrackParams) publish(params, karaoke);
    } catch (const std::exception& e) {
      zp::Log(u"[STEMS] settings not saved/queued: " + AnonExceptionMessage(e));
    }
  }));
  // The save uses the deck: the deck waits for the saves still running before it goes.
  std::lock_guard<std::mutex> g(FSettingsSavesLock);
  // Finished saves are dropped at each call, which keeps the list from growing; those still
  // running stay for the destructor to wait for.
  std::erase_if(FSettingsSaves, [](const auto& h) {
    return h == nullptr || h->GetHolding() == nullptr || h->GetHolding()->IsComplete();
  });
  FSettingsSaves.push_back(job);
}

// True only when the user wants stems and channels are installed. The wish is tested first, so
// StemLock is not taken while stems are off.
bool TPlaybackTrack::StemsEngaged() {
  if (!FStemsWanted.load()) return false;
  TReentrantGuard g(StemLock);
  return !FInstalledStems.empty();
}

TStemState TPlaybackTrack::StemState() {
  return Stems != nullptr ? Stems->State() : stmNone;
}

UnicodeString TPlaybackTrack::StemStatus() {
  return Stems != nullptr ? Stems->StatusText() : UnicodeString();
}

Single TPlaybackTrack::StemProgress() {
  return Stems != nullptr ? Stems->Progress() : -1.0f;
}

// An invalid stem reads as gain 1 here and as not muted in GetStemMute, whereas StemLevel raises
// for it.
Single TPlaybackTrack::GetStemGain(LongInt stem) const {
  return ValidStem(stem) ? FStemGains[static_cast<size_t>(stem)].load() : 1.0f;
}

bool TPlaybackTrack::GetStemMute(LongInt stem) const {
  return ValidStem(stem) && FStemMutes[static_cast<size_t>(stem)].load();
}

// The level a channel plays at: 0 when muted, otherwise its gain. Gain and mute are stored apart,
// so a stem at 0.7 goes to 0 when muted and back to 0.7 afterwards.
Single TPlaybackTrack::StemLevel(LongInt stem) const {
  if (!ValidStem(stem)) throw ERangeError(u"stem " + IntToStr(stem) + u" out of range");
  return GetStemMute(stem) ? 0.0f : GetStemGain(stem);
}

void TPlaybackTrack::SetStemGain(LongInt stem, Single gain) {
  if (!ValidStem(stem)) return;
  const auto s = static_cast<size_t>(stem);
  FStemGains[s] = gain;
  SetParam(StemKey(s, u"gain"), gain, false);
  TReentrantGuard g(StemLock);
  // Goes through StemLevel, so changing the gain of a muted stem keeps it silent. Before the stems
  // are installed only the stored values change, and SyncStems applies them.
  if (s < FInstalledStems.size()) FInstalledStems[s]->Level = StemLevel(stem);
}

void TPlaybackTrack::SetStemMute(LongInt stem, bool mute) {
  if (!ValidStem(stem)) return;
  const auto s = static_cast<size_t>(stem);
  FStemMutes[s] = mute;
  SetParam(StemKey(s, u"mute"), mute, false);
  TReentrantGuard g(StemLock);
  if (s < FInstalledStems.size()) FInstalledStems[s]->Level = StemLevel(stem);
}

IPtr<IHolder<Tmodosc_MultiBandEQ>> TPlaybackTrack::StemEQ(LongInt stem) {
  TReentrantGuard g(StemLock);
  // Checked against the installed channels, not STEM_COUNT: until stems are in the mix every stem
  // gives null, and callers must expect that.
  if (stem < 0 || static_cast<size_t>(stem) >= FInstalledStems.size()) return nullptr;
  return FInstalledStems[static_cast<size_t>(stem)]->Equaliser;
}

// Holds StemLock while the channel is read, so an install or release on another thread cannot free
// it meanwhile. The peak is 0 when the stem is not installed.
Single TPlaybackTrack::StemPeakBetween(LongInt stem, double from, double to) {
  TReentrantGuard g(StemLock);
  if (stem < 0 || static_cast<size_t>(stem) >= FInstalledStems.size()) return 0;
  return FInstalledStems[static_cast<size_t>(stem)]->PeakBetween(from, to);
}

}  // namespace zp
