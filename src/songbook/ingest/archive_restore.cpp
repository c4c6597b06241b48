// The archive restore: the rows of six catalogue tables that the book-building master lacks, copied from
// the archive server's database of the same name. Rows whose keys the master has are left as they are
// (insert ignore), so a second run adds nothing. The archive's column names are used only when they are
// plain names; its login is a setting and never appears in a log line.
#include <algorithm>
#include <iterator>

#include "data/middleware/kvnx_db.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

bool PlainColumnName(const UnicodeString& name) {
  if (name.empty()) return false;
  for (char16_t ch : name)
    if (!((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') ||
          ch == u'_'))
      return false;
  return true;
}

}  // namespace

void TzpQuandrel::RestoreFromArchive(const UnicodeString& host) {
  // The host goes into the connection text, whose items ";" separates.
  if (host.empty() || host.find(u';') != UnicodeString::npos)
    throw Exception(u"RestoreFromArchive: not a host name: \"" + cEnc(host) + u"\"");
  // A connection of its own for the run, given up at its end.
  TOwned<Tkvnxdb> archive(New<Tkvnxdb>());
  archive->SetMWHost(ArchiveMiddlewareHost);
  archive->SetMWEndpoint(Settings.Endpoint);
  archive->SetContext(u"simple;db=" + MySQLDatabaseName() + u";host=" + host + u";port=3306;user=" +
                      ArchiveUser + u";pass=" + ArchivePassword);
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* main = db->o();
  static const char16_t* const tables[] = {u"artist",  u"song",     u"feat",
                                           u"filings", u"booksong", u"impstatus"};
  constexpr size_t count = std::size(tables);
  // The archive is only read: each table's read is asked for while the table before it is written.
  archive->ReadQuery_Begin(u"select * from " + UnicodeString(tables[0]), 0);
  for (size_t i = 0; i < count; ++i) {
    const UnicodeString table(tables[i]);
    Log(u"--- Restoring " + table + u" from " + cEnc(host) + u" ---");
    const Int64 before = main->FunctionQuery(u"select count(*) from " + table, Int64(0));
    Log(u"  Main before: " + Commaize(before));
    IPtr<IHolder<TSERowSet>> rows = archive->ReadQueryH_End();
    if (i + 1 < count) archive->ReadQuery_Begin(u"select * from " + UnicodeString(tables[i + 1]), 0);
    TSERowSet* rs = rows->o();
    const Int64 n = rs->GetRowCount();
    Log(u"  Archive rows: " + Commaize(n));
    UnicodeString columns;
    for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
      const UnicodeString& name = rs->GetFieldDef(x)->Name;
      if (!PlainColumnName(name))
        throw Exception(u"RestoreFromArchive: the archive's " + table +
                        u" has a column whose name is not plain: \"" + cEnc(name) + u"\"; nothing of " +
                        table + u" was restored");
      columns += (x ? u",`" : u"`") + name + u"`";
    }
    const UnicodeString head = u"insert ignore into " + table + u" (" + columns + u") values ";
    Int64 sent = 0;
    for (Int64 at = 0; at < n; at += RestoreBatch) {
      const Int64 end = std::min(n, at + RestoreBatch);
      UnicodeString statement = head;
      for (Int64 y = at; y < end; ++y) {
        if (y > at) statement += u',';
        statement += rs->RowToMYSQLValues(y);
      }
      main->WriteQuery(statement);
      sent += end - at;
      Log(u"  committed " + Commaize(sent) + u" rows");
    }
    const Int64 after = main->FunctionQuery(u"select count(*) from " + table, Int64(0));
    Log(u"  Main after: " + Commaize(after) + u" (restored " + Commaize(after - before) + u")");
  }
  Log(u"=== Archive restore complete ===");
}

}  // namespace zp
