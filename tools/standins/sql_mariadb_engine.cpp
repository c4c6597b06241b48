#include "sql_mariadb_engine.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/date_calc.h"
#include "net/rpc/packet_helpers.h"

namespace zp::standin {

namespace {

constexpr Int64 kSequenceChannel = -1;

// Counts the statements of column-store sessions that may change a table's shape. Each such statement
// stamps the table it names (or, naming none the stand-in knows how to read, every table) with the
// count; a table looked up at an earlier count is looked up again.
std::atomic<UInt64> gSchemaGeneration{0};
std::atomic<UInt64> gEveryTableChanged{0};
std::mutex gChangedLock;
std::map<std::string, UInt64> gTableChanged;

// The table a rewritten shape statement changes ("db.name" for a qualified one); "" when it is not one
// of CREATE TABLE / CREATE [OR REPLACE] VIEW / ALTER TABLE / DROP TABLE / DROP VIEW with a quoted name.
std::string ChangedTable(const std::string& s) {
  std::vector<std::string> words;
  size_t i = 0;
  const auto word = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t e = i;
    while (e < s.size() && std::isalpha(static_cast<unsigned char>(s[e]))) ++e;
    std::string w = s.substr(i, e - i);
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    i = e;
    return w;
  };
  const std::string verb = word();
  std::string kind = word();
  if (verb == "CREATE" && kind == "OR") {
    if (word() != "REPLACE") return "";
    kind = word();
  }
  if (!((verb == "CREATE" && (kind == "TABLE" || kind == "VIEW")) || (verb == "ALTER" && kind == "TABLE") ||
        (verb == "DROP" && (kind == "TABLE" || kind == "VIEW"))))
    return "";
  const size_t before = i;
  const std::string w = word();
  if (w == "IF") {
    if (verb == "CREATE" && word() != "NOT") return "";
    if (word() != "EXISTS") return "";
  } else {
    i = before;
  }
  std::string name;
  for (;;) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size() || s[i] != '`') return "";
    const size_t e = s.find('`', i + 1);
    if (e == std::string::npos) return "";
    name += s.substr(i + 1, e - i - 1);
    i = e + 1;
    if (i < s.size() && s[i] == '.') {
      name += '.';
      ++i;
      continue;
    }
    return name;
  }
}

UInt64 LastChange(const std::string& table) {
  std::lock_guard<std::mutex> g(gChangedLock);
  const auto it = gTableChanged.find(table);
  return it == gTableChanged.end() ? 0 : it->second;
}

// SELECT, SHOW, SET, INSERT, UPDATE, DELETE: statements that leave every table's shape as it is.
bool ReadsOrChangesRows(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n(");
  if (b == std::string::npos) return true;
  size_t e = b;
  while (e < s.size() && std::isalpha(static_cast<unsigned char>(s[e]))) ++e;
  std::string verb = s.substr(b, e - b);
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb == "SELECT" || verb == "SHOW" || verb == "SET" || verb == "INSERT" || verb == "UPDATE" ||
         verb == "DELETE" || verb == "WITH";
}

TFieldType FieldTypeOf(const TMariaDBField& f) {
  switch (f.Type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
      return ftSmallint;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return ftInteger;
    case MYSQL_TYPE_LONGLONG:
      return ftLargeint;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return ftFloat;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return ftDateTime;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return ftDate;
    case MYSQL_TYPE_TIME:
      return ftTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
      return f.CharSet == 63 ? ftBlob : ftString;
    default:
      return ftString;
  }
}

Variant CellValue(const std::optional<std::string_view>& c, TFieldType t) {
  if (!c) return Variant::Null();
  const std::string_view s = *c;
  switch (CellKindOf(t)) {
    case ckInteger:
      return Variant(CellInteger(s));
    case ckReal:
      return Variant(CellReal(s));
    case ckDayNumber:
      return Variant(CellDayNumber(s, t));
    case ckBytes:
      return packet_conv::BytesToVariant(reinterpret_cast<const Byte*>(s.data()),
                                         static_cast<Int64>(s.size()));
    case ckText:
      break;
  }
  return Variant(UTF8ToString(s));
}

Variant CellValue(const TMariaDBCell& c, TFieldType t) {
  return c ? CellValue(std::optional<std::string_view>(*c), t) : Variant::Null();
}

[[noreturn]] void Raise(const EMariaDBError& e) {
  throw Exception(UTF8ToString(e.what()));
}

}  // namespace

TMariaDBSession::TMariaDBSession(TMariaDBTarget target, const UnicodeString& context)
    : FTarget(std::move(target)), FDatabase(DatabaseOfContext(context, FTarget.HostMap)) {
  if (!ContextItem(context, u"cluster").empty())
    FRewriter = std::make_unique<TColumnStoreRewriter>([this](const std::string& name) {
      // A table looked up since the last change of its shape (and of its base table's) is kept.
      const UInt64 generation = gSchemaGeneration.load();
      auto it = FTables.find(name);
      if (it != FTables.end()) {
        const UInt64 stamp = it->second.first;
        if (stamp >= gEveryTableChanged.load() && stamp >= LastChange(name) &&
            stamp >= LastChange(it->second.second.Base))
          return it->second.second;
      }
      TColumnStoreTable t = LookUpColumnStoreTable(Link(FRewriteChannel), name);
      FTables[name] = {generation, t};
      return t;
    });
}

std::vector<std::string> TMariaDBSession::Statements(Int64 channel, const std::string& sql) {
  if (!FRewriter) return {MySQLForMariaDB(sql)};
  FRewriteChannel = channel;
  std::vector<std::string> out = FRewriter->Rewrite(sql);
  NoteSchemaChanges(out);
  return out;
}

void TMariaDBSession::NoteSchemaChanges(const std::vector<std::string>& statements) {
  if (!FRewriter) return;
  for (const std::string& s : statements) {
    if (ReadsOrChangesRows(s)) continue;
    const UInt64 stamp = ++gSchemaGeneration;
    const std::string table = ChangedTable(s);
    if (table.empty()) {
      gEveryTableChanged = stamp;
    } else {
      std::lock_guard<std::mutex> g(gChangedLock);
      gTableChanged[table] = stamp;
    }
  }
}

// A table of the session's database (or "db.table") as the rewriter needs it: a view's base table is
// the one its definition reads from (the fronts the rewriter makes read one table).
TColumnStoreTable LookUpColumnStoreTable(TMariaDBLink& l, const std::string& name) {
  std::string schema = "DATABASE()", table = name;
  if (const size_t dot = name.find('.'); dot != std::string::npos) {
    schema = l.Literal(name.substr(0, dot));
    table = name.substr(dot + 1);
  }
  TColumnStoreTable t;
  try {
    const auto where = " WHERE TABLE_SCHEMA=" + schema + " AND TABLE_NAME=";
    // The kind, the comment and a view's definition in one read; then the columns (a view's own, and its
    // table's with that table's comment).
    const TMariaDBResult r = l.Query(
        "SELECT TABLE_TYPE, TABLE_COMMENT, (SELECT VIEW_DEFINITION FROM "
        "information_schema.VIEWS" +
        where + l.Literal(table) + ") FROM information_schema.TABLES" + where + l.Literal(table));
    if (r.Rows.empty() || !r.Rows[0][0]) return t;
    t.Kind = TColumnStoreTable::ctTable;
    t.Base = table;
    TMariaDBCell comment = r.Rows[0][1];
    std::string commentOf;
    if (*r.Rows[0][0] == "VIEW") {
      t.Kind = TColumnStoreTable::ctView;
      const TMariaDBResult own = l.Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS" + where +
                                         l.Literal(table) + " ORDER BY ORDINAL_POSITION");
      for (const auto& row : own.Rows) t.ViewColumns.push_back(row[0].value_or(""));
      const std::string def = r.Rows[0][2].value_or("");
      // "... from `db`.`base`": the last quoted name of the last from.
      const size_t from = def.rfind(" from `");
      if (from == std::string::npos) return t;
      const size_t end = def.find_first_of(" )", from + 7);
      std::string q = def.substr(from + 6, end == std::string::npos ? std::string::npos : end - from - 6);
      const size_t last = q.rfind("`.`");
      if (last != std::string::npos) q = q.substr(last + 2);
      if (q.size() >= 2) t.Base = q.substr(1, q.size() - 2);
      comment = std::nullopt;
      commentOf = ", (SELECT TABLE_COMMENT FROM information_schema.TABLES" + where + l.Literal(t.Base) + ")";
    }
    // The primary key's columns come in column order, which is all the rewriter needs of them.
    const TMariaDBResult c =
        l.Query("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_KEY" + commentOf + " FROM information_schema.COLUMNS" +
                where + l.Literal(t.Base) +
                // An invisible key (a table without one of its own) is no column of the dialect.
                " AND EXTRA NOT LIKE '%INVISIBLE%' ORDER BY ORDINAL_POSITION");
    for (const auto& row : c.Rows) {
      t.Columns.push_back(row[0].value_or(""));
      t.Types.push_back(row[1].value_or(""));
      if (row[2].value_or("") == "PRI") t.Keys.push_back(t.Columns.back());
    }
    if (!commentOf.empty() && !c.Rows.empty()) comment = c.Rows[0][3];
    t.Replacing = comment && ParseReplacingMarker(*comment, t.Version);
  } catch (const EMariaDBError& e) {
    Raise(e);
  }
  return t;
}

TMariaDBTarget::TMariaDBTarget(const TMariaDBTarget&) = default;
TMariaDBTarget::TMariaDBTarget(TMariaDBTarget&&) noexcept = default;
TMariaDBTarget& TMariaDBTarget::operator=(const TMariaDBTarget&) = default;
TMariaDBTarget& TMariaDBTarget::operator=(TMariaDBTarget&&) noexcept = default;
TMariaDBTarget::~TMariaDBTarget() = default;

namespace {

std::atomic<std::uint64_t> gConflictRetries{0};

// The session settings every connection of the stand-in runs with.
void SetUpSession(TMariaDBLink& link) {
  link.Execute("SET NAMES utf8mb4");
  link.Execute(
      "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
}

// A connection to one of the nodes, from the current one on; see ConnectTarget.
std::unique_ptr<TMariaDBLink> ConnectNode(const TMariaDBTarget& target, const std::string& database) {
  TMariaDBNodes& nodes = *target.Nodes;
  size_t start;
  {
    std::lock_guard<std::mutex> g(nodes.Lock);
    start = nodes.Current;
  }
  const size_t n = nodes.List.size();
  std::string passed;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n;
    const TMariaDBAddress& a = nodes.List[i];
    auto link = std::make_unique<TMariaDBLink>();
    std::string why;
    try {
      link->Connect(a, target.User, target.Password, database);
      // A cluster's node serves once it is Synced; a server without a cluster answers no value.
      const TMariaDBResult state = link->Query("SHOW STATUS LIKE 'wsrep_local_state_comment'");
      const std::string comment = state.Rows.empty() ? "" : state.Rows[0][1].value_or("");
      if (comment.empty() || comment == "Synced") {
        SetUpSession(*link);
        std::lock_guard<std::mutex> g(nodes.Lock);
        if (nodes.Current != i || !nodes.Announced) {
          const std::string from =
              nodes.Announced ? " instead of " + nodes.List[nodes.Current].Describe() : "";
          nodes.Current = i;
          nodes.Announced = true;
          if (nodes.Log)
            nodes.Log("MariaDB: serving from node " + a.Describe() + " (" + std::to_string(i + 1) + " of " +
                      std::to_string(n) + ")" + from + (passed.empty() ? "" : "; passed over: " + passed));
        }
        return link;
      }
      why = "not Synced (" + comment + ")";
    } catch (const EMariaDBError& e) {
      // Refused, gone, or up but not ready: the next node is tried. Any other failure (the account, the
      // database) is the same on every node and is the caller's.
      if (!IsConnectionLoss(e.Code)) throw;
      why = e.what();
    }
    passed += (passed.empty() ? "" : "; ") + a.Describe() + ": " + why;
  }
  throw EMariaDBError(2003, "MariaDB: no node serves (" + passed + ")");
}

}  // namespace

std::vector<TMariaDBAddress> ParseNodeList(const std::string& text, unsigned defaultPort,
                                           const std::string& tlsCA) {
  std::vector<TMariaDBAddress> nodes;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    TMariaDBAddress a;
    a.TlsCA = tlsCA;
    a.Port = defaultPort;
    std::string port;
    if (!item.empty() && item.front() == '[') {
      const size_t close = item.find(']');
      if (close == std::string::npos) throw std::invalid_argument("a node without its ']': " + item);
      a.Host = item.substr(1, close - 1);
      if (close + 1 < item.size()) {
        if (item[close + 1] != ':') throw std::invalid_argument("a node is HOST[:PORT]: " + item);
        port = item.substr(close + 2);
        if (port.empty()) throw std::invalid_argument("a node without its port after ':': " + item);
      }
    } else {
      const size_t colon = item.find(':');
      a.Host = item.substr(0, colon);
      if (colon != std::string::npos) {
        port = item.substr(colon + 1);
        if (port.empty()) throw std::invalid_argument("a node without its port after ':': " + item);
      }
    }
    if (a.Host.empty()) throw std::invalid_argument("a node without its host in \"" + text + "\"");
    if (!port.empty()) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
        throw std::invalid_argument("a node's port is 1 to 65535: " + item);
      a.Port = value;
    }
    nodes.push_back(std::move(a));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return nodes;
}

bool IsConflict(unsigned code) {
  return code == 1213;
}

void ConflictBackoff(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const int ceiling = 1 << std::min(attempt, 5);
  gConflictRetries.fetch_add(1, std::memory_order_relaxed);
  std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % (ceiling * 1000)));
}

std::uint64_t ConflictRetries() {
  return gConflictRetries.load(std::memory_order_relaxed);
}

TMariaDBAddress TMariaDBTarget::Address() const {
  if (Nodes && !Nodes->List.empty()) {
    std::lock_guard<std::mutex> g(Nodes->Lock);
    return Nodes->List[Nodes->Current];
  }
  return {Socket, Host, Port, TlsCA};
}

std::unique_ptr<TMariaDBLink> ConnectTarget(const TMariaDBTarget& target, const std::string& database) {
  if (target.Nodes && !target.Nodes->List.empty()) return ConnectNode(target, database);
  auto link = std::make_unique<TMariaDBLink>();
  // A server being restarted refuses connections for a moment; the supervisor's wait ends with it.
  for (int attempt = 0;; ++attempt) {
    try {
      link->Connect(target.Address(), target.User, target.Password, database);
      break;
    } catch (const EMariaDBError& e) {
      if (!target.AwaitServer || !IsConnectionLoss(e.Code) || attempt >= 100) throw;
      target.AwaitServer();
    }
  }
  SetUpSession(*link);
  return link;
}

TMariaDBLink& TMariaDBSession::Link(Int64 channel) {
  auto& slot = FLinks[channel];
  // A connection the server dropped (it died or was restarted) is made anew; its transaction is gone
  // with it (RunWrite runs it again where it can).
  if (slot && slot->Lost()) {
    slot.reset();
    TTransaction& t = FTransactions[channel];
    if (t.Open) t.Pending = true;
  }
  if (!slot) {
    try {
      slot = ConnectTarget(FTarget, FDatabase);
    } catch (const EMariaDBError& e) {
      throw Exception(u"Server connect failed: " + UTF8ToString(e.what()));
    }
  }
  return *slot;
}

void TMariaDBSession::ReportPending() {
  if (FPending.empty()) return;
  const UnicodeString m = FPending;
  FPending.clear();
  throw Exception(u"an earlier write-behind statement failed: " + m);
}

// A transaction that keeps more than this of writes is not run again (it fails whole instead).
constexpr size_t kReplayableBytes = 4 << 20;

void TMariaDBSession::NoteRead(Int64 channel) {
  TTransaction& t = FTransactions[channel];
  if (t.Open) t.Replayable = false;
}

void TMariaDBSession::EndTransaction(Int64 channel) {
  FTransactions[channel] = TTransaction();
}

void TMariaDBSession::FailTransaction(Int64 channel, const EMariaDBError& cause) {
  TTransaction& t = FTransactions[channel];
  t.Broken = true;
  t.Writes.clear();
  t.Why = std::string(cause.what()) +
          "; the transaction was rolled back and nothing of it is applied (it read before it wrote, so "
          "it is not run again here: end it and run it again)";
  throw EMariaDBError(cause.Code, t.Why);
}

TMariaDBLink& TMariaDBSession::TransactionLink(Int64 channel) {
  TTransaction& t = FTransactions[channel];
  if (t.Open && t.Broken) throw EMariaDBError(0, t.Why);
  for (int attempt = 0;; ++attempt) {
    TMariaDBLink& l = Link(channel);
    if (!t.Open || !t.Pending) return l;
    if (!t.Replayable)
      FailTransaction(channel, EMariaDBError(2013, "MariaDB: the transaction's connection was lost"));
    try {
      l.Execute("START TRANSACTION");
      for (const std::string& w : t.Writes) l.Execute(w);
      t.Pending = false;
      return l;
    } catch (const EMariaDBError& e) {
      if (IsConflict(e.Code)) {
        try {
          l.Execute("ROLLBACK");
        } catch (const EMariaDBError&) {
        }
      } else if (!l.Lost()) {
        FailTransaction(channel, e);
      }
      if (attempt >= kConflictRetries) FailTransaction(channel, e);
      if (IsConflict(e.Code)) ConflictBackoff(attempt);
    }
  }
}

void TMariaDBSession::RunWrite(Int64 channel, const std::string& statement) {
  TTransaction& t = FTransactions[channel];
  for (int attempt = 0;; ++attempt) {
    TMariaDBLink& l = TransactionLink(channel);
    try {
      l.Execute(statement);
      if (t.Open) {
        t.Bytes += statement.size();
        if (t.Bytes > kReplayableBytes) {
          t.Replayable = false;
          t.Writes.clear();
        } else if (t.Replayable) {
          t.Writes.push_back(statement);
        }
      }
      return;
    } catch (const EMariaDBError& e) {
      const bool conflict = IsConflict(e.Code);
      const bool lost = l.Lost();
      if (t.Open) {
        // Else the statement alone failed and the transaction goes on without it.
        if (!conflict && !lost) throw;
        // The server rolled the whole transaction back, or it ended with its connection before COMMIT:
        // nothing of it is applied, so it may run again whole.
        if (conflict) {
          try {
            l.Execute("ROLLBACK");
          } catch (const EMariaDBError&) {
          }
        }
        t.Pending = true;
        if (!t.Replayable || attempt >= kConflictRetries) FailTransaction(channel, e);
        if (conflict) ConflictBackoff(attempt);
        continue;
      }
      if (conflict && attempt < kConflictRetries) {
        ConflictBackoff(attempt);
        continue;
      }
      // A statement the server never saw runs on a new connection (another node when its node is gone).
      if (IsNotSent(e.Code) && attempt < 2) continue;
      if (lost)
        throw EMariaDBError(e.Code, std::string(e.what()) +
                                        "; the connection was lost while the statement ran: whether it "
                                        "was applied is not known, so it is not run again");
      throw;
    }
  }
}

TSERowSet* TMariaDBSession::Read(Int64 channel, const UnicodeString& sql) {
  ReportPending();
  TMariaDBResult r;
  try {
    const std::vector<std::string> statements = Statements(channel, StringToUTF8(sql));
    for (size_t i = 0; i < statements.size(); ++i) {
      TMariaDBLink& l = TransactionLink(channel);
      NoteRead(channel);
      if (i + 1 < statements.size())
        l.Execute(statements[i]);
      else
        r = l.Query(statements[i]);
    }
    NoteSchemaChanges(statements);
  } catch (const EMariaDBError& e) {
    Raise(e);
  }
  TOwned<TSERowSet> rs(New<TSERowSet>());
  std::vector<TFieldType> types;
  for (const auto& f : r.Fields) {
    PSERowsetFieldDef d = rs->AddField();
    d->Name = UTF8ToString(f.Name);
    d->FieldType = FieldTypeOf(f);
    types.push_back(d->FieldType);
  }
  for (const auto& row : r.Rows) {
    const Integer y = rs->AddRow();
    for (size_t x = 0; x < row.size() && x < types.size(); ++x)
      rs->SetValues(static_cast<Int64>(x), y, CellValue(row[x], types[x]));
  }
  rs->First();
  return rs.release();
}

void TMariaDBSession::ReadEach(
    Int64 channel, const UnicodeString& sql,
    const std::function<void(const std::vector<std::pair<UnicodeString, TFieldType>>&)>& onFields,
    const std::function<void(const std::vector<std::optional<std::string_view>>&)>& onRow) {
  ReportPending();
  try {
    // A column-store session's read is rewritten as on the other transport.
    const std::vector<std::string> statements = Statements(channel, StringToUTF8(sql));
    if (statements.empty()) {
      onFields({});
      return;
    }
    TMariaDBLink& l = TransactionLink(channel);
    NoteRead(channel);
    for (size_t i = 0; i + 1 < statements.size(); ++i) l.Execute(statements[i]);
    l.QueryEach(
        statements.back(),
        [&](const std::vector<TMariaDBField>& fields) {
          std::vector<std::pair<UnicodeString, TFieldType>> defs;
          for (const auto& f : fields) defs.emplace_back(UTF8ToString(f.Name), FieldTypeOf(f));
          onFields(defs);
        },
        [&](const std::vector<std::optional<std::string_view>>& row) {
          onRow(row);
          return true;
        });
    NoteSchemaChanges(statements);
  } catch (const EMariaDBError& e) {
    Raise(e);
  }
}

bool TMariaDBSession::Write(Int64 channel, UnicodeStringView sql) {
  ReportPending();
  try {
    const std::vector<std::string> statements = Statements(channel, StringToUTF8(sql));
    for (const std::string& s : statements) RunWrite(channel, s);
    NoteSchemaChanges(statements);
  } catch (const EMariaDBError& e) {
    Raise(e);
  }
  return true;
}

UnicodeString TMariaDBSession::WriteBehind(Int64 channel, const UnicodeString& sql) {
  try {
    for (const std::string& statement : SplitBatch(StringToUTF8(sql))) {
      const std::vector<std::string> statements = Statements(channel, statement);
      for (const std::string& s : statements) RunWrite(channel, s);
      NoteSchemaChanges(statements);
    }
  } catch (const EMariaDBError& e) {
    if (FPending.empty()) FPending = UTF8ToString(e.what());
    return UTF8ToString(e.what());
  } catch (const Exception& e) {
    if (FPending.empty()) FPending = e.Message();
    return e.Message();
  }
  return u"";
}

bool TMariaDBSession::Begin(Int64 channel) {
  if (FTransactions[channel].Open) return false;
  for (int attempt = 0;; ++attempt) {
    try {
      Link(channel).Execute("START TRANSACTION");
      break;
    } catch (const EMariaDBError& e) {
      // A connection found gone before the statement was sent is made anew once.
      if (!IsNotSent(e.Code) || attempt > 0) return false;
    } catch (const Exception&) {
      return false;
    }
  }
  EndTransaction(channel);
  FTransactions[channel].Open = true;
  return true;
}

bool TMariaDBSession::Commit(Int64 channel) {
  TTransaction& t = FTransactions[channel];
  if (!t.Open) return false;
  for (int attempt = 0;; ++attempt) {
    TMariaDBLink* l = nullptr;
    try {
      l = &TransactionLink(channel);
      l->Execute("COMMIT");
      EndTransaction(channel);
      return true;
    } catch (const EMariaDBError& e) {
      // A conflict at COMMIT rolled the transaction back; a COMMIT that was not sent left it open on
      // a connection that is gone: both run it again where it can be. A connection lost while the
      // COMMIT ran leaves it unknown whether it was applied: it is not run again.
      const bool again = t.Open && !t.Broken && t.Replayable && attempt < kConflictRetries && l != nullptr &&
                         (IsConflict(e.Code) || IsNotSent(e.Code));
      if (!again) {
        if (l != nullptr && !l->Lost()) {
          try {
            l->Execute("ROLLBACK");
          } catch (const EMariaDBError&) {
          }
        }
        EndTransaction(channel);
        return false;
      }
      if (IsConflict(e.Code)) {
        try {
          l->Execute("ROLLBACK");
        } catch (const EMariaDBError&) {
        }
        ConflictBackoff(attempt);
      }
      t.Pending = true;
    } catch (const Exception&) {
      EndTransaction(channel);
      return false;
    }
  }
}

bool TMariaDBSession::Rollback(Int64 channel) {
  const bool open = FTransactions[channel].Open;
  EndTransaction(channel);
  try {
    Link(channel).Execute("ROLLBACK");
  } catch (const EMariaDBError&) {
    return false;
  } catch (const Exception&) {
    return false;
  }
  return open;
}

Int64 TMariaDBSession::NextIDs(const UnicodeString& name, Int64 count) {
  ReportPending();
  if (count < 1) count = 1;
  const std::string key = StringToUTF8(name);
  // One statement reserves the block: two sessions never get the same ids. It is prepared once on the
  // sequence link, so a reservation is one round trip that the server neither parses nor plans again.
  // A reservation that failed certification, or whose connection was lost, is made again: at worst a
  // block is skipped, never handed out twice.
  static const std::string reserve =
      "UPDATE kvnx_sequence SET next = LAST_INSERT_ID(next + ?) WHERE name = ?";
  const auto reserveBlock = [&](TMariaDBLink& l) { return l.ExecutePrepared(reserve, {count, key}); };
  for (int attempt = 0;; ++attempt) {
    try {
      if (FKnownSequences.count(key) != 0) {
        // A name reserved from before on this link: its row is there unless someone removed it (or the
        // table), which the reservation shows by changing no row or failing; then it is set up anew.
        try {
          const TMariaDBResult r = reserveBlock(Link(kSequenceChannel));
          if (r.AffectedRows == 1) return static_cast<Int64>(r.InsertId) - count;
        } catch (const EMariaDBError& e) {
          if (IsConflict(e.Code) || IsConnectionLoss(e.Code)) throw;
        }
        FKnownSequences.erase(key);
      }
      TMariaDBLink& l = Link(kSequenceChannel);
      l.Execute(
          "CREATE TABLE IF NOT EXISTS kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL)");
      l.Execute("INSERT IGNORE INTO kvnx_sequence VALUES (" + l.Literal(key) + ", 1)");
      const TMariaDBResult r = reserveBlock(l);
      FKnownSequences.insert(key);
      return static_cast<Int64>(r.InsertId) - count;
    } catch (const EMariaDBError& e) {
      if (attempt < kConflictRetries && IsConflict(e.Code)) {
        ConflictBackoff(attempt);
        continue;
      }
      if (attempt < 2 && IsConnectionLoss(e.Code)) continue;
      Raise(e);
    }
  }
}

void TMariaDBSession::SetNextID(const UnicodeString& name, Int64 value) {
  try {
    // Setting a value twice sets it: a lost connection or a conflict runs it again.
    for (int attempt = 0;; ++attempt) {
      try {
        TMariaDBLink& l = Link(kSequenceChannel);
        const std::string n = l.Literal(StringToUTF8(name));
        l.Execute(
            "CREATE TABLE IF NOT EXISTS kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL)");
        l.Execute("INSERT INTO kvnx_sequence VALUES (" + n + ", " + std::to_string(value) +
                  ") ON DUPLICATE KEY UPDATE next = VALUES(next)");
        return;
      } catch (const EMariaDBError& e) {
        if (attempt < kConflictRetries && IsConflict(e.Code)) {
          ConflictBackoff(attempt);
          continue;
        }
        if (attempt < 2 && IsConnectionLoss(e.Code)) continue;
        throw;
      }
    }
  } catch (const EMariaDBError& e) {
    Raise(e);
  }
}

}  // namespace zp::standin
