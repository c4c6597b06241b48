// The track a deck holds, as far as its files and params go: how every file of the track's family is
// named (params, media, converted video and audio, hue, turbulence, script, lock), and the typed
// getters, setters and saving of its params list and script.
//
// Three kinds of track: a music or video track of the media folder (its family lies in the media
// folder's "vmq_metadata" folder), a karaoke track (named by "BaseDir"/"RelativeFileName" or an
// "ArcFile" archive), and a cloud-cached track (every name comes from the Cloud* keys).
//
// The params list is shared by the GUI thread, loaders and background saves, so every access to it goes
// through ParamsLock (a re-entrant lock, as a save may be called from inside a setter's caller).
//
// The same class is one deck of the player: the track it should hold (WantedFile) and the track it
// holds (ParamsFileName), its state machine stepped on the GUI thread, the effect chain the loader
// builds on a command thread and the audio thread renders, and its transport. Fields that those
// threads share are atomics, locked texts, or chain holders swapped under ChainLock.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/decks/character_track.h"
#include "audio/decks/cues.h"
#include "audio/decks/hue_turbulence.h"
#include "audio/decks/track_state.h"
#include "audio/mastering/track_analysis.h"
#include "audio/sources/stream_oscillator.h"
#include "audio/stems/track_stems.h"
#include "foundation/commands/anon_command.h"
#include "foundation/base/object.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/critical_section.h"

namespace zp {

// The metadata folder of a base folder: Slash(base) + "vmq_metadata/". Created (with its parents) when
// it differs from the folder the calling thread created last; never for an empty base.
UnicodeString DeckMetaPathFromBase(const UnicodeString& baseFolder);

// The track plays from the cloud cache: "CloudFileID" is a non-zero integer or "PlaybackCached" true.
bool PlaybackUsesCache(const TNameValuePairList& params);

class TPlaybackTrack;
class TCommand;
class TModosc_Gain;
class Tmodosc_Fade;
class Tmodosc_MultiBandEQ;
class Tmodosc_SaltEQ;
class Tmodosc_Remaster;
class TSoundModifierOscillator;
class TSharedFileStream;
class Tcmd_GenerateTurbulenceData;

using TTrackCallback = std::function<void(TPlaybackTrack*)>;

// A track callback that one thread may replace while another calls it: a call runs on a copy taken
// under the slot's lock, so a replacement never tears the callback being called (the copy runs to its
// end even when the slot was cleared meanwhile).
class TGuardedTrackCallback {
 public:
  TGuardedTrackCallback& operator=(TTrackCallback proc) {
    std::lock_guard<std::mutex> g(Lock);
    Proc = std::move(proc);
    return *this;
  }
  TTrackCallback Get() const {
    std::lock_guard<std::mutex> g(Lock);
    return Proc;
  }
  explicit operator bool() const {
    std::lock_guard<std::mutex> g(Lock);
    return static_cast<bool>(Proc);
  }
  // Calls the callback when one is set.
  void operator()(TPlaybackTrack* track) const {
    if (const TTrackCallback proc = Get()) proc(track);
  }

 private:
  mutable std::mutex Lock;
  TTrackCallback Proc;
};

// A piece of the effect chain, freed through the object pipeline when its last holder goes.
template <class T>
using TChainH = std::shared_ptr<T>;
template <class T>
TChainH<T> NewChainH() {
  return TChainH<T>(New<T>(), [](T* p) { p->Free(); });
}
template <class T>
TChainH<T> AdoptChainH(T* p) {
  return p == nullptr ? TChainH<T>() : TChainH<T>(p, [](T* q) { q->Free(); });
}

// The deck's stream oscillator. The audio thread only tries the deck's sampling lock at the start of
// each render pass; when the lock is taken (the loader is changing the chain) the pass plays silence
// for this deck instead of waiting.
class TDeckStreamOscillator : public TSoundStreamOscillator {
  ZP_CLASS(TDeckStreamOscillator, TSoundStreamOscillator)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 t) override;
  bool IsIdle() override;
  // Set by the begin-sampling hook when this pass holds the sampling lock.
  std::atomic<bool> PassAllowed{false};
  // Set by a thread that holds the sampling lock while it prepares the deck's first buffer: its reads
  // of the player give the track's frames. A render pass meanwhile finds the lock taken and leaves the
  // deck alone (IsIdle), so it never reads them.
  std::atomic<bool> SetUpPass{false};
};

// Holds a re-entrant lock for a scope.
class TReentrantGuard {
 public:
  explicit TReentrantGuard(TReentrantLock& lock) : FLock(lock) { FLock.Lock(); }
  ~TReentrantGuard() { FLock.Unlock(); }
  TReentrantGuard(const TReentrantGuard&) = delete;
  TReentrantGuard& operator=(const TReentrantGuard&) = delete;

 private:
  TReentrantLock& FLock;
};

class TPlaybackTrack {
 public:
  explicit TPlaybackTrack(LongInt deckNumber = -1);
  virtual ~TPlaybackTrack();
  TPlaybackTrack(const TPlaybackTrack&) = delete;
  TPlaybackTrack& operator=(const TPlaybackTrack&) = delete;

  // 0 to 3; -1 for the controller's preparation deck and a probe's temporary deck.
  LongInt DeckNumber = -1;
  std::atomic<bool> Karaoke{false};
  // Relative to the metadata folder (song.mp4.params) or absolute.
  TLockedText ParamsFileName;
  // Set by the loader when the track has no video of its own; the display link adds the offset
  // (seconds) to the position it sends for the deck.
  TLockedText StandInVideo;
  std::atomic<double> StandInOffset{0};
  // The controller's media folder ("media_path"); the metadata folder lies inside it.
  TLockedText MediaPathBase;

  TNameValuePairList* Params = nullptr;
  std::vector<UnicodeString> ScriptLines;
  // The main window's event recording.
  std::vector<UnicodeString> RecordedLines;
  mutable std::recursive_mutex ParamsLock;

  // ---- deck state ----
  std::atomic<Single> Boost{1.0f};
  std::atomic<Int64> PreparedTick{0};
  TLockedText WantedFile;
  TLockedText LoadErrorText;
  std::atomic<bool> LoadFailed{false};
  std::atomic<Int64> ConcludedTick{0};
  std::atomic<Int64> StartedTick{0};
  std::atomic<Int64> LastPlaybackMs{0};
  std::atomic<bool> Loaded{false};
  std::atomic<TTrackState> TrackState{tsVirgin};
  std::atomic<bool> CueEditing{false};
  std::atomic<Int64> PreferredOutCue{0};
  std::atomic<double> PendingSemitones{0};
  // Set on the GUI thread, called from the load and unload paths on any thread.
  TGuardedTrackCallback OnTrackLoaded, OnTrackUnloading;

  // The background work of the state machine and the state that started it (GUI thread only).
  TCommand* WorkCommand = nullptr;
  TTrackState WorkState = tsVirgin;

  // ---- locks ----
  // Held by the audio thread for each render pass of the chain (tried, never waited for) and by the
  // loader and the stem controls while they change the chain. Re-entrant.
  TReentrantLock SamplingLock;
  // Held by the loader for a whole load; readers that must not wait only try it.
  TReentrantLock TransitionLock;
  TReentrantLock StemLock;
  // Guards the swap of the chain holders below and the servable list (held for a few instructions).
  mutable std::mutex ChainLock;

  // ---- the track's own data: cue points, character track, turbulence and hue lookups ----
  TTrackCues Cues;
  TCharacterTrack Characters;
  TDeckHueTurbulence HueTurb;

  // ---- the effect chain ----
  TChainH<TDeckStreamOscillator> StreamOscillator;
  // The decoded audio of the track; owned by the stream oscillator that plays it.
  TSoundStream* Stream = nullptr;
  TChainH<Tmodosc_MultiBandEQ> MultiBandEQ;
  TChainH<Tmodosc_SaltEQ> SaltEQ;
  TChainH<Tmodosc_Fade> Fade;
  TChainH<TModosc_Gain> BoostGain, NormalizeGain, LevelGain;
  TChainH<TSoundModifierOscillator> Pitch, StemMix;
  TChainH<Tmodosc_Remaster> Remaster;
  // The previous chain, kept alive until the next tear-down replaces it.
  TChainH<TDeckStreamOscillator> RetiredStreamOscillator;
  TChainH<Tmodosc_Fade> RetiredFade;

  // ---- servable files ----
  std::vector<std::shared_ptr<TSharedFileStream>> Servables;
  std::atomic<Int64> ServeLastOffset{-1};
  std::atomic<Int64> ServeLastLength{0};
  std::atomic<Int64> ServeChunkSize{65000};
  std::atomic<Int64> ServeSequential{0};
  std::atomic<Int64> ServeRepeated{0};

  // The deck's stem job (separation and loading of its stems).
  TTrackStems* Stems = nullptr;

  // The longest sampling-lock hold on this deck by the loader, the tear-down and the stem controls, in
  // microseconds (diagnostics; the audio thread's own passes are not counted), and the files they opened
  // (or programs they started) while holding it, which should be none.
  std::atomic<Int64> LongestLoadHoldUs{0};
  std::atomic<Int64> FileOpensUnderSamplingLock{0};

  // ---- chain access from any thread ----
  TChainH<TDeckStreamOscillator> GetOsc() const;
  TChainH<Tmodosc_Fade> GetFade() const;

  // ---- state machine ----
  bool HandleStateEngine();
  bool StateWork(std::function<void()> work);
  void ChangeState_tsLoading();
  void ChangeState_tsPaused();
  void ChangeState_tsPlaying();
  void ChangeState_tsReadyToLoad();
  void ChangeState_tsScrubPlay();
  void ChangeState_tsUnloading();
  void ChangeState_tsConcluded();
  void ChangeState_tsFadingOut(Single delay, Single seconds);
  bool DesiringNewSong() const;
  bool CanPlay() const;
  bool GetPrepared() const { return FPrepared.load(); }
  void SetPrepared(bool value);
  bool GetIsPlaying() const;
  void FadeOut(double delay, double seconds);
  Single TimeToOut(Int64 slot) const;
  bool TimeToFadeOut() const;
  bool TimeToCrossfade() const;
  void Unload();
  void DestroySoundObjects();
  // The active cue pair is the preferred out-cue slot.
  NativeInt ActiveInCue() const { return static_cast<NativeInt>(PreferredOutCue.load()); }
  bool CuesValid() const { return Cues.CuesValid(ActiveInCue()); }

  void Log(const UnicodeString& text) const;
  void TrackDebug(const UnicodeString& text) const;
  UnicodeString GetStateDebug() const { return TrackStateName(TrackState.load()); }
  UnicodeString GetDebugString();
  // Bracket reads and writes of the deck; they take no lock (the fields guard themselves).
  void Need() {}
  void NeedExclusive() {}
  void NoNeed() {}
  void NoNeedExclusive() {}
  bool TryNeed() { return true; }

  // ---- transport and timing ----
  void Pause();
  void Stop() { Pause(); }
  void PauseInPlace();
  void ResumeInPlace();
  // Starts the deck's player. On an output, the first buffer it plays in is prepared here (off the
  // render thread): the start is fixed at the output's next buffer and the chain's block effects make
  // that buffer's blocks, so the first callback costs what the others do. The sampling lock is held
  // meanwhile: a render pass in that time plays this deck silent and leaves its chain alone.
  void StartPlaying();
  void GotoIn();
  void SetPlaybackPositionInSeconds(double seconds);
  void SetPositionInSeconds(Single seconds);
  void ScrubToPlaybackPositionInSeconds(double seconds);
  void ScrubCooldown();
  Single GetPositionInSeconds() const;
  Single LengthInSeconds() const;
  Int64 GetPlaybackTimeInMs();
  double GetPlaybackTimeInSeconds();
  Single CurrentTime();
  Single AudibleFader() const;
  Single GetSync() const { return 0.0f; }
  double TotalLagCompensation() const;
  void SSO_OnBeginSampling(TOscillatorObject* sender);
  void SSO_OnEndSampling(TOscillatorObject* sender);
  void SamplingLockHeld(const UnicodeString& where, Int64 start);
  // The log line of a hold of ms milliseconds (none below 20 ms).
  void ReportSamplingHold(const UnicodeString& where, double ms);

  // ---- loading ----
  bool BeginLoad(const UnicodeString& file, bool karaoke);
  virtual void LoadFromFile(const UnicodeString& fileName);
  void SyncLoad(bool loadParams, bool loadScript, bool buildAudio, bool buildHue, bool karaoke);
  void LoadParams();
  void PrepareKaraokeTemp();

  // ---- cues, characters, turbulence and hues ----
  void LoadCues();
  void SaveCues();
  // Moves the deck to the in point of cue pair index (the active pair when negative), lead seconds early.
  void SetPlaybackPositionToCue(NativeInt index, double lead);
  // Stamps code at the deck's current time; returns that time.
  double SetCharacterAtNowTime(NativeInt code);
  // What the turbulence lookups read of the deck now.
  TDeckPlayState PlayState() const;
  TTurbHolder TurbH() const { return HueTurb.TurbH(); }
  void SetTurb(TTurbHolder turb) { HueTurb.SetTurb(std::move(turb)); }
  NativeInt GetCurrentTurbRecordIdx(bool lagged) const {
    return HueTurb.GetCurrentTurbRecordIdx(lagged, PlayState());
  }
  TTurbulenceRecord* GetCurrentTurbRecord() const { return HueTurb.GetCurrentTurbRecord(PlayState()); }
  void LoadHuestograms();

  // ---- servable files ----
  void AddServable(const UnicodeString& fileName);
  void CloseServables();
  Int64 GetServableFileChunk(void* buffer, Int64 index, Int64 offset, Int64 maxCount, Int64& fileSize);
  Int64 ServableCount() const;

  // ---- effect controls (remaster, stems, pitch, gains, equalisers) ----
  // Remaster: the track's preference ("remaster", "dubstep" read as "optimal"), the profile that
  // applies (empty for none), the measurement of the track started by the loader, the match against
  // the reference handed to the remaster stage, and the status line of the main window.
  UnicodeString GetRemasterPreference() const;
  void SetRemasterPreference(const UnicodeString& name);
  UnicodeString EffectiveRemaster() const;
  void StartRemaster();
  void StopRemaster();
  void ApplyRemaster(bool force);
  // The status text followed by the peaks since the previous call and the stage's restarts.
  UnicodeString RemasterStatus();
  // The status text alone ("analysing", "failed", "off (track)", "optimal (default) @ -2.0 st", ...).
  UnicodeString RemasterStatusText() const { return FRemasterStatus.Get(); }
  // The profile name and pitch last handed to the stage ("optimal@-2.00"), empty when none.
  UnicodeString RemasterAppliedKey() const { return FRemasterAppliedKey.Get(); }
  bool RemasterTargetReady() const;
  // Stems: the job started by the loader, the channels installed into the stem-mix stage on the GUI
  // thread, the user's gains, mutes and switch.
  void StartStems();
  void ReleaseStems();
  void SyncStems();
  void ToggleStems();
  void StemSettingsChanged();
  bool StemsWanted() const { return FStemsWanted.load(); }
  bool StemsEngaged();
  TStemState StemState();
  UnicodeString StemStatus();
  Single StemProgress();
  Single GetStemGain(LongInt stem) const;
  bool GetStemMute(LongInt stem) const;
  // 0 when the stem is muted, else its gain (stem 0 to 3).
  Single StemLevel(LongInt stem) const;
  void SetStemGain(LongInt stem, Single gain);
  void SetStemMute(LongInt stem, bool mute);
  IPtr<IHolder<Tmodosc_MultiBandEQ>> StemEQ(LongInt stem);
  Single StemPeakBetween(LongInt stem, double from, double to);
  // Pitch of a karaoke deck in semitones.
  Single GetPitchSemitones() const;
  void SetPitchSemitones(Single semitones);
  // Seconds by which the audio heard trails the audio the deck renders while its pitch stage shifts
  // (0 otherwise); the positions the deck reports are this much earlier.
  double PitchLatencySeconds() const;
  void SyncGain();
  void SyncEQ();
  Single GetBoost() const { return Boost.load(); }
  void SetBoost(Single value);
  // The track's level in decibels ("gain_db"); the level stage plays 10^(dB/20).
  Single GetGainDB() const;
  void SetGainDB(Single db);
  // The normalising and level gains the chain applies (1 without those stages).
  Single TotalGainCompensation() const;
  void SetSalt(Single level);
  Single GetNormalizeLevel() const;
  void SetNormalizeLevel(Single level);

  // ---- names ----
  UnicodeString MetaPathBase() const;
  UnicodeString FullParamsFileName() const;
  UnicodeString GetParamsFile() const;
  UnicodeString FullBasisFileName() const;
  UnicodeString FullMp3FileName() const;
  UnicodeString FullVideoFileName() const;
  UnicodeString FullHueFileName() const;
  UnicodeString GetHueFile() const;
  UnicodeString FullTurbFileName() const;
  UnicodeString GetScriptFile() const;
  UnicodeString GetLockFile() const;
  UnicodeString ScreenVideoFileName() const;
  bool UsesStandIn() const { return !StandInVideo.empty(); }
  UnicodeString MainKaraokeFile() const;
  UnicodeString FinalKaraokeVideoFile() const;
  UnicodeString FinalKaraokeAudioFile() const;
  // This deck's own private work folder, slashed: <private base>Karaoke/Server/Track<n>/.
  UnicodeString TrackTempPath() const;
  bool IsZip() const;
  bool NeedsExtraction() const { return IsZip(); }
  UnicodeString ZipFileName() const;
  UnicodeString GetVideoFileFromParams() const;
  // Deletes the leftovers of an earlier conversion (.mp0 .mp1 .rw0 .rw1) and the .hue and .mp3 files.
  static void CleanTempFiles(const UnicodeString& fileName);

  // ---- params ----
  Single GetParam(UnicodeStringView name, Single def) const;
  bool GetParam(UnicodeStringView name, bool def) const;
  bool GetParamBool(UnicodeStringView name, bool def) const { return GetParam(name, def); }
  Int64 GetParamInt(UnicodeStringView name, Int64 def) const;
  UnicodeString GetParamStr(UnicodeStringView name, const UnicodeString& def) const;
  void SetParam(UnicodeStringView name, Single value, bool save);
  void SetParam(UnicodeStringView name, bool value, bool save);
  void SetParam(UnicodeStringView name, const UnicodeString& value, bool save);
  void SetParam(UnicodeStringView name, const char16_t* value, bool save) {
    SetParam(name, UnicodeString(value), save);
  }
  Integer GetCX() const;
  Integer GetCY() const;
  void SetCX(Integer value);
  void SetCY(Integer value);
  void SetZoom(Single value);
  // Saves the params and the script when the track has a script file.
  void SaveToFile();
  // Saves the track's own script and params files; name only selects the lock that orders saves of
  // one track from different threads.
  void SaveToFile(const UnicodeString& name);
  // Writes the params list to the params file.
  void SaveParams();

 protected:
  // The scrub cool-down work: waits 8 s on the ticker (ends early when the deck goes).
  void ScrubWait();
  std::atomic<bool> FClosing{false};

 private:
  // The hold of the sampling lock by a control or the loader: logged from 20 ms and kept as the longest.
  void NoteSamplingHold(const UnicodeString& where, double waitMs, double holdMs, Int64 fileOpens);
  // The lock that guards the remaster target: the controller's remaster lock, or the deck's own
  // without a controller.
  std::recursive_mutex& RemasterTargetLock() const;
  void MeasureRemaster(LongInt generation, const UnicodeString& audio, const UnicodeString& cache);
  // The position of the oscillator as heard (the pitch stage's delay taken off while it shifts).
  double HeardPositionInSeconds(TDeckStreamOscillator& osc) const;
  UnicodeString ParamText(UnicodeStringView name) const;
  UnicodeString MetaJoined(UnicodeStringView ext) const;
  void SetValueText(UnicodeStringView name, const UnicodeString& text, bool save);
  // Builds the chain on the opened audio (SyncLoad's chain step).
  void BuildChain(bool conform);
  // Takes the stages out of the chain and retires the oscillator and fade (sampling lock held).
  void TearDownChain(std::vector<std::shared_ptr<void>>& released);
  // The turbulence analysis of the deck's audio file, started; RunTurbulence waits for it and installs it.
  TTurbHolder StartTurbulence();
  void RunTurbulence(TTurbHolder holder);
  std::atomic<bool> FPrepared{false};
  std::atomic<Int64> FLastScrubTick{0};

  // ---- remaster state ----
  // Raised by every stop: a measurement of an older generation never touches the deck.
  std::atomic<LongInt> FRemasterGeneration{0};
  std::mutex FRemasterJobLock;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRemasterJob;
  // Guarded by RemasterTargetLock().
  mastering::TSideAnalysis FRemasterTarget;
  bool FRemasterTargetReady = false;
  mutable std::recursive_mutex FOwnRemasterLock;
  // Orders whole applications of a profile (the measurement thread and the GUI may both apply).
  std::mutex FRemasterApplyLock;
  TLockedText FRemasterStatus;
  TLockedText FRemasterAppliedKey;

  // ---- stem state ----
  std::atomic<bool> FStemsWanted{false};
  std::array<std::atomic<Single>, 4> FStemGains{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<std::atomic<bool>, 4> FStemMutes{false, false, false, false};
  // Guarded by StemLock; owned by the deck once installed.
  TStemChannels FInstalledStems;
  // Background saves of stem settings still running (waited for before the deck goes).
  std::mutex FSettingsSavesLock;
  std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> FSettingsSaves;
};

// The text of a single-precision number as the params store it (general format: 1, 0.5, -3.25).
UnicodeString SingleToParamText(Single value);

}  // namespace zp
