// Whole-table moves of the back-end data object: a column-store node rebuilt from another one (schema
// included), tables copied between nodes, between the column store and the book-building master in
// either direction and within one connection, and the dated backup databases on the cluster.
//
// A node rebuild drops (and a node copy truncates) the tables of the target node only (cluster-wide, the
// source's tables would go too), and the drop's wait for the node to report no table has a limit. Every copy
// commits in batches and reports a failure to its caller; a failed step is never reported as done.
#include <algorithm>
#include <cmath>

#include "data/backend/tarn_base.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"

namespace zp {

namespace {

// Each line is one finished row, so joining them with commas gives the body of a multi-row insert.
UnicodeString Joined(const TStringList* lines) {
  UnicodeString r;
  for (NativeInt i = 0; i < lines->GetCount(); ++i) {
    if (i > 0) r += u",";
    r += lines->GetStrings(i);
  }
  return r;
}

// Grave accents doubled, for log lines (the console reads a single one as colour markup).
UnicodeString CEnc(UnicodeStringView s) {
  UnicodeString r;
  for (char16_t c : s) {
    r += c;
    if (c == u'`') r += c;
  }
  return r;
}

// Lists the tables of the connection's current database. The names are copied, so the result stays
// usable after the row set is gone.
std::vector<UnicodeString> ShowTables(Tkvnxdb* db) {
  std::vector<UnicodeString> r;
  IPtr<IHolder<TSERowSet>> rows = db->ReadQueryH(u"show tables");
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) r.push_back(rows->o()->GetValues(0, y).AsString());
  return r;
}

// Every "CREATE TABLE", in any letter case, replaced by "CREATE TABLE IF NOT EXISTS".
UnicodeString IfNotExists(const UnicodeString& s) {
  static const UnicodeString what = u"create table";
  // The search runs on a lower-case copy while the pieces are cut from the original, so table and
  // column names keep their letter case. This relies on both texts having the same length.
  const UnicodeString lower = LowerCase(s);
  UnicodeString r;
  size_t from = 0;
  for (size_t at = lower.find(what); at != UnicodeString::npos; at = lower.find(what, from)) {
    r += s.substr(from, at - from) + u"CREATE TABLE IF NOT EXISTS";
    from = at + what.size();
  }
  return r + s.substr(from);
}

// One table to back up. Engine is the argument text that BackupDatabase places inside
// MergeTree(...).
struct TBackupTable {
  const char16_t* Name;
  const char16_t* Engine;
};

// The feat entry, for instance, yields ENGINE = MergeTree(chdate,[artistid,songid],2048). A table
// that is not listed here is not backed up, and the progress total in BackupDatabase follows the
// length of this list.
constexpr TBackupTable kBackupTables[] = {
    {u"geoip", u"chdate,[startip,endip],2048"},
    {u"ext", u"chdate,[toString(songid),toString(ranking),indexservice],2048"},
    {u"feat", u"chdate,[artistid,songid],2048"},
    {u"raw_book", u"chdate,[impid],2048"},
    {u"artist", u"chdate,artistid,2048"},
    {u"song", u"chdate,songid,2048"},
    {u"booksong", u"chdate,[bookid,songid],2048"},
    {u"filings", u"chdate,[bookid,songid],2048"},
    {u"searchthrottle", u"chdate,[bookid],2048"},
    {u"venue", u"chdate,venueid,2048"},
    {u"book", u"chdate,bookid,2048"},
    {u"venuebook", u"chdate,[venueid,bookid],2048"},
    {u"indexServiceData", u"chdate,[indexservice],2048"},
    {u"correction", u"chdate,[rando],2048"},
    {u"impstatus", u"chdate,[impid],2048"},
    {u"raw_file_match2", u"chdate,[filename],2048"},
    {u"raw_book_file", u"chdate,[filename,cast(bookid as String)],2048"},
    {u"raw_file", u"chdate,[filename],2048"},
    {u"train", u"chdate,[trainid],2048"},
    {u"training", u"chdate,[trainid],2048"},
    {u"market", u"chdate,[marketid],2048"},
    {u"marketvenue", u"chdate,[marketid,venueid],2048"},
    {u"marketbook", u"chdate,[marketid,bookid],2048"},
};

}  // namespace

// Source and target must be different nodes, since the first step drops the tables of the target.
// The order matters: the tables must be gone before the wait, and must exist again before rows are
// copied.
void TzpTarnBase::CopyNodeToNode(Int64 source, Int64 target) {
  DropAllTablesOnNode(target);
  // Nine rounds of 60000 ms make nine minutes, one more than the delay named in the message.
  for (int n = 9; n >= 1; --n) {
    Log(u"Clickhosue KEEPER requires 8 minute drop delay... waiting... " + IntToStr(n) + u" minutes remain");
    Pause(60000);
  }
  // The schema is read after the wait, so it reflects the source as it is just before the copy.
  IPtr<IHolder<TStringList>> schema = GetDatabaseSchema(source);
  PushDatabaseSchema(target, schema->o());
  // No truncate is asked for, because the target's tables were dropped and created anew.
  CopyTablesFromNodeToNode(source, target, false);
}

// Drops the tables one by one, then polls until the node lists none. It throws if tables remain at
// the limit, which keeps CopyNodeToNode from going on with a half-emptied node.
void TzpTarnBase::DropAllTablesOnNode(Int64 node) {
  TDBHolder h = NeedCH_DBH(nrBookBuilding, node);
  Tkvnxdb* db = h->o();
  // Only this node's tables: "on cluster" would drop the tables of every node, the source's included.
  for (const UnicodeString& t : ShowTables(db)) db->WriteQuery(u"drop table if exists " + t);
  // Only the pauses are counted, not the time the queries take. With a limit of 5000 the checks at
  // 0, 2000 and 4000 go on waiting and the one at 6000 throws.
  Int64 waited = 0;
  while (!ShowTables(db).empty()) {
    if (waited >= DropPollLimitMs)
      throw ECritical(u"DropAllTablesOnNode: node " + IntToStr(node) + u" still has tables after " +
                      Commaize(waited) + u" ms");
    Pause(2000);
    waited += 2000;
  }
}

// Returns one create statement per table, rewritten to run on the whole cluster and to leave
// existing tables alone. Both changes are needed because PushDatabaseSchema runs the statements
// while other nodes still have their tables.
IPtr<IHolder<TStringList>> TzpTarnBase::GetDatabaseSchema(Int64 node) {
  auto* list = New<TStringList>();
  IPtr<IHolder<TStringList>> result = MakeHolder(list);
  TDBHolder h = NeedCH_DBH(nrBookBuilding, node);
  Tkvnxdb* db = h->o();
  for (const UnicodeString& t : ShowTables(db)) {
    // The statement is the answer's last column (the column store answers it alone, MySQL after the name).
    IPtr<IHolder<TSERowSet>> rows = db->ReadQueryH(u"show create table " + t);
    TSERowSet* rs = rows->o();
    // A table without a readable statement is left out of the list without an error, here and at
    // the empty-text check below.
    if (rs->GetRowCount() == 0 || rs->GetFieldCount() == 0) continue;
    const Variant v = rs->GetValues(rs->GetFieldCount() - 1, 0);
    UnicodeString s = v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
    if (s.empty()) continue;
    // The cluster clause belongs between the table name and the column list, so it goes in before
    // the first parenthesis: "CREATE TABLE a_n (x Int64)" ends up as "CREATE TABLE IF NOT EXISTS
    // a_n  on cluster sar (x Int64)". A statement without a parenthesis gets no cluster clause.
    const size_t p = s.find(u'(');
    if (p != UnicodeString::npos) s = s.substr(0, p) + u" on cluster sar " + u"(" + s.substr(p + 1);
    s = IfNotExists(s);
    Log(CEnc(s));
    list->Add(s);
  }
  return result;
}

// Runs the statements in list order, asking for a connection for each. An exception ends the loop,
// so the statements after it are not run.
void TzpTarnBase::PushDatabaseSchema(Int64 node, TStringList* statements) {
  NeedCH_DBH(nrBookBuilding, node)->o()->WriteQuery(u"create database if not exists roke on cluster sar");
  for (NativeInt i = 0; i < statements->GetCount(); ++i)
    NeedCH_DBH(nrBookBuilding, node)->o()->WriteQuery(statements->GetStrings(i));
}

void TzpTarnBase::CopyTablesFromNodeToNode(Int64 source, Int64 target, bool truncateFirst) {
  std::vector<UnicodeString> tables;
  {
    // The names are collected first and this connection is given back, since each table copy takes
    // its own connection to the source.
    TDBHolder h = NeedCH_DBH(nrBookBuilding, source);
    tables = ShowTables(h->o());
  }
  for (const UnicodeString& t : tables) CopyTableFromNodeToNode(source, target, t, truncateFirst);
}

// Streams one table through a cursor on the source into batched inserts on the target. If a batch
// fails, the batches already written stay in the target.
void TzpTarnBase::CopyTableFromNodeToNode(Int64 source, Int64 target, const UnicodeString& table,
                                          bool truncateFirst) {
  // Only names ending in _n, in any letter case, are copied; others are logged and skipped without
  // an error. CopyTablesFromNodeToNode passes in each table it finds and relies on this filter.
  if (!LowerCase(table).ends_with(u"_n")) {
    Log(u"SKIPPING table " + table + u" because it is not a node table");
    return;
  }
  TDBHolder to = NeedCH_DBH(nrBookBuilding, target);
  // The target node's table only: on the whole cluster the truncate would empty the source's table too.
  if (truncateFirst) to->o()->WriteQuery(u"truncate table " + table);
  Log(u"copy table " + table + u" from node " + IntToStr(source) + u" to " + IntToStr(target));
  // A second connection is needed here, as source and target are different nodes.
  TDBHolder from = NeedCH_DBH(nrBookBuilding, source);
  IPtr<IHolder<TAbstractDBCursor>> cursor = from->o()->ReadQueryDBCH(u"select * from " + table);
  Int64 total = 0;
  // The first callback turns the current row into text, the second writes a batch of collected
  // rows. The 10000 at the end sets the batch size, and total counts rows.
  cursor->o()->IterateAC(
      [&](TStringList* lines) { lines->Add(u"(" + RowToValues_DBC_NoParens(cursor->o()) + u")"); },
      [&](TStringList* lines) {
        to->o()->WriteQuery(u"insert into " + table + u" values " + Joined(lines));
        total += lines->GetCount();
        Log(u"  committed " + Commaize(total) + u" values");
      },
      10000);
}

// Source and target are both reached through the connection passed in, unlike the node copy. The
// truncate, however, goes through a separate column-store connection and empties the target on the
// whole cluster, so source and target must not be the same table.
void TzpTarnBase::CopyTableBruteForce(const TDBHolder& db, const UnicodeString& source,
                                      const UnicodeString& target, bool truncateFirst) {
  if (truncateFirst)
    NeedCH_DBH(nrBookBuilding, -2)->o()->WriteQuery(u"truncate table " + target + u" ON CLUSTER 'sar' ");
  Log(u"copy table " + source + u" to " + target);
  IPtr<IHolder<TAbstractDBCursor>> cursor = db->o()->ReadQueryDBCH(u"select * from " + source);
  Int64 total = 0;
  cursor->o()->IterateAC(
      [&](TStringList* lines) { lines->Add(u"(" + RowToValues_DBC_NoParens(cursor->o()) + u")"); },
      [&](TStringList* lines) {
        db->o()->WriteQuery(u"insert into " + target + u" values " + Joined(lines));
        total += lines->GetCount();
        Log(u"  committed " + Commaize(total) + u" values");
      },
      10000);
}

void TzpTarnBase::CopyTableFromCHToMySQL(const UnicodeString& table, bool truncateFirst) {
  // All rows are fetched before the truncate, so a failed read leaves the MySQL table as it was.
  // "final" makes the column store merge row versions while reading, so outdated duplicates are
  // not copied.
  IPtr<IHolder<TSERowSet>> rows;
  {
    TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
    rows = ch->o()->ReadQueryH(u"select * from " + table + u" final");
  }
  TSERowSet* rs = rows->o();
  TDBHolder my = NeedDBH(nrBookBuilding, 20);
  // The truncate and the inserts go behind on the same connection, which keeps them in order.
  if (truncateFirst) my->o()->WriteBehind(u"truncate " + table, false);
  // No parentheses are added here, unlike in the other copies, so RowToMYSQLValues has to supply
  // them itself.
  rs->IterateAC([&](TStringList* lines) { lines->Add(rs->RowToMYSQLValues(rs->Cursor)); },
                [&](TStringList* lines) {
                  Log(u"commit " + Commaize(lines->GetCount()) + u" " + table + u" records.");
                  my->o()->WriteBehind(u"insert ignore into " + table + u" values " + Joined(lines), false);
                },
                250);
  // The statements sent behind report a failure on the connection's next request: ask one, so that a
  // failed copy does not pass for a finished one.
  my->o()->FunctionQuery(u"select count(*) from " + table, Int64(0));
}

// The column-store table must begin with three columns that the MySQL table lacks; they are filled
// here, and the MySQL columns follow in their own order.
void TzpTarnBase::CopyTableFromMySQLToCH(const UnicodeString& table) {
  Log(u"copy table to clickhouse " + table);
  TDBHolder my = NeedDBH(nrBookBuilding, 20);
  TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
  IPtr<IHolder<TAbstractDBCursor>> h = my->o()->ReadQueryDBCH(u"select * from " + table);
  TAbstractDBCursor* cursor = h->o();
  std::vector<UnicodeString> pending;
  Int64 count = 0;
  // Must not be called with nothing pending, since an insert without values is not a valid
  // statement. It clears the list, so no row is sent twice.
  const auto commit = [&] {
    UnicodeString q = u"insert into " + table + u" values ";
    for (size_t i = 0; i < pending.size(); ++i) q += (i ? u"," : u"") + pending[i];
    ch->o()->WriteQuery(q);
    pending.clear();
  };
  while (!cursor->Eof()) {
    // The first field is written twice, once as the third leading value and once in its own place:
    // a row (7, 8) becomes (now(), local time, 7, 7, 8).
    pending.push_back(u"(now()," + FloatToStr(LocalNow()) + u"," + gvs(cursor->GetFieldByIndex(0)) + u"," +
                      RowToValues_DBC_NoParens(cursor) + u")");
    if (pending.size() > 100) {
      commit();
      count += 100;
      Log(u"  committed " + Commaize(count) + u" values");
    }
    cursor->Next();
  }
  // Writes the rows left over after the last full batch; without it they would be lost. An empty
  // source sends no insert at all.
  if (!pending.empty()) commit();
}

void TzpTarnBase::MigrateTable(const UnicodeString& table) {
  Log(u"migrate " + table);
  // The source is read before the target is emptied: a source that cannot be read leaves the target
  // as it was.
  if (GetCHDBContext(10).empty()) throw ECritical(u"MigrateTable: no column-store node 10 is configured");
  IPtr<IHolder<TSERowSet>> rows;
  {
    TDBHolder src = NeedCH_DBH(nrBookBuilding, 10);
    rows = src->o()->ReadQueryH(u"select * from " + table);
  }
  TDBHolder to = NeedCH_DBH(nrBookBuilding, 0);
  // The truncate names the _n table on the whole cluster, while the inserts below go to the plain
  // table name.
  to->o()->WriteQuery(u"truncate table " + table + u"_n on cluster sar");
  TSERowSet* rs = rows->o();
  rs->IterateAC(
      [&](TStringList* lines) {
        lines->Add(u"(" + RowToValues_NoParens(rs, rs->Cursor, false, true, true) + u")");
      },
      [&](TStringList* lines) {
        const UnicodeString q = u"insert into " + table + u" values " + Joined(lines);
        Log(CEnc(q.substr(0, 80)) + u"...");
        to->o()->WriteQuery(q);
      },
      1000);
}

// Drops backups older than seven days, then makes a new one unless one is recent enough. The
// cleanup runs even when the new backup is then skipped. Returns the name of the new database, or
// an empty text if none was made; force overrides only the age check.
UnicodeString TzpTarnBase::BackupDatabase(bool force) {
  // The time is taken once, so the new name and the ages of the old backups rest on the same
  // moment.
  const TDateTime now = LocalNow();
  const UnicodeString name = u"roke_" + datecalc::FormatDateTimePattern(u"yyyymmdd_hhnnss", now);
  Log(u"Cleaning Up Old Backups");
  std::vector<UnicodeString> databases;
  {
    TDBHolder h = NeedCH_DBH(nrBookBuilding, 0);
    IPtr<IHolder<TSERowSet>> rows = h->o()->ReadQueryH(u"show databases");
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      databases.push_back(rows->o()->GetValues(0, y).AsString());
  }
  // Starts far above any limit, so a cluster without dated backups always gets a new one.
  double youngest = 9999;
  for (const UnicodeString& db : databases) {
    if (!db.starts_with(u"roke_")) continue;
    // Five is the length of "roke_", so the date starts there and runs to the next underscore, or
    // to the end of the name if there is none.
    const size_t second = 5;
    const size_t end = db.find(u'_', second);
    const UnicodeString date =
        db.substr(second, end == UnicodeString::npos ? UnicodeString::npos : end - second);
    if (date.empty()) continue;
    TDateTime day = 0;
    // The digit test comes first, so the number conversions below only see digits. TryEncodeDate
    // then rejects impossible dates such as month 13.
    const bool digits = date.size() == 8 && std::all_of(date.begin(), date.end(),
                                                        [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (!digits || !datecalc::TryEncodeDate(static_cast<int>(StrToInt64(date.substr(0, 4))),
                                            static_cast<int>(StrToInt64(date.substr(4, 2))),
                                            static_cast<int>(StrToInt64(date.substr(6, 2))), day)) {
      // Not a backup of ours: left alone, and it does not stop the backup.
      Log(u"not a dated backup, left alone: " + db);
      continue;
    }
    // Age is in days and counts from midnight of the date in the name; the time part is ignored.
    // At noon, a backup dated yesterday has age 1.5 and one dated today 0.5, so "younger than 1"
    // means dated today.
    const double age = now - day;
    if (age > 7) QuickMutate(u"drop database if exists " + db + u" ON CLUSTER 'sar' ");
    youngest = std::min(youngest, age);
  }
  if (!force && youngest < 1) {
    Log(u"skipping backup because most recent backup is < 1 day old");
    return u"";
  }
  Log(u"backing up database to " + name);
  // Creating the database counts as one step and each table as another: 23 tables make 24 steps,
  // and the last table reports 24 of 24.
  constexpr Int64 steps = 1 + static_cast<Int64>(std::size(kBackupTables));
  QuickMutate(u"create database if not exists " + name + u" ON CLUSTER 'sar' ");
  SetCommandProgress(1, steps);
  Int64 done = 1;
  for (const TBackupTable& t : kBackupTables) {
    QuickMutate(u"create table if not exists " + name + u"." + t.Name + u" ENGINE = MergeTree(" + t.Engine +
                u") AS (select * from roke." + t.Name + u")");
    SetCommandProgress(++done, steps);
  }
  Log(u"backup finished to " + name);
  return name;
}

void TzpTarnBase::BackupTruncateRestore() {
  // The backup is forced, so the name cannot be the empty text that stands for a skipped one.
  const UnicodeString name = BackupDatabase(true);
  for (const char16_t* t :
       {u"ext", u"feat", u"raw_book", u"artist", u"song", u"booksong", u"filings", u"searchthrottle",
        u"venue", u"book", u"venuebook", u"indexServiceData", u"correction", u"impstatus"})
    TruncateRestoreTable(name, t);
}

void TzpTarnBase::TruncateRestoreTable(const UnicodeString&, const UnicodeString&) {
  throw ENotImplemented(u"not implemented");
}

}  // namespace zp
