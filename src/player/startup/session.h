// The signed-in session: who is signed in (KJSess, data/backend/kj_session.h), the saved session in the user
// settings, and its restore, at start-up with a bounded wait or on demand. The back end is reached through a
// session server (by default a TzpTarnLogin per call); the station's reactions to a sign-in go through the
// startup station hooks. The session id and its stored text never reach the log; the user settings file
// that holds them is kept at mode 0600.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "data/backend/kj_session.h"
#include "data/backend/tarn_login.h"

namespace zp {

enum TSessionRestoreOutcome : Byte { ssrRestored, ssrNoSession, ssrUnreachable, ssrPending };

// What the session code asks of the back end. Either call may block and may raise.
struct TSessionServer {
  std::function<TLoginResult(const UnicodeString& login, const UnicodeString& password)> Login;
  std::function<TLoginResult(Int64 sessionID)> RestoreSession;
};
// A session server over TzpTarnLogin objects that make() creates (one per call, freed after it).
TSessionServer TarnSessionServer(std::function<TzpTarnLogin*()> make);
// Replaces the session server; an empty one restores the default (TzpTarnLogin with its defaults).
void SetSessionServer(TSessionServer server);
TSessionServer GetSessionServer();

// The station's reactions to the session, installed by the program (the station lives elsewhere).
// Every member may be empty.
struct TSessionStation {
  // The user's library: loaded on the calling (worker) thread, or in the background.
  std::function<void()> LoadLibrary;
  std::function<void()> LoadLibraryInBackground;
  // Runs the station's change listeners (GUI thread).
  std::function<void()> NotifyChanged;
  // The server turned the saved session down after the start-up wait had given up.
  std::function<void()> SessionTurnedDown;
};
void SetSessionStation(TSessionStation station);
const TSessionStation& SessionStation();

// Saved session in the user settings.
bool HasSavedSession();
void SaveSession();
void ClearSavedSession();

// Progress of a slow start-up restore: text and fraction (the splash step by default).
using TRestoreProgress = std::function<void(const UnicodeString& text, Single fraction)>;
// GUI thread only: validates the saved session with the server, waiting at most about limitMs while
// serving the calls that worker threads hand to the GUI thread. ssrPending when the server has not
// answered by then; the answer is applied when it comes.
TSessionRestoreOutcome RestoreSavedSessionAtStartup(Int64 limitMs, TRestoreProgress progress = nullptr);
// Any thread: true when the saved session was accepted and KJSess is filled (applied on the GUI thread
// before it returns). Blocks until the server answers.
bool TryRestoreSavedSession();
// A start-up restore outlived its wait and is still under way.
bool RestoreRunning();
// Forgets the start-up restore's state (a test that runs several starts in one process).
void ResetSessionRestoreState();

// The session fields of a result, applied to KJSess in the order user id, session id, e-mail, nickname.
void ApplyLoginResult(const TLoginResult& r);

}  // namespace zp
