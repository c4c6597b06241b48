/*
 * Checks a name and password against the user table and turns a match into a row of the session
 * table, whose random id stands for the sign-in from then on. Login verifies the password,
 * rewrites a plain stored value as a hash and then calls CreateSession; RestoreSession goes from a
 * session id back to its user. Both fill a result record and copy it to FCurrent just before a
 * successful return, so a failed attempt leaves the earlier sign-in in place. Logout deletes the
 * current session's row and then clears that record.
 */
#include "data/backend/tarn_login.h"

#include <sodium.h>

#include <string>

#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

// The static makes sodium_init run once, even when two threads arrive together. It returns 1 when
// the library was already started, so only a negative value is a failure; that value is kept, and
// later calls raise too.
void EnsureSodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw ECritical(u"the password hashing library could not start");
}

// The expired flag counts as set for true, 1 and "1".
bool FlagSet(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return false;
  if (v.VarType() == varBoolean) return v.AsInt64() != 0;
  // Text other than "1" counts as not set, even "true"; for numbers, 2 is not set either.
  if (v.IsText()) return v.AsString() == u"1";
  return v.IsOrdinal() ? v.AsInt64() == 1 : v.AsDouble() == 1.0;
}

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// A session id is the bearer of a sign-in (a saved one restores it without the password), so it is
// drawn at random instead of from a sequence a client could count along; it never reaches a log line.
Int64 NewSessionID() {
  EnsureSodium();
  // The top bit is masked off, so an id is positive: a draw of 0x8000000000000005 gives 5. A draw
  // whose lower 63 bits are zero is repeated, because 0 means "no session" in the methods below,
  // and ExpireSession and DeleteSession ignore ids that are not positive.
  UInt64 bits = 0;
  while ((bits & 0x7fffffffffffffffull) == 0) randombytes_buf(&bits, sizeof bits);
  return static_cast<Int64>(bits & 0x7fffffffffffffffull);
}

// The id inside a statement: a quoted literal, which the write log masks, turned back into the exact
// 64-bit integer (a bare quoted text would be compared with the column as a double).
UnicodeString SessionLiteral(Int64 id) {
  return u"CAST('" + IntToStr(id) + u"' AS SIGNED)";
}

}  // namespace

// Only the prefix is examined. A damaged hash still counts as a hash and fails in
// crypto_pwhash_str_verify, instead of being compared as plain text.
bool IsPasswordHash(const UnicodeString& stored) {
  return stored.starts_with(u"$argon2id$") || stored.starts_with(u"$argon2i$");
}

UnicodeString HashPassword(const UnicodeString& password, UInt64 opsLimit, size_t memLimit) {
  EnsureSodium();
  const std::string p = StringToUTF8(password);
  // The library writes a zero-terminated text into this buffer, which is why the conversion below
  // needs no length. The hash covers the UTF-8 bytes, so VerifyPassword has to convert the entered
  // text in the same way. The salt differs from call to call: two hashes of one password cannot be
  // compared for equality.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, p.data(), p.size(), opsLimit, memLimit) != 0)
    throw ECritical(u"password hashing ran out of memory");
  return UTF8ToString(out);
}

bool VerifyPassword(const UnicodeString& password, const UnicodeString& stored, bool& upgrade) {
  EnsureSodium();
  const std::string p = StringToUTF8(password);
  const std::string s = StringToUTF8(stored);
  if (IsPasswordHash(stored)) {
    upgrade = false;
    // The cost limits and the salt are read from the stored text itself. Changing HashOpsLimit or
    // HashMemLimit therefore leaves existing hashes valid, and since upgrade is false here, they
    // are not rewritten either.
    return crypto_pwhash_str_verify(s.c_str(), p.data(), p.size()) == 0;
  }
  // Set before the comparison, so it is true for a wrong password as well. A caller must look at
  // the result first, as Login does; otherwise it would store a hash of the wrong text.
  upgrade = true;
  // A plain value: compared in constant time over equal lengths (the length itself is not secret here).
  if (p.size() != s.size() || s.empty()) return false;
  // sodium_memcmp reads the same number of bytes from both sides, so it relies on the length test
  // above.
  return sodium_memcmp(p.data(), s.data(), p.size()) == 0;
}

TzpTarnLogin::TzpTarnLogin()
    : HashOpsLimit(crypto_pwhash_OPSLIMIT_INTERACTIVE), HashMemLimit(crypto_pwhash_MEMLIMIT_INTERACTIVE) {}

TLoginResult TzpTarnLogin::Login(const UnicodeString& login, const UnicodeString& password) {
  TLoginResult r;
  Log(u"LOGIN: Attempting login for " + Quoted(login));
  // Tested before a connection is taken, so an incomplete form costs no database work.
  if (login.empty() || password.empty()) {
    r.ErrorMessage = u"Email and password are required";
    Log(u"LOGIN: FAILED - empty email or password");
    return r;
  }
  const UnicodeString lit = gvs(Variant(login));
  const UnicodeString q =
      u"select userid, email, password, nickname from user where email=" + lit + u" OR nickname=" + lit;
  Log(u"LOGIN: Query: " + q);
  TDBHolder db = NeedDBH(nrLiveShow, 0);
  IPtr<IHolder<TSERowSet>> rows;
  // A failed read becomes an error message in the result, so the caller sees a refused sign-in and
  // not an exception.
  try {
    rows = db->o()->ReadQueryH(q);
  } catch (const Exception& e) {
    r.ErrorMessage = u"Database error during login: " + e.Message();
    Log(u"LOGIN: DB EXCEPTION: " + e.Message());
    return r;
  }
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  Log(u"LOGIN: Query returned " + IntToStr(n) + u" rows");
  if (n == 0) {
    // The same words as for a wrong password below, so the answer does not tell the person signing
    // in whether the account exists.
    r.ErrorMessage = u"Invalid email or password";
    Log(u"LOGIN: FAILED - no user found for " + Quoted(login));
    return r;
  }
  bool upgrade = false;
  if (!VerifyPassword(password, VarToStr(rs->GetValuesByFieldName(u"password", 0)), upgrade)) {
    r.ErrorMessage = u"Invalid email or password";
    return r;
  }
  r.Success = true;
  r.UserID = rs->GetValuesByFieldName(u"userid", 0).AsInt64();
  r.Email = VarToStr(rs->GetValuesByFieldName(u"email", 0));
  r.Nickname = VarToStr(rs->GetValuesByFieldName(u"nickname", 0));
  // Reached only after the password matched, so the entered text is known to equal the stored one.
  // A failure here does not stop the sign-in: the row keeps its plain value and the next
  // successful sign-in tries again.
  if (upgrade) {
    // The plain value becomes a hash; the write's log line shows no values.
    try {
      db->o()->WriteQuery(u"update user set password=" +
                          gvs(Variant(HashPassword(password, HashOpsLimit, HashMemLimit))) +
                          u" where userid=" + IntToStr(r.UserID));
    } catch (const Exception& e) {
      Log(u"LOGIN: the stored password could not be upgraded to a hash: " + e.ClassName());
    }
  }
  Log(u"LOGIN: Credentials verified for " + r.Nickname + u" (UserID=" + IntToStr(r.UserID) +
      u"). Creating session...");
  try {
    r.SessionID = CreateSession(r.UserID);
  } catch (const Exception& e) {
    r.ErrorMessage = u"Failed to create session: " + e.Message();
    // Success was already set above and has to be taken back. UserID, Email and Nickname stay
    // filled in on this path, so a caller must test Success and not the user id.
    r.Success = false;
    Log(u"LOGIN: CreateSession EXCEPTION: " + e.Message());
    return r;
  }
  Log(u"LOGIN: SUCCESS - session created for user " + r.Nickname);
  FCurrent = r;
  return r;
}

// Unlike Login, this method reports failure by raising. It does not touch FCurrent; Login does
// that once it has the id.
Int64 TzpTarnLogin::CreateSession(Int64 userID) {
  TDBHolder db = NeedDBH(nrLiveShow, 0);
  // Two equal draws of 63 random bits are not expected; an id already taken is drawn again.
  for (int attempt = 1;; ++attempt) {
    const Int64 id = NewSessionID();
    try {
      db->o()->WriteQuery(u"insert into session values (" + SessionLiteral(id) + u"," + IntToStr(userID) +
                          u",now(),0)");
    } catch (const Exception& e) {
      // Tells a duplicate id from other insert failures by looking the id up. If the lookup fails
      // too, taken stays false and the insert's error is passed on.
      bool taken = false;
      try {
        taken = db->o()
                    ->ReadQueryH(u"select 1 from session where sessionid=" + SessionLiteral(id))
                    ->o()
                    ->GetRowCount() > 0;
      } catch (const Exception&) {
      }
      // Attempts 1 and 2 may draw again; a third failure is raised even if the id was taken, so
      // the loop ends.
      if (taken && attempt < 3) continue;
      Log(u"CreateSession: INSERT FAILED! " + e.Message());
      // The inner handler has ended by now, so the bare throw passes on the insert's exception and
      // not the lookup's.
      throw;
    }
    Log(u"CreateSession: session stored for userid=" + IntToStr(userID));
    return id;
  }
}

// A lighter test than RestoreSession: it neither reads the user table nor changes FCurrent, and it
// gives no reason for a refusal. Database errors leave it as exceptions.
bool TzpTarnLogin::ValidateSession(Int64 sessionID) {
  if (sessionID == 0) return false;
  TDBHolder db = NeedDBH(nrLiveShow, 0);
  auto h = db->o()->ReadQueryH(u"SELECT userid, expired FROM session WHERE sessionid = " +
                               SessionLiteral(sessionID));
  if (h->o()->GetRowCount() == 0 || FlagSet(h->o()->GetValuesByFieldName(u"expired", 0))) return false;
  // Only a session that passed the test has its last-seen time moved.
  db->o()->WriteQuery(u"UPDATE session SET lastseen = NOW() WHERE sessionid = " + SessionLiteral(sessionID));
  return true;
}

TLoginResult TzpTarnLogin::RestoreSession(Int64 sessionID) {
  TLoginResult r;
  const UnicodeString id = SessionLiteral(sessionID);
  Log(u"RestoreSession: Validating the saved session");
  if (sessionID == 0) {
    Log(u"RestoreSession: FAILED - sessionid is 0");
    r.ErrorMessage = u"Session ID is zero";
    return r;
  }
  TDBHolder db = NeedDBH(nrLiveShow, 0);
  const UnicodeString sq = u"SELECT sessionid, userid, expired FROM session WHERE sessionid = " + id;
  IPtr<IHolder<TSERowSet>> session;
  try {
    session = db->o()->ReadQueryH(sq);
  } catch (const Exception& e) {
    Log(u"RestoreSession: Session DB EXCEPTION: " + e.Message());
    r.ErrorMessage = u"Database error: " + e.Message();
    return r;
  }
  Log(u"RestoreSession: Session query returned " + IntToStr(session->o()->GetRowCount()) + u" rows");
  if (session->o()->GetRowCount() == 0) {
    r.ErrorMessage = u"Session not found";
    Log(u"RestoreSession: FAILED - No session found in database");
    return r;
  }
  const Variant expired = session->o()->GetValuesByFieldName(u"expired", 0);
  if (FlagSet(expired)) {
    Log(u"RestoreSession: Found session, expired=TRUE (raw value: " + VarToStr(expired) + u")");
    r.ErrorMessage = u"Session expired";
    return r;
  }
  Log(u"RestoreSession: Found session, expired=FALSE");
  // The user comes from the session row, so the caller supplies nothing but the session id.
  const Int64 userID = session->o()->GetValuesByFieldName(u"userid", 0).AsInt64();
  Log(u"RestoreSession: Session has userid=" + IntToStr(userID));
  const UnicodeString uq = u"SELECT userid, email, nickname FROM user WHERE userid = " + IntToStr(userID);
  Log(u"RestoreSession: User query: " + uq);
  IPtr<IHolder<TSERowSet>> user;
  try {
    user = db->o()->ReadQueryH(uq);
  } catch (const Exception& e) {
    Log(u"RestoreSession: User DB EXCEPTION: " + e.Message());
    r.ErrorMessage = u"Database error: " + e.Message();
    return r;
  }
  Log(u"RestoreSession: User query returned " + IntToStr(user->o()->GetRowCount()) + u" rows");
  // The session row outlived its user. The restore is refused, and the session row stays as it is.
  if (user->o()->GetRowCount() == 0) {
    r.ErrorMessage = u"User not found for session";
    Log(u"RestoreSession: FAILED - No user found for userid=" + IntToStr(userID));
    return r;
  }
  // Written once both rows are known to exist. It stands outside the try blocks: if it raises, the
  // exception reaches the caller and FCurrent keeps its former value.
  db->o()->WriteQuery(u"UPDATE session SET lastseen = NOW() WHERE sessionid = " + id);
  r.Success = true;
  r.SessionID = sessionID;
  r.UserID = user->o()->GetValuesByFieldName(u"userid", 0).AsInt64();
  r.Email = VarToStr(user->o()->GetValuesByFieldName(u"email", 0));
  r.Nickname = VarToStr(user->o()->GetValuesByFieldName(u"nickname", 0));
  Log(u"RestoreSession: SUCCESS - User=" + r.Nickname + u" (id=" + IntToStr(r.UserID) + u")");
  FCurrent = r;
  return r;
}

// Keeps the row and marks it, so a later restore answers "Session expired"; after DeleteSession it
// answers "Session not found". Neither method changes FCurrent, even when the id is the current
// session's.
void TzpTarnLogin::ExpireSession(Int64 sessionID) {
  if (sessionID <= 0) return;
  // The connection holder is a temporary that lives until the end of the full expression, so the
  // connection stays held while the statement runs.
  NeedDBH(nrLiveShow, 0)
      ->o()
      ->WriteQuery(u"UPDATE session SET expired = 1 WHERE sessionid = " + SessionLiteral(sessionID));
}

void TzpTarnLogin::DeleteSession(Int64 sessionID) {
  if (sessionID <= 0) return;
  Log(u"DeleteSession: signing out the current session");
  NeedDBH(nrLiveShow, 0)
      ->o()
      ->WriteQuery(u"DELETE FROM session WHERE sessionid = " + SessionLiteral(sessionID));
}

bool TzpTarnLogin::Logout() {
  // The row is deleted before the record is cleared, because the record holds the id. If the
  // delete raises, FCurrent stays set and Logout can be called again. With nobody signed in there
  // is nothing to delete, and the result is still true.
  if (FCurrent.SessionID > 0) DeleteSession(FCurrent.SessionID);
  FCurrent.Init();
  return true;
}

}  // namespace zp
