// Live row sets on a column-store table of the stand-in (MariaDB behind the column-store rewriter): the
// query text, what Commit sends and in which order, and the table afterwards.
#include "data/middleware/live_rowset.h"

#include <gtest/gtest.h>

#include "colstore_fixture.h"
#include "data/middleware/clickhouse_tools.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/date_calc.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Runs Live against a table whose column order the tests rely on: chdate 0, dtf 1, shard 2, id 3,
// name 4. Commit fills the first three itself unless KeepColumns is set, so SetUp pins Clock to
// make the expected statements exact. The tests read through song, while deletes and updates go to
// WriteTarget.
class LiveRowset : public TColumnStoreFixture {
 protected:
  void SetUp() override {
    TColumnStoreFixture::SetUp();
    const TStatementPair p = GetDistributedAndReplicatedCreateQueries(
        u"song", u"sar", u"chdate Date, dtf Float64, shard UInt64, id Int64, name String", u"ORDER BY (id)", u"");
    Ch->WriteQuery(p[0]);
    Ch->WriteQuery(p[1]);
    Live.reset(New<TLiveRowset_Clickhouse>());
    Live->ConnectionProvider = [this] { return MakeHolder(NewDb(true)); };
    Live->SourceTable = u"song";
    // The trailing space is part of the value and gives the double space before "delete" and
    // "update" in the expected texts.
    Live->WriteTarget = u"song_n on cluster sar ";
    Live->KeyField = u"id";
    // 2024-01-16 18:00
    Live->Clock = [] { return datecalc::EncodeDateTime(2024, 1, 16, 18, 0, 0, 0); };
  }
  // Both ends are inclusive, and shard gets the same number as id.
  void Insert(Int64 from, Int64 to) {
    UnicodeString values;
    for (Int64 i = from; i <= to; ++i)
      values += (values.empty() ? u"" : u",") + (u"('2024-01-01', 1, " + IntToStr(i) + u", " + IntToStr(i) +
                                                 u", 'song " + IntToStr(i) + u"')");
    Ch->WriteQuery(u"insert into song values " + values);
  }
  UnicodeString Table() {
    return Ch->FunctionQuery(u"select group_concat(concat(id,':',name) order by id) from song FINAL",
                             UnicodeString());
  }
  // Turns a key into the row index that the row set's setters and FlagForDelete take; the two
  // differ once rows are filtered or added.
  Int64 Row(Int64 id) { return Live->O()->FindValue(u"id", Variant(id)); }

  TOwned<TLiveRowset_Clickhouse> Live;
};

TEST_F(LiveRowset, QueryTextAndTheGeneralCommit) {
  EXPECT_EQ(Live->Query(), u"select * from song");
  Live->Filter = u"id<10";
  EXPECT_EQ(Live->Query(), u"select * from song where id<10");
  TOwned<TLiveRowset> general(New<TLiveRowset>());
  EXPECT_EQ(MessageOf([&] { general->Commit(); }), u"ECritical: unimplemented");
}

TEST_F(LiveRowset, CommitWritesDeletesInsertsAndUpdatesInThatOrderThenResets) {
  Insert(1, 4);
  // Leaves id 4 in the table but outside the set, so the commit must not touch it.
  Live->Filter = u"id<=3";
  Live->Refresh();
  TSERowSet* rs = Live->O();
  ASSERT_EQ(rs->GetRowCount(), 3);
  rs->SetValuesByFieldName(u"name", Row(2), Variant(UnicodeString(u"it's renamed")));
  rs->FlagForDelete(Row(3));
  for (Int64 id : {Int64(7), Int64(8)}) {
    const Integer y = rs->AddRow();
    rs->SetValues(3, y, Variant(id));
    rs->SetValues(4, y, Variant(u"new " + IntToStr(id)));
  }
  // Added, then flagged for deletion: deleted by key and not written back.
  rs->FlagForDelete(Row(8));
  // Drops the requests made by the setup, so that Writes() holds the commit's statements alone.
  Server.ClearRequests();
  Live->Commit();
  const std::vector<UnicodeString> w = Writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], u"alter table song_n on cluster sar  delete where id in (3,8)");
  // The new row set only id and name. The date and dtf come from Clock, 18:00 being 0.75 of a day
  // after day 45307, and shard follows the key, 7.
  EXPECT_EQ(w[1], u"insert into song values ('2024-01-16','45307.75000000','7',7,'new 7')");
  EXPECT_EQ(w[2],
            u"alter table song_n on cluster sar  update chdate='2024-01-16',dtf='45307.75000000',shard='2',"
            u"name='it''s renamed' where id=2");
  EXPECT_EQ(Table(), u"1:song 1,2:it's renamed,4:song 4,7:new 7");
  EXPECT_EQ(Ch->FunctionQuery(u"select dtf from song where id=7", Double(0)), 45307.75);
  // The marks are gone: a second commit sends nothing, and the deleted rows left the set.
  EXPECT_EQ(rs->GetRowCount(), 3);
  Server.ClearRequests();
  Live->Commit();
  EXPECT_TRUE(Writes().empty());
  // Without the filter id 4 comes back into view beside 1, 2 and 7, hence four rows.
  Live->Filter.clear();
  Live->Refresh();
  EXPECT_EQ(Live->O()->GetRowCount(), 4);
}

TEST_F(LiveRowset, DeletesGoTwoHundredFiftyKeysToAStatement) {
  // One key more than a statement takes, so the second delete carries just id 251.
  Insert(1, 251);
  Live->Refresh();
  // The loop needs flagged rows to stay in the set until Commit; if they left at once, the count
  // would shrink and rows be skipped.
  for (Int64 y = 0; y < Live->O()->GetRowCount(); ++y) Live->O()->FlagForDelete(y);
  Server.ClearRequests();
  Live->Commit();
  const std::vector<UnicodeString> w = Writes();
  ASSERT_EQ(w.size(), 2u);
  // 249 commas separate 250 keys.
  EXPECT_EQ(std::count(w[0].begin(), w[0].end(), u','), 249);
  EXPECT_EQ(w[1].substr(w[1].find(u" in (")), u" in (251)");
  EXPECT_EQ(Table(), u"");
}

TEST_F(LiveRowset, AChangeAmongTheFirstThreeColumnsStillUpdatesUnlessTheyAreKept) {
  Insert(1, 1);
  Live->Refresh();
  // Column 2 is shard. The edit marks the row as changed, but its value 5 is replaced by '1' in
  // the statement.
  Live->O()->SetValues(2, 0, Variant(Int64(5)));
  Server.ClearRequests();
  Live->Commit();
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0],
            u"alter table song_n on cluster sar  update chdate='2024-01-16',dtf='45307.75000000',shard='1' "
            u"where id=1");

  // Now the edited shard is written as given, and chdate and dtf, not edited, stay out of the
  // update.
  Live->KeepColumns = true;
  Live->O()->SetValues(2, 0, Variant(Int64(5)));
  Live->O()->SetValues(4, 0, Variant(UnicodeString(u"kept")));
  Server.ClearRequests();
  Live->Commit();
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0], u"alter table song_n on cluster sar  update shard=5,name='kept' where id=1");
  // dtf still holds the first commit's 45307.75, as the second one left it alone.
  EXPECT_EQ(Ch->FunctionQuery(u"select concat(shard,name,dtf) from song", UnicodeString()), u"5kept45307.75");
}

}  // namespace
}  // namespace zp::test
