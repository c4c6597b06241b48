/*
 * Keeps a sign-in across program runs by writing the id in KJSess as text to the user settings and
 * having the server confirm it at the next start. RestoreSavedSessionAtStartup hands the server
 * call to a worker thread and waits for a limited time, serving the GUI queue so the worker can
 * apply its answer. TryRestoreSavedSession does the same check on the calling thread, without a
 * limit. In both, an answer that starts with "Database error" keeps the saved session, while
 * another refusal clears it. The start-up wait and the worker share three atomics, and KJSess is
 * filled on the GUI thread before the library is loaded.
 */
#include "player/startup/session.h"

#include "data/backend/session_hash.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "player/startup/splash.h"
#include "foundation/commands/anon_command.h"

namespace zp {

namespace {

// This entry alone decides whether a session counts as saved; the user id, e-mail and nickname
// stored beside it are not read back here.
const char16_t* const kSessionKey = u"KJSession_SessionID";

// Guards gServer, which worker threads read through GetSessionServer while another thread may
// replace it.
std::mutex gServerLock;
TSessionServer gServer;
TSessionStation gStation;

// Apply stores the outcome before it sets gRestoreDone, so whoever sees gRestoreDone true can read
// the final outcome. gRestoreGaveUp records that the start-up wait ended without an answer.
std::atomic<bool> gRestoreDone{false}, gRestoreGaveUp{false};
std::atomic<TSessionRestoreOutcome> gRestoreOutcome{ssrNoSession};

void ApplyRestored(const TLoginResult& r) {
  KJSess.SetSessionID(r.SessionID);
  KJSess.SetUserID(r.UserID);
  KJSess.SetUserEmail(r.Email);
  KJSess.SetUserNick(r.Nickname);
}

// The saved text decoded to a session id; 0 (after clearing the saved session) when it is unusable.
Int64 DecodeSaved(const UnicodeString& text) {
  // 0 doubles as the failure value: a text that raises in HashToInt and one that decodes to 0 both
  // end with the saved session cleared, so the next start does not try them again.
  Int64 id = 0;
  try {
    id = HashToInt(text);
  } catch (const std::exception& e) {
    Log(u"SESSION-RESTORE: HashToInt FAILED: " + AnonExceptionMessage(e) + u" - clearing saved session");
    ClearSavedSession();
    return 0;
  }
  if (id == 0) {
    Log(u"SESSION-RESTORE: Decoded SessionID is 0 (invalid) - clearing and prompting for login");
    ClearSavedSession();
  }
  return id;
}

// Validates one session id with the server on a worker thread and applies the answer on the GUI thread.
class TSessionRestoreThread : public TThread {
 public:
  // Made on the GUI thread: the station's library load is taken now, not read on the worker later.
  explicit TSessionRestoreThread(Int64 id)
      : TThread(DefaultStackSize), RestoreSessionID(id), LoadLibrary(SessionStation().LoadLibrary) {}
  Int64 RestoreSessionID;
  std::function<void()> LoadLibrary;
  TLoginResult RestoreResult;

 protected:
  // Runs on the worker: ask the server, hand the answer to Apply on the GUI thread, then load the
  // library.
  void Execute() override {
    RestoreResult.Init();
    try {
      RestoreResult = GetSessionServer().RestoreSession(RestoreSessionID);
    } catch (const std::exception& e) {
      RestoreResult.Init();
      // The "Database error" prefix is what Apply tests for. An exception therefore counts as an
      // unreachable server and the saved session survives it.
      RestoreResult.ErrorMessage = u"Database error: " + AnonExceptionMessage(e);
    }
    // Once the message loop has ended nobody serves Synchronize: skip the answer instead of blocking
    // the shutdown.
    if (ApplicationShutdown || !CanSynchronize) return;
    Synchronize([this] { Apply(); });
    // Synchronize returns after Apply has run, so KJSess already holds the user when the library
    // loads. The load stays on this worker and does not hold up the GUI.
    if (RestoreResult.Success && !ApplicationShutdown && LoadLibrary) LoadLibrary();
  }

 private:
  // Runs on the GUI thread, either inside the start-up wait or later from the message loop when
  // the wait has given up.
  void Apply() {
    const TLoginResult& r = RestoreResult;
    if (r.Success) {
      ApplyRestored(r);
      Log(u"SESSION-RESTORE: SUCCESS - User: " + r.Nickname + u" (UserID=" + IntToStr(r.UserID) + u")");
      gRestoreOutcome = ssrRestored;
      if (SessionStation().NotifyChanged) SessionStation().NotifyChanged();
    } else if (r.ErrorMessage.starts_with(u"Database error")) {
      Log(u"SESSION-RESTORE: server unreachable, keeping the saved session: " + r.ErrorMessage);
      gRestoreOutcome = ssrUnreachable;
    } else {
      Log(u"SESSION-RESTORE: Server rejected session: " + r.ErrorMessage);
      ClearSavedSession();
      gRestoreOutcome = ssrNoSession;
      // While start-up is still waiting, its return value reports the refusal. The hook is needed
      // once the caller has been told ssrPending and moved on.
      if (gRestoreGaveUp && SessionStation().SessionTurnedDown) SessionStation().SessionTurnedDown();
    }
    // Set last, because the start-up loop reads gRestoreOutcome as soon as this is true.
    gRestoreDone = true;
  }
};

// The user settings file is made private before the first secret goes into it; later writes replace
// the file atomically and keep its mode.
void MakeUserSettingsPrivate() {
  const UnicodeString name = GetUserParamsFileName();
  try {
    // The file has to exist before its mode can be changed. An existing one is left alone, so its
    // settings are kept.
    if (!FileExistsEx(name)) WriteFileAtomic(name, std::string_view());
  } catch (const std::exception& e) {
    Log(u"SESSION-SAVE: could not create the user settings file: " + AnonExceptionMessage(e));
  }
  if (!fsys::ChangePathPermissions(StringToUTF8(name), 0600))
    Log(u"SESSION-SAVE: could not make the user settings file private: " + name);
}

}  // namespace

TSessionServer TarnSessionServer(std::function<TzpTarnLogin*()> make) {
  TSessionServer s;
  // Both functions hold their own copy of make, so the server can be copied and used from several
  // threads, with a fresh login object for each call.
  s.Login = [make](const UnicodeString& login, const UnicodeString& password) {
    TOwned<TzpTarnLogin> l(make());
    return l->Login(login, password);
  };
  s.RestoreSession = [make](Int64 id) {
    TOwned<TzpTarnLogin> l(make());
    return l->RestoreSession(id);
  };
  return s;
}

void SetSessionServer(TSessionServer server) {
  std::lock_guard g(gServerLock);
  gServer = std::move(server);
}

// Returns a copy, so the lock is released before the caller starts a server call that may block. A
// server with just one of its two functions set counts as not installed, and the default is used.
TSessionServer GetSessionServer() {
  {
    std::lock_guard g(gServerLock);
    if (gServer.Login && gServer.RestoreSession) return gServer;
  }
  return TarnSessionServer([] { return New<TzpTarnLogin>(); });
}

void SetSessionStation(TSessionStation station) {
  gStation = std::move(station);
}

const TSessionStation& SessionStation() {
  return gStation;
}

void ApplyLoginResult(const TLoginResult& r) {
  KJSess.SetUserID(r.UserID);
  KJSess.SetSessionID(r.SessionID);
  KJSess.SetUserEmail(r.Email);
  KJSess.SetUserNick(r.Nickname);
}

// Looks at the stored text without decoding it, so a text that DecodeSaved would reject still
// gives true.
bool HasSavedSession() {
  return !UPGet(kSessionKey, u"").empty();
}

void SaveSession() {
  const Int64 id = KJSess.SessionID();
  // An invalid id leaves the settings as they are; a session saved earlier is not cleared here.
  if (id <= 0) {
    Log(u"SESSION-SAVE: Skipped - SessionID is 0 or invalid");
    return;
  }
  const UnicodeString text = Int64ToHash({0, 0}, id);
  const UnicodeString nick = KJSess.UserNick();
  Log(u"SESSION-SAVE: Saving session for user " + nick + u" (UserID=" + IntToStr(KJSess.UserID()) + u")");
  // Has to come before the first UPPut, so that the session text is not written while the file
  // still has wider permissions.
  MakeUserSettingsPrivate();
  UPPut(kSessionKey, text);
  UPPut(u"KJSession_UserID", KJSess.UserID());
  UPPut(u"KJSession_Email", KJSess.UserEmail());
  UPPut(u"KJSession_Nick", nick);
  Log(u"SESSION-SAVE: Complete for user " + nick);
}

// Overwrites the four stored entries and leaves KJSess alone, so a user who is signed in now stays
// signed in for this run.
void ClearSavedSession() {
  Log(u"SESSION-CLEAR: Clearing saved session data from UPPut storage");
  UPPut(kSessionKey, u"");
  UPPut(u"KJSession_UserID", Int64(0));
  UPPut(u"KJSession_Email", u"");
  UPPut(u"KJSession_Nick", u"");
  Log(u"SESSION-CLEAR: Complete");
}

TSessionRestoreOutcome RestoreSavedSessionAtStartup(Int64 limitMs, TRestoreProgress progress) {
  const UnicodeString text = UPGet(kSessionKey, u"");
  if (text.empty()) {
    Log(u"SESSION-RESTORE: No saved session found - will prompt for login");
    return ssrNoSession;
  }
  const Int64 id = DecodeSaved(text);
  if (id == 0) return ssrNoSession;
  Log(u"SESSION-RESTORE: validating the saved session with the server; the start waits up to " +
      IntToStr(limitMs) + u" ms");
  // Reset before the worker starts; a value left over from an earlier restore would end the loop
  // below at once with the old outcome.
  gRestoreDone = false;
  auto* t = new TSessionRestoreThread(id);
  // The thread frees itself and may outlive this function when the wait gives up, so t must not be
  // used after Start.
  t->FreeOnTerminate = true;
  t->Start();
  if (!progress) progress = [](const UnicodeString& s, Single f) { SplashStep(s, f); };
  const Int64 start = GetTicker();
  for (;;) {
    const Int64 elapsed = GetTicker() - start;
    if (gRestoreDone || elapsed >= limitMs) break;
    // Runs the worker's queued Apply on this thread; without this call the worker would stay
    // blocked in Synchronize and the wait would run to its limit. The wait is cut to the time
    // left: with limitMs 1000 and 980 elapsed it is 20 ms instead of 50.
    CheckSynchronize(std::min<Int64>(50, limitMs - elapsed));
    const Int64 now = GetTicker() - start;
    // Answers within 750 ms show no progress. After that the fraction runs from 0.1 to 0.5: with
    // limitMs 10000 and now 2500 it is 0.1 + 0.4 * 0.25 = 0.2.
    if (!gRestoreDone && now > 750)
      progress(u"Signing in (the server is slow)",
               Single(0.1 + 0.4 * Double(std::min(now, limitMs)) / Double(limitMs)));
  }
  if (gRestoreDone) return gRestoreOutcome.load();
  // Apply runs on this same thread, so it cannot slip in between the check above and this line.
  gRestoreGaveUp = true;
  Log(u"SESSION-RESTORE: no answer from the server after " + IntToStr(limitMs) +
      u" ms -- starting now; the session applies when the server answers");
  return ssrPending;
}

bool TryRestoreSavedSession() {
  try {
    const UnicodeString text = UPGet(kSessionKey, u"");
    Log(u"SESSION-RESTORE: saved session " +
        (text.empty() ? UnicodeString(u"not found")
                      : u"found (" + IntToStr(Int64(text.size())) + u" characters)"));
    if (text.empty()) {
      Log(u"SESSION-RESTORE: No saved session found - will prompt for login");
      return false;
    }
    const Int64 id = DecodeSaved(text);
    if (id == 0) return false;
    Log(u"SESSION-RESTORE: validating the saved session with the server");
    const TLoginResult r = GetSessionServer().RestoreSession(id);
    if (!r.Success) {
      Log(u"SESSION-RESTORE: Server rejected session: " + r.ErrorMessage);
      // Same rule as in Apply: when the server could not be reached the session is kept for a
      // later try, and a real refusal clears it.
      if (!r.ErrorMessage.starts_with(u"Database error")) ClearSavedSession();
      return false;
    }
    // The texts of KJSess are replaced on the GUI thread only (at once when this is the GUI thread).
    Synchronize([&r] { ApplyRestored(r); });
    if (SessionStation().LoadLibrary) SessionStation().LoadLibrary();
    Log(u"SESSION-RESTORE: SUCCESS - User: " + r.Nickname + u" (UserID=" + IntToStr(r.UserID) + u")");
    return true;
  } catch (const std::exception& e) {
    Log(u"SESSION-RESTORE: Exception: " + AnonExceptionMessage(e) +
        u" - keeping the saved session, prompting for login");
    return false;
  }
}

// False during the start-up wait itself, since gRestoreGaveUp is set when that wait ends.
bool RestoreRunning() {
  return gRestoreGaveUp && !gRestoreDone;
}

void ResetSessionRestoreState() {
  gRestoreDone = false;
  gRestoreGaveUp = false;
  gRestoreOutcome = ssrNoSession;
}

}  // namespace zp
