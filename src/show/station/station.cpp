/*
 * Signs the user in and out around the shared session KJSess and tells registered listeners about
 * the change on the GUI thread. The saved session is tried on a pool thread, and the dialog
 * follows on the GUI thread when nobody is signed in after that. A paced retry tries the same
 * session later without opening the dialog itself. Atomic flags admit one background sign-in and
 * one retry at a time. Hooks and listeners are copied under a mutex and called after its release,
 * so they may call back into these routines.
 */
#include "show/station/station.h"

#include <atomic>
#include <mutex>

#include "data/backend/tarn_login.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/debug_log.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "show/station/station_library.h"
#include "show/station/station_sources.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

// Guards GListeners and GHooks. A std::mutex is not recursive, so no hook or listener may be
// called while it is held.
std::mutex GLock;
std::vector<TStationListener> GListeners;
// Used as 0/1 flags. The first three are claimed with exchange(1): a returned 1 means that another
// run already holds the flag, and the caller gives way.
std::atomic<LongInt> GNotifyQueued{0}, GSigningIn{0}, GRetrying{0}, GSignInDue{0};
std::atomic<UInt64> GRetriedAt{0};
std::atomic<bool> GOffline{false};
TStationHooks GHooks;

// An empty hook yields the default value of its result type: false for a bool hook, nothing for a
// void one.
template <class F, class... A>
auto Call(const F& f, A&&... a) -> decltype(f(std::forward<A>(a)...)) {
  if (f) return f(std::forward<A>(a)...);
  return decltype(f(std::forward<A>(a)...))();
}

// Work of the station's own that ends by itself: a fire-and-forget command on the pool's threads. When
// it cannot be started (the program is shutting down), the runner's flag is put down again.
void RunInBackground(std::function<void()> work, std::atomic<LongInt>& flag) {
  try {
    TAnonymousFunctionCommand* c = InlineProc(TProc(std::move(work)), false);
    c->SetFireForget(true);
    c->Start();
  } catch (...) {
    // The work that would have lowered the flag will not run; left at 1, the flag would block
    // later sign-ins or retries.
    flag = 0;
    throw;
  }
}

bool StillRegistered(const TStationListener& l) {
  std::lock_guard g(GLock);
  for (const TStationListener& r : GListeners)
    if (r.SameAs(l)) return true;
  return false;
}

void RunListeners() {
  std::vector<TStationListener> copy;
  {
    std::lock_guard g(GLock);
    // The run goes over a copy because a listener may add or remove listeners, which takes GLock
    // and changes the vector.
    copy = GListeners;
  }
  for (const TStationListener& l : copy) {
    // A listener may have removed another one (a window that closed) during this run.
    if (!StillRegistered(l)) continue;
    // A failing listener is logged here so that the ones after it still run.
    try {
      l.Proc();
    } catch (const std::exception& e) {
      StationLog(u"a change listener failed: " + ExceptionMessage(e));
    }
  }
}

}  // namespace

void SetStationHooks(TStationHooks hooks) {
  std::lock_guard g(GLock);
  GHooks = std::move(hooks);
}

TStationHooks StationHooks() {
  std::lock_guard g(GLock);
  return GHooks;
}

TDateTime StationNow() {
  const TStationHooks h = StationHooks();
  return h.Now ? h.Now() : LogNow();
}

namespace {

UInt64 StationTicks() {
  const TStationHooks h = StationHooks();
  return static_cast<UInt64>(h.Ticks ? h.Ticks() : GetTicker());
}

}  // namespace

TzpTarn* NeedTarn() {
  // Loaded once, so the pointer that is tested is also the one returned.
  TzpTarn* t = Tarn.load();
  if (!t) throw EStation(u"The database connection is not ready yet. Try again in a moment.");
  return t;
}

void NeedReady() {
  if (!Tarn.load()) throw EStation(u"ZeltoPlayer is still starting up. Try again in a moment.");
}

void StationLog(const UnicodeString& text) {
  Log(u"ZeltoStation: " + text);
}

bool StationSignedIn() {
  return KJSess.LoggedIn();
}

bool StationSignedInAs(Int64 userID) {
  return userID > 0 && KJSess.LoggedIn() && userID == KJSess.UserID();
}

// For user 42 this gives "Ann (#42)" with the nickname Ann, and "User #42" without a nickname.
UnicodeString StationUserText() {
  if (!StationSignedIn()) return u"Not signed in";
  const UnicodeString nick = KJSess.UserNick();
  const UnicodeString id = IntToStr(KJSess.UserID());
  return nick.empty() ? u"User #" + id : nick + u" (#" + id + u")";
}

UnicodeString UserNickname(Int64 userID) {
  if (userID < 1) return {};
  TDBHolder h = NeedTarn()->NeedDBH(nrLiveShow, 0);
  TRowSetHolder rows =
      h->o()->ReadQueryH(u"SELECT COALESCE(nickname, '') AS nickname FROM user WHERE userid = " +
                         gvs(Variant(userID)) + u" LIMIT 1");
  if (rows->o()->GetRowCount() < 1) return {};
  return Trim(rows->o()->GetValuesByFieldName_Str(u"nickname", 0));
}

bool StationSignIn() {
  // Comparing session ids also catches a switch between accounts: 15 before and 16 after notifies
  // the listeners, while a cancelled dialog that leaves 15 does not.
  const Int64 before = KJSess.SessionID();
  const TStationHooks h = StationHooks();
  if (h.SignInDialog) h.SignInDialog();
  const bool in = KJSess.LoggedIn();
  if (in) StationSetOffline(false);
  if (KJSess.SessionID() != before) {
    StationLog(u"signed in as " + StationUserText());
    StationNotifyChanged();
  }
  return in;
}

void StationSignInThen(std::function<void()> proc) {
  if (GSigningIn.exchange(1) == 1) return;
  RunInBackground(
      [proc = std::move(proc)] {
        const TStationHooks h = StationHooks();
        try {
          // The restore is skipped when a retry or another restore is already running, so the same
          // saved session is not validated twice at once.
          if (!KJSess.LoggedIn() && Call(h.HasSavedSession) && GRetrying.load() == 0 &&
              !Call(h.RestoreRunning))
            Call(h.TryRestoreSavedSession);
        } catch (const std::exception& e) {
          StationLog(u"the saved session could not be tried: " + ExceptionMessage(e));
        }
        // During shutdown nothing is queued for the GUI thread, so the flag has to be lowered
        // here.
        if (ApplicationShutdown) {
          GSigningIn = 0;
          return;
        }
        Queue([proc] {
          // Lowered before the dialog and proc run, so proc may itself start another
          // StationSignInThen.
          GSigningIn = 0;
          if (KJSess.LoggedIn()) {
            StationLog(u"signed in with the saved session as " + StationUserText());
            StationNotifyChanged();
          } else {
            StationSignIn();
          }
          // Runs whether or not the sign-in succeeded; proc has to check the session itself.
          if (proc) proc();
        });
      },
      GSigningIn);
}

bool StationSigningIn() {
  return GSigningIn.load() != 0;
}

void StationRetrySavedSession() {
  const TStationHooks h = StationHooks();
  if (KJSess.LoggedIn() || GSigningIn.load() != 0 || Call(h.RestoreRunning)) return;
  // Unsigned subtraction gives the elapsed ticks. With the last try at 5000, a call at 64999
  // returns and one at 65000 goes on.
  if (StationTicks() - GRetriedAt.load() < static_cast<UInt64>(RetryIntervalMs)) return;
  if (!Call(h.HasSavedSession)) return;
  if (GRetrying.exchange(1) == 1) return;
  GRetriedAt = StationTicks();
  RunInBackground(
      [h] {
        StationLog(u"asking the server for the saved session again");
        try {
          Call(h.TryRestoreSavedSession);
        } catch (const std::exception& e) {
          StationLog(u"the saved session could not be tried: " + ExceptionMessage(e));
        }
        // Stamped again at the end, so the pause counts from the finish of a slow attempt: one
        // that runs from 60000 to 75000 allows the next at 135000.
        GRetriedAt = StationTicks();
        const bool signedIn = KJSess.LoggedIn();
        // The login form forgets a session that the server rejected.
        const bool turnedDown = !signedIn && !Call(h.HasSavedSession);
        // Lowered before the notification, so listeners that ask StationRetrying see that the
        // attempt is over.
        GRetrying = 0;
        if (turnedDown)
          StationSessionTurnedDown();
        else if (signedIn)
          StationNotifyChanged();
      },
      GRetrying);
}

bool StationRetrying() {
  return GRetrying.load() != 0;
}

void StationSessionTurnedDown() {
  StationLog(u"the server turned down the saved session -- the login box is due");
  // Set before the notification, so a listener can already collect it with StationTakeSignInDue.
  GSignInDue = 1;
  StationNotifyChanged();
}

bool StationTakeSignInDue() {
  // Reading and clearing are one atomic step, so a due sign-in is handed to one caller even when
  // several ask.
  return GSignInDue.exchange(0) != 0;
}

void StationSignOut() {
  // The id is read before the session is cleared below, because the back end needs it to delete
  // the session. A failure there is only logged, and the local sign-out goes on.
  const Int64 session = KJSess.SessionID();
  if (session > 0) {
    try {
      TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
      if (TzpTarn* t = Tarn.load()) login->Settings = t->Settings;
      login->DeleteSession(session);
    } catch (const std::exception& e) {
      StationLog(u"sign-out could not delete session " + IntToStr(session) + u": " + ExceptionMessage(e));
    }
  }
  Call(StationHooks().ClearSavedSession);
  // The user id must change before ClearLibrary runs. A library load in progress then either sees
  // the new id and drops its result, or has already stored it and ClearLibrary removes it.
  KJSess.SetUserID(-1);
  KJSess.SetSessionID(0);
  KJSess.SetUserEmail(u"");
  KJSess.SetUserNick(u"");
  ClearLibrary();
  StationLog(u"signed out; the station keeps " + StationVenueText());
  StationNotifyChanged();
}

bool StationOffline() {
  return GOffline.load();
}

void StationSetOffline(bool offline) {
  // exchange returns the previous state, so a repeated call with the same value logs nothing.
  if (GOffline.exchange(offline) == offline) return;
  StationLog(u"offline mode " + UnicodeString(offline ? u"ON" : u"off"));
}

void StationAddChangeListener(const TStationListener& listener) {
  if (listener.Code == 0 || !listener.Proc) return;
  std::lock_guard g(GLock);
  for (const TStationListener& r : GListeners)
    if (r.SameAs(listener)) return;
  GListeners.push_back(listener);
}

void StationRemoveChangeListener(const TStationListener& listener) {
  std::lock_guard g(GLock);
  // Walking backwards keeps the remaining indexes valid after an erase.
  for (size_t i = GListeners.size(); i-- > 0;)
    if (GListeners[i].SameAs(listener)) GListeners.erase(GListeners.begin() + static_cast<std::ptrdiff_t>(i));
}

void StationNotifyChanged() {
  if (IsGUIThread()) {
    RunListeners();
    return;
  }
  if (GNotifyQueued.exchange(1) == 1) return;
  Queue([] {
    // Lowered before the listeners run, so a change reported during the run queues a fresh one
    // instead of being lost.
    GNotifyQueued = 0;
    RunListeners();
  });
}

void StationUnitStart() {
  // Counts as a try, so the first retry waits a full interval after the start.
  GRetriedAt = StationTicks();
  InstallSongSourceStationHooks(true);
}

void StationUnitStop() {
  InstallSongSourceStationHooks(false);
  {
    std::lock_guard g(GLock);
    GListeners.clear();
  }
  ForgetStationLibrary();
}

void RegisterUnit_ZeltoStation() {
  Init().RegisterProcs(u"ZeltoStation", TUnitClosure([] { StationUnitStart(); }),
                       TUnitClosure([] { StationUnitStop(); }), u"zpTarn");
}

}  // namespace zp
