// TzpTarnLogin: signs a karaoke host in against the back end's user table, keeps the session table's
// rows and holds the result of its last successful sign-in or restore. Every statement runs on a live
// (tier 0) connection of the data object's pool; values reach SQL only through the literal routine.
//
// Passwords are stored as Argon2id hashes (libsodium's self-describing text form, with salt and
// parameters) and verified in constant time. A row that still holds a plain password is verified by a
// constant-time comparison and rewritten with the hash on a successful sign-in. Neither the entered nor
// the stored value is ever written to the log.
#pragma once

#include "data/backend/tarn_base.h"

namespace zp {

struct TLoginResult {
  bool Success = false;
  Int64 UserID = -1;
  Int64 SessionID = 0;
  UnicodeString Email;
  UnicodeString Nickname;
  UnicodeString ErrorMessage;
  void Init() { *this = TLoginResult(); }
};

class TzpTarnLogin : public TzpTarnBase {
  ZP_CLASS(TzpTarnLogin, TzpTarnBase)
 public:
  TLoginResult Login(const UnicodeString& login, const UnicodeString& password);
  Int64 CreateSession(Int64 userID);
  bool ValidateSession(Int64 sessionID);
  TLoginResult RestoreSession(Int64 sessionID);
  void ExpireSession(Int64 sessionID);
  void DeleteSession(Int64 sessionID);
  bool Logout();
  TLoginResult GetCurrentUser() const { return FCurrent; }
  bool IsLoggedIn() const { return FCurrent.Success && FCurrent.UserID > 0; }

  // The cost of new hashes (libsodium's interactive limits by default).
  UInt64 HashOpsLimit;
  size_t HashMemLimit;

  TzpTarnLogin();

 private:
  TLoginResult FCurrent;
};

// The stored form of a password: an Argon2id hash with its own random salt and parameters.
UnicodeString HashPassword(const UnicodeString& password, UInt64 opsLimit, size_t memLimit);
// Verifies password against a stored value: a hash in constant time, or (a row not yet upgraded) the
// plain text by a constant-time comparison. upgrade is set when the stored value is not a hash.
bool VerifyPassword(const UnicodeString& password, const UnicodeString& stored, bool& upgrade);
// True when the stored value has the hash form.
bool IsPasswordHash(const UnicodeString& stored);

}  // namespace zp
