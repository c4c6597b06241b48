#include "fresh_install.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "sql_mariadb_engine.h"

namespace zp::standin {

namespace {

struct TFreshState {
  std::string Master;       // the master's database, once initialised
  std::string ColumnStore;  // the database of the first column-store session that wrote
  std::vector<UnicodeString> Log;
};

// A part of the pre-schema file: run at the master's INIT (version 0), or once the master records the
// version, on the master or on the column store's database.
struct TSection {
  // Version 0 marks the opening part of the file, before any section heading.
  Int64 Version = 0;
  bool ColumnStore = false;
  std::vector<std::string> Statements;
};

// Guards gStates and gSchemaFile. It is not recursive and is released before any SQL runs, so slow
// statements do not block other sessions.
std::mutex gLock;
// By stand-in and the port it serves on: a stand-in started again (or a new one at the same address)
// starts with no state.
std::map<std::pair<const TKVNXStandIn*, Word>, TFreshState> gStates;

TFreshState& StateOf(const TKVNXStandIn& server) {
  return gStates[{&server, server.Port()}];
}
#ifdef ZELTO_STANDIN_SOURCE_DIR
std::string gSchemaFile = ZELTO_STANDIN_SOURCE_DIR "/songbook_preschema.sql";
#else
std::string gSchemaFile = "songbook_preschema.sql";
#endif

// For comparison only, as text inside quotes is lowercased too. "UPDATE ver  SET version=12 ;"
// becomes "update ver set version=12"; spaces around "=" would remain and prevent a match.
std::string Normalized(UnicodeStringView sql) {
  std::string n;
  for (char c : StringToUTF8(UnicodeString(sql))) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!n.empty() && n.back() != ' ') n += ' ';
    } else {
      n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  while (!n.empty() && (n.back() == ' ' || n.back() == ';')) n.pop_back();
  return n;
}

// The statements of the pre-schema file, by section: split at ";" outside quotes, "--" comment lines
// dropped; a line "-- after version N" or "-- column store after version N" starts a section.
std::vector<TSection> SchemaSections() {
  std::string path;
  {
    std::lock_guard<std::mutex> g(gLock);
    path = gSchemaFile;
  }
  std::ifstream in(path);
  if (!in) throw Exception(u"stand-in fresh install: cannot read " + UTF8ToString(path));
  // Starts with one version 0 section, so front() and back() are valid even for an empty file.
  std::vector<TSection> out(1);
  std::string text, line;
  // Moves the gathered text into the last section and empties it. A doubled quote such as 'it''s'
  // closes and reopens the quoted part, so a ";" after it is still protected. A last statement
  // without ";" is kept.
  const auto split = [&] {
    std::string cur;
    char quote = 0;
    for (char c : text) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"' || c == '`') {
        quote = c;
      } else if (c == ';') {
        if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.back().Statements.push_back(cur);
        cur.clear();
        continue;
      }
      cur += c;
    }
    if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.back().Statements.push_back(cur);
    text.clear();
  };
  const std::regex section("^\\s*-- (column store )?after version ([0-9]+)\\s*$");
  while (std::getline(in, line)) {
    std::smatch m;
    // Headings are tested before comments are dropped, since they also begin with "--". The text
    // so far must be split before the new section is added, or its statements would land under the
    // wrong version. "-- column store after version 216" gives version 216 with ColumnStore true.
    if (std::regex_match(line, m, section)) {
      split();
      out.push_back({std::stoll(m[2].str()), m[1].matched, {}});
      continue;
    }
    const size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line.compare(b, 2, "--") == 0) continue;
    text += line + "\n";
  }
  split();
  return out;
}

// The sections, read again only when the file in use or its size or time changes: a run records a
// version a thousand times.
std::shared_ptr<const std::vector<TSection>> CachedSections() {
  static std::mutex lock;
  static std::string key;
  static std::shared_ptr<const std::vector<TSection>> cached;
  std::string path;
  {
    std::lock_guard<std::mutex> g(gLock);
    path = gSchemaFile;
  }
  // With an error code these calls do not throw on a missing file; the changed key then leads to
  // SchemaSections, which reports it.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const auto time = std::filesystem::last_write_time(path, ec);
  const std::string now =
      path + "|" + std::to_string(size) + "|" + std::to_string(time.time_since_epoch().count());
  // Held during the reading too, so simultaneous callers parse the file once. Callers share
  // ownership of the result, so a reload does not disturb a loop over the old sections.
  std::lock_guard<std::mutex> g(lock);
  if (!cached || key != now) {
    cached = std::make_shared<const std::vector<TSection>>(SchemaSections());
    key = now;
  }
  return cached;
}

// Runs the sections of a version in a database; a failure is an error of the write that led to it.
void RunSections(const TKVNXStandIn& server, Int64 version, bool columnStore, const std::string& database) {
  const std::shared_ptr<const std::vector<TSection>> sections = CachedSections();
  for (const TSection& sec : *sections) {
    // Sections without a match or without statements are skipped before the database is checked,
    // so a version with no column-store part needs no column-store database.
    if (sec.Version != version || sec.ColumnStore != columnStore || sec.Statements.empty()) continue;
    if (database.empty())
      throw Exception(u"stand-in fresh install: no column-store database is known for version " +
                      IntToStr(version));
    try {
      // The server the SQL service runs on, however it is reached (socket, or TCP with TLS).
      const std::unique_ptr<TMariaDBLink> link = ConnectTarget(server.MariaDB, database);
      for (const std::string& q : sec.Statements) link->Execute(q);
    } catch (const EMariaDBError& e) {
      throw Exception(u"stand-in fresh install: the pre-schema after version " + IntToStr(version) +
                      u" failed: " + UTF8ToString(e.what()));
    }
  }
}

// Takes gLock itself, so it must not be called with the lock held.
void Note(const TKVNXStandIn& server, const UnicodeString& line) {
  zp::Log(line);
  std::lock_guard<std::mutex> g(gLock);
  StateOf(server).Log.push_back(line);
}

}  // namespace

// Takes the version about to be made, not the last one recorded: 78 is tolerated, 79 is not.
bool FreshInstallTolerates(Int64 v) {
  return v == 13 || v == 35 || v == 40 || v == 42 || (v >= 73 && v <= 78) || v == 82 ||
         (v >= 207 && v <= 213) || v == 216 || (v >= 283 && v <= 306) || v == 384 || v == 429 || v == 430 ||
         v == 454 || v == 665 || v == 686 || (v >= 689 && v <= 691) || v == 698 || v == 877 || v == 951 ||
         v == 1023;
}

bool CompleteSongBookPreSchema(TMariaDBLink& link, const std::string& database,
                               const std::function<void(const std::string&)>& log) {
  const std::shared_ptr<const std::vector<TSection>> sections = CachedSections();
  const TSection* newest = nullptr;
  // Picks the highest version, not the last in the file: sections for 40, 82 and 13 give 82.
  for (const TSection& sec : *sections)
    if (!sec.ColumnStore && sec.Version > 0 && !sec.Statements.empty() &&
        (!newest || sec.Version > newest->Version))
      newest = &sec;
  if (!newest) return false;
  const std::string quoted = "'" + database + "'";
  const auto exists =
      link.Query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = " + quoted +
                 " AND table_name = 'ver'");
  // Checked first because the next query would fail without the table.
  if (exists.Rows.empty() || !exists.Rows[0][0] || *exists.Rows[0][0] == "0") return false;
  const auto version = link.Query("SELECT MAX(version) FROM `" + database + "`.ver");
  // MAX over an empty table is NULL, which also leaves the database alone.
  if (version.Rows.empty() || !version.Rows[0][0] || std::stoll(*version.Rows[0][0]) < newest->Version)
    return false;
  // What the section makes: the columns and indexes of the database's tables, counted before and after.
  const auto shape = [&] {
    const auto r = link.Query(
        "SELECT (SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = " + quoted +
        "), (SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = " + quoted + ")");
    return r.Rows.empty() ? std::string() : r.Rows[0][0].value_or("") + "/" + r.Rows[0][1].value_or("");
  };
  const std::string before = shape();
  // The section's statements name tables without a database. The link stays on this database
  // afterwards.
  link.Execute("USE `" + database + "`");
  for (const std::string& q : newest->Statements) {
    // Each statement has its own try, so one that finds its work done does not stop those after
    // it.
    try {
      link.Execute(q);
    } catch (const EMariaDBError& e) {
      // Already there: a table, a column, a key name, a primary key.
      if (e.Code != 1050 && e.Code != 1060 && e.Code != 1061 && e.Code != 1068) throw;
    }
  }
  const bool changed = shape() != before;
  if (changed && log)
    log("brought the song book's database " + database + " up to the tables of its version " +
        std::to_string(newest->Version) + " (made before they were known)");
  return changed;
}

void SetFreshInstallSchemaFile(const std::string& path) {
  // The path is part of the cache key, so the next use reads the new file.
  std::lock_guard<std::mutex> g(gLock);
  gSchemaFile = path;
}

std::string FreshInstallSchemaFile() {
  std::lock_guard<std::mutex> g(gLock);
  return gSchemaFile;
}

std::vector<UnicodeString> FreshInstallLog(const TKVNXStandIn& server) {
  std::lock_guard<std::mutex> g(gLock);
  // Looks up without StateOf, so asking for the log does not create a state.
  const auto it = gStates.find({&server, server.Port()});
  return it == gStates.end() ? std::vector<UnicodeString>() : it->second.Log;
}

bool FreshInstallWrite(TKVNXStandIn& server, TMariaDBSession& session, Int64 channel, UnicodeStringView sql) {
  if (!server.FreshInstall) return session.Write(channel, sql);
  try {
    session.Write(channel, sql);
  } catch (const Exception& e) {
    std::string master;
    {
      std::lock_guard<std::mutex> g(gLock);
      master = StateOf(server).Master;
    }
    // Before INIT no master is known and every refusal remains an error.
    if (master.empty()) throw;
    Int64 next = 0;
    try {
      const std::unique_ptr<TMariaDBLink> link = ConnectTarget(server.MariaDB, master);
      const TMariaDBResult r = link->Query("SELECT MAX(version) FROM ver");
      // A highest recorded version of 72 makes 73 the one in progress; an empty table gives 1.
      next = (r.Rows.empty() || !r.Rows[0][0] ? 0 : std::stoll(*r.Rows[0][0])) + 1;
    } catch (const std::exception&) {
      // If the version cannot be read, the caller gets the write's refusal, not the look-up's
      // failure.
      throw e;
    }
    if (!FreshInstallTolerates(next)) throw;
    Note(server, u"stand-in fresh install: version " + IntToStr(next) +
                     u": a refused write is answered as refused: " + e.Message());
    return false;
  }
  // Column-store writes end here, so they can never pass for INIT or a recorded version. The first
  // database seen is kept.
  if (session.ColumnStore()) {
    std::lock_guard<std::mutex> g(gLock);
    TFreshState& st = StateOf(server);
    if (st.ColumnStore.empty()) st.ColumnStore = session.Database();
    return true;
  }
  const std::string n = Normalized(sql);
  if (n == "insert into ver values (0)") {
    {
      std::lock_guard<std::mutex> g(gLock);
      StateOf(server).Master = session.Database();
    }
    try {
      const std::unique_ptr<TMariaDBLink> link = ConnectTarget(server.MariaDB, session.Database());
      const std::vector<TSection> sections = SchemaSections();
      for (const std::string& q : sections.front().Statements) link->Execute(q);
    } catch (const EMariaDBError& e) {
      throw Exception(u"stand-in fresh install: the pre-schema failed: " + UTF8ToString(e.what()));
    }
    Note(server, u"stand-in fresh install: made the tables no version creates in " +
                     UTF8ToString(session.Database()));
    return true;
  }
  static const std::string recorded = "update ver set version=";
  // The size test is needed because an empty number also has no non-digit. "update ver set
  // version=216" gives 216; anything after the digits, such as a WHERE, rules the statement out.
  if (n.starts_with(recorded) && n.find_first_not_of("0123456789", recorded.size()) == std::string::npos &&
      n.size() > recorded.size()) {
    std::string master, columnStore;
    {
      std::lock_guard<std::mutex> g(gLock);
      master = StateOf(server).Master;
      columnStore = StateOf(server).ColumnStore;
    }
    // The same statement in another database triggers nothing.
    if (master != session.Database()) return true;
    const Int64 version = std::stoll(n.substr(recorded.size()));
    // The write has already succeeded here. The master's sections run first, and a failure there
    // keeps the column store's from running.
    RunSections(server, version, false, master);
    RunSections(server, version, true, columnStore);
  }
  return true;
}

}  // namespace zp::standin
