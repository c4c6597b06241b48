// The database connection interface over a scripted connection: the cached scalar queries and their file,
// the keyset-paged read, the name=value read, the statement-list command and the cursor's batched walk.
#include "data/middleware/abstract_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A connection whose table is the integers 1..Rows (columns "id" and "name"), and whose scalar query
// answers are counted. Reads understand only the shapes the paged read sends.
class TScriptedDb : public TAbstractdb {
  ZP_CLASS(TScriptedDb, TAbstractdb)
 public:
  Int64 Rows = 0;
  // Set to 1, this leaves out the name column, which the name=value test needs for its error case.
  NativeInt Columns = 2;
  std::vector<UnicodeString> Reads;
  std::vector<UnicodeString> Writes;
  // Atomic because the failure test also asks from another thread.
  std::atomic<int> ScalarCalls{0};
  bool FailScalar = false;
  Int64 IntAnswer = 42;
  double FloatAnswer = 0.1;
  UnicodeString TextAnswer = u"a=b";

  TSERowSet* ReadQuery(const UnicodeString& query) override {
    Reads.push_back(query);
    const std::string q = StringToUTF8(query);
    std::smatch m;
    Int64 after = 0;
    // The defaults stand for a query without a condition or limit: start before the first key and
    // return every row.
    Int64 limit = Rows;
    if (std::regex_search(q, m, std::regex("where id > (\\d+)"))) after = std::stoll(m[1]);
    if (std::regex_search(q, m, std::regex("limit (\\d+)"))) limit = std::stoll(m[1]);
    TOwned<TSERowSet> rs(New<TSERowSet>());
    auto* id = rs->AddField();
    id->Name = u"id";
    id->FieldType = ftLargeint;
    if (Columns > 1) {
      auto* name = rs->AddField();
      name->Name = u"name";
      name->FieldType = ftString;
    }
    // Keys are consecutive, so a page is a plain range. With 25 rows, after 20 and limit 10, k
    // runs from 21 to 25 and the page comes back short.
    for (Int64 k = after + 1; k <= Rows && k <= after + limit; ++k) {
      const Integer r = rs->AddRow();
      rs->SetValues(0, r, Variant(k));
      if (Columns > 1) rs->SetValues(1, r, Variant(u"n" + IntToStr(k)));
    }
    // Adding rows moves the current record, so the set is rewound for readers that start where it
    // stands.
    rs->First();
    // Until this point an exception frees the row set; from here the caller owns it.
    return rs.release();
  }
  TAbstractDBCursor* ReadQueryDBC(const UnicodeString& query) override {
    return New<TSERowSetCursor>(ReadQuery(query));
  }
  template <class T>
  T Answer(const T& value) {
    // Counted before the possible throw, so a failed query adds to the count as well.
    ++ScalarCalls;
    if (FailScalar) throw EServerErrorForTest(u"the query failed");
    return value;
  }
  Int64 FunctionQuery(const UnicodeString&, Int64) override { return Answer(IntAnswer); }
  double FunctionQuery(const UnicodeString&, double) override { return Answer(FloatAnswer); }
  UnicodeString FunctionQuery(const UnicodeString&, const UnicodeString&) override {
    return Answer(TextAnswer);
  }
  Int64 GetNextID(const UnicodeString&, Int64) override { return 0; }
  bool SetNextID(const UnicodeString&, Int64) override { return false; }
  bool Connected() override { return true; }
  void WriteBehind(const UnicodeString& query, bool) override { Writes.push_back(query); }

  struct EServerErrorForTest : Exception {
    using Exception::Exception;
  };
};

class AbstractDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The query cache is shared by all connections, so answers left by an earlier test would
    // otherwise be served to this one.
    TAbstractdb::ClearQueryCache();
    Db.reset(New<TScriptedDb>());
  }
  TOwned<TScriptedDb> Db;
};

TEST_F(AbstractDb, CachedQueriesThatDifferInCaseOrLineBreaksShareOneEntry) {
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select count(*) from song", Int64(0)), 42);
  // Changing the answer exposes a miss: a query that reached the connection again would return 7,
  // not 42.
  Db->IntAnswer = 7;
  EXPECT_EQ(Db->FunctionQuery_Cached(u"  SELECT COUNT(*)\r\n FROM song", Int64(0)), 42);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select count(*)\n from SONG ", Int64(0)), 42);
  EXPECT_EQ(Db->ScalarCalls.load(), 1);
  EXPECT_EQ(QueryCacheList()->GetItemCount(), 1);
  // The first entry in key order is found like any other.
  EXPECT_EQ(Db->FunctionQuery_Cached(u"a first query", Int64(0)), 7);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"A FIRST QUERY", Int64(0)), 7);
  EXPECT_EQ(Db->ScalarCalls.load(), 2);
}

// Each answer type is written to the file and read back equal, a query with "=" included, and the
// file sits in the user's cache folder.
TEST_F(AbstractDb, CachedAnswersSurviveASaveAndAReload) {
  const UnicodeString eq = u"select x from t where a='1=1'";
  EXPECT_EQ(Db->FunctionQuery_Cached(eq, Int64(0)), 42);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select avg(x) from t", 0.0), 0.1);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select name from t", UnicodeString()), u"a=b");
  SaveQueryCache();
  const UnicodeString file = QueryCacheFileName();
  // The path has to begin with the test root, so saving does not touch the cache of the user who
  // runs the tests.
  EXPECT_EQ(file.rfind(PathText(TestRoot()), 0), 0u) << StringToUTF8(file);
  EXPECT_NE(file.find(u"/home/.cache/ZeltoPlayer/"), UnicodeString::npos) << StringToUTF8(file);
  const std::string text = ReadFileBytes(StringToUTF8(file));
  // "=" separates query and answer in the file, so those inside the query are stored as the byte
  // 2. The literal is split in two because a hexadecimal escape takes every hex digit after it and
  // would swallow the 1.
  EXPECT_NE(text.find("select x from t where a\x02'1\x02"
                      "1'=42\n"),
            std::string::npos)
      << text;

  // From here on, any answer that comes from the connection and not from the reloaded file differs
  // from the expected one.
  Db->IntAnswer = 1;
  Db->FloatAnswer = 9.5;
  Db->TextAnswer = u"changed";
  ReloadQueryCache();
  EXPECT_EQ(QueryCacheList()->GetItemCount(), 3);
  EXPECT_EQ(Db->FunctionQuery_Cached(eq, Int64(0)), 42);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select avg(x) from t", 0.0), 0.1);
  EXPECT_EQ(Db->FunctionQuery_Cached(u"select name from t", UnicodeString()), u"a=b");
  EXPECT_EQ(Db->ScalarCalls.load(), 3);
}

TEST_F(AbstractDb, AFailedCachedQueryCachesNothingAndReleasesTheLock) {
  Db->FailScalar = true;
  EXPECT_THROW(Db->FunctionQuery_Cached(u"select 1", Int64(5)), Exception);
  EXPECT_EQ(QueryCacheList()->GetItemCount(), 0);
  Db->FailScalar = false;
  // Another thread can take the console lock again.
  std::atomic<Int64> got{0};
  auto other = InlineProcH([&] { got = Db->FunctionQuery_Cached(u"select 1", Int64(5)); });
  // A lock left held by the failed call would block the other thread, and this wait with it.
  other->o()->WaitFor(-1);
  EXPECT_EQ(got.load(), 42);
  // The failed call is the first of the two. Had it cached its default, the second would have
  // returned 5 without asking.
  EXPECT_EQ(Db->ScalarCalls.load(), 2);
}

// Pages of n rows by key: the result holds every row in key order; a full last page costs one more read
// that comes back empty.
TEST_F(AbstractDb, APagedReadHoldsEveryRowInKeyOrder) {
  struct TCase {
    Int64 Rows, Page, Reads;
  };
  // The read stops at the first page that is not full, so the number of reads is rows / page + 1
  // in whole numbers. 25 rows take pages of 10, 10 and 5; 20 rows take two full pages and an empty
  // one.
  for (const TCase c :
       {TCase{0, 10, 1}, TCase{10, 10, 2}, TCase{20, 10, 3}, TCase{25, 10, 3}, TCase{3, 10, 1}}) {
    SCOPED_TRACE(testing::Message() << c.Rows << " rows, pages of " << c.Page);
    Db->Rows = c.Rows;
    Db->Reads.clear();
    auto h = Db->ReadQueryHAggregate(u"select id, name from t", u"id", c.Page);
    // rs belongs to the handle h and is valid only while h lives.
    TSERowSet* rs = h->o();
    ASSERT_EQ(rs->GetRowCount(), c.Rows);
    for (Int64 y = 0; y < c.Rows; ++y) ASSERT_EQ(rs->GetValues(0, y).AsInt64(), y + 1);
    EXPECT_EQ(static_cast<Int64>(Db->Reads.size()), c.Reads);
    EXPECT_EQ(Db->Reads.front(), u"select id, name from t order by id limit " + IntToStr(c.Page));
    if (c.Reads > 1) {
      // The next page starts after the last key of the one before. The fixed 10 fits because every
      // case with more than one read uses pages of 10.
      EXPECT_EQ(Db->Reads[1], u"select id, name from t where id > 10 order by id limit " + IntToStr(c.Page));
    }
  }
}

TEST_F(AbstractDb, ANameValueReadTakesTheFirstTwoColumns) {
  Db->Rows = 3;
  TOwned<TNameValuePairList> list(Db->ReadQueryNVPL(u"select id, name from t"));
  ASSERT_EQ(list->GetItemCount(), 3);
  // The first column becomes the name and the second the value, so the number 2 is looked up as
  // text.
  EXPECT_EQ(list->GetItemEx(u"2", u""), u"n2");
  Db->Columns = 1;
  try {
    TOwned<TNameValuePairList> one(Db->ReadQueryNVPL(u"select id from t"));
    ADD_FAILURE() << "no exception";
  } catch (const ECritical& e) {
    // Columns count from 0, so "column 1" is the missing second one. The exception is caught by
    // hand because its text is checked too.
    EXPECT_NE(e.Message().find(u"column 1"), UnicodeString::npos) << StringToUTF8(e.Message());
  }
}

TEST_F(AbstractDb, TheStatementListGoesOutInBatchesJustOverTenThousandCharacters) {
  const UnicodeString marker = u"--execute--";
  {
    // An empty text must not send an empty statement. Writes is still empty afterwards, so the
    // second run starts from a known state.
    TOwned<Tcmd_RunQueries> cmd(New<Tcmd_RunQueries>(Db.get(), UnicodeString()));
    cmd->Start();
    cmd->WaitFor(-1);
    EXPECT_TRUE(Db->Writes.empty());
  }
  UnicodeString text;
  // The statements are 35 to 37 characters long with their marker, about 36,900 in all, which is
  // enough for three full batches and a rest.
  for (int i = 0; i < 1000; ++i) text += u"insert into t values (" + IntToStr(i) + u")" + marker;
  text += u"update t set x=1";
  TOwned<Tcmd_RunQueries> cmd(New<Tcmd_RunQueries>(Db.get(), text));
  cmd->Start();
  cmd->WaitFor(-1);
  ASSERT_GE(Db->Writes.size(), 3u);
  UnicodeString joined;
  for (size_t i = 0; i < Db->Writes.size(); ++i) {
    const UnicodeString& b = Db->Writes[i];
    joined += b;
    // The last batch holds whatever is left, so it has no minimum size and no closing marker.
    if (i + 1 == Db->Writes.size()) {
      EXPECT_TRUE(b.ends_with(u"update t set x=1"));
      continue;
    }
    EXPECT_GT(b.size(), 10000u);
    // A batch is closed at the first statement end past 10,000 characters. It can exceed that by
    // at most one statement, 37 characters here, which stays below the 40 allowed.
    EXPECT_LT(b.size(), 10000u + 40u);
    EXPECT_TRUE(b.ends_with(marker));
  }
  // Joined again, the batches give the input unchanged: nothing is lost, repeated or reordered,
  // and the markers are still in place.
  EXPECT_EQ(joined, text);
}

TEST_F(AbstractDb, TheCursorWalkHandsOverFullBatchesAndTheRest) {
  Db->Rows = 7;
  auto h = Db->ReadQueryDBCH(u"select id, name from t");
  std::vector<std::vector<UnicodeString>> batches;
  // The first function runs for each record and adds its line. The second receives the list
  // whenever it holds 3 lines and once more for the rest, so 7 records arrive as 3, 3 and 1.
  h->o()->IterateAC([&](TStringList* l) { l->Add(VarToStr(h->o()->GetField(u"name"))); },
                    [&](TStringList* l) {
                      // The lines are copied out, so the checks do not depend on the list after
                      // the function returns.
                      std::vector<UnicodeString> b;
                      for (NativeInt i = 0; i < l->GetCount(); ++i) b.push_back(l->GetStrings(i));
                      batches.push_back(b);
                    },
                    3);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (std::vector<UnicodeString>{u"n1", u"n2", u"n3"}));
  EXPECT_EQ(batches[2], (std::vector<UnicodeString>{u"n7"}));
  EXPECT_TRUE(h->o()->Eof());
  EXPECT_EQ(h->o()->CountRecords(), 7);
}

// A copy between databases builds its value lists from the cursor's record: every field by index as a
// literal, NULL kept, quotes doubled, no parentheses.
TEST(RowToValuesCursor, TheCurrentRecordAsLiterals) {
  auto* rows = New<TSERowSet>();
  for (const char16_t* name : {u"id", u"name", u"note"}) rows->AddField()->Name = name;
  rows->SetRowCount(2);
  rows->SetValues(0, 0, Variant(Int64(7)));
  rows->SetValues(1, 0, Variant(u"O'Brien"));
  rows->SetValues(2, 0, Variant::Null());
  rows->SetValues(0, 1, Variant(Int64(8)));
  rows->SetValues(1, 1, Variant(u"a\\b"));
  rows->SetValues(2, 1, Variant(true));
  TOwned<TSERowSetCursor> cursor(New<TSERowSetCursor>(rows));
  cursor->First();
  EXPECT_EQ(RowToValues_DBC_NoParens(cursor.get()), u"7,'O''Brien',NULL");
  cursor->Next();
  // The value a\b leaves with its backslash doubled, since MariaDB by default reads a single one
  // in a literal as an escape. The C++ text doubles each again. True is written as 1.
  EXPECT_EQ(RowToValues_DBC_NoParens(cursor.get()), u"8,'a\\\\b',1");
}

TEST_F(AbstractDb, ConnectionSettingsAndTheBaseOperations) {
  Db->Connect(u"db.local", u"roke", u"u", u"secret", u"");
  // An empty port argument falls back to the default MariaDB port.
  EXPECT_EQ(Db->Port, u"3306");
  Db->SetMWHost(u"mw");
  Db->SetMWEndpoint(u"235");
  Db->SetContext(u"host=db.local;db=roke");
  TOwned<TScriptedDb> other(New<TScriptedDb>());
  Db->CopyTo(other.get());
  EXPECT_EQ(other->Host, u"db.local");
  EXPECT_EQ(other->DatabaseName, u"roke");
  EXPECT_EQ(other->GetMWHost(), u"mw");
  EXPECT_EQ(other->GetMWEndpoint(), u"235");
  EXPECT_EQ(other->GetContext(), u"host=db.local;db=roke");
  // The copy takes over where to connect but not the user or password, so a connection made this
  // way needs its own login.
  EXPECT_TRUE(other->User.empty());
  EXPECT_TRUE(other->Password.empty());
  // The scripted connection does not override the transaction calls, so these reach the base
  // class, which refuses them openly and does not pretend that a transaction is running.
  EXPECT_THROW(Db->BeginTransaction(), ENotImplemented);
  EXPECT_THROW(Db->CommitTransaction(), ENotImplemented);
  EXPECT_THROW(Db->RollbackTransaction(), ENotImplemented);
}

}  // namespace
}  // namespace zp::test
