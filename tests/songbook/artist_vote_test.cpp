// The book vote and the artist guesses on the upgraded schema: the fingerprint vote's winner and totals,
// the strict pass before the lenient one, the rough matches closest first (none and no statement without
// a long word), and the artist of an unknown song.
#include <gtest/gtest.h>

#include <set>

#include "curation_fixture.h"

namespace zp::test {
namespace {

// Filed writes rows straight into filings with songid left NULL, so the artist and song texts
// alone tie a filing to a title. T appends a number from NewId to the title, which keeps the rows
// of one case out of the votes of the next, as no case clears the table.
class ArtistVote : public CurationFixture {
 protected:
  // count filings of the title in each of the books under the artist text.
  void Filed(const std::vector<Int64>& books, const std::string& artist, const std::string& title,
             int count = 1) {
    // A book's number is stored as both shard and bookid. Two books with count 2 give four rows,
    // two in each shard.
    for (Int64 book : books)
      for (int i = 0; i < count; ++i)
        MasterLink.Execute(
            "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
            "VALUES "
            "(now(), 1, " +
            N(book) + ", " + N(book) + ", NULL, " + MasterLink.Literal(artist) + ", " +
            MasterLink.Literal(title) + ", 1, " + N(NewId()) + ")");
  }
  static std::string T(const std::string& base) { return base + " " + N(NewId()); }
};

// An artist's votes are the filings under the listed titles multiplied by the number of different
// books they come from, and the total adds up the votes of the competing artists. The products in
// the table are written out that way.
TEST_F(ArtistVote, TheBooksVoteByFilingsTimesDistinctBooks) {
  const Int64 b1 = NewBook(), b2 = NewBook(), b3 = NewBook();
  struct TCase {
    const char* What;
    std::function<std::vector<std::string>()> Make;
    UnicodeString Artist;
    Int64 Votes, Total;
  };
  const TCase cases[] = {
      {"one song filed once by one book",
       [&] {
         const std::string t = T("Vote Single");
         Filed({b1}, "Cu Single Voice", t);
         return std::vector<std::string>{t};
       },
       u"Cu Single Voice", 1, 1},
      {"the name with more filings in the same books wins",
       [&] {
         const std::string t1 = T("Vote Many"), t2 = T("Vote Many");
         // Four filings in two books make 4 * 2 = 8 votes, against 2 * 2 = 4 for the other name,
         // so the total is 12.
         Filed({b1, b2}, "Cu Many Voices", t1, 2);
         Filed({b1, b2}, "Cu Few Voices", t2);
         // This title is not in the returned list and must not count. If it did, the second name
         // would have three filings in three books, 9 votes, and would beat the 8 of the first.
         Filed({b3}, "Cu Few Voices", T("Vote Elsewhere"));
         return std::vector<std::string>{t1, t2};
       },
       u"Cu Many Voices", 4 * 2, 4 * 2 + 2 * 2},
      {"duplicates vote once",
       [&] {
         const std::string t = T("Vote Twice");
         Filed({b1, b2}, "Cu Twice Voice", t);
         // The title is listed three times but weighs as one: two filings in two books give 4
         // votes, and the list is left with one entry.
         return std::vector<std::string>{t, t, t};
       },
       u"Cu Twice Voice", 2 * 2, 2 * 2},
      {"nothing filed", [&] { return std::vector<std::string>{T("Vote None")}; }, u"", 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<std::string> titles = c.Make();
    TStringList songs;
    for (const std::string& t : titles) songs.Add(UTF8ToString(t));
    const TVotingResults r = Q->GetMostPopularArtistNameFromSongFingerprint(u"ignored", &songs);
    EXPECT_EQ(r.Artist, c.Artist);
    EXPECT_EQ(r.Votes, c.Votes);
    EXPECT_EQ(r.TotalVotes, c.Total);
    // The caller's list loses its duplicates.
    EXPECT_EQ(songs.GetCount(),
              static_cast<NativeInt>(std::set<std::string>(titles.begin(), titles.end()).size()));
  }
}

TEST_F(ArtistVote, SimilarArtistsStrictPassFirstRoughMatchesClosestFirst) {
  Artist("Aaa Zed Quorum");
  // The artist created just before contains this name and sorts ahead of it, so a search that took
  // the first partial match would return the wrong id.
  const Int64 strict = Artist("Zed Quorum");
  const Int64 lenient = Artist("Zyx Lenientia");
  // A second row with the same name but verified 0 must not be chosen; the first case expects the
  // id held in strict.
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(NewId()) +
                     ", 'Zed Quorum', 0)");
  struct TCase {
    UnicodeString Name;
    Int64 ID;
    bool Rough;
  };
  // The name with the extra word matches no artist exactly and is found by the lenient pass, which
  // sets Rough. The last two cases find nothing and must give -1, no name and Rough false.
  const TCase cases[] = {{u"Zed Quorum", strict, false},
                         {u"Zyx Lenientia Orchestra", lenient, true},
                         {u"Nothing Alike Here", -1, false},
                         {u"", -1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    const TArtistRec r = Q->FindSimilarArtist(c.Name, true, 0.9, true);
    EXPECT_EQ(r.ArtistID, c.ID);
    EXPECT_EQ(r.Rough, c.Rough);
    EXPECT_EQ(r.Name.empty(), c.ID < 0);
  }

  Artist("Roughneck Brass");
  Artist("Roughnecks Brass Band");
  Artist("Totally Roughneck Brass Ensemble");
  const IPtr<IHolder<TSERowSet>> rows = Q->GetQuickMatchesRoughArtist(u"Roughneck Brass");
  std::vector<UnicodeString> names;
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
    names.push_back(rows->o()->GetValuesByFieldName_Str(u"name", y));
  EXPECT_EQ(names, (std::vector<UnicodeString>{u"Roughneck Brass", u"Roughnecks Brass Band",
                                               u"Totally Roughneck Brass Ensemble"}));
  // Without a word of five bytes or more there is nothing to look for, and nothing is sent.
  Server.ClearRequests();
  // The words have three, two and three bytes, so the result is an empty row set, not a null one.
  EXPECT_EQ(Q->GetQuickMatchesRoughArtist(u"abc de fgh")->o()->GetRowCount(), 0);
  EXPECT_TRUE(Statements(u"artist").empty());
}

TEST_F(ArtistVote, AnUnknownSongGetsTheArtistMostOftenFiledWithTheTitle) {
  const std::string title = T("Lonely Title");
  const Int64 often = Artist("Cu Often Filed"), seldom = Artist("Cu Seldom Filed");
  // Both artists have a song of the same title; two filings of the first against one of the second
  // decide the suggestion.
  const Int64 s1 = SongOf(often, title), s2 = SongOf(seldom, title);
  const Int64 book = NewBook();
  Filing(book, s1);
  Filing(book, s1);
  Filing(book, s2);
  EXPECT_EQ(Q->SuggestArtistForUnknownSong(UTF8ToString(title), u""), u"Cu Often Filed");
  EXPECT_EQ(Q->SuggestArtistForUnknownSong(u"No Such Title At All", u""), u"unknown");
  // This artist's name is the title itself, so the name is looked up as a song and the answer is
  // the artist most often filed with it.
  const Int64 named = Artist(title);
  EXPECT_EQ(Q->ArtistMightBeSong(named), u"Cu Often Filed");
  // An artist id that does not exist gives an empty text, unlike the title lookup above, which
  // answers "unknown".
  EXPECT_EQ(Q->ArtistMightBeSong(987654321987), u"");
}

}  // namespace
}  // namespace zp::test
