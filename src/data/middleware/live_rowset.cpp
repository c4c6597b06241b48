#include "data/middleware/live_rowset.h"

#include "data/middleware/clickhouse_tools.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"

namespace zp {

namespace {

UnicodeString Joined(TStringList* lines) {
  UnicodeString s;
  for (NativeInt i = 0; i < lines->GetCount(); ++i) {
    if (i) s += u',';
    s += lines->GetStrings(i);
  }
  return s;
}

void Send(const TLiveConnectionProvider& provider, const UnicodeString& statement) {
  IPtr<IHolder<Tkvnxdb>> db = provider();
  db->o()->WriteQuery(statement);
}

}  // namespace

UnicodeString TLiveRowset::Query() {
  UnicodeString q = u"select * from " + SourceTable;
  if (!Filter.empty()) q += u" where " + Filter;
  return q;
}

void TLiveRowset::Commit() { throw ECritical(u"unimplemented"); }

void TLiveRowset::Refresh() {
  IPtr<IHolder<Tkvnxdb>> db = ConnectionProvider();
  FHolder = db->o()->ReadQueryH(Query());
  FRowSet = FHolder->o();
  Reset();
}

void TLiveRowset::Reset() {
  if (FRowSet) FRowSet->Reset(false);
}

void TLiveRowset_Clickhouse::Refresh() { TLiveRowset::Refresh(); }

void TLiveRowset_Clickhouse::Stamp(Int64 y) {
  if (KeepColumns) return;
  TSERowSet* rs = FRowSet;
  const TDateTime now = Clock ? Clock() : LogNow();
  rs->SetValues(0, y, Variant(datecalc::FormatDateTimePattern(u"yyyy-mm-dd", now)));
  rs->SetValues(1, y, Variant(gss(varDouble, Variant(static_cast<Double>(now)))));
  rs->SetValues(2, y, Variant(gss(varInt64, rs->GetValuesByFieldName(KeyField, y))));
}

void TLiveRowset_Clickhouse::Commit() {
  TSERowSet* rs = FRowSet;
  if (!rs) return;
  // 1. Deletes by key.
  rs->IterateAC(
      [&](TStringList* lines) {
        if (rs->GetRowStruct(rs->Cursor)->Deleted) lines->Add(gvs(rs->GetValuesByFieldName(KeyField, rs->Cursor)));
      },
      [&](TStringList* lines) {
        Send(ConnectionProvider,
             u"alter table " + WriteTarget + u" delete where " + KeyField + u" in (" + Joined(lines) + u")");
      },
      kColumnStoreBatch);
  // 2. Inserts of the added rows; a row flagged for deletion is not written back.
  rs->IterateAC(
      [&](TStringList* lines) {
        const PSERow r = rs->GetRowStruct(rs->Cursor);
        if (!r->Added || r->Deleted) return;
        Stamp(rs->Cursor);
        lines->Add(u"(" + RowToValues_NoParens(rs, false, true) + u")");
      },
      [&](TStringList* lines) {
        Send(ConnectionProvider, u"insert into " + SourceTable + u" values " + Joined(lines));
      },
      kColumnStoreBatch);
  // 3. One update mutation per modified row.
  rs->Iterate(TRowNumberProc([&](Int64 y) {
    const PSERow r = rs->GetRowStruct(y);
    if (r->Added || r->Deleted || !r->Modified) return;
    Stamp(y);
    UnicodeString assignments;
    for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
      if (!r->ChangedFields.GetFlag(x)) continue;
      if (!assignments.empty()) assignments += u',';
      assignments += rs->GetFieldDef(x)->Name + u"=" + gvs(rs->GetValues(x, y));
    }
    if (assignments.empty()) return;
    Send(ConnectionProvider, u"alter table " + WriteTarget + u" update " + assignments + u" where " + KeyField +
                                 u"=" + gvs(rs->GetValuesByFieldName(KeyField, y)));
  }));
  // 4. The same changes are not written twice.
  rs->Reset(false);
}

}  // namespace zp
