#include "songbook_handover.h"

#include <cstdint>

namespace zp::standin {

namespace {

bool TableExists(TMariaDBLink& link, const std::string& database, const std::string& table) {
  const auto r = link.Query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = " +
                            link.Literal(database) + " AND table_name = " + link.Literal(table));
  return !r.Rows.empty() && r.Rows[0][0].value_or("0") != "0";
}

bool TableEmpty(TMariaDBLink& link, const std::string& qualified) {
  return link.Query("SELECT 1 FROM " + qualified + " LIMIT 1").Rows.empty();
}

// The form roke2.user had in the stand-in's first schema.
constexpr const char* kKeptUserTable =
    "CREATE TABLE IF NOT EXISTS zelto_standin.kept_user (userid BIGINT NOT NULL PRIMARY KEY, email "
    "VARCHAR(255) UNIQUE, password VARCHAR(255), role INT NOT NULL DEFAULT 0, nickname VARCHAR(40) UNIQUE)";

constexpr const char* kKeptSequenceTable =
    "CREATE TABLE IF NOT EXISTS zelto_standin.kept_kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT "
    "NOT NULL)";
constexpr const char* kSequenceTable =
    "CREATE TABLE IF NOT EXISTS roke2.kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL)";

// Puts the id sequences of from into to, each at the higher of its two next values; drops from.
void MergeSequences(TMariaDBLink& link, const std::string& from, const std::string& to) {
  link.Execute("INSERT INTO " + to + " (name, next) SELECT name, next FROM " + from +
               " AS f ON DUPLICATE KEY UPDATE next = GREATEST(" + to + ".next, f.next)");
  link.Execute("DROP TABLE " + from);
}

// Moves the tables the stand-in made in the song book's place out of its way: the song book takes a
// database that holds any table for one it has set up already.
void ClearTheWay(TMariaDBLink& link, const TSayFn& say) {
  // A table before the ones it refers to (sessions refer to users).
  static const char* const kTables[] = {"session",  "locklease",  "slip", "wh_file",      "wh_permission",
                                        "wh_store", "wh_library", "user", "kvnx_sequence"};
  for (const char* name : kTables) {
    if (!TableExists(link, "roke2", name)) continue;
    const std::string table = std::string("roke2.") + name;
    const std::string kept = std::string("kept_") + name;
    if (TableEmpty(link, table)) {
      link.Execute("DROP TABLE " + table);
      say("the song book makes table " + table + " itself: the stand-in's empty one is dropped");
    } else if (!TableExists(link, "zelto_standin", kept)) {
      link.Execute("RENAME TABLE " + table + " TO zelto_standin." + kept);
      say("the song book makes table " + table + " itself: the stand-in's rows are kept in zelto_standin." +
          kept);
    } else if (std::string(name) == "kvnx_sequence") {
      MergeSequences(link, table, "zelto_standin." + kept);
    } else {
      say("table " + table + " and zelto_standin." + kept +
          " both hold rows: the song book's schema cannot be made until one of them is moved");
    }
  }
  link.Execute(kKeptUserTable);
  link.Execute(kKeptSequenceTable);
}

void MoveUserSequencePast(TMariaDBLink& link) {
  const auto r = link.Query("SELECT COALESCE(MAX(userid), 0) + 1 FROM roke2.user");
  const std::string next = r.Rows.empty() ? "1" : r.Rows[0][0].value_or("1");
  link.Execute(kSequenceTable);
  link.Execute("INSERT INTO roke2.kvnx_sequence VALUES ('userid', " + next +
               ") ON DUPLICATE KEY UPDATE next = GREATEST(next, VALUES(next))");
}

// Moves the accounts that waited for the song book's schema into roke2.user.
void ImportKeptAccounts(TMariaDBLink& link, const TSayFn& say) {
  if (!TableExists(link, "zelto_standin", "kept_user") || !TableExists(link, "roke2", "user")) return;
  const auto kept =
      link.Query("SELECT userid, email, password, nickname FROM zelto_standin.kept_user ORDER BY userid");
  if (kept.Rows.empty()) {
    link.Execute("DROP TABLE zelto_standin.kept_user");
    return;
  }
  const auto admin = link.Query("SELECT email FROM roke2.user WHERE userid = 1");
  const std::string adminEmail = admin.Rows.empty() ? std::string() : admin.Rows[0][0].value_or("");
  for (const auto& row : kept.Rows) {
    const std::string id = row[0].value_or("0");
    const std::string email = row[1].value_or("");
    const std::string password = row[2] ? link.Literal(*row[2]) : "NULL";
    const std::string nickname = row[3] ? link.Literal(*row[3]) : "NULL";
    std::uint64_t moved = 0;
    try {
      if (!adminEmail.empty() && email == adminEmail) {
        // The administrator the song book seeded with this account's address takes its password and
        // nickname (an unchanged row counts as moved: the account is there either way).
        link.Execute("UPDATE roke2.user SET password = " + password + ", nickname = " + nickname +
                     " WHERE userid = 1");
        moved = 1;
      } else {
        moved =
            link.Execute("INSERT IGNORE INTO roke2.user (userid, email, password, role, nickname) VALUES (" +
                         id + ", " + link.Literal(email) + ", " + password + ", 0, " + nickname + ")");
      }
    } catch (const EMariaDBError& e) {
      say("account " + id + " (" + email + ") not moved into roke2.user: " + e.what());
      moved = 0;
    }
    if (moved == 0) {
      say("account " + id + " (" + email +
          ") stays in zelto_standin.kept_user: its id, e-mail address or nickname is taken in roke2.user");
      continue;
    }
    link.Execute("DELETE FROM zelto_standin.kept_user WHERE userid = " + id);
  }
  if (TableEmpty(link, "zelto_standin.kept_user")) link.Execute("DROP TABLE zelto_standin.kept_user");
  say("the accounts made before the song book's schema are in roke2.user");
}

}  // namespace

bool SongBookSchemaExists(TMariaDBLink& link) {
  return TableExists(link, "roke2", "ver");
}

std::string AccountTable(TMariaDBLink& link) {
  if (SongBookSchemaExists(link)) return "roke2.user";
  link.Execute(kKeptUserTable);
  return "zelto_standin.kept_user";
}

std::string SequenceTable(TMariaDBLink& link) {
  if (SongBookSchemaExists(link)) {
    link.Execute(kSequenceTable);
    return "roke2.kvnx_sequence";
  }
  link.Execute(kKeptSequenceTable);
  return "zelto_standin.kept_kvnx_sequence";
}

void HandOverToSongBook(TMariaDBLink& link, const TSayFn& say) {
  if (!SongBookSchemaExists(link)) {
    ClearTheWay(link, say);
    return;
  }
  if (TableExists(link, "zelto_standin", "kept_kvnx_sequence")) {
    link.Execute(kSequenceTable);
    MergeSequences(link, "zelto_standin.kept_kvnx_sequence", "roke2.kvnx_sequence");
  }
  ImportKeptAccounts(link, say);
  if (TableExists(link, "roke2", "user")) MoveUserSequencePast(link);
}

}  // namespace zp::standin
