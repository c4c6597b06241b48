// Sign-in on real rows: the sign-in object pointed at a database of the tests' private MariaDB server,
// and that database's user and session tables with one user to sign in as.
#pragma once

#include <string>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "mariadb_link.h"

namespace zp::test {

// Sign-in on the MySQL database of the given name.
class TDatabaseLogin : public TzpTarnLogin {
  ZP_CLASS(TDatabaseLogin, TzpTarnLogin)
 public:
  UnicodeString Database;
  UnicodeString MySQLDatabaseName() const override { return Database; }
};

// Creates the user and session tables with user 7, "ann@example.org", nickname "Ann", password "Secret-1"
// (hashed with small limits); returns the stored hash, for more users with the same password.
inline std::string CreateSignInTables(standin::TMariaDBLink& link) {
  link.Execute(
      "CREATE TABLE user (userid BIGINT PRIMARY KEY, email VARCHAR(255) UNIQUE, "
      "password VARCHAR(255), nickname VARCHAR(40) UNIQUE)");
  link.Execute(
      "CREATE TABLE session (sessionid BIGINT PRIMARY KEY, userid BIGINT, lastseen DATETIME, "
      "expired TINYINT(1))");
  const std::string hash = StringToUTF8(HashPassword(u"Secret-1", 2, 8 * 1024 * 1024));
  link.Execute("INSERT INTO user VALUES (7, 'ann@example.org', " + link.Literal(hash) + ", 'Ann')");
  return hash;
}

}  // namespace zp::test
