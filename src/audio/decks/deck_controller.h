// The deck controller: the player's five decks (two alternating music-video decks, the karaoke deck,
// the technical-difficulties deck and the preparation deck), the output device that mixes them, the
// settings that shift the decks in time, the animation times the display link reports, the remaster
// reference cache, and the small services the loader and the main window use.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/decks/character_server.h"
#include "audio/decks/jukebox.h"
#include "audio/decks/output_settings.h"
#include "audio/decks/params_cache.h"
#include "audio/decks/playback_queue_state.h"
#include "audio/decks/playback_track.h"
#include "audio/mastering/track_analysis.h"
#include "foundation/objects/named_locks.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TSoundDevice_PortAudio;
class TAbstractSoundDevice;
class IAudioBackend;

using TJukeboxItemFunc = std::function<UnicodeString(bool bAdvanceToNext)>;
using TDeckQueuedEvent = std::function<void(Int64, Int64, Int64)>;

class TzpDecks : public TSharedObject {
  ZP_CLASS(TzpDecks, TSharedObject)
 public:
  // The output device is made on the given audio back end (PortAudio's when none is given).
  TzpDecks();
  explicit TzpDecks(IAudioBackend* backend);
  ~TzpDecks() override;
  void Init() override;
  void Detach() override;

  // The offsets, latencies and output tuning that shift the decks in time; spoken announcements.
  TOutputSettings Output;
  std::atomic<bool> ShuttingDown{false};
  UnicodeString FastPath;
  std::atomic<Int64> ActiveIndex{0};
  std::atomic<Int64> InactiveIndex{0};
  std::atomic<Int64> AttenuatedIndex{0};
  Int64 BanStartTick = 0, BanMs = 0;
  TPlaybackQueueState QueueState;
  UnicodeString WaitingKey;
  TTrackCallback OnTrackLoaded, OnTrackUnloading;
  std::atomic<Int64> PreferredOutCue{0};
  TLockedText MediaPath;
  TDeckQueuedEvent OnDeckQueued;
  std::atomic<Single> SaltLevel{0};
  std::atomic<Int64> FadeStateTick{0};
  std::atomic<LongInt> ScriptCursor{0};
  // The named locks that order loads and saves of a track's files; made with the controller and
  // freed after everything that uses them.
  TOwned<TNamedLocks> NamedLocksOwner{New<TNamedLocks>()};
  TNamedLocks* NamedLocks = NamedLocksOwner.get();
  // The library's quick params cache, filler stubs and hue builds (uses the named locks).
  TParamsCache ParamsCache{*NamedLocks};
  // Records character codes from the network into the active deck's character track.
  TCharacterServer CharacterServer{[this](Byte code) { StampCharacter(code); }};
  TSoundDevice_PortAudio* Device = nullptr;
  std::array<std::unique_ptr<TPlaybackTrack>, 5> Tracks;
  std::atomic<bool> JukeboxHold{false};
  TJukeboxItemFunc getNextItemForJukeBox, getNextItemForJukeBoxKaraoke;
  std::atomic<bool> AutoAdvanceKaraoke{false};
  std::atomic<bool> Alternate{false};
  // Written by the main window, read by the display link's threads.
  TLockedText AnnounceText, ShowTitle, VenueName, DJName, QRText;
  std::atomic<bool> HurryRequested{false};
  std::atomic<Int64> HurryTick{0};
  std::atomic<double> LastCueTime{0};
  TLockedText TechDifficultiesFile;
  // The jukebox and crossfade engine's own state (GUI thread).
  TJukeboxState Jukebox;

  // ---- decks ----
  TPlaybackTrack* ActiveTrack() const;
  TPlaybackTrack* InactiveTrack() const;
  TPlaybackTrack* KaraokeTrack() const { return Tracks[2].get(); }
  TPlaybackTrack* AudibleTrack() const;
  Int64 NextTrackToPlay() const;
  Int64 WouldBeActiveTrackIdx() const { return NextTrackToPlay(); }
  void NextInactiveTrack();
  void UnloadTrack(Int64 index);

  // ---- callbacks and shared values ----
  void SetOnTrackLoaded(TTrackCallback proc);
  void SetOnTrackUnloading(TTrackCallback proc);
  void SetPreferredOutCue(Int64 slot);
  void SetSaltLevel(Single level);
  void SetTotalAnimationTime(Single seconds);
  Single GetTotalAnimationTime();
  void SetAnimationTimeRemaining(Single seconds);
  Single GetAnimationTimeRemaining();
  void SetMediaPathBase(const UnicodeString& folder);
  UnicodeString MetaPathBase() const;
  UnicodeString GetParamsPathBase() const { return MetaPathBase(); }
  Integer GetQueuePointer();
  void SetQueuePointer(Integer pointer);
  Int64 GetCurrentlyPlayingIdx();
  // An item was appended to the setlist: when the queue pointer stands on the playing item (past the
  // first, or on the first while the active deck plays), it moves one on. True when it moved.
  bool StepQueuePointerOffPlaying();
  Integer AdvanceQueuePointer();
  void Attenuate(bool on);
  void JukeChanged();
  // The GUI heartbeat's jukebox step.
  void ProcessJukebox();
  void StartAudio();
  void StopAudio();
  UnicodeString GetStateDebug() const;
  void Log(const UnicodeString& text) const;
  // Stamps a received character code into the active deck at its current time.
  void StampCharacter(Byte code);
  void ValidateVideos() {}

  // ---- services for the loader and the remaster stage ----
  UnicodeString PickStandInVideo();
  void DeclareFileError(const UnicodeString& file);
  bool RemasterRef(const UnicodeString& name, mastering::TSideAnalysis& analysis);
  void SetRemasterReference(const UnicodeString& name);
  UnicodeString GetRemasterReference();
  // Guards the remaster reference, its cache and every deck's remaster stage.
  std::recursive_mutex RemasterLock;

 private:
  void Construct(IAudioBackend* backend);
  IAudioBackend* FBackend = nullptr;
  std::mutex AnimationLock;
  Single TotalAnimationTime = 0;
  Single AnimationTimeRemaining = 0;
  UnicodeString RemasterReference;
  std::vector<UnicodeString> RemasterRefNames;
  std::vector<mastering::TSideAnalysis> RemasterRefs;
};

// The controller; set by the deck unit's start-up and cleared by its finalisation.
extern std::atomic<TzpDecks*> Decks;

// The deck unit "zpDecks" (needs "CommandProcessor,ManagedThread,ApplicationLayer,fatmessage").
void RegisterUnit_zpDecks();

}  // namespace zp
