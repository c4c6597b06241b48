// The fresh-install path of the stand-in's MariaDB engine (zelto-standin --fresh-install): a new
// song-book database is brought to its schema in one run although some numbered versions, as the live
// database ran them, cannot run on a new database. It is a stand-in's tolerance, off unless asked for.
//
// - After the master's INIT (the write "insert into ver values (0)" on a MySQL session) the tables that
//   no version creates are made from songbook_preschema.sql in that session's database.
// - While the master's ver says the next version is one of the listed ones, a write that MariaDB or the
//   column-store rewriter refuses is answered as a refused write (false, no error) and logged with the
//   version and the refusal. Any other failure stays an error.
// - A section of the file headed "-- after version N" runs on the master, one headed "-- column store
//   after version N" on the column store's database, when the master records version N: the forms the
//   live database had before a version and that no version makes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/objects/variant.h"

namespace zp::standin {

class TKVNXStandIn;
class TMariaDBSession;

// The versions whose refused writes the path answers.
bool FreshInstallTolerates(Int64 version);
// A write of a session: TMariaDBSession::Write, with the fresh-install path when the stand-in has it on.
bool FreshInstallWrite(TKVNXStandIn& server, TMariaDBSession& session, Int64 channel, UnicodeStringView sql);
// The lines the path logged for this stand-in since it started serving, in order (for tests).
std::vector<UnicodeString> FreshInstallLog(const TKVNXStandIn& server);
// The pre-schema file the path runs (the copy beside the sources unless set).
void SetFreshInstallSchemaFile(const std::string& path);
std::string FreshInstallSchemaFile();

class TMariaDBLink;
// A song-book database made before the pre-schema's newest section ("-- after version N", N the
// newest version that has one) was written: once the database has recorded version N, that section's
// statements run again on it, what they find already made taken as done, and a change is logged.
// Answers whether anything changed. A database below version N (or without its version table) is left
// to its upgrade.
bool CompleteSongBookPreSchema(TMariaDBLink& link, const std::string& database,
                               const std::function<void(const std::string&)>& log);

}  // namespace zp::standin
