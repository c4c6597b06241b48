// Loading a track onto a deck: params and script, the catalogue's preparation, the karaoke work
// folder, the conversion of missing converted files, the stand-in video, the audio decoded once into
// memory, the effect chain hung on the output, the colour and turbulence data, and the steps after
// the deck is prepared. The audio thread keeps rendering the other decks throughout: this deck's
// sampling lock is held only to take the old chain apart and to attach the new one, which is built
// before the lock is taken.
#include <chrono>
#include <cmath>
#include <random>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_controller.h"
#include "audio/decks/deck_hooks.h"
#include "audio/effects/equalisers.h"
#include "audio/effects/fade_gain.h"
#include "audio/graph/audio_clock.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/mastering/remaster_stage.h"
#include "audio/stems/pitch_stage.h"
#include "audio/stems/soundtouch_library.h"
#include "audio/stems/stem_mix.h"
#include "audio/stems/track_stems.h"
#include "audio/media/track_package.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/files/file_compare.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/streams/text_files.h"
#include "foundation/platform/file_open_count.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

UnicodeString ClassNameOf(const std::exception& e) {
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

// The named locks that order loads of one file: the controller's, or this process's own when the
// deck works without a controller (a probe at start-up, a tool).
TNamedLocks& LoadLocks() {
  if (TzpDecks* d = Decks.load(); d != nullptr && d->NamedLocks != nullptr) return *d->NamedLocks;
  static TNamedLocks* own = New<TNamedLocks>();
  return *own;
}

// Wait and hold of the sampling lock, in microseconds of the steady clock.
struct THoldTimer {
  using clock = std::chrono::steady_clock;
  clock::time_point Asked = clock::now();
  clock::time_point Entered;
  Int64 OpensEntered = 0;
  void Enter() {
    Entered = clock::now();
    OpensEntered = ThreadFileOpenCount();
  }
  double WaitMs() const { return std::chrono::duration<double, std::milli>(Entered - Asked).count(); }
  double HoldMs() const { return std::chrono::duration<double, std::milli>(clock::now() - Entered).count(); }
  // Files opened (programs started) by this thread since Enter.
  Int64 Opens() const { return ThreadFileOpenCount() - OpensEntered; }
};

// Reads the script file's lines; the deck's list is replaced under its params lock, which also guards
// the script's saving.
void LoadScriptLines(TPlaybackTrack& deck, const UnicodeString& file) {
  std::vector<UnicodeString> lines;
  const UnicodeString text = LoadStringFromFile(file);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == UnicodeString::npos) end = text.size();
    UnicodeString line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (!(end == text.size() && line.empty())) lines.push_back(line);
    start = end + 1;
  }
  std::lock_guard<std::recursive_mutex> g(deck.ParamsLock);
  deck.ScriptLines = std::move(lines);
}

void ClearScriptLines(TPlaybackTrack& deck) {
  std::lock_guard<std::recursive_mutex> g(deck.ParamsLock);
  deck.ScriptLines.clear();
}

}  // namespace

bool TPlaybackTrack::BeginLoad(const UnicodeString& file, bool karaoke) {
  LoadFailed = false;
  LoadErrorText.clear();
  WantedFile = file;
  Karaoke = karaoke;
  return true;
}

void TPlaybackTrack::LoadParams() {
  const UnicodeString file = GetParamsFile();
  {
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    Params->Clear();
    if (FileExistsEx(file)) Params->LoadFromFile(file);
    Params->FileName = file;
  }
  if (GetParam(u"NeedsCleanX", false)) CleanTempFiles(file);
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  Params->GetItem(u"NeedsCleanX")->SetValue(u"false");
}

void TPlaybackTrack::SaveParams() {
  if (ParamsFileName.empty()) return;
  const UnicodeString file = GetParamsFile();
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  Params->Modified = true;
  Params->SaveToFile(file);
}

void TPlaybackTrack::LoadFromFile(const UnicodeString& fileName) {
  TNamedLocks& locks = LoadLocks();
  const UnicodeString lockName = ExtractFileName(fileName);
  locks.GetLock(lockName, true);
  UnicodeString stage = u"init";
  try {
    LoadFailed = false;
    Loaded = false;
    stage = u"save previous";
    if (GetOsc() && SameText(Cues.CuesSourceFile, GetParamsFile())) {
      zp::Log(u"[CUES] still loaded at the next load (no unload): saving its cues to " + GetParamsFile());
      SaveCues();
      SaveParams();
    }
    Cues.CuesSourceFile.clear();
    // Characters still waiting for their save reach the old track's file before its params go.
    Characters.FlushCharacterSave(*this, true);
    ParamsFileName = fileName;
    ClearScriptLines(*this);
    stage = u"params clear";
    {
      std::lock_guard<std::recursive_mutex> g(ParamsLock);
      Params->Clear();
    }
    stage = u"params load";
    if (const UnicodeString p = GetParamsFile(); FileExistsEx(p)) {
      std::lock_guard<std::recursive_mutex> g(ParamsLock);
      Params->LoadFromFile(p);
    }
    stage = u"script load 1";
    if (const UnicodeString sf = GetScriptFile(); !sf.empty() && FileExistsEx(sf)) LoadScriptLines(*this, sf);
    stage = u"script clear+load 2";
    ClearScriptLines(*this);
    if (const UnicodeString sf = GetScriptFile(); !sf.empty() && FileExistsEx(sf)) LoadScriptLines(*this, sf);
    stage = u"sync load";
    SyncLoad(true, true, true, true, Karaoke.load());
    stage = u"sync gain";
    SyncGain();
    stage = u"sync eq";
    SyncEQ();
  } catch (const std::exception& e) {
    LoadFailed = true;
    LoadErrorText = ClassNameOf(e) + u" at [" + stage + u"]: " + ExceptionMessage(e);
    zp::Log(u"LoadFromfile #" + IntToStr(DeckNumber) + u" failed at [" + stage + u"]: " + ClassNameOf(e) +
            u": " + ExceptionMessage(e) + u" [sFile=\"" + fileName + u"\"]");
    TrackState = tsFailedToLoad;
  }
  locks.ReleaseLock(lockName, true);
}

void TPlaybackTrack::SyncLoad(bool loadParams, bool loadScript, bool buildAudio, bool buildHue,
                              bool karaoke) {
  const TDeckHooks hooks = GetDeckHooks();
  try {
    if (DeckNumber >= 0) OnTrackUnloading(this);
    if (karaoke) buildHue = false;
    Karaoke = karaoke;
    TReentrantGuard transition(TransitionLock);

    // The old chain leaves the output first (that waits for the device's render pass), and the jobs
    // that use it end, both before the sampling lock is taken.
    if (const auto osc = GetOsc()) {
      SaveCues();
      SaveParams();
      osc->SetMasterStream(nullptr);
      osc->Pause();
    }
    StopRemaster();
    if (Stems) Stems->CancelJob();
    ReleaseStems();
    {
      std::vector<std::shared_ptr<void>> released;
      THoldTimer timer;
      double hold = 0;
      Int64 opens = 0;
      {
        TReentrantGuard sampling(SamplingLock);
        timer.Enter();
        SetPrepared(false);
        Loaded = false;
        TearDownChain(released);
        hold = timer.HoldMs();
        opens = timer.Opens();
      }
      // The stages are freed after the lock is left: freeing one may end its worker.
      released.clear();
      NoteSamplingHold(u"load: DestroySoundObjects", timer.WaitMs(), hold, opens);
    }
    Log(u"load: chain cleared");

    if (loadParams) {
      Characters.FlushCharacterSave(*this, true);
      LoadParams();
      if (hooks.PrepareCachedTrack) hooks.PrepareCachedTrack(FullParamsFileName(), Karaoke.load());
      LoadParams();
      if (loadScript) {
        if (const UnicodeString sf = GetScriptFile(); !sf.empty() && FileExistsEx(sf))
          LoadScriptLines(*this, sf);
      }
      Log(u"load: params read");
    }
    if (Karaoke.load()) PrepareKaraokeTemp();

    bool cached = false;
    {
      std::lock_guard<std::recursive_mutex> g(ParamsLock);
      cached = PlaybackUsesCache(*Params);
    }
    bool conform = false;
    if (!Karaoke.load() && !cached) {
      for (const UnicodeString& f :
           {FullHueFileName(), FullVideoFileName(), FullMp3FileName(), FullTurbFileName()})
        if (!FileExistsEx(f)) {
          conform = true;
          break;
        }
    }
    if (conform) {
      TOwned<Tcmd_VideoToZadVideo> c(New<Tcmd_VideoToZadVideo>());
      const UnicodeString input = FullBasisFileName();
      c->SetInputFile(input);
      const UnicodeString folder = ExtractFilePath(input) + u"vmq_metadata" + u"/";
      ForceDirectories(folder);
      c->SetOutputFile(folder + ExtractFileName(input));
      c->Start();
      c->WaitFor(-1);
      Log(u"load: conformed");
    }

    StandInVideo.clear();
    StandInOffset = 0;
    if (!Karaoke.load() && !ParamsFileName.empty() && !FileExistsEx(FullVideoFileName())) {
      TzpDecks* d = Decks.load();
      const UnicodeString standIn = d != nullptr ? d->PickStandInVideo() : UnicodeString();
      if (!standIn.empty()) {
        StandInVideo = standIn;
        static thread_local std::mt19937 rng{std::random_device{}()};
        StandInOffset = static_cast<double>(std::uniform_int_distribution<int>(0, 599)(rng));
        zp::Log(u"No video of its own: stand-in " + standIn);
      }
    }

    // The turbulence analysis reads the audio file on its own: it runs while the chain decodes the
    // same file, and is waited for where the load takes it up.
    TTurbHolder turbulence;
    // A load that fails before the analysis is taken up still waits for it; its own error (the same
    // file failing again) is not the one the load reports.
    struct TTurbWait {
      TTurbHolder& Holder;
      ~TTurbWait() {
        if (!Holder) return;
        try {
          Holder->o()->WaitFor(-1);
        } catch (const std::exception&) {
        }
      }
    } turbWait{turbulence};
    if (buildAudio) turbulence = StartTurbulence();

    if (buildAudio || conform) BuildChain(conform);

    if ((buildHue || conform) && (!cached || FileExistsEx(FullHueFileName()))) {
      TDeckHueTurbulence::PrepareHuestogram(*this, [this](const UnicodeString& text) { Log(text); });
      LoadHuestograms();
      Log(u"load: colour track");
    }
    if (buildAudio) RunTurbulence(std::move(turbulence));

    CloseServables();
    SetPrepared(true);
    Loaded = true;
    zp::Log(u"[DECK] ready track=" + IntToStr(DeckNumber) + u" metadata=" + FullParamsFileName() + u"; " +
            LiveAudioObjects());
  } catch (const std::exception& e) {
    zp::Log(u"[DECK] failed track=" + IntToStr(DeckNumber) + u" metadata=" + FullParamsFileName() + u" " +
            ClassNameOf(e) + u": " + ExceptionMessage(e) + u" at SyncLoad");
    if (dynamic_cast<const ERangeError*>(&e) != nullptr && GetPrepared()) {
      zp::Log(u"[DECK] track=" + IntToStr(DeckNumber) +
              u" range error after the deck was prepared: tolerated");
    } else {
      LoadErrorText = ExceptionMessage(e);
      TrackState = tsFailedToLoad;
    }
    return;
  }

  if (buildAudio) {
    try {
      StartRemaster();
    } catch (const std::exception& e) {
      zp::Log(u"[REMASTER] not started: " + ExceptionMessage(e));
    }
    try {
      StartStems();
    } catch (const std::exception& e) {
      zp::Log(u"[STEMS] not started: " + ExceptionMessage(e));
    }
  }
  auto guarded = [this](const char16_t* step, const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      zp::Log(u"TPlaybackTrack #" + IntToStr(DeckNumber) + u": LoadFromfile post-Prepared " +
              UnicodeString(step) + u" raised: " + ClassNameOf(e) + u": " + ExceptionMessage(e));
    }
  };
  guarded(u"LoadCues", [&] { LoadCues(); });
  guarded(u"GotoIn", [&] { GotoIn(); });
  guarded(u"AddServable", [&] { AddServable(ScreenVideoFileName()); });
  guarded(u"LoadCharacter", [&] { Characters.LoadCharacter(*this); });
  if (DeckNumber >= 0 && OnTrackLoaded) guarded(u"onTrackLoaded", [&] { OnTrackLoaded(this); });
  Log(u"load: done");
}

void TPlaybackTrack::BuildChain(bool conform) {
  const UnicodeString audio = FullMp3FileName();
  zp::Log(u"[DECK] load track=" + IntToStr(DeckNumber) + u" metadata=" + FullParamsFileName() + u" audio=" +
          audio + u" video=" + FullVideoFileName() + u" conform=" + (conform ? u"True" : u"False"));

  // The audio is decoded once; the oscillator that plays it owns it.
  auto osc = NewChainH<TDeckStreamOscillator>();
  osc->GiveStream(new TSoundStream(audio, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
  // A file-backed stream (WAV, raw PCM) is read ahead by a worker, so the render thread never reads
  // the file; decoded audio is in memory already and needs none.
  if (TSoundStream* stream = osc->GetStream(); stream != nullptr && stream->StartReadAhead())
    Log(u"load: reading ahead " + ExtractFileName(audio));
  osc->FileName = audio;
  osc->OnBeginSampling = [this](TOscillatorObject* s) { SSO_OnBeginSampling(s); };
  osc->OnEndSampling = [this](TOscillatorObject* s) { SSO_OnEndSampling(s); };
  osc->Pause();

  auto fade = NewChainH<Tmodosc_Fade>();
  auto boost = NewChainH<TModosc_Gain>();

  // Tracks from before the level in decibels carry a linear "boost"; it becomes "gain_db" once.
  {
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    if (Params->GetItemEx(u"gain_db", u"").empty() && !Params->GetItemEx(u"boost", u"").empty()) {
      double gain = GetParam(u"Boost", 1.0f);
      if (!Karaoke.load() && GetParam(u"BoostCuts", 0.0f) < 1) gain /= 2;
      if (Karaoke.load()) gain /= 2;
      if (gain > 0.0001) {
        const double db = std::clamp(20.0 * std::log10(gain), -12.0, 26.0);
        Params->GetItem(u"gain_db")->SetValue(SingleToParamText(static_cast<Single>(db)));
      }
    }
  }

  auto normalize = NewChainH<TModosc_Gain>();
  normalize->gain = GetParam(u"NormalizeLevel_New", 1.0f);
  auto level = NewChainH<TModosc_Gain>();
  level->gain = static_cast<Single>(std::pow(10.0, GetParam(u"gain_db", 0.0f) / 20.0));
  auto eq = NewChainH<Tmodosc_MultiBandEQ>();
  eq->SetBandCount(5);
  for (int i = 0; i < 5; ++i) eq->SetBands(i, GetParam(u"eq_band" + IntToStr(i), 1.0f));
  const std::array<Single, 4> xovers{50, 425, 900, 4000};
  for (int i = 0; i < 4; ++i)
    eq->SetCrossovers(i, GetParam(u"eq_xover" + IntToStr(i), xovers[static_cast<size_t>(i)]));
  auto salt = NewChainH<Tmodosc_SaltEQ>();
  TChainH<TSoundModifierOscillator> stemMix = NewChainH<Tmodosc_StemMix>();
  auto remaster = NewChainH<Tmodosc_Remaster>();
  remaster->StreamSource = osc.get();
  remaster->GainSource = normalize.get();

  TChainH<TSoundModifierOscillator> pitch;
  if (Karaoke.load()) {
    const double semitones = PendingSemitones.load();
    Log(u"SyncLoad pitch: PendingSemitones=" + FloatToStr(semitones));
    SetParam(u"karaoke_pitch", static_cast<Single>(semitones), true);
    if (SoundTouchLoaded()) {
      auto stage = NewChainH<Tmodosc_SoundTouch>();
      stage->SetPitch(static_cast<Single>(semitones));
      pitch = stage;
    } else {
      Log(u"SyncLoad pitch: SoundTouch NOT loaded, skipping pitch modifier");
    }
  }

  // The new oscillator is on no output yet, so nothing renders it while its stages are attached.
  osc->AddModifier(salt.get(), false);
  if (stemMix) osc->AddModifier(stemMix.get(), false);
  osc->AddModifier(eq.get(), false);
  osc->AddModifier(normalize.get(), false);
  if (pitch) osc->AddModifier(pitch.get(), false);
  {
    TzpDecks* d = Decks.load();
    std::unique_lock<std::recursive_mutex> rl;
    if (d != nullptr) rl = std::unique_lock<std::recursive_mutex>(d->RemasterLock);
    osc->AddModifier(remaster.get(), false);
  }
  osc->AddModifier(level.get(), false);
  osc->AddModifier(boost.get(), false);
  osc->AddModifier(fade.get(), false);
  fade->SetLevel(0);

  // Under the sampling lock the finished chain becomes the deck's.
  THoldTimer timer;
  double hold = 0;
  Int64 opens = 0;
  {
    TReentrantGuard sampling(SamplingLock);
    timer.Enter();
    {
      std::lock_guard<std::mutex> g(ChainLock);
      StreamOscillator = osc;
      Stream = osc->GetStream();
      Fade = fade;
      BoostGain = boost;
      NormalizeGain = normalize;
      LevelGain = level;
      MultiBandEQ = eq;
      SaltEQ = salt;
      StemMix = stemMix;
      Remaster = remaster;
      Pitch = pitch;
    }
    hold = timer.HoldMs();
    opens = timer.Opens();
  }
  NoteSamplingHold(u"load: building the chain", timer.WaitMs(), hold, opens);
  SetBoost(GetParam(u"fader_gain", 1.0f));
  // Joining the output waits for the device's render pass, so it happens after the lock is left; the
  // oscillator is paused and its chain complete.
  if (TzpDecks* d = Decks.load(); d != nullptr && d->Device != nullptr)
    osc->SetMasterStream(IPtr<ISoundOscillatorRenderer>(static_cast<ISoundOscillatorRenderer*>(d->Device)));
  Log(u"load: chain built");
}

TTurbHolder TPlaybackTrack::StartTurbulence() {
  bool cached = false;
  {
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    cached = PlaybackUsesCache(*Params);
  }
  TTurbHolder holder = MakeHolder(New<Tcmd_GenerateTurbulenceData>());
  Tcmd_GenerateTurbulenceData* turb = holder->o();
  turb->FileName = FullMp3FileName();
  if (cached) turb->CloudSidecar = FullTurbFileName();
  turb->Start();
  return holder;
}

void TPlaybackTrack::RunTurbulence(TTurbHolder holder) {
  const bool cached = [this] {
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    return PlaybackUsesCache(*Params);
  }();
  Tcmd_GenerateTurbulenceData* turb = holder->o();
  turb->WaitFor(-1);
  SetTurb(holder);
  if (cached && GetParamStr(u"CloudTurbFile", u"").empty()) {
    try {
      if (auto publish = GetDeckHooks().PublishGeneratedFile)
        publish(FullParamsFileName(), turb->TurbFileName(), Karaoke.load(), u"turb");
    } catch (const std::exception& e) {
      zp::Log(u"[CLOUD] turbulence data not queued for upload: " + ExceptionMessage(e));
    }
  }
  if (GetNormalizeLevel() == 0.0f) {
    Single largest = 0;
    for (NativeInt i = 0; i < turb->GetCount(); ++i) {
      Single v = 0;
      std::memcpy(&v, reinterpret_cast<const Byte*>(turb->GetRecord(static_cast<LongInt>(i))) + 260,
                  sizeof v);
      largest = std::max(largest, v);
    }
    if (largest > 0) SetNormalizeLevel(1.0f / largest);
  }
  Log(u"load: turbulence");
}

void TPlaybackTrack::LoadCues() {
  const auto osc = GetOsc();
  const auto turb = TurbH();
  Cues.LoadCues(*this, osc != nullptr, osc ? static_cast<double>(LengthInSeconds()) : 0.0,
                turb ? turb->o() : nullptr);
}

void TPlaybackTrack::SaveCues() {
  Cues.SaveCues(*this, GetOsc() != nullptr);
}

void TPlaybackTrack::LoadHuestograms() {
  HueTurb.LoadHuestograms(GetHueFile(), [this](const UnicodeString& text) { Log(text); });
}

void TPlaybackTrack::PrepareKaraokeTemp() {
  {
    std::lock_guard<std::recursive_mutex> g(ParamsLock);
    if (PlaybackUsesCache(*Params)) return;
  }
  for (int attempt = 0; attempt < 11; ++attempt) {
    try {
      CloseServables();
      const UnicodeString main = MainKaraokeFile();
      if (main.empty()) return;
      const UnicodeString temp = TrackTempPath();
      UnicodeString copy;
      if (NeedsExtraction()) {
        EmptyFolderNoFollow(temp);
        UnzipFile(ZipFileName(), temp);
        copy = main;
      } else {
        copy = temp + ExtractFileName(main);
        CopyFile(main, copy);
        for (const char16_t* ext : {u".mp3", u".wav"}) {
          const UnicodeString companion = ChangeFileExt(main, ext);
          if (FileExistsEx(companion)) {
            CopyFile(companion, temp + ExtractFileName(companion));
            break;
          }
        }
      }
      if (!SameText(ChangeFileExt(main, u"") + u".cdg", main)) VideoToZADVideo(true, copy, copy);
      CloseServables();
      AddServable(copy);
      return;
    } catch (const std::exception& e) {
      zp::Log(u"could not load track " + ExceptionMessage(e));
    }
  }
}

}  // namespace zp
