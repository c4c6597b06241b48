#include "standin_accounts.h"

#include <sodium.h>

#include <stdexcept>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "songbook_handover.h"

namespace zp::standin {

std::int64_t AddAccount(TMariaDBLink& link, const std::string& email, const std::string& nickname,
                        const std::string& password) {
  if (email.empty() || email.find('@') == std::string::npos || email.size() > 255)
    throw std::invalid_argument("an e-mail address has an '@' and at most 255 characters");
  const UnicodeString nick = UTF8ToString(nickname);
  if (nick.empty() || nick.size() > 40) throw std::invalid_argument("a nickname has 1 to 40 characters");
  if (password.empty()) throw std::invalid_argument("the password is empty");
  // The hash sign-in verifies: the same routine and the cost sign-in uses for new hashes.
  const std::string hash = StringToUTF8(HashPassword(
      UTF8ToString(password), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE));
  const std::string sequences = SequenceTable(link);
  link.Execute("INSERT IGNORE INTO " + sequences + " VALUES ('userid', 1)");
  link.Execute("UPDATE " + sequences + " SET next = LAST_INSERT_ID(next + 1) WHERE name = 'userid'");
  const auto id = static_cast<std::int64_t>(link.LastInsertId()) - 1;
  try {
    link.Execute("INSERT INTO " + AccountTable(link) + " (userid, email, password, role, nickname) VALUES (" +
                 std::to_string(id) + ", " + link.Literal(email) + ", " + link.Literal(hash) + ", 0, " +
                 link.Literal(nickname) + ")");
  } catch (const EMariaDBError& e) {
    if (e.Code == 1062) throw std::runtime_error("an account with that e-mail address or nickname exists");
    throw;
  }
  return id;
}

std::vector<TStandInAccount> ListAccounts(TMariaDBLink& link) {
  std::vector<TStandInAccount> accounts;
  for (const auto& row :
       link.Query("SELECT userid, email, nickname FROM " + AccountTable(link) + " ORDER BY userid").Rows)
    accounts.push_back({std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or("")});
  return accounts;
}

}  // namespace zp::standin
