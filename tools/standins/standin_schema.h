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
int UpgradeSchema(TMariaDBLink& link, const std::function<void(const std::string&)>& log,
                  std::string_view text = StandInSchemaText());
// The version recorded on the server (0 when none).
int SchemaVersionOf(TMariaDBLink& link);

}  // namespace zp::standin
