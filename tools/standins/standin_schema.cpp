#include "standin_schema.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "sql_mariadb_engine.h"

namespace zp::standin {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kVersionMark = "-- @version ";

bool OnCluster(TMariaDBLink& link) {
  const auto r = link.Query("SHOW VARIABLES LIKE 'wsrep_on'");
  return !r.Rows.empty() && r.Rows[0][1].value_or("") == "ON";
}

// One stand-in at a time upgrades; the others wait and then find the work done. On one server that is
// a named lock of the server, which ends with its connection. On a cluster a named lock holds on its
// own node only, so the holder is a row, which every node sees: of two stand-ins inserting it at once
// through two nodes one fails (certification or the key). A holder that died leaves its row; it is
// taken over once it has not been renewed (after each version) for kStaleSeconds.
class TUpgradeLock {
 public:
  static constexpr int kStaleSeconds = 120;
  static constexpr int kWaitSeconds = 300;

  explicit TUpgradeLock(TMariaDBLink& link) : FLink(link), FCluster(OnCluster(link)) {
    if (!FCluster) {
      const auto got =
          link.Query("SELECT GET_LOCK('zelto_standin_schema', " + std::to_string(kWaitSeconds) + ")");
      if (got.Rows.empty() || !got.Rows[0][0] || *got.Rows[0][0] != "1") TooLong();
      return;
    }
    link.Execute(
        "CREATE DATABASE IF NOT EXISTS zelto_standin CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    link.Execute(
        "CREATE TABLE IF NOT EXISTS zelto_standin.schema_lock (id TINYINT NOT NULL PRIMARY KEY, holder "
        "VARCHAR(255) NOT NULL, renewed DATETIME NOT NULL)");
    FHolder =
        *link.Query("SELECT CONCAT(@@hostname, ':', @@port, ' connection ', CONNECTION_ID())").Rows.at(0)[0];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (true) {
      try {
        link.Execute("INSERT INTO zelto_standin.schema_lock VALUES (1, " + link.Literal(FHolder) +
                     ", NOW())");
        return;
      } catch (const EMariaDBError& e) {
        if (e.Code != 1062 && !IsConflict(e.Code)) throw;
      }
      link.Execute("DELETE FROM zelto_standin.schema_lock WHERE id = 1 AND renewed < NOW() - INTERVAL " +
                   std::to_string(kStaleSeconds) + " SECOND");
      if (std::chrono::steady_clock::now() > until) TooLong();
      // The holder is on another node, which tells nothing when it is done: its row is looked at again.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~TUpgradeLock() {
    // The lock also ends with the connection (on a cluster, by going stale); a failed release changes
    // nothing.
    try {
      if (FCluster)
        FLink.Execute("DELETE FROM zelto_standin.schema_lock WHERE id = 1 AND holder = " +
                      FLink.Literal(FHolder));
      else
        FLink.Query("SELECT RELEASE_LOCK('zelto_standin_schema')");
    } catch (const EMariaDBError&) {
    }
  }
  void Renew() {
    if (FCluster)
      FLink.Execute("UPDATE zelto_standin.schema_lock SET renewed = NOW() WHERE id = 1 AND holder = " +
                    FLink.Literal(FHolder));
  }

 private:
  [[noreturn]] static void TooLong() {
    throw EMariaDBError(0, "the stand-in schema is being upgraded by another stand-in for too long");
  }
  TMariaDBLink& FLink;
  bool FCluster;
  std::string FHolder;
};

}  // namespace

std::vector<TSchemaVersion> ParseSchema(std::string_view text) {
  std::vector<TSchemaVersion> versions;
  std::string pending;
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    const std::string where = "the stand-in schema, line " + std::to_string(lineNo);
    if (line.starts_with(kVersionMark)) {
      if (!Trimmed(pending).empty()) throw std::runtime_error(where + ": a statement without its ';'");
      int n = 0;
      for (char c : line.substr(kVersionMark.size())) {
        if (c < '0' || c > '9') throw std::runtime_error(where + ": a version is a number");
        n = n * 10 + (c - '0');
      }
      if (n != static_cast<int>(versions.size()) + 1)
        throw std::runtime_error(where + ": versions go 1, 2, 3 ... in order");
      versions.push_back({n, {}});
      continue;
    }
    if (line.empty() || line.starts_with("--")) continue;
    if (versions.empty()) throw std::runtime_error(where + ": a statement before the first version");
    pending.append(line).append("\n");
    if (line.back() == ';') {
      pending.pop_back();  // the line end
      pending.pop_back();  // the ';'
      versions.back().Statements.push_back(pending);
      pending.clear();
    }
  }
  if (!Trimmed(pending).empty()) throw std::runtime_error("the stand-in schema ends inside a statement");
  return versions;
}

int SchemaVersionOf(TMariaDBLink& link) {
  try {
    const auto r = link.Query("SELECT version FROM zelto_standin.schema_version WHERE id = 1");
    return r.Rows.empty() || !r.Rows[0][0] ? 0 : std::stoi(*r.Rows[0][0]);
  } catch (const EMariaDBError& e) {
    // ER_BAD_DB_ERROR, ER_NO_SUCH_TABLE: a server the stand-in never ran on.
    if (e.Code == 1049 || e.Code == 1146) return 0;
    throw;
  }
}

int UpgradeSchema(TMariaDBLink& link, const std::function<void(const std::string&)>& log,
                  std::string_view text, const std::function<void()>& thenHeld) {
  const std::vector<TSchemaVersion> versions = ParseSchema(text);
  TUpgradeLock lock(link);
  int applied = 0;
  link.Execute(
      "CREATE DATABASE IF NOT EXISTS zelto_standin CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  link.Execute(
      "CREATE TABLE IF NOT EXISTS zelto_standin.schema_version (id TINYINT NOT NULL PRIMARY KEY, "
      "version INT NOT NULL)");
  link.Execute("INSERT IGNORE INTO zelto_standin.schema_version VALUES (1, 0)");
  const int current = SchemaVersionOf(link);
  if (current > static_cast<int>(versions.size()) && log)
    log("the server's stand-in schema is version " + std::to_string(current) +
        ", newer than this program's " + std::to_string(versions.size()) + "; left as it is");
  for (const TSchemaVersion& v : versions) {
    if (v.Number <= current) continue;
    for (const std::string& s : v.Statements) link.Execute(s);
    link.Execute("UPDATE zelto_standin.schema_version SET version = " + std::to_string(v.Number) +
                 " WHERE id = 1");
    lock.Renew();
    ++applied;
    if (log) log("schema version " + std::to_string(v.Number) + " applied");
  }
  if (thenHeld) thenHeld();
  return applied;
}

int ConvertSongBookCollation(TMariaDBLink& link, const std::function<void(const std::string&)>& log) {
  const std::string target(kSongBookCollation);
  int converted = 0;
  for (const char* database : {"roke2", "musico", "roke", "logdb"}) {
    const auto db =
        link.Query("SELECT default_collation_name FROM information_schema.schemata WHERE schema_name = '" +
                   std::string(database) + "'");
    if (db.Rows.empty() || !db.Rows[0][0]) continue;
    if (*db.Rows[0][0] != target) {
      link.Execute("ALTER DATABASE `" + std::string(database) + "` CHARACTER SET utf8mb4 COLLATE " + target);
      if (log) log("the song book's database " + std::string(database) + " now defaults to " + target);
    }
    // Only the other default collation: a table made with one of its own (utf8mb4_bin) meant it.
    const auto tables = link.Query(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = '" + std::string(database) +
        "' AND table_type = 'BASE TABLE' AND table_collation = 'utf8mb4_unicode_ci' ORDER BY table_name");
    for (const auto& row : tables.Rows) {
      if (!row[0]) continue;
      const std::string name = "`" + std::string(database) + "`.`" + *row[0] + "`";
      // The foreign keys between the tables compare their columns: converted one at a time, a key's two
      // sides differ for a moment.
      link.Execute("SET SESSION foreign_key_checks = 0");
      try {
        link.Execute("ALTER TABLE " + name + " CONVERT TO CHARACTER SET utf8mb4 COLLATE " + target);
      } catch (...) {
        link.Execute("SET SESSION foreign_key_checks = 1");
        throw;
      }
      link.Execute("SET SESSION foreign_key_checks = 1");
      ++converted;
      if (log)
        log("converted the song book's table " + std::string(database) + "." + *row[0] + " to " + target);
    }
  }
  return converted;
}

}  // namespace zp::standin
