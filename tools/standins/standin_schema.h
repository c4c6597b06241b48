// The stand-in back end's schema (sql/standin_schema.sql, built into the program): its versions, and
// the upgrade of a MariaDB server to the newest one in place. Several stand-ins sharing one server
// upgrade it one at a time (a named lock on the server).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mariadb_link.h"

namespace zp::standin {

struct TSchemaVersion {
  int Number = 0;
  std::vector<std::string> Statements;
};

// The schema file's text as built into the program.
std::string_view StandInSchemaText();
// The versions of a schema text in order: a "-- @version N" line opens one; its statements end with
// ";" at the end of a line; comment lines and blank lines are dropped. Raises std::runtime_error on
// versions out of order or statements before the first version.
std::vector<TSchemaVersion> ParseSchema(std::string_view text);
// Brings the server to the newest version of the text (the built-in one unless given): the number of
// versions applied. The version reached is kept in zelto_standin.schema_version. log gets one line per
// version applied. Raises EMariaDBError when a statement fails (the versions before stay recorded).
// thenHeld runs after the upgrade while this stand-in still has its turn: the other schema work of a
// start, which two stand-ins starting at once would otherwise do both (the second dropping a table the
// first has dropped).
int UpgradeSchema(TMariaDBLink& link, const std::function<void(const std::string&)>& log,
                  std::string_view text = StandInSchemaText(), const std::function<void()>& thenHeld = {});
// The version recorded on the server (0 when none).
int SchemaVersionOf(TMariaDBLink& link);
// The song book's collation: its databases (roke2, musico, roke, logdb) and their tables all compare
// texts in it, so that its statements may combine the texts of any two tables.
inline constexpr std::string_view kSongBookCollation = "utf8mb4_general_ci";
// Converts, once, what an earlier stand-in made in another utf8mb4 collation than the song book's
// (utf8mb4_unicode_ci, the server's default then): each such database's default and each of its tables
// whose collation is that one (a table that names utf8mb4_bin keeps it). log gets one line per database
// and per table converted; the number of tables converted is returned.
int ConvertSongBookCollation(TMariaDBLink& link, const std::function<void(const std::string&)>& log);

}  // namespace zp::standin
