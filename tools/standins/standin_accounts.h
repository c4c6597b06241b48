// The karaoke-host accounts of the stand-in back end (not the product's back end): rows of roke2.user
// made the way sign-in checks them (until the song book's schema exists they wait in
// zelto_standin.kept_user, songbook_handover.h). The password is stored only as its salted hash, in the form
// and with the cost sign-in gives new hashes, and is never written anywhere else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mariadb_link.h"

namespace zp::standin {

struct TStandInAccount {
  std::int64_t UserID = 0;
  std::string Email;
  std::string Nickname;
};

// Adds an account with a new user id from the sequence "userid" (the one every user row takes its id
// from); returns the id. Raises std::invalid_argument for an empty or unusable value, and
// std::runtime_error when the e-mail or the nickname is taken.
std::int64_t AddAccount(TMariaDBLink& link, const std::string& email, const std::string& nickname,
                        const std::string& password);
// Every account's id, e-mail and nickname, by id.
std::vector<TStandInAccount> ListAccounts(TMariaDBLink& link);

}  // namespace zp::standin
