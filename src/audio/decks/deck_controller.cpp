// The deck controller: construction with the settings read at start, shutdown, the decks' roles, the
// shared values of the main window and the display link, the stand-in videos, the file-error request
// and the remaster reference cache.
#include "audio/decks/deck_controller.h"

#include <random>

#include "audio/decks/hue_render.h"
#include "audio/effects/fade_gain.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/mastering/reference_profiles.h"
#include "audio/media/media_names.h"
#include "audio/media/track_package.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/files/file_compare.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
#include "foundation/strings/conversions.h"
#include "net/fat_messages.h"

namespace zp {

std::atomic<TzpDecks*> Decks{nullptr};

namespace {

// The stand-in video cache of the "standin_video" folder.
std::mutex GStandInLock;
std::vector<UnicodeString> GStandIns;
bool GStandInsListed = false;
UnicodeString GStandInsFolder;
Int64 GStandInsAt = 0;
UnicodeString GStandInLast;

std::mt19937& StandInRandom() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

}  // namespace

TzpDecks::TzpDecks() = default;

TzpDecks::TzpDecks(IAudioBackend* backend) : FBackend(backend) {}

TzpDecks::~TzpDecks() = default;

void TzpDecks::Init() {
  TSharedObject::Init();
  Construct(FBackend);
}

void TzpDecks::Construct(IAudioBackend* backend) {
  Device = backend != nullptr ? New<TSoundDevice_PortAudio>(*backend) : New<TSoundDevice_PortAudio>();
  Device->SetBufferSize(11025);
  Device->SetRemote(true);
  Output.Device = Device;
  Output.LoadUDPSettings();
  Output.Duck = [this](bool on) { Attenuate(on); };

  const bool remote = APGet(u"remote_audio", true);
  Device->SetRemote(remote);
  const bool monitor = remote ? APGet(u"local_audio_monitor", true) : true;
  Device->LocalOutput = APGet(u"local_audio_output", !remote || monitor);
  const UnicodeString outputDevice = APGet(u"audio_output_device", u"");
  if (!outputDevice.empty()) Device->SetOutputDevice(outputDevice);
  Output.NetAudioLatencyMs = static_cast<Single>(APGet(u"NetAudioLatencyMs", 0.0));
  TechDifficultiesFile = APGet(u"TechDifficultiesFile", u"");
  RemasterReference = mastering::CurrentRemasterName(APGet(u"RemasterReference", u"optimal"));
  // A stored folder is written back with its trailing separator. The built-in folder is used but not
  // stored: the setting holds only a folder the user chose, so onboarding still asks for the filler
  // folder on a first start (once the decks made the built-in folder's metadata folder, a stored
  // built-in folder would pass for one set up).
  const UnicodeString stored = APGet(u"media_path", u"");
  const UnicodeString media = Slash(stored.empty() ? GetHomeRoot() + u"MusicVideos" : stored);
  MediaPath = media;
  if (!stored.empty() && stored != media) APPut(u"media_path", media);
  FastPath = Slash(APGet(u"fast_path", AppDataPath() + u"fast"));
  APPut(u"fast_path", FastPath);
  Output.AudioSync = static_cast<Single>(APGet(u"AudioSync", 0.0));
  Output.VideoSync = static_cast<Single>(APGet(u"VIDEOSync", 0.0));
  Output.ZADSync = static_cast<Single>(APGet(u"ZADSync", 0.0));

  for (int i = 0; i < 4; ++i) {
    Tracks[static_cast<size_t>(i)] = std::make_unique<TPlaybackTrack>(i);
    Tracks[static_cast<size_t>(i)]->MediaPathBase = media;
  }
  Tracks[4] = std::make_unique<TPlaybackTrack>(-1);
  Tracks[4]->MediaPathBase = media;
  Tracks[2]->Karaoke = true;

  // The file service's share root lies in this user's private temporary folder.
  CustomShareRoot = PrivateMediaTempBase() + u"Karaoke/";
  ForcePrivateDirectories(CustomShareRoot);
  SetSaltLevel(0);
  CharacterServer.Start(TCharacterServer::CharacterPort());
}

void TzpDecks::Detach() {
  if (!Detached) {
    try {
      CharacterServer.Stop();
    } catch (const std::exception& e) {
      Log(u"character server did not stop: " + UTF8ToString(e.what()));
    }
    StopAudio();
    ShuttingDown = true;
    for (auto& t : Tracks) t.reset();
    // The output settings let go of the device before it goes.
    Output.Device = nullptr;
    if (Device != nullptr) {
      Device->Free();
      Device = nullptr;
    }
  }
  TSharedObject::Detach();
}

// ---- decks ----

void TzpDecks::StampCharacter(Byte code) {
  if (ShuttingDown.load()) return;
  if (TPlaybackTrack* t = ActiveTrack()) t->SetCharacterAtNowTime(static_cast<NativeInt>(code));
}

TPlaybackTrack* TzpDecks::ActiveTrack() const {
  const Int64 i = ActiveIndex.load();
  return i >= 0 && i <= 3 ? Tracks[static_cast<size_t>(i)].get() : Tracks[4].get();
}

TPlaybackTrack* TzpDecks::InactiveTrack() const {
  const Int64 i = InactiveIndex.load();
  return i >= 0 && i <= 1 ? Tracks[static_cast<size_t>(i)].get() : Tracks[0].get();
}

TPlaybackTrack* TzpDecks::AudibleTrack() const {
  TPlaybackTrack* best = nullptr;
  Single bestLevel = 0;
  for (size_t i = 0; i < 4; ++i) {
    TPlaybackTrack* t = Tracks[i].get();
    if (t == nullptr) continue;
    const auto fade = t->GetFade();
    if (!fade) continue;
    const Single level = fade->GetFCur();
    if (best == nullptr || level > bestLevel) {
      best = t;
      bestLevel = level;
    }
  }
  return best;
}

Int64 TzpDecks::NextTrackToPlay() const {
  return Alternate.load() ? InactiveIndex.load() : 0;
}

void TzpDecks::NextInactiveTrack() {
  InactiveIndex = (InactiveIndex.load() + 1) % 2;
}

void TzpDecks::UnloadTrack(Int64 index) {
  if (index >= 0 && index < 5 && Tracks[static_cast<size_t>(index)])
    Tracks[static_cast<size_t>(index)]->Unload();
}

// ---- callbacks and shared values ----

void TzpDecks::SetOnTrackLoaded(TTrackCallback proc) {
  OnTrackLoaded = proc;
  for (size_t i = 0; i < 4; ++i) Tracks[i]->OnTrackLoaded = proc;
}

void TzpDecks::SetOnTrackUnloading(TTrackCallback proc) {
  OnTrackUnloading = proc;
  for (size_t i = 0; i < 4; ++i) Tracks[i]->OnTrackUnloading = proc;
}

void TzpDecks::SetPreferredOutCue(Int64 slot) {
  PreferredOutCue = slot;
  for (size_t i = 0; i < 4; ++i) {
    TPlaybackTrack* t = Tracks[i].get();
    const TTrackState s = t->TrackState.load();
    // A playing music-video deck already past the new out point's fade start keeps its own slot.
    if (i <= 1 && (s == tsPlaying || s == tsScrubPlay) && t->PreferredOutCue.load() != slot &&
        t->TimeToOut(slot) <= CueSpeed(CUE_OUT_SPEEDS, slot) + 1)
      continue;
    t->PreferredOutCue = slot;
  }
}

void TzpDecks::SetSaltLevel(Single level) {
  SaltLevel = level;
  for (size_t i = 0; i < 4; ++i)
    if (Tracks[i]) Tracks[i]->SetSalt(level);
}

void TzpDecks::SetTotalAnimationTime(Single seconds) {
  std::lock_guard<std::mutex> g(AnimationLock);
  TotalAnimationTime = seconds;
}

Single TzpDecks::GetTotalAnimationTime() {
  std::lock_guard<std::mutex> g(AnimationLock);
  return std::max(8.0f, TotalAnimationTime);
}

void TzpDecks::SetAnimationTimeRemaining(Single seconds) {
  std::unique_lock<std::mutex> g(AnimationLock, std::try_to_lock);
  if (g.owns_lock()) AnimationTimeRemaining = seconds;
}

Single TzpDecks::GetAnimationTimeRemaining() {
  std::lock_guard<std::mutex> g(AnimationLock);
  return AnimationTimeRemaining;
}

void TzpDecks::SetMediaPathBase(const UnicodeString& folder) {
  const UnicodeString media = Slash(folder);
  MediaPath = media;
  for (auto& t : Tracks)
    if (t) t->MediaPathBase = media;
  APPut(u"media_path", media);
}

UnicodeString TzpDecks::MetaPathBase() const {
  return DeckMetaPathFromBase(MediaPath.Get());
}

Integer TzpDecks::GetQueuePointer() {
  TObjectLockGuard g(this);
  return QueueState.NextIndex;
}

void TzpDecks::SetQueuePointer(Integer pointer) {
  TObjectLockGuard g(this);
  QueueState.NextIndex = pointer;
}

Int64 TzpDecks::GetCurrentlyPlayingIdx() {
  TObjectLockGuard g(this);
  return QueueState.PlayingIndex;
}

bool TzpDecks::StepQueuePointerOffPlaying() {
  {
    TObjectLockGuard g(this);
    if (QueueState.NextIndex != QueueState.PlayingIndex) return false;
    if (QueueState.NextIndex > 0) {
      ++QueueState.NextIndex;
      return true;
    }
  }
  // On the first item: the deck is asked outside the controller's lock (its chain has a lock of its
  // own), and the positions are checked again before the step.
  const TPlaybackTrack* active = ActiveTrack();
  if (!active || !active->GetIsPlaying()) return false;
  TObjectLockGuard g(this);
  if (QueueState.NextIndex != 0 || QueueState.PlayingIndex != 0) return false;
  ++QueueState.NextIndex;
  return true;
}

Integer TzpDecks::AdvanceQueuePointer() {
  TObjectLockGuard g(this);
  return ++QueueState.NextIndex;
}

void TzpDecks::Attenuate(bool on) {
  if (on) AttenuatedIndex = ActiveIndex.load();
  const Int64 i = AttenuatedIndex.load();
  if (i < 0 || i > 3) return;
  if (const auto fade = Tracks[static_cast<size_t>(i)]->GetFade()) fade->FadeNow(0, 0.2f, on ? 0.4f : 1.0f);
}

void TzpDecks::JukeChanged() {
  const IFatMessageQueue q = MMQ();
  if (q && q->o()) q->o()->QuickPost(u"JukeboxChange");
}

void TzpDecks::ProcessJukebox() {
  zp::ProcessJukebox(*this);
}

void TzpDecks::StartAudio() {
  if (Device != nullptr) Device->StartDeviceThread();
}

void TzpDecks::StopAudio() {
  if (Device != nullptr) Device->StopDeviceThread();
}

UnicodeString TzpDecks::GetStateDebug() const {
  return u"Deck State\r\n----------\r\nActiveTrack=" + IntToStr(ActiveIndex.load());
}

void TzpDecks::Log(const UnicodeString& text) const {
  zp::Log(u"DECK: " + text);
}

// ---- services for the loader and the remaster stage ----

UnicodeString TzpDecks::PickStandInVideo() {
  if (!SameText(APGet(u"novideo_mode", u"visual"), u"standin")) return u"";
  const UnicodeString p = Trim(APGet(u"standin_video", u""));
  if (p.empty()) return u"";
  if (FileExistsEx(p)) return p;
  if (!DirectoryExists(p)) return u"";
  std::lock_guard<std::mutex> g(GStandInLock);
  if (!GStandInsListed || !SameText(GStandInsFolder, p) || GetTicker() - GStandInsAt > 60000) {
    GStandIns = ListVideos(p);
    GStandInsListed = true;
    GStandInsFolder = p;
    GStandInsAt = GetTicker();
  }
  const size_t count = GStandIns.size();
  if (count == 0) return u"";
  size_t pick = std::uniform_int_distribution<size_t>(0, count - 1)(StandInRandom());
  if (count >= 2 && SameText(GStandIns[pick], GStandInLast))
    pick = (pick + 1 + std::uniform_int_distribution<size_t>(0, count - 2)(StandInRandom())) % count;
  GStandInLast = GStandIns[pick];
  return GStandInLast;
}

// The track is named by its params file or by its media file N, whose sidecars are N.params and N.lck in
// the metadata folder (of the media folder for a relative name, of N's own folder for an absolute one):
// only the params file's last extension is swapped, never the media file's.
void TzpDecks::DeclareFileError(const UnicodeString& file) {
  const size_t nameAt = file.size() - ExtractFileName(file).size();
  const bool isParams = file.size() - nameAt > 7 && SameText(file.substr(file.size() - 7), u".params");
  UnicodeString params;
  if (isParams)
    params = GetAbsoluteFileName(MetaPathBase(), file);
  else if (IsRelative(file))
    params = GetAbsoluteFileName(MetaPathBase(), file + u".params");
  else
    params = file.substr(0, nameAt) + u"vmq_metadata/" + file.substr(nameAt) + u".params";
  const UnicodeString lockFile = ChangeFileExt(params, u".lck");
  CPPut(params, u"NeedsCleanX", UnicodeString(u"true"));
  for (TPlaybackTrack* t : {ActiveTrack(), InactiveTrack()}) {
    if (t == nullptr || !SameText(t->GetParamsFile(), params)) continue;
    t->SetParam(u"NeedsCleanX", true, true);
    t->Unload();
    t->ParamsFileName = params;
  }
  if (!FileExistsEx(lockFile)) SaveStringAsFile(lockFile, u"whatever");
}

bool TzpDecks::RemasterRef(const UnicodeString& name, mastering::TSideAnalysis& analysis) {
  analysis = mastering::TSideAnalysis{};
  if (name.empty()) return false;
  {
    std::lock_guard<std::recursive_mutex> g(RemasterLock);
    for (size_t i = 0; i < RemasterRefNames.size(); ++i)
      if (SameText(RemasterRefNames[i], name)) {
        analysis = RemasterRefs[i];
        return true;
      }
  }
  mastering::TSideAnalysis loaded;
  if (!mastering::LoadRemasterReference(name, loaded)) return false;
  std::lock_guard<std::recursive_mutex> g(RemasterLock);
  RemasterRefNames.push_back(name);
  RemasterRefs.push_back(loaded);
  analysis = loaded;
  return true;
}

void TzpDecks::SetRemasterReference(const UnicodeString& name) {
  {
    std::lock_guard<std::recursive_mutex> g(RemasterLock);
    RemasterReference = name;
  }
  APPut(u"RemasterReference", name);
  zp::Log(u"[REMASTER] default reference = '" + name + u"'");
  for (size_t i = 0; i < 4; ++i) {
    if (!Tracks[i]) continue;
    try {
      Tracks[i]->ApplyRemaster(false);
    } catch (const std::exception& e) {
      zp::Log(u"[REMASTER] track=" + IntToStr(static_cast<Int64>(i)) + u" not re-designed: " +
              UTF8ToString(e.what()));
    }
  }
}

UnicodeString TzpDecks::GetRemasterReference() {
  std::lock_guard<std::recursive_mutex> g(RemasterLock);
  return RemasterReference;
}

// ---- the unit ----

namespace {

void DecksStart() {
  // Colour tracks of the track package are built by the decks' hue renderer.
  SetHueTrackBuilder(RenderHueTrack);
  Decks = New<TzpDecks>();
}

void DecksFinalize() {
  zp::Log(u"*** FINALIZE zpDecks START ***");
  if (TzpDecks* d = Decks.exchange(nullptr)) {
    zp::Log(u"*** Freeing global decks object ***");
    d->Free();
  } else {
    zp::Log(u"*** Global decks was nil during finalization ***");
  }
  zp::Log(u"*** FINALIZE zpDecks END ***");
}

}  // namespace

void RegisterUnit_zpDecks() {
  Init().RegisterProcs(u"zpDecks", &DecksStart, &DecksFinalize,
                       u"CommandProcessor,ManagedThread,ApplicationLayer,fatmessage");
}

}  // namespace zp
