// The jukebox and crossfade engine: on the GUI heartbeat it preloads the next music video on the idle
// music-video deck, steps every deck's state machine, queues the next item when the active deck nears its
// out point or has finished, and runs every start through a small transition state machine that gives
// the display programs time for their transition animation before the decks crossfade.
//
// The engine's own state lives in one TJukeboxState that the controller holds; the functions below work
// on it and on the controller's shared fields. Everything runs on the GUI thread, except Hurrying,
// which the display link reads from its own thread.
//
// Times of the bans and of the last queueing are read from the monotonic ticker, so a wall clock set
// back never stalls queueing.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TzpDecks;

// The transition state machine.
enum TFadeState : Byte {
  fsNormal = 0,                  // no transition; the jukebox may preload and queue
  fsWaitForAnimationStatus = 1,  // a play request waits for the display's animation length
  fsWaitToFade = 2,              // one tick before the start
  fsFading = 3,                  // the start happens at this tick
  fsPostFadeCoolDown = 4         // the transition runs out; no automatic queueing for 8000 ms
};

// The controller's mode.
enum TDeckState : Byte { dsVideo = 0, dsKaraoke = 1, dsFiller = 2 };

// What QueueNext queues.
enum TQueueType : Byte { qtVideo = 0, qtKaraoke = 1, qtFiller = 2 };

enum TCueOption : Byte { qoMusicStartsAtAnimationEnd = 0, qoSmartCrossFade = 1 };
// A set of TCueOption, one bit per option.
using TCueOptions = Byte;
inline constexpr TCueOptions CueOptionBit(TCueOption o) {
  return static_cast<TCueOptions>(1u << o);
}

// A play request.
struct TPendingPlaybackInformation {
  UnicodeString File;  // a label of the request for the log
  Int64 Deck = -1;     // the deck to start, 0 to 3
  Int64 Cue = -1;      // the cue slot to start from (-1: the start of the track)
  double LeadIn = 0;   // seconds before its in point the deck starts silently
  TCueOptions Options = 0;
};

struct TJukeboxState {
  TFadeState FadeState = fsNormal;
  TDeckState DeckState = dsVideo;
  TPendingPlaybackInformation Pending;
  // The ticker when an item was last queued; Cued is false until the first one.
  Int64 LastCueTick = 0;
  bool Cued = false;

  // Services of the cloud cache and the singer rotation, installed by their owners (empty: nothing
  // happens, and the download status reads as empty).
  std::function<void(const UnicodeString& source)> CloudSetUrgentTrack;
  std::function<UnicodeString(const UnicodeString& source)> CloudDownloadStatus;
  std::function<void()> SaveLastPerformance;
};

// The heartbeat step. Raises ECritical while either jukebox item function is not set.
void ProcessJukebox(TzpDecks& d);
// One step of the transition state machine; true when the fade state changed in this step.
bool HandleJukeboxStateEngine(TzpDecks& d);
void ChangeState(TzpDecks& d, TFadeState state);
// Records a play request and starts a transition.
void PlayTrack(TzpDecks& d, const UnicodeString& label, LongInt deck, Int64 cue);
// Starts the pending request.
void PlayTrack_Actually(TzpDecks& d);
// Queues the next item of a kind (nothing when the repeat guard holds or the item is not ready).
void QueueNext(TzpDecks& d, const UnicodeString& reason, TQueueType kind, Int64 cue);
bool CanQueueNext(TzpDecks& d);
// Less than 6 s since the last item was queued.
bool CueBanned(const TzpDecks& d);
// Bans the jukebox for ms milliseconds from now; a ban is extended, never shortened.
void BanJukebox(TzpDecks& d, Int64 ms);
bool IsJukeboxBanned(const TzpDecks& d);
// A hurried karaoke start happened less than 5000 ms ago (any thread).
bool Hurrying(const TzpDecks& d);
void ChangeState_dsVideo(TzpDecks& d);
void ChangeState_dsKaraoke(TzpDecks& d);
void ChangeState_dsFiller(TzpDecks& d);

// The technical-difficulties clip on deck 3.
void SetTechDifficultiesFile(TzpDecks& d, const UnicodeString& file);
bool TechDifficultiesReady(const TzpDecks& d);
void LoopTechTrack(TzpDecks& d);
bool PlayTechnicalDifficulties(TzpDecks& d, const UnicodeString& reason);

// Loads a file of the media folder on a deck; false while the jukebox is banned.
bool PrepareVideo(TzpDecks& d, LongInt deck, const UnicodeString& file);

}  // namespace zp
