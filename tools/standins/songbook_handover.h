// The one-machine stand-in (not the product's back end) and the song book's own schema: the song-book
// database in roke2 is made by the song book's upgrade (zelto-songbook-upgrade, which the run command
// runs), not by the stand-in. The stand-in's first schema made a few of the song book's tables itself
// (user, session, locklease, slip, and kvnx_sequence of the SQL service's ids) and its file service made
// the warehouse's; on a database the song book has not set up yet (no table roke2.ver) those give way,
// so that the song book finds roke2 empty and makes its tables in their own form:
//
// - an empty one is dropped; one that holds rows moves to zelto_standin.kept_<name>, nothing lost;
// - accounts added before the song book's schema exists wait in zelto_standin.kept_user (the form
//   roke2.user had), and move into roke2.user once it does: an account whose e-mail address is the
//   administrator's (user 1, seeded by the song book) gives user 1 its password and nickname, every other
//   one keeps its id; one whose id, e-mail address or nickname is taken stays behind, and the log says
//   so.
#pragma once

#include <functional>
#include <string>

#include "mariadb_link.h"

namespace zp::standin {

using TSayFn = std::function<void(const std::string&)>;

// The song book's schema is in roke2 (its version table exists).
bool SongBookSchemaExists(TMariaDBLink& link);
// The table the stand-in's accounts are in now: "roke2.user" once the song book's schema exists, else
// "zelto_standin.kept_user" (made when missing).
std::string AccountTable(TMariaDBLink& link);
// The table of the SQL service's id sequences the accounts take their ids from now: "roke2.kvnx_sequence"
// once the song book's schema exists, else "zelto_standin.kept_kvnx_sequence" (made when missing; its
// rows join roke2's when the schema is made).
std::string SequenceTable(TMariaDBLink& link);
// Before the song book's schema: moves the stand-in-made tables out of its way. After it: moves the
// waiting accounts in and the sequence "userid" past every account. Safe to run at every start.
void HandOverToSongBook(TMariaDBLink& link, const TSayFn& say);

}  // namespace zp::standin
