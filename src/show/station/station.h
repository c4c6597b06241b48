// The station: this computer's view of its venue station. Who is signed in (KJSess), which venue and
// song book it serves, the signed-in user's library, its shows and venues. Free routines over a few unit
// variables (unit "ZeltoStation") and the session; the windows call them and learn of every change
// through the change listeners, which always run on the GUI thread. Its back end is the process-wide
// station data object Tarn; the sign-in dialog, the saved session and the online search belong to the
// layers above and come as hooks that the start-up windows' installer sets.
//
// Every log line starts with "ZeltoStation: ". Refusals a user should read are EStation.
#pragma once

#include <functional>
#include <vector>

#include "data/backend/book_search_results.h"
#include "data/backend/tarn_station.h"

namespace zp {

// One row of a venue list.
struct TStationVenue {
  Int64 VenueID = 0;
  UnicodeString VenueName;
  // A song book offered with the venue; 0 = none.
  Int64 BookID = 0;
  UnicodeString BookName;
  // The signed-in DJ has a show at this venue.
  bool Mine = false;
  // A line for the list: show times, "You have a show here", "Resident DJ", "New place", or why the
  // book is offered.
  UnicodeString Detail;
  // From the searched place in km; -1 when the venue has no coordinates or no place was searched.
  Double DistanceKm = -1;
};

// The open show of a venue as the station sees it.
struct TStationShow {
  bool Open = false;
  Int64 VenueID = 0;
  // The open show's book; the station's book when no show is open.
  Int64 BookID = 0;
  // Local time at which submission closes; 0 when no show is open.
  TDateTime Until = 0;
  Int64 DJUserID = 0;
  UnicodeString DJName;
  // The show's DJ is the signed-in user.
  bool Mine = false;
};

// A change listener: who registered it (Object) and which of its handlers (Code, 0 = none) name it; two
// listeners with the same pair are the same listener.
struct TStationListener {
  const void* Object = nullptr;
  Int64 Code = 0;
  std::function<void()> Proc;
  bool SameAs(const TStationListener& o) const { return Object == o.Object && Code == o.Code; }
};

// What the station asks of the layers above it. Every member may be empty.
struct TStationHooks {
  // The sign-in dialog, shown modally on the GUI thread (unset: nothing is shown).
  std::function<void()> SignInDialog;
  // The saved session (unset: none saved, nothing restored, no restore running).
  std::function<bool()> HasSavedSession;
  // Validates the saved session with the server and fills KJSess; any thread, blocks.
  std::function<bool()> TryRestoreSavedSession;
  std::function<bool()> RestoreRunning;
  std::function<void()> ClearSavedSession;
  // The online search updater (unset: nothing to point, never held back).
  std::function<void(Int64 bookID)> SearchSetBookID;
  std::function<bool()> SearchDontUntilNeeded;
  // The rotation clears out its old tickets when a show starts (unset: no rotation).
  std::function<void()> RotationCleanOutOldTickets;
  // A planned show waits to be opened (unset: none).
  std::function<bool()> PendingShow;
  // The local time (unset: the clock) and the millisecond ticker of the retry's pace (unset: GetTicker).
  std::function<TDateTime()> Now;
  std::function<Int64()> Ticks;

  // ---- onboarding's look at this computer (station_onboard.h) ----
  // Whether the karaoke folder and the media folder name usable folders; any thread, may block (unset:
  // fine).
  std::function<bool()> KaraokeFolderSetup;
  std::function<bool()> VideoFolderSetup;
  // Keeps the windows alive while onboarding waits: processes pending window messages, then pauses ms
  // (unset: runs the GUI queue and sleeps).
  std::function<void(Int64 ms)> WaitAWhile;

  // ---- the online karaoke search of the song books (unset: no search model, never ready) ----
  // A search model has been published (GSearch.IsReady); any thread, never waits.
  std::function<bool()> SearchIsReady;
  // Takes the published model (GSearch.Need, which waits until one is built) and searches the books for
  // the text: songs with their params files in those books, each file with its reports' flags. The
  // checksum gives the "MD5" of a params file id. Database errors are raised. Background work only.
  std::function<TBookSearchResults(const std::vector<Int64>& bookIDs, const UnicodeString& text,
                                   const std::function<UnicodeString(Int64 paramFileID)>& checksum)>
      SearchKJ;
  // Takes the model (waits like SearchKJ) and files the phrase for review under the book. Background
  // work only.
  std::function<void(Int64 bookID, const UnicodeString& phrase)> FlagSearchForReview;
  // The song book's song of a params file in a book (rows with songid, songname, artistname, featnames;
  // nullptr or no row: unknown), the look-up behind TzpRotation::DB_SongIDForParamFile.
  std::function<IPtr<IHolder<TSERowSet>>(Int64 bookID, Int64 paramFileID)> ResolveSongIDParamFileID;
  // ---- end of the online karaoke search ----
};
void SetStationHooks(TStationHooks hooks);
TStationHooks StationHooks();
TDateTime StationNow();

// The back-end data object, or EStation "The database connection is not ready yet. Try again in a
// moment." while it does not exist.
TzpTarn* NeedTarn();
// The same test with "ZeltoPlayer is still starting up. Try again in a moment.".
void NeedReady();
void StationLog(const UnicodeString& text);

bool StationSignedIn();
bool StationSignedInAs(Int64 userID);
UnicodeString StationUserText();
// A user's trimmed nickname from the back end; empty for an id below 1 or an unknown user.
UnicodeString UserNickname(Int64 userID);

// The sign-in dialog, modal (GUI thread); true when signed in afterwards.
bool StationSignIn();
// Background sign-in with the saved session, then the dialog when needed, then proc on the GUI thread.
// Returns at once without calling proc while another one runs.
void StationSignInThen(std::function<void()> proc);
bool StationSigningIn();
// Asks the server for the saved session again in the background, at most once per RetryIntervalMs.
void StationRetrySavedSession();
inline constexpr Int64 RetryIntervalMs = 60000;
// A saved-session retry runs.
bool StationRetrying();
void StationSessionTurnedDown();
bool StationTakeSignInDue();
void StationSignOut();
bool StationOffline();
void StationSetOffline(bool offline);

void StationAddChangeListener(const TStationListener& listener);
void StationRemoveChangeListener(const TStationListener& listener);
// Runs the listeners on the GUI thread: at once there, else one queued run for any number of calls
// made before it runs.
void StationNotifyChanged();

// The unit's start (the retry clock starts) and stop (the listeners, the library and the house owner are
// dropped); the unit
// "ZeltoStation" runs them.
void StationUnitStart();
void StationUnitStop();
void RegisterUnit_ZeltoStation();

}  // namespace zp
