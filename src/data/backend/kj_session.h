// The signed-in session record KJSess: who is signed in, with which session, venue, book and library.
// It lives below the windows so that the library and the back-end code can read it; the saved session
// and its restore are the start-up windows' (player/startup/session.h).
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The session record. The ids and flags are atomics and the texts sit behind a lock, so that any
// thread may read while the GUI thread (or the station's library load) writes.
class TKJSession {
 public:
  TKJSession() { Init(); }
  // Venue and book 0, user -1 (not through SetUserID), session 0, texts and library empty, not live.
  void Init();
  void Clear() { Init(); }

  Int64 VenueID() const { return FVenueID.load(); }
  Int64 BookID() const { return FBookID.load(); }
  Int64 UserID() const { return FUserID.load(); }
  Int64 SessionID() const { return FSessionID.load(); }
  UnicodeString UserEmail() const;
  UnicodeString UserNick() const;
  // True exactly when the last SetUserID gave an id above 0.
  bool LoggedIn() const { return FLoggedIn.load(); }
  Int64 LibraryID() const { return FLibraryID.load(); }
  std::vector<Int64> LibraryBookIDs() const;
  bool IsLive() const { return FIsLive.load(); }

  void SetVenueID(Int64 v) { FVenueID = v; }
  void SetBookID(Int64 v) { FBookID = v; }
  void SetUserID(Int64 v);
  void SetSessionID(Int64 v) { FSessionID = v; }
  void SetUserEmail(const UnicodeString& v);
  void SetUserNick(const UnicodeString& v);
  void SetLibraryID(Int64 v) { FLibraryID = v; }
  void SetLibraryBookIDs(std::vector<Int64> v);
  void SetIsLive(bool v) { FIsLive = v; }

 private:
  std::atomic<Int64> FVenueID{0}, FBookID{0}, FUserID{-1}, FSessionID{0}, FLibraryID{0};
  std::atomic<bool> FLoggedIn{false}, FIsLive{false};
  mutable std::mutex FLock;
  UnicodeString FUserEmail, FUserNick;
  std::vector<Int64> FLibraryBookIDs;
};

extern TKJSession KJSess;

}  // namespace zp
