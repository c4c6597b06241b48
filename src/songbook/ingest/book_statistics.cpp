// Per song book, how far its imported rows have come: the raw entries counted by fixed ranges of their
// import status and the params files by match state, five counts read at once on five connections; and
// the list of the visible books.
#include <algorithm>
#include <exception>
#include <vector>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/commands/anon_command.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/ingest/book_upkeep.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::Int;
using curation::Text;

Int64 TBookStat::Total() const {
  Int64 sum = 0;
  for (Int64 v :
       {StatusOne, StatusLow, StatusHigh, StatusNone, FilesGood, FilesFailed, FilesPending, FilesBroken})
    if (__builtin_add_overflow(sum, v, &sum))
      throw Exception(u"TBookStat.Total: the counters overflow 64 bits");
  return sum;
}

UnicodeString GetstatQuery(Int64 lostat, Int64 histat) {
  return u"select count(*) as cnt,b.name,b.bookid from raw_book rb  left join filings bsfu on "
         u"rb.impid=bsfu.impid  left join impstatus ims on ims.impid = rb.impid  left join book b on "
         u"b.bookid=rb.bookid  where COALESCE(impstat,0) >= " +
         gvs(Variant(lostat)) + u" and COALESCE(impstat,0) <= " + gvs(Variant(histat)) +
         u" group by b.name,b.bookid;";
}

UnicodeString GetAIstatQuery() {
  return u"select count(*) as cnt, b.name, rbf.bookid, (rbf.impid>0 and s.songid is not null) as good, "
         u"(rbf.impid<0) as pending, (rbf.impid=0) as failed, (rbf.impid>0 and s.songid is null) as broken "
         u"from raw_book_file rbf left join raw_file_match2 m on m.filename=rbf.filename left join song s on "
         u"s.songid=m.songid left join book b on b.bookid=rbf.bookid "
         u"group by b.name,rbf.bookid,good,pending,failed,broken";
}

std::vector<TBookStat> TzpQuandrel::BookImportStats() {
  const UnicodeString queries[5] = {GetstatQuery(0, 0), GetstatQuery(1, 1), GetstatQuery(2, 65535),
                                    GetstatQuery(65536, 549755813887), GetAIstatQuery()};
  IPtr<IHolder<TSERowSet>> results[5];
  std::vector<TAnonymousFunctionCommand*> commands(5);
  for (int i = 0; i < 5; ++i)
    commands[i] = InlineProc(TProc([this, &queries, &results, i] {
      results[i] = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(queries[i]);
    }));
  // Every command is waited for and freed before a failure is raised: they write into this frame.
  WaitForAndFreeAll(commands);

  std::vector<TBookStat> stats;
  const auto findOrAddBook = [&](Int64 id) -> TBookStat& {
    for (TBookStat& s : stats)
      if (s.BookID == id) return s;
    TBookStat s;
    s.BookID = id;
    stats.push_back(s);
    return stats.back();
  };
  const auto fold = [&](int query, Int64 TBookStat::*counter) {
    TSERowSet* rs = results[query]->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      TBookStat& s = findOrAddBook(Int(rs->GetValuesByFieldName(u"bookid", y)));
      s.Name = Text(rs->GetValuesByFieldName(u"name", y));
      const Int64 cnt = Int(rs->GetValuesByFieldName(u"cnt", y));
      if (counter) {
        s.*counter = cnt;
        continue;
      }
      if (Int(rs->GetValuesByFieldName(u"failed", y)) == 1) s.FilesFailed = cnt;
      if (Int(rs->GetValuesByFieldName(u"pending", y)) == 1) s.FilesPending = cnt;
      if (Int(rs->GetValuesByFieldName(u"good", y)) == 1) s.FilesGood = cnt;
      if (Int(rs->GetValuesByFieldName(u"broken", y)) == 1) s.FilesBroken = cnt;
    }
  };
  fold(1, &TBookStat::StatusOne);
  fold(2, &TBookStat::StatusLow);
  fold(0, &TBookStat::StatusNone);
  fold(3, &TBookStat::StatusHigh);
  fold(4, nullptr);
  std::sort(stats.begin(), stats.end(),
            [](const TBookStat& a, const TBookStat& b) { return a.Total() < b.Total(); });
  return stats;
}

std::vector<Int64> TzpQuandrel::GetIdealBooks(Int64, Int64, Int64, Double, Double) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select bookid from book where hidden=0 order by name");
  std::vector<Int64> ids;
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) ids.push_back(Int(rows->o()->GetValues(0, y)));
  return ids;
}

}  // namespace zp
