// The column-store search: its statements as the exact text sent (no column store here runs them: the
// stemmer, the fuzzy distances and the Bloom-filter indexes are the store's own), and the three
// operations on the stand-in's script, with injected failures.
#include <gtest/gtest.h>

#include "data/rowset/sql_literals.h"
#include "songbook/ch_search.h"
#include "songbook_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

bool Has(const UnicodeString& s, UnicodeStringView part) {
  return s.find(part) != UnicodeString::npos;
}

// Both helpers return ClickHouse expressions as text, so a change to a rule here only reaches
// stored rows once the index is refreshed.
TEST(CHSearchText, TokensAndFoldedForms) {
  // lower() runs first because the class [^a-z0-9 ] would otherwise blank out capitals. Repeated
  // blanks make splitByChar return empty strings, which the filter drops: "It's a  Test" becomes
  // "it s a  test" and then it, s, a, test.
  EXPECT_EQ(
      SqlToks(u"a.name"),
      u"arrayFilter(x -> x != '', splitByChar(' ', replaceRegexpAll(lower(a.name), '[^a-z0-9 ]', ' ')))");
  // The innermost replacement runs first, and the doubles come last because earlier steps create
  // new ones: "jazz" becomes "jass" and then "jas", and "bukka" becomes "bucca" and then "buca".
  // With the doubles first, these words would keep a double letter.
  EXPECT_EQ(
      SqlFold(u"t"),
      u"replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(replaceRegexpAll("
      u"replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(replaceRegexpAll("
      u"replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(replaceRegexpAll(lower(t),'ph','f'),'ck','c'),"
      u"'[kq]','c'),'z','s'),'y','i'),'ll','l'),'tt','t'),'nn','n'),'ss','s'),'mm','m'),'dd','d'),'rr','r'),"
      u"'bb','b'),'cc','c')");
}

TEST(CHSearchText, IndexStatements) {
  EXPECT_EQ(CHSearchCountSQL(), u"SELECT count() AS c FROM roke.search_idx");
  // IF EXISTS lets the reset run on a store that has none of these tables. SYNC waits until a
  // table is really gone, so the replicated tables can be created again under the same replication
  // paths. The distributed tables go before the _n tables they read.
  const std::vector<UnicodeString> reset = {u"DROP DICTIONARY IF EXISTS roke.search_df_dict ON CLUSTER sar",
                                            u"DROP TABLE IF EXISTS roke.search_idx ON CLUSTER sar SYNC",
                                            u"DROP TABLE IF EXISTS roke.search_df ON CLUSTER sar SYNC",
                                            u"DROP TABLE IF EXISTS roke.search_idx_n ON CLUSTER sar SYNC",
                                            u"DROP TABLE IF EXISTS roke.search_df_n ON CLUSTER sar SYNC"};
  EXPECT_EQ(CHSearchResetSQL(), reset);

  const auto ddl = CHSearchDDL();
  ASSERT_EQ(ddl.size(), 4u);
  // Each _n table is made before the distributed table over it. The trailing blank in a head
  // matters: without it "roke.search_idx" would also match the start of "roke.search_idx_n".
  const char16_t* const heads[] = {u"roke.search_idx_n ", u"roke.search_idx ", u"roke.search_df_n ",
                                   u"roke.search_df "};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(ddl[i].rfind(u"CREATE TABLE IF NOT EXISTS " + UnicodeString(heads[i]) + u"ON CLUSTER sar ", 0),
              0u)
        << i;
  // The refresh's INSERT does not name keys, so the server fills it from the DEFAULT expression.
  // range() excludes its end, so the lengths run from 3 to at most 8: a six-letter token gives 3,
  // 4, 5 and 6, a two-letter token none. With dtf as the version column, the newest row of an
  // (etype, eid) pair survives a merge.
  for (const char16_t* part :
       {u"INDEX ix_keys keys TYPE tokenbf_v1(65536,4,0) GRANULARITY 1",
        u"INDEX ix_pfx pfx TYPE tokenbf_v1(131072,4,0) GRANULARITY 1",
        u"ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/search_idx_n2', '{replica}', dtf) "
        u"ORDER BY (etype, eid) SETTINGS index_granularity = 8192",
        u"keys Array(String) DEFAULT arrayDistinct(arrayConcat(toks, stems, folds))",
        u"range(3, least(8, length(t)) + 1)"})
    EXPECT_TRUE(Has(ddl[0], part)) << StringToUTF8(UnicodeString(part));
  // The sharding key uses the same columns as the sort key. Rows are only replaced within one
  // shard, so all versions of an entry have to land on the same one; search_df does the same with
  // tok.
  EXPECT_TRUE(Has(ddl[1], u"ENGINE = Distributed(sar, roke, search_idx_n, cityHash64(etype, eid))"));
  EXPECT_TRUE(Has(ddl[2], u"'/clickhouse/sar/tables/{shard}/search_df_n2', '{replica}', dtf) ORDER BY tok"));
  EXPECT_TRUE(Has(ddl[3], u"ENGINE = Distributed(sar, roke, search_df_n, cityHash64(tok))"));

  const TDateTime stamp = 46000.25;
  const auto r = CHSearchRefreshSQL(stamp);
  ASSERT_EQ(r.size(), 10u);
  const UnicodeString S = gvs(Variant(stamp));
  // A TDateTime counts days, so 0.0001 is 8.64 seconds: rows just written with the stamp survive
  // the delete, rows of earlier runs do not. The upper bound, in the year 2173, also removes rows
  // whose stamp lies far ahead; as the newest version they would otherwise win over every later
  // refresh.
  const UnicodeString older = gvs(Variant(stamp - 0.0001)), impossible = gvs(Variant(100000.0));
  // The column has to exist before the two index inserts that name it. IF NOT EXISTS makes the
  // statement harmless on a table that has it.
  EXPECT_EQ(r[0], u"ALTER TABLE roke.search_idx_n ON CLUSTER sar ADD COLUMN IF NOT EXISTS averified UInt8");
  // Inserts through a distributed table may still be queued. The flush delivers them before old
  // rows are deleted and before statement 5 counts tokens from the index.
  EXPECT_EQ(r[3], u"SYSTEM FLUSH DISTRIBUTED roke.search_idx");
  EXPECT_EQ(r[4], u"ALTER TABLE roke.search_idx_n ON CLUSTER sar DELETE WHERE dtf < " + older +
                      u" OR dtf > " + impossible);
  EXPECT_EQ(r[6], u"SYSTEM FLUSH DISTRIBUTED roke.search_df");
  EXPECT_EQ(r[7], u"ALTER TABLE roke.search_df_n ON CLUSTER sar DELETE WHERE dtf < " + older + u" OR dtf > " +
                      impossible);
  EXPECT_EQ(r[8], u"OPTIMIZE TABLE roke.search_idx_n ON CLUSTER sar FINAL");
  EXPECT_EQ(r[9], u"OPTIMIZE TABLE roke.search_df_n ON CLUSTER sar FINAL");
  const UnicodeString head =
      u"INSERT INTO roke.search_idx (dtf, shard, etype, eid, songid, artistid, display, norm, toks, stems, "
      u"folds, "
      u"pop, verified, averified) SELECT " +
      S;
  // A song is indexed under its artist's name and its own, so a query that mixes both can match,
  // while display holds the song's name alone.
  const UnicodeString T = SqlToks(u"concat(ar.name, ' ', s.name)");
  // Songs are etype 1 with eid equal to songid. The LEFT JOIN gives no count for some songs, and
  // ifNull turns that into popularity 0.
  EXPECT_EQ(r[1].rfind(head + u", 1, 1, s.songid, s.songid, s.artistid, s.name, arrayStringConcat(" + T +
                           u",' '), " + T + u", arrayMap(t -> stem('en', t), " + T + u"), arrayMap(t -> " +
                           SqlFold(u"t") + u", " + T +
                           u"), toUInt32(ifNull(p.c,0)), s.verified, toUInt8(ar.verified "
                           u"!= 0) FROM roke.song AS s GLOBAL LEFT JOIN",
                       0),
            0u);
  // Artists are etype 2, with the artist id as eid and 0 as songid.
  EXPECT_EQ(
      r[2].rfind(head + u", 1, 2, a.artistid, 0, a.artistid, a.name, arrayStringConcat(" + SqlToks(u"a.name"),
                 0),
      0u);
  for (size_t i : {1u, 2u, 5u})
    EXPECT_TRUE(r[i].ends_with(u" SETTINGS parallel_distributed_insert_select=0")) << i;
  // nrm falls as a token gets more common: with n = 99 and c = 9 it is log(10)/log(100) = 0.5. The
  // added 1 keeps the logarithms defined for small counts, and the decimal point forces
  // floating-point division.
  EXPECT_EQ(
      r[5].rfind(u"INSERT INTO roke.search_df (dtf, tok, df, nrm) SELECT " + S +
                     u", tok, toUInt32(c) AS df, toFloat32(log((n+1.)/(c+1.))/log(n+1.)) AS nrm FROM (SELECT "
                     u"arrayJoin(arrayConcat(toks,stems,folds)) AS tok, count() AS c, (SELECT count() FROM "
                     u"roke.search_idx FINAL) AS n FROM roke.search_idx FINAL GROUP BY tok)",
                 0),
      0u);
}

TEST(CHSearchText, SearchStatementByQueryFilterAndLimit) {
  // The threshold tests the match score and not final, so popularity cannot lift a weak match into
  // the result. eid settles ties, which keeps the order stable.
  const UnicodeString tail = u" AND greatest(phrase, tokscore) >= 0.6 ORDER BY final DESC, eid LIMIT ";
  struct Case {
    const char16_t* query;
    bool onlyArtists;
    // A limit below 1 is sent as 1: both 0 and -5 give LIMIT 1.
    Int64 limit;
    // An empty list means no book filter. With books given, artists still pass through the etype =
    // 2 branch and only songs have to be in one of them.
    std::vector<Int64> books;
    // The text is trimmed and lowered, and both quotes and backslashes are doubled, because
    // ClickHouse reads a backslash in a literal as an escape.
    const char16_t* literal;  // the query as it is sent
    const char16_t* filter;   // between "WHERE length(qt) > 0" and the score threshold
    const char16_t* limitText;
  } cases[] = {
      {u"doctor", false, 400, {}, u"'doctor'", u"", u"400"},
      {u"  The DOCTOR ", true, 0, {}, u"'the doctor'", u" AND etype = 2", u"1"},
      {u"doctor",
       false,
       -5,
       {3, 7},
       u"'doctor'",
       u" AND (etype = 2 OR songid GLOBAL IN (SELECT songid FROM roke.booksong WHERE bookid IN (3,7)))",
       u"1"},
      {u"it's a \\ test",
       true,
       20,
       {3},
       u"'it''s a \\\\ test'",
       u" AND etype = 2 AND (etype = 2 OR songid GLOBAL IN (SELECT songid FROM roke.booksong WHERE bookid IN "
       u"(3)))",
       u"20"},
  };
  for (const Case& c : cases) {
    const UnicodeString q = BuildCHSearchSQL(c.query, c.onlyArtists, c.limit, c.books);
    SCOPED_TRACE(StringToUTF8(q));
    // The query goes through the same token, stem and fold expressions as the indexed names; if
    // the two sides differed, equal words would no longer meet. dft and dfn are parallel arrays, a
    // token and its weight sharing one position.
    EXPECT_EQ(
        q.rfind(
            u"WITH " + UnicodeString(c.literal) + u" AS Q, " + SqlToks(u"Q") +
                u" AS qt, arrayMap(t -> stem('en', t), qt) AS qs, arrayMap(t -> " + SqlFold(u"t") +
                u", qt) AS qf, (SELECT (groupArray(tok), groupArray(nrm)) FROM roke.search_df FINAL WHERE "
                u"tok IN qt) AS dfp, dfp.1 AS dft, dfp.2 AS dfn, ",
            0),
        0u);
    // A row has to share a key or a prefix with the query before it is graded, so the fuzzy
    // distances never see the others. A query such as "!!!" has no tokens, and length(qt) > 0 then
    // rejects every row.
    EXPECT_TRUE(
        q.ends_with(u"FROM roke.search_idx FINAL PREWHERE hasAny(keys, arrayConcat(qt, qs, qf)) OR "
                    u"hasAny(pfx, qt) WHERE length(qt) > 0" +
                    UnicodeString(c.filter) + tail + c.limitText));
  }
  // The grades in their order, the weights and the final score.
  const UnicodeString q = BuildCHSearchSQL(u"doctor", false, 400);
  // multiIf takes the first branch that holds, so the grades must run from strong to weak:
  // "doctors" against "doctor" gets 0.97 by its stem before the prefix test could give 0.93. The
  // length weight is 0.25 + 0.06*6 = 0.61 for "doctor" and reaches its cap of 0.85 at ten letters.
  // A popularity of 5000 adds 0.15 to final.
  for (const char16_t* part :
       {u"toFloat32(least(0.85, 0.25 + 0.06*length(t)))",
        u"multiIf(toks[j] = '', 0.0, toks[j] = qt[i], 1.00, stems[j] = qs[i], 0.97, length(qt[i]) >= 3 AND "
        u"startsWith(toks[j], qt[i]), 0.93, folds[j] = qf[i], 0.90, length(qt[i]) >= 4 AND "
        u"damerauLevenshteinDistance(toks[j], qt[i]) <= 1, 0.85, length(qt[i]) >= 4 AND "
        u"jaroWinklerSimilarity(toks[j], qt[i]) BETWEEN 0.90 AND 1.0, 0.78, length(qt[i]) >= 5 AND "
        u"damerauLevenshteinDistance(toks[j], qt[i]) <= 2 AND jaroWinklerSimilarity(toks[j], qt[i]) BETWEEN "
        u"0.74 "
        u"AND 1.0, 0.62, 0.0)",
        u"arraySum(arrayMap((s,w) -> s*w, sims, qw)) / arraySum(qw) AS tokscore, ",
        u"multiIf(norm = Q, 1.00, startsWith(norm, Q), 0.98, position(norm, Q) > 0, 0.96, 0.0) AS phrase, ",
        u"greatest(phrase, tokscore) AS score, score + 0.15 * log1p(pop)/log1p(5000) + if(averified > 0, "
        u"0.05, "
        u"0.0) AS final SELECT etype, eid, songid, artistid, pop, score, final, display FROM"})
    EXPECT_TRUE(Has(q, part)) << StringToUTF8(UnicodeString(part));
}

// The operations on the stand-in's script: every statement is answered by the first rule it matches.
class CHSearchRun : public SongbookFixture {
 protected:
  void SetUp() override {
    SongbookFixture::SetUp();
    Scripted = true;
    Q = Start();
  }
  // Without an error text the rule answers with an empty result. Since the first match wins, a
  // broad pattern must be added after the narrow ones.
  void Rule(const std::string& pattern, const UnicodeString& error = u"") {
    standin::TScriptRule r;
    r.Pattern = pattern;
    r.Error = error;
    Server.AddRule(r);
  }
  // The pattern is anchored at both ends, so other statements that contain count() are not
  // answered by it.
  void CountIs(Int64 n) {
    standin::TScriptRule r;
    r.Pattern = "^SELECT count\\(\\) AS c FROM roke\\.search_idx$";
    r.Fields = {{u"c", ftLargeint}};
    r.Rows = {{Variant(n)}};
    Server.AddRule(r);
  }
  TzpQuandrel* Q = nullptr;
};

TEST_F(CHSearchRun, SearchMapsEveryRowAndSharesTheQueryWords) {
  standin::TScriptRule rows;
  rows.Pattern = "^WITH ";
  rows.Fields = {{u"etype", ftInteger},     {u"eid", ftLargeint},  {u"songid", ftLargeint},
                 {u"artistid", ftLargeint}, {u"pop", ftLargeint},  {u"score", ftFloat},
                 {u"final", ftFloat},       {u"display", ftString}};
  // The second row is an artist with NULL for songid and pop, to show how missing values are read.
  rows.Rows = {
      {Variant(Integer(1)), Variant(Int64(11)), Variant(Int64(11)), Variant(Int64(5)), Variant(Int64(3)),
       Variant(0.9), Variant(1.02), Variant(u"Doctor")},
      {Variant(Integer(2)), Variant(Int64(5)), Variant::Null(), Variant(Int64(5)), Variant::Null(),
       Variant(0.8), Variant(0.85), Variant(u"The Doctors")},
  };
  Server.AddRule(rows);
  TKSearchResults r;
  Q->CHTokenSearch(r, u"  The Doctor ", false, {3, 7});
  ASSERT_EQ(Statements(u"WITH ").size(), 1u);
  // The caller gives no limit, so 400 is the operation's own choice.
  EXPECT_EQ(Statements(u"WITH ")[0], BuildCHSearchSQL(u"The Doctor", false, 400, {3, 7}));
  ASSERT_EQ(r.Count, 2);
  ASSERT_EQ(r.Results.size(), 2u);
  EXPECT_EQ(r.Results[0].Kind, u's');
  EXPECT_EQ(r.Results[0].SongID, 11);
  EXPECT_EQ(r.Results[0].ArtistID, 5);
  // Score takes the final column, 1.02, and not the score column, 0.9; Hits takes pop.
  EXPECT_DOUBLE_EQ(r.Results[0].Score, 1.02);
  EXPECT_EQ(r.Results[0].Hits, 3);
  EXPECT_EQ(r.Results[1].Kind, u'a');
  EXPECT_EQ(r.Results[1].SongID, 0);  // NULL reads as 0
  EXPECT_EQ(r.Results[1].Hits, 0);
  ASSERT_TRUE(r.Results[0].Tokens);
  // Both results refer to one token list, so a change made through one would show in the other.
  EXPECT_EQ(r.Results[0].Tokens.Get(), r.Results[1].Tokens.Get());
  ASSERT_EQ(r.Results[0].Tokens->o()->GetCount(), 2);
  EXPECT_EQ(r.Results[0].Tokens->o()->GetStrings(0), u"the");
  EXPECT_EQ(r.Results[0].Tokens->o()->GetStrings(1), u"doctor");
  // FindIDs takes the artist id first and the song id second.
  EXPECT_NE(r.FindIDs(5, 11), nullptr);

  // A blank text sends nothing; a failing statement raises.
  Server.ClearRequests();
  // The result object is reused: the two rows of the earlier search must be gone although no
  // statement ran.
  Q->CHTokenSearch(r, u"   ", false);
  EXPECT_EQ(r.Count, 0);
  EXPECT_TRUE(Statements().empty());
  // The earlier "^WITH " rule would match first and hide the failure, so it is cleared.
  Server.ClearRules();
  Rule("^WITH ", u"Code: 46. Unknown function stem");
  EXPECT_TRUE(Has(MessageOf([&] { Q->CHTokenSearch(r, u"doctor", false); }), u"Unknown function stem"));
}

TEST_F(CHSearchRun, IndexCountAnswersMinusOneOnFailure) {
  CountIs(42);
  EXPECT_EQ(Q->CHSearchIndexCount(), 42);
  Server.ClearRules();
  Rule("count\\(\\)", u"Table roke.search_idx doesn't exist");
  TLogCapture log(u"CHSearchIndexCount");
  // -1 keeps a failed count apart from an empty index, which counts 0. The error is logged and not
  // raised, unlike that of the search.
  EXPECT_EQ(Q->CHSearchIndexCount(), -1);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(Has(log.Lines()[0], u"CHSearchIndexCount: FAILED: "));
  EXPECT_TRUE(Has(log.Lines()[0], u"doesn't exist"));
}

TEST_F(CHSearchRun, RefreshRunsItsStatementsInOrderAndReportsFailures) {
  struct Case {
    const char* name;
    bool full;
    // One rule answers both counts, which is why before and after are equal in every case.
    Int64 count;          // the index count before and after
    std::string failing;  // a pattern of statements that fail
    bool ok;
    // These are beginnings of lines, since what follows them, such as the error text or the
    // elapsed time, is not fixed here.
    std::vector<const char16_t*> lines;  // the refresh's lines, in order
    // The refresh itself sends 10; making the tables adds 4, giving 14, and a full run adds 5
    // drops as well, giving 19.
    size_t statements;                   // statements sent besides the two counts
  } cases[] = {
      {"filled index, nothing fails",
       false,
       7,
       "",
       true,
       {u"CHSearchRefresh: full=FALSE, ok=TRUE, before=7, after=7"},
       10},
      {"empty index: the tables are made first",
       false,
       0,
       "^CREATE TABLE IF NOT EXISTS roke\\.search_df ",
       false,
       {u"CHSearchRefresh: ensuring schema (count=0, full=FALSE)", u"CHSearchRefresh: DDL 3 FAILED: ",
        u"CHSearchRefresh: full=FALSE, ok=FALSE, before=0, after=0"},
       14},
      {"full: the drops fail without counting",
       true,
       5,
       "^DROP ",
       true,
       {u"CHSearchRefresh: truncate 0 (ignored): ", u"CHSearchRefresh: truncate 4 (ignored): ",
        u"CHSearchRefresh: ensuring schema (count=5, full=TRUE)",
        u"CHSearchRefresh: full=TRUE, ok=TRUE, before=5, after=5"},
       19},
      {"a refresh statement fails, the next ones run",
       false,
       3,
       "^SYSTEM FLUSH DISTRIBUTED roke\\.search_idx$",
       false,
       {u"CHSearchRefresh: statement 3 FAILED: ",
        u"CHSearchRefresh: full=FALSE, ok=FALSE, before=3, after=3"},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server.ClearRules();
    Server.ClearRequests();
    // The rules are added from narrow to broad: the count, then the failing pattern, then "." for
    // everything else. With "." first, neither of the others would ever answer.
    CountIs(c.count);
    if (!c.failing.empty()) Rule(c.failing, u"scripted failure");
    Rule(".");
    TLogCapture log(u"CHSearchRefresh: ");
    EXPECT_EQ(Q->CHSearchRefresh(c.full), c.ok);
    std::vector<UnicodeString> lines;
    for (const UnicodeString& l : Texts(log)) lines.push_back(l);
    // A full run logs one line per failed drop, five in all, of which the case lists only the
    // first and the last; hence the 3 extra.
    ASSERT_EQ(lines.size(), c.lines.size() + (c.full ? 3 : 0)) << StringToUTF8(lines.back());
    // Every expected line is there, in order (the drops' lines 1 to 3 are between the first and last).
    size_t at = 0;
    // The position only moves forward, so a line that comes too early counts as missing, and then
    // the later ones fail too.
    for (const char16_t* want : c.lines) {
      while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
      EXPECT_LT(at, lines.size()) << StringToUTF8(UnicodeString(want));
    }
    EXPECT_TRUE(lines.back().ends_with(u" ms"));
    // The statements of the refresh (a new connection's session settings aside).
    std::vector<UnicodeString> sent;
    for (const UnicodeString& s : Statements())
      if (s.rfind(u"set ", 0) != 0) sent.push_back(s);
    // This must stop the test on a mismatch, because the iterator arithmetic below needs at least
    // 12 entries.
    ASSERT_EQ(sent.size(), c.statements + 2);
    EXPECT_EQ(sent.front(), CHSearchCountSQL());
    EXPECT_EQ(sent.back(), CHSearchCountSQL());
    // The refresh's ten statements close the run, stamped with the object's clock.
    const auto refresh = CHSearchRefreshSQL(Now);
    // The range leaves out the closing count. A failed statement is in it as well, which shows
    // that the run went on after the failure.
    EXPECT_EQ(std::vector<UnicodeString>(sent.end() - 11, sent.end() - 1), refresh);
    // Entry 0 is the opening count, so the first drop is entry 1, ahead of the table creation.
    if (c.full) {
      EXPECT_EQ(sent[1], CHSearchResetSQL()[0]);
    }
  }
}

}  // namespace
}  // namespace zp::test
