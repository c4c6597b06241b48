#include "data/middleware/clickhouse_tools.h"

#include <utility>

#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/system/debug_log.h"

namespace zp {

namespace {

// Sets out to head followed by the lines joined by separator, sized once: a batch statement runs to
// tens of kilobytes, and growing it step by step copies it over and over.
void JoinLinesInto(UnicodeString& out, UnicodeStringView head, TStringList* lines,
                   UnicodeStringView separator) {
  size_t size = head.size();
  for (NativeInt i = 0; i < lines->GetCount(); ++i) size += lines->Item(i).size() + separator.size();
  out.clear();
  out.reserve(size);
  out.append(head);
  for (NativeInt i = 0; i < lines->GetCount(); ++i) {
    if (i) out.append(separator);
    out.append(lines->Item(i));
  }
}

// One insert statement per batch of kColumnStoreBatch rows. The statement's buffer is kept from batch
// to batch.
void PushInserts(Tkvnxdb* db, const UnicodeString& table, TSERowSet* rs, bool ignoreDups, bool keepNull) {
  const UnicodeString head =
      UnicodeString(u"insert ") + (ignoreDups ? u" ignore " : u"") + u"into " + table + u" values ";
  UnicodeString statement;
  rs->IterateAC(
      [&](TStringList* lines) {
        UnicodeString row(1, u'(');
        AppendRowValues_NoParens(row, rs, rs->Cursor, false, keepNull);
        row += u')';
        lines->Add(std::move(row));
      },
      [&](TStringList* lines) {
        JoinLinesInto(statement, head, lines, u",");
        db->WriteQuery(statement);
      },
      kColumnStoreBatch);
}

}  // namespace

UnicodeString GetReplicatedCreateQuery(const UnicodeString& basetablename, const UnicodeString& cluster,
                                       const UnicodeString& fields, const UnicodeString& orderbyEtc) {
  return u"create table if not exists " + basetablename + u"_n on cluster " + cluster + fields +
         u" ENGINE = ReplicatedReplacingMergeTree('/clickhouse/" + cluster + u"/tables/{shard}/" +
         basetablename + u"_" + IntToStr(GetTicker()) + u"_n','{replica}',dtf)" + u" " + orderbyEtc;
}

TStatementPair GetDistributedAndReplicatedCreateQueries(const UnicodeString& basetablename,
                                                        const UnicodeString& cluster,
                                                        const UnicodeString& fields,
                                                        const UnicodeString& orderbyEtc,
                                                        const UnicodeString& distributedSuffix) {
  return {GetReplicatedCreateQuery(basetablename, cluster, u"(" + fields + u")", orderbyEtc),
          u"create table if not exists " + basetablename + u" on cluster " + cluster + u"(" + fields +
              u") ENGINE = Distributed('" + cluster + u"', 'roke', '" + basetablename + u"_n', shard)" +
              distributedSuffix};
}

TStatementPair GetDistributedCreateQueries(const UnicodeString& basetablename, const UnicodeString& cluster,
                                           const UnicodeString& fields, const UnicodeString& localEngine,
                                           const UnicodeString& distributedEngine) {
  return {u"create table if not exists " + basetablename + u"_n on cluster " + cluster + u" (" + fields +
              u") " + localEngine,
          u"create table if not exists " + basetablename + u" on cluster " + cluster + u" (" + fields +
              u") " + distributedEngine};
}

void TouchRowsetTimestamps(TSERowSet* rs) {
  rs->IterateMTQI(
      16384, 16384,
      [rs](Int64 y) {
        const TDateTime now = LogNow();
        rs->SetValues(0, y, Variant::FromDate(now));
        rs->SetValues(1, y, Variant(static_cast<Double>(now)));
      },
      {}, nullptr);
}

void PushRowsetToTable(Tkvnxdb* db, const UnicodeString& table, TSERowSet* rs,
                       const std::vector<UnicodeString>& keys, TPushOptions options) {
  if (options.Has(poClickhouse)) {
    PushInserts(db, table, rs, options.Has(poIgnoreDups), true);
    return;
  }
  db->Transact(
      [&] {
        if (options.Has(poDeleteFirst)) {
          if (keys.empty()) throw ECritical(u"if using poDeleteFirst must have keys[]");
          rs->IterateAC(
              [&](TStringList* lines) {
                UnicodeString condition;
                for (size_t k = 0; k < keys.size(); ++k) {
                  if (k) condition += u" and ";
                  condition +=
                      u"(" + keys[k] + u"=" + gvs(rs->GetValuesByFieldName(keys[k], rs->Cursor)) + u")";
                }
                lines->Add(condition);
              },
              [&](TStringList* lines) {
                UnicodeString statement;
                JoinLinesInto(statement, u"delete from " + table + u" where ", lines, u" or ");
                db->WriteQuery(statement);
              },
              kColumnStoreBatch);
        }
        PushInserts(db, table, rs, options.Has(poIgnoreDups), false);
      },
      options.Has(poFakeTransact));
}

void PushRowsetToTable(const IPtr<IHolder<Tkvnxdb>>& db, const UnicodeString& table, TSERowSet* rs,
                       const std::vector<UnicodeString>& keys, TPushOptions options) {
  PushRowsetToTable(db->o(), table, rs, keys, options);
}

}  // namespace zp
