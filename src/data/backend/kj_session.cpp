/*
 * Resets the session record and moves its texts and book list in and out under one lock, so a
 * reader gets a whole copy of its own. The ids and flags are separate atomics stored outside that
 * lock.
 */
#include "data/backend/kj_session.h"

namespace zp {

TKJSession KJSess;

void TKJSession::Init() {
  FVenueID = 0;
  FBookID = 0;
  FUserID = -1;
  FSessionID = 0;
  FLibraryID = 0;
  FLoggedIn = false;
  FIsLive = false;
  std::lock_guard g(FLock);
  FUserEmail.clear();
  FUserNick.clear();
  FLibraryBookIDs.clear();
}

UnicodeString TKJSession::UserEmail() const {
  std::lock_guard g(FLock);
  return FUserEmail;
}

UnicodeString TKJSession::UserNick() const {
  std::lock_guard g(FLock);
  return FUserNick;
}

std::vector<Int64> TKJSession::LibraryBookIDs() const {
  std::lock_guard g(FLock);
  return FLibraryBookIDs;
}

// The sign-in flag follows the id: 0 and -1 both mean signed out.
void TKJSession::SetUserID(Int64 v) {
  FUserID = v;
  FLoggedIn = v > 0;
}

void TKJSession::SetUserEmail(const UnicodeString& v) {
  std::lock_guard g(FLock);
  FUserEmail = v;
}

void TKJSession::SetUserNick(const UnicodeString& v) {
  std::lock_guard g(FLock);
  FUserNick = v;
}

void TKJSession::SetLibraryBookIDs(std::vector<Int64> v) {
  std::lock_guard g(FLock);
  FLibraryBookIDs = std::move(v);
}

}  // namespace zp
