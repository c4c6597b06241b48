// Column-store cache upkeep of the back-end data object: the catalogue tables copied from the
// book-building master into the column store under a lease, mutations on a column-store node (with a
// short pause at night), the merge of the local tables, and a column-store table copied back.
//
// Upkeep never deletes what it did not copy: when keys of a verified batch are missing after the insert,
// the table's update fails with one log line and the stale-row deletion does not run for it.
#include "data/backend/tarn_ch_cache.h"

#include <cmath>

#include "data/backend/tarn_base.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"

namespace zp {

namespace {

UnicodeString Joined(const TStringList* lines, UnicodeStringView sep) {
  UnicodeString r;
  for (NativeInt i = 0; i < lines->GetCount(); ++i) {
    if (i > 0) r += sep;
    r += lines->GetStrings(i);
  }
  return r;
}

struct TCacheTable {
  const char16_t* Table;
  const char16_t* Key;
};

constexpr TCacheTable kCacheTables[] = {
    {u"book", u"bookid"}, {u"booksong", u""},        {u"venue", u""},    {u"venuebook", u""},
    {u"artist", u""},     {u"song", u"songid"},      {u"feat", u""},     {u"filings", u""},
    {u"raw_book", u""},   {u"raw_file_match2", u""}, {u"raw_file", u""},
};

}  // namespace

void Tcmd_CHMutateFF::DoExecute() {
  try {
    TOwned<Tkvnxdb> db(New<Tkvnxdb>());
    db->SetMWHost(MWHost);
    db->SetMWEndpoint(MWEndpoint);
    db->SetContext(Context);
    db->WriteQuery(Statement);
  } catch (const Exception& e) {
    zp::Log(u"ClickHouse cache mutate failed; book building unaffected: " + e.Message() + u" -- " +
                MaskLiterals(Statement),
            u"debug");
  }
}

void TzpTarnBase::QuickMutate(const UnicodeString& statement) {
  Log(statement);
  // Between 21:00 and 02:00 local time the cluster is busy with the night's work: wait a little first.
  const TDateTime now = LocalNow();
  const auto msOfDay = static_cast<Int64>(std::llround((now - std::floor(now)) * 86400000.0));
  if (msOfDay > 21 * 3600000 || msOfDay < 2 * 3600000) Pause(2000);
  TDBHolder db = NeedCH_DBH(nrBookBuilding, 0);
  db->o()->WriteQuery(statement);
}

void TzpTarnBase::QuickMutateWait(const UnicodeString& statement) {
  Log(statement);
  TDBHolder db = NeedCH_DBH(nrBookBuilding, -2);
  db->o()->WriteQuery(statement);
}

void TzpTarnBase::QuickMutateFF(const UnicodeString& statement) {
  Log(statement);
  auto* c = New<Tcmd_CHMutateFF>();
  {
    TDBHolder db = NeedCH_DBH(nrBookBuilding, 0);
    c->MWHost = db->o()->GetMWHost();
    c->MWEndpoint = db->o()->GetMWEndpoint();
    c->Context = db->o()->GetContext();
  }
  c->Statement = statement;
  c->SetFireForget(true);
  c->Start();
}

void TzpTarnBase::CHMutate(const UnicodeString& statement) {
  ForX(0, 1, 1, [&](Int64) {
    TDBHolder db = NeedCH_DBH(nrBookBuilding, 0);
    db->o()->WriteQuery(statement);
  });
}

void TzpTarnBase::UpdateCHCache() {
  if (!TryGetLockLease(u"CHCacheUpdate", LocalNow() + 1.0 / 144)) {
    Log(u"Could not get CHCacheUpdate Lock, another computer might be already updating");
    return;
  }
  std::vector<TProc> procs;
  for (const TCacheTable& t : kCacheTables)
    procs.push_back([this, t] { UpdateCHCacheTable(false, t.Table, t.Key); });
  Concur(procs);
}

void TzpTarnBase::UpdateCHCacheTable(bool truncateFirst, const UnicodeString& table,
                                     const UnicodeString& key) {
  const Int64 started = GetTicker();
  Log(u"Begin Update CH Cache: " + table);
  // The truncate finishes before any insert: sent behind on another connection it could run after them.
  if (truncateFirst) {
    TDBHolder node = NeedCH_DBH(nrBookBuilding, -2);
    node->o()->WriteQuery(u"truncate " + table + u"_n on cluster sar");
  }
  const TDateTime stamp = LocalNow();
  TDBHolder my = NeedDBH(nrBookBuilding, 20);
  TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
  IPtr<IHolder<TSERowSet>> rows = my->o()->ReadQueryH(u"select * from " + table);
  TSERowSet* rs = rows->o();
  Log(u"Data Available: " + table);
  const bool verify = !key.empty();
  std::vector<UnicodeString> keys;
  Int64 count = 0;
  rs->IterateAC(
      [&](TStringList* lines) {
        rs->SetCurRecordFields(u"dtf", Variant(static_cast<double>(stamp)));
        rs->SetCurRecordFields(u"chdate", Variant::FromDate(stamp));
        lines->Add(u"(" + RowToValues_NoParens(rs, rs->Cursor, false, true, false) + u")");
        if (verify) keys.push_back(gvs(rs->GetCurRecordFields(key)));
        ++count;
      },
      [&](TStringList* lines) {
        const UnicodeString q = u"insert into " + table + u" values " + Joined(lines, u",");
        Log(q.substr(0, 80) + u"...");
        ch->o()->WriteQuery(q);
        if (!verify) return;
        Pause(8000);
        IPtr<IHolder<TSERowSet>> back =
            ch->o()->ReadQueryH(u"select * from " + table + u" final where " + key + u" in (" +
                                [&] {
                                  UnicodeString s;
                                  for (const UnicodeString& k : keys) s += (s.empty() ? u"" : u",") + k;
                                  return s;
                                }() +
                                u") order by " + key);
        for (Int64 y = 0; y < back->o()->GetRowCount(); ++y) {
          const UnicodeString k = gvs(back->o()->GetValuesByFieldName(key, y));
          std::erase(keys, k);
        }
        UnicodeString missing;
        for (const UnicodeString& k : keys) {
          const UnicodeString t = Trim(k);
          if (!t.empty()) missing += (missing.empty() ? u"" : u",") + t;
        }
        keys.clear();
        if (!missing.empty()) {
          Log(u"EEEEEEEEEEEEEE missing in " + table + u" - " + missing);
          throw ECritical(u"Update CH Cache: " + table + u": rows missing after the insert; nothing deleted");
        }
      },
      verify ? 500 : 10000);
  Log(u"wrote " + IntToStr(count) + u" " + table + u" records.");
  const UnicodeString stale =
      u"alter table " + table + u"_n on cluster sar delete where dtf <" + gvs(Variant(stamp - 0.0001));
  Log(stale);
  QuickMutate(stale);
  Log(u"Finish Update CH Cache: " + table);
  Log(u"Time to update CH Cache: " + table + u" was `cf`" + Commaize(GetTicker() - started));
}

void TzpTarnBase::OptimizeDatabase() {
  if (!TryGetLockLease(u"optimize database", LocalNow() + 1.0 / 144)) return;
  for (const char16_t* s :
       {u"optimize table artist_n on cluster sar final", u"optimize table book_n on cluster sar final",
        u"optimize table filings_n on cluster sar final", u"optimize table booksong_n on cluster sar final",
        u"optimize table correction_n on cluster sar  final",
        u"optimize table indexServiceData_n on cluster sar final",
        u"optimize table job_n on cluster sar final", u"optimize table raw_book_n on cluster sar final",
        u"optimize table searchthrottle_n on cluster sar final",
        u"optimize table song_n on cluster sar final", u"optimize table venue_n on cluster sar final",
        u"optimize table venuebook_n on cluster sar final", u"optimize table vote_n on cluster sar final"})
    QuickMutate(s);
}

void TzpTarnBase::PushCHToMy(bool deleteFirst, const UnicodeString& table) {
  // The column-store rows are read before anything is deleted, and the delete ends before the inserts
  // start: a failed read or a late delete would otherwise lose the table.
  IPtr<IHolder<TSERowSet>> rows;
  {
    TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
    rows = ch->o()->ReadQueryH(u"select * from " + table + u" final");
  }
  TDBHolder my = NeedDBH(nrBookBuilding, 20);
  if (deleteFirst) my->o()->WriteQuery(u"delete from " + table);
  TSERowSet* rs = rows->o();
  rs->IterateAC(
      [&](TStringList* lines) {
        lines->Add(u"(" + RowToValues_NoParens(rs, rs->Cursor, false, true, true) + u")");
      },
      [&](TStringList* lines) {
        my->o()->WriteQuery(u"insert ignore  into " + table + u" values " + Joined(lines, u","));
      },
      250);
}

}  // namespace zp
