// The streak table: the shared-run counts of master names against a count of every distinct run, the
// rows MakeAnalStreaks writes against the name-by-name examination on the same catalogue, the memo of
// examined runs (wide first characters included), and the load of the table for the name-pair features.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "curation_fixture.h"
#include "data/backend/song_names.h"
#include "songbook/matching/streak_table.h"

namespace zp::test {
namespace {

using TRows = std::map<UnicodeString, Int64>;

TRows AsMap(const std::vector<std::pair<UnicodeString, Int64>>& rows) {
  TRows m;
  for (const auto& [s, c] : rows) m[s] = c;
  return m;
}

// The definition itself: every distinct run of every name, counted once per song whose names hold it
// other than only at their start.
TRows EveryDistinctRun(const std::vector<TlocalSong>& masters) {
  std::map<UnicodeString, std::set<size_t>> songs;
  for (size_t k = 0; k < masters.size(); ++k)
    for (const UnicodeString& n : masters[k].Names)
      for (size_t i = 0; i < n.size(); ++i)
        for (size_t L = 1; i + L <= n.size(); ++L) {
          const UnicodeString run = n.substr(i, L);
          const size_t first = n.find(run);
          if (first >= 1) songs[run].insert(k);
        }
  TRows rows;
  for (const auto& [run, s] : songs)
    if (s.size() > 1) rows[run] = static_cast<Int64>(s.size());
  return rows;
}

std::vector<TlocalSong> Songs(const std::vector<std::vector<UnicodeString>>& names) {
  std::vector<TlocalSong> out;
  for (size_t k = 0; k < names.size(); ++k) out.push_back({static_cast<Int64>(k + 1), names[k]});
  return out;
}

TEST(StreakCounts, SmallCataloguesGiveTheRowsOfTheDefinition) {
  struct TCase {
    const char* What;
    std::vector<std::vector<UnicodeString>> Names;
    TRows Rows;
  };
  const TCase cases[] = {
      {"xab and yab share a, b and ab", {{u"xab"}, {u"yab"}}, {{u"a", 2}, {u"ab", 2}, {u"b", 2}}},
      {"names both beginning with ab give ab no count", {{u"abx"}, {u"aby"}}, {{u"b", 2}}},
      {"a first occurrence at the start does not count, even with a later one",
       {{u"abab"}, {u"xab"}},
       {{u"b", 2}}},
      {"a song with two names holding the run counts once",
       {{u"xab", u"yzab"}, {u"wab"}},
       {{u"a", 2}, {u"ab", 2}, {u"b", 2}}},
      {"a run of one song only is no row", {{u"xabc"}, {u"yqrs"}}, {}},
      {"one-character names have no run after their start", {{u"a"}, {u"a"}}, {}},
      {"runs beginning with a character above 255",
       {{u"x\u20acab"}, {u"y\u20acab"}},
       {{u"\u20ac", 2}, {u"\u20aca", 2}, {u"\u20acab", 2}, {u"a", 2}, {u"ab", 2}, {u"b", 2}}},
      {"empty slots and empty names", {{}, {u""}, {u"qa"}, {u"ra"}}, {{u"a", 2}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<TlocalSong> masters = Songs(c.Names);
    EXPECT_EQ(AsMap(CountSharedStreaks(masters)), c.Rows);
    EXPECT_EQ(EveryDistinctRun(masters), c.Rows);
  }
}

TEST(StreakCounts, RandomCataloguesAgreeWithEveryDistinctRun) {
  // Names drawn from a small alphabet share many runs of every length, repeated ones included.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<TlocalSong> masters;
    const int songs = 2 + static_cast<int>(random() % 12);
    for (int k = 0; k < songs; ++k) {
      TlocalSong s{k + 1, {}};
      const int names = 1 + static_cast<int>(random() % 3);
      for (int j = 0; j < names; ++j) {
        UnicodeString n;
        const int len = static_cast<int>(random() % 14);
        for (int i = 0; i < len; ++i) n += static_cast<char16_t>(u'a' + random() % 3);
        s.Names.push_back(n);
      }
      masters.push_back(s);
    }
    SCOPED_TRACE(round);
    ASSERT_EQ(AsMap(CountSharedStreaks(masters)), EveryDistinctRun(masters));
  }
}

class StreakTable : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    // The suite's own catalogue only: the songs of earlier tests are no longer verified.
    MasterLink.Execute("UPDATE song SET verified=0");
    MasterLink.Execute("DELETE FROM analstreak");
  }
  // A verified song of a new verified artist, credited to the further artists in order; its id.
  Int64 Verified(const std::string& artist, const std::string& song,
                 const std::vector<std::string>& more = {}) {
    const Int64 id = SongOf(Artist(artist), song, 1);
    int ranking = 1;
    for (const std::string& a : more) Credit(id, Artist(a), ranking++);
    return id;
  }
  TRows Table() {
    TRows rows;
    for (const auto& row : MasterLink.Query("SELECT streak, cnt FROM analstreak").Rows)
      rows[UTF8ToString(*row[0])] = std::stoll(*row[1]);
    return rows;
  }
};

TEST_F(StreakTable, TheBuildWritesWhatNameByNameExaminationWrites) {
  Verified("Cu Alba", "Rio");
  Verified("Cu Alba", "Rio Verde");
  Verified("Cu Brio", "Verde", {"Cu Alba"});
  Verified("Cu D\xc3\xa9j\xc3\xa0", "Verde");
  const std::vector<TlocalSong> masters = Q->FetchMasterSongNames();
  // One slot per row read (a row per credit); the slots after the last song stay empty.
  ASSERT_EQ(masters.size(), 5u);
  EXPECT_EQ(masters[4].ID, 0);
  EXPECT_TRUE(masters[4].Names.empty());
  // The song with two credits has a name per credit, the second with both artists.
  EXPECT_EQ(masters[2].Names, (std::vector<UnicodeString>{AIStringScrub(u"Cu Brio - Verde"),
                                                          AIStringScrub(u"Cu Brio Cu Alba - Verde")}));

  TSeenStreaks seen;
  for (const TlocalSong& s : masters)
    for (const UnicodeString& n : s.Names) Q->MakeStreaksOfSong(n, masters, seen);
  const TRows literal = Table();
  ASSERT_FALSE(literal.empty());
  EXPECT_EQ(literal, EveryDistinctRun(masters));

  MasterLink.Execute("DELETE FROM analstreak");
  Q->MakeAnalStreaks();
  EXPECT_EQ(Table(), literal);
}

TEST_F(StreakTable, StoredRowsKeepTheirCountAndRunsAreRememberedByTheirFirstCharacter) {
  Verified("Cu Xab", "Q");
  Verified("Cu Yab", "Q");
  MasterLink.Execute("INSERT INTO analstreak VALUES ('ab', 99)");
  Q->MakeAnalStreaks();
  const TRows rows = Table();
  EXPECT_EQ(rows.at(u"ab"), 99);
  // A run with a trailing blank is a row of its own.
  EXPECT_EQ(rows.at(u"ab "), 2);

  // The binary key keeps runs that differ only in letter case apart.
  MasterLink.Execute("INSERT INTO analstreak VALUES ('AB', 3)");
  EXPECT_EQ(Table().at(u"AB"), 3);

  const std::vector<TlocalSong> masters = Songs({{u"x\u20acab"}, {u"y\u20acab"}});
  TSeenStreaks seen;
  Q->MakeStreaksOfSong(u"x\u20acab", masters, seen);
  EXPECT_TRUE(seen.Holds(u"\u20aca"));
  EXPECT_TRUE(seen.Holds(u"x\u20acab"));
  EXPECT_EQ(seen.Wide.Streaks.size(), 3u);
  EXPECT_EQ(Table().at(u"\u20acab"), 2);
  // Examined once: a second examination of the name sends nothing.
  Server.ClearRequests();
  Q->MakeStreaksOfSong(u"x\u20acab", masters, seen);
  EXPECT_TRUE(Statements(u"analstreak").empty());
}

TEST_F(StreakTable, LoadsOnceSortedForItsLookUpsAndAnEmptyTableHasMaximumOne) {
  {
    const TAnalStreakData d = Q->NeedAnalStreaks();
    ASSERT_TRUE(d.Rows);
    EXPECT_EQ(d.Rows->o()->GetRowCount(), 0);
    EXPECT_EQ(d.MaxCount, 1);
  }
  // Loaded again (as by a new object): rows whose collation order differs from their code-unit order.
  MasterLink.Execute(
      "INSERT INTO analstreak VALUES ('b', 4), ('B', 7), ('\xc3\xa9t', 2), ('et', 3), ('a', 5)");
  Q->AnalStreaks = TAnalStreakData{};
  const TAnalStreakData d = Q->NeedAnalStreaks();
  EXPECT_EQ(d.MaxCount, 7);
  for (const auto& [run, cnt] : TRows{{u"b", 4}, {u"B", 7}, {u"\u00e9t", 2}, {u"et", 3}, {u"a", 5}})
    EXPECT_EQ(d.GetStreakFreq(run), cnt) << StringToUTF8(run);
  EXPECT_EQ(d.GetStreakFreq(u"zz"), 1);
  // The look-ups go through the hash index, which answers as the search of the rows does.
  ASSERT_TRUE(d.Index);
  TAnalStreakData searched = d;
  searched.Index.reset();
  for (const UnicodeString run : {u"b", u"B", u"\u00e9t", u"et", u"a", u"E", u"\u00c9t", u"", u"zz", u"ab"})
    EXPECT_EQ(d.GetStreakFreq(run), searched.GetStreakFreq(run)) << StringToUTF8(run);
  Server.ClearRequests();
  EXPECT_EQ(Q->NeedAnalStreaks().Rows, d.Rows);
  EXPECT_TRUE(Statements().empty());
}

TEST_F(StreakTable, AFailedMaximumPublishesNothingAndIsTriedAgain) {
  MasterLink.Execute("INSERT INTO analstreak VALUES ('qq', 6)");
  Server.RulesBeforeMariaDB = true;
  standin::TScriptRule fail;
  fail.Pattern = "select max\\(cnt\\) from analstreak";
  fail.Error = u"injected failure";
  Server.AddRule(fail);
  std::vector<UnicodeString> logged;
  Q->OnLog = [&logged](const UnicodeString& s) { logged.push_back(s); };
  const TAnalStreakData failed = Q->NeedAnalStreaks();
  EXPECT_FALSE(failed.Rows);
  EXPECT_EQ(failed.MaxCount, 0);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.back().find(u"NeedAnalStreaks FAILED: "), UnicodeString::npos);
  Server.ClearRules();
  const TAnalStreakData d = Q->NeedAnalStreaks();
  ASSERT_TRUE(d.Rows);
  EXPECT_EQ(d.MaxCount, 6);
  EXPECT_EQ(d.GetStreakFreqNormalized(u"qq"), 1.0);
  Q->OnLog = nullptr;
}

}  // namespace
}  // namespace zp::test
