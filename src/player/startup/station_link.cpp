/*
 * Joins the station code to the sign-in, onboarding, start-up and song-source code, which reach
 * each other through tables of functions. InstallStationLink fills each table in a local variable
 * and then hands it over with its Set function. Most tables begin as a copy of the installed one,
 * so members not assigned here keep their earlier value. Small lambdas stand where a result is
 * dropped, an id changes width or an object has to be looked up at the time of the call. Listeners
 * go through numeric handles, so that a caller can remove one without keeping the function itself.
 */
#include "player/startup/station_link.h"

#include <atomic>

#include "gui/lcl/dialogs.h"
#include "gui/lcl/forms.h"
#include "gui/lcl/whose_songs.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_places.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "player/app/machine_config.h"
#include "player/startup/login_form.h"
#include "player/startup/onboard.h"
#include "player/startup/session.h"
#include "player/startup/song_sources.h"
#include "player/startup/startup_screen.h"
#include "show/rotation/rotation.h"
#include "show/station/station_library.h"
#include "show/station/station_location.h"
#include "show/station/station_onboard.h"
#include "show/station/station_plan.h"
#include "show/station/station_shows.h"
#include "show/station/station_sources.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

// The owner of the listeners registered through handles.
const int GCallbackOwner = 0;
// Atomic, so callers on different threads get different handles. It is raised before use, so the
// first handle is 1 and 0 is not given out at the start.
std::atomic<Int64> GNextHandle{0};

}  // namespace

// Blocks until the box is closed. The result is true when it was closed with its X, not when the
// sign-in succeeded.
bool ShowSignInDialog() {
  auto* f = lcl::CreateForm<TfrmLogin>();
  f->ShowModal();
  // Read before Free, as the form must not be touched afterwards.
  const bool x = f->FClosedWithX;
  f->Free();
  return x;
}

// The returned handle is the only key to the listener: a caller that wants to stop it must keep
// the number for RemoveStationCallback.
Int64 AddStationCallback(std::function<void()> proc) {
  const Int64 handle = ++GNextHandle;
  StationAddChangeListener({&GCallbackOwner, handle, std::move(proc)});
  return handle;
}

void RemoveStationCallback(Int64 handle) {
  // The function is left null, so the owner's address and the handle alone say which listener is
  // meant. Both must be the same as when it was added.
  StationRemoveChangeListener({&GCallbackOwner, handle, nullptr});
}

void InstallStationLink() {
  TStationHooks h = StationHooks();
  // Whether the box was closed with its X is dropped here.
  h.SignInDialog = [] { ShowSignInDialog(); };
  h.HasSavedSession = [] { return HasSavedSession(); };
  h.TryRestoreSavedSession = [] { return TryRestoreSavedSession(); };
  h.RestoreRunning = [] { return RestoreRunning(); };
  h.ClearSavedSession = [] { ClearSavedSession(); };
  // A show that starts clears the rotation's old tickets (the program's rotation, when it has one).
  h.RotationCleanOutOldTickets = [] {
    // The rotation is looked up when a show starts, not at installation, so one created later is
    // still found; with none, nothing happens.
    if (TzpRotation* r = ROTATION) r->CleanOutOldTickets();
  };
  // A planned show that waits counts as a show on here.
  h.PendingShow = [] {
    // The plan serves only this call and is discarded; just the yes or no is passed on.
    TStationPlan plan;
    return StationPendingShow(plan);
  };
  // Onboarding's look at the library folders.
  h.KaraokeFolderSetup = &KaraokeFolderSetup;
  h.VideoFolderSetup = &VideoFolderSetup;
  SetStationHooks(std::move(h));

  // Starts from an empty table, not from a copy, so nothing installed earlier is carried over.
  TSessionStation session;
  session.LoadLibrary = &StationLoadLibrary;
  session.LoadLibraryInBackground = &StationLoadLibraryInBackground;
  session.NotifyChanged = &StationNotifyChanged;
  session.SessionTurnedDown = &StationSessionTurnedDown;
  SetSessionStation(std::move(session));

  TOnboardStation onboard = OnboardStation();
  // Onboarding and the song sources share these two functions and thus one run of handles, so
  // their handles cannot clash.
  onboard.AddChangeListener = &AddStationCallback;
  onboard.RemoveChangeListener = &RemoveStationCallback;
  onboard.SignedIn = &StationSignedIn;
  onboard.LibraryText = &StationLibraryText;
  onboard.VenuesToPick = &StationVenuesToPick;
  onboard.VenueID = &StationVenueID;
  onboard.ShowAt = &StationShowAt;
  onboard.Go = [](Int64 venue, Int64 book, Double hours, const UnicodeString& name) {
    StationGo(venue, book, hours, name);
  };
  onboard.SignOut = &StationSignOut;
  onboard.SignIn = [] { StationSignIn(); };
  // The folders and the steps still due: the station's.
  onboard.SetLibraryFolders = &StationSetLibraryFolders;
  onboard.StepsNeeded = &OnboardingStepsNeeded;
  SetOnboardStation(std::move(onboard));

  // Now is not assigned below, so it keeps what the table already held, which may be empty.
  TStartupStation start = StartupStation();
  start.Offline = &StationOffline;
  start.SetOffline = &StationSetOffline;
  start.SignedIn = &StationSignedIn;
  start.SignIn = [] { StationSignIn(); };
  start.SignInThen = &StationSignInThen;
  start.SignOut = &StationSignOut;
  // Asks the session on each call, so the name follows a change of user.
  start.UserNick = [] { return KJSess.UserNick(); };
  start.NearbyVenues = &StationNearbyVenues;
  start.AddVenue = &StationAddVenue;
  start.ShowAt = &StationShowAt;
  // The regular shows and the show plan.
  start.RegularShows = &StationRegularShows;
  start.NextStart = &StationNextStart;
  start.SaveRegularShow = &StationSaveRegularShow;
  start.BeginShow = &StationBeginShow;
  start.Locate = &StationLocate;
  SetStartupStation(std::move(start));

  TSongSourcesHooks sources = SongSourcesHooks();
  sources.SignedIn = &StationSignedIn;
  sources.SignedInAs = &StationSignedInAs;
  sources.SignInThen = &StationSignInThen;
  sources.AddChangeListener = &AddStationCallback;
  sources.RemoveChangeListener = &RemoveStationCallback;
  // The table carries 64-bit ids while the station takes a LongInt, so ids must fit that range.
  // The same holds for the other casts of ids below.
  sources.StationSetSourceOwner = [](Int64 sourceID, bool makeMine) {
    StationSetSourceOwner(static_cast<LongInt>(sourceID), makeMine);
  };
  // The catalogue's half: the song places, their counts and the adding and removing of song folders.
  sources.SongPlaces = &SongPlaces;
  sources.SongSourcesVersion = &SongSourcesVersion;
  // Gives -1 while there is no catalogue, otherwise the load state as it is at the moment of the
  // call.
  sources.CatalogueState = []() -> LongInt {
    TzpDJCatalogue* c = DJCatalogue();
    return c ? LongInt(c->LoadState.load()) : -1;
  };
  sources.SongSourceScansWaiting = &SongSourceScansWaiting;
  sources.SongSourceScanWaiting = [](Int64 id) { return SongSourceScanWaiting(static_cast<LongInt>(id)); };
  // Ids are narrowed into a list of their own for the call. The folder and owner answers are
  // written straight into the result, while the counts arrive in a separate list and are copied
  // over after it.
  sources.CountSongPlaces = [](const std::vector<Int64>& ids) {
    std::vector<LongInt> asked;
    for (Int64 id : ids) asked.push_back(static_cast<LongInt>(id));
    std::vector<LongInt> counts;
    TSongPlaceCounts r;
    CountSongPlaces(asked, counts, r.KaraokeFolderPresent, r.OwnerKnown, r.OwnerID, r.OwnerName);
    r.Counts.assign(counts.begin(), counts.end());
    return r;
  };
  sources.SongPlaceOwnerChange = &SongPlaceOwnerChange;
  sources.AddSongFolder = [](const UnicodeString& folder,
                             std::function<void(bool ok, const UnicodeString& message)> done) {
    AddSongFolder(folder, std::move(done));
  };
  sources.RemoveSongSourceHere = [](Int64 id, std::function<void()> removed) {
    RemoveSongSourceHere(static_cast<LongInt>(id), std::move(removed));
  };
  SetSongSourcesHooks(std::move(sources));

  // The windows the song-folder code opens: the whose-songs question and its warning box.
  TSongFolderWindows windows;
  windows.AskWhoseSongs = [](const UnicodeString& title, const UnicodeString& place,
                             const UnicodeString& cancel, std::function<void(TWhoseAnswer)> then) {
    // The callback is moved into the inner lambda, which owns it, so it still exists if the answer
    // comes after this call has returned.
    lcl::AskWhoseSongsThen(title, place, cancel, [then = std::move(then)](lcl::TWhoseSongs a) {
      // The answer is converted by its number, so both enumerations must keep the same values for
      // the same answers; a change to one needs the same change in the other.
      then(static_cast<TWhoseAnswer>(a));
    });
  };
  windows.Warn = [](const UnicodeString& title, const UnicodeString& message) {
    // OK is the only button, so the result of the box tells nothing and is ignored.
    lcl::MessageDlg(title, message, lcl::mtWarning, {lcl::mbOK});
  };
  SetSongFolderWindows(std::move(windows));
}

}  // namespace zp
