// The token search: the similarity of two names, the result sets and the scored search of the token
// index (switch off), on hand-made indexes and on one built from a book of the catalogue.
#include <gtest/gtest.h>

#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

class TokenSearchIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    GCHSearchEnabled = false;
    Z.reset(New<TzpVospaBase>());
    Z->TokenLists = CreateTreeSet();
  }
  void TearDown() override { GCHSearchEnabled = true; }
  // One occurrence of the word for the song, in its bucket.
  void Hit(const UnicodeString& word, WideChar kind, Int64 artist, Int64 song, Int64 weight) {
    Z->TokenLists[static_cast<size_t>(GetTreeIndex(word))].List->o()->HitToken(
        word, kind, artist, song, TTokenText(u"artist text"), TTokenText(u"full text"), weight);
  }
  const TKSearchResult* Of(const TKSearchResults& r, Int64 song) {
    for (const auto& x : r.Results)
      if (x.SongID == song) return &x;
    return nullptr;
  }
  TOwned<TzpVospaBase> Z;
};

TEST_F(TokenSearchIndex, SimilarityNormalisesArticlesAndTitles) {
  struct TCase {
    const char16_t *A, *B;
    double Want;
  } cases[] = {
      {u"", u"doctor", 0},
      {u"doctor", u"", 0},
      {u"Sylvia", u"sylvia", 1},
      {u"The Doctor", u"dr", 1},  // "Doctor" after the article, then "dr"
      {u"dr", u"The Doctor", 1},  // the same with the second text normalised
      {u"st", u"a STREET", 1},
      {u"a", u"a", 1},
      {u"mister", u"mr", 1},
      {u"Saint", u"st", 1},
      {u"saint louis", u"st louis", 0.625},  // alike enough at once: not normalised
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(Z->TokenSimilarity(c.A, c.B), c.Want) << StringToUTF8(c.A) << " / " << StringToUTF8(c.B);
  EXPECT_LT(Z->TokenSimilarity(u"The Doctor", u"xq"), 0.5);
}

TEST_F(TokenSearchIndex, ResultSetsMergeByArtistAndSongAndRefuseBlankTokens) {
  TKSearchResults r;
  TTokenAssociation a;
  a.Token = u"love";
  a.ArtistID = 1;
  a.SongID = 2;
  a.Hits = 21;
  r.AddToResult(u's', a, 3);
  a.Token = u"song";
  r.AddToResult(u'a', a, 4);  // same artist and song: merged, the kind stays
  a.SongID = 3;
  r.AddToResult(u'a', a, 5);
  ASSERT_EQ(r.Count, 2);
  EXPECT_EQ(r.Results[0].Kind, u's');
  EXPECT_DOUBLE_EQ(r.Results[0].Score, 7);
  EXPECT_EQ(r.Results[0].Hits, 42);
  EXPECT_EQ(r.Results[0].TokenCount(), 2);
  EXPECT_EQ(r.Results[1].Kind, u'a');
  EXPECT_EQ(r.TokenLog->o()->GetCount(), 2);
  EXPECT_TRUE(r.Has(a));
  r.Finish();
  EXPECT_EQ(r.Results.size(), 2u);
  EXPECT_EQ(r.Results[0].DebugString().substr(0, 6), u"s 1-2 ");
  // A result's words become a case-insensitive list in the order they matched, when it is asked for;
  // a word added after that goes on the same list.
  const TResultTokens& words = r.Results[0].Tokens;
  ASSERT_TRUE(words);
  IHolder<TStringList>* list = words.Get();
  ASSERT_EQ(list->o()->GetCount(), 2);
  EXPECT_EQ(list->o()->GetStrings(0), u"love");
  EXPECT_EQ(list->o()->GetStrings(1), u"song");
  EXPECT_EQ(list->o()->IndexOf(u"SONG"), 1);
  a.Token = u"again";
  a.SongID = 2;
  r.AddToResult(u's', a, 1);
  EXPECT_EQ(r.Results[0].Tokens.Get(), list);
  EXPECT_EQ(list->o()->GetCount(), 3);
  EXPECT_EQ(r.Results[0].TokenCount(), 3);
  EXPECT_FALSE(TKSearchResult().Tokens);
  a.Token = u"  ";
  EXPECT_THROW(r.AddToResult(u's', a, 1), ECritical);
  EXPECT_THROW(r.SortResults(), ENotImplemented);
}

TEST_F(TokenSearchIndex, StopWordsGiveNothingAndAWordWithoutHitsIsPassedOver) {
  Hit(u"sylvia", u's', 1, 10, 21);
  Hit(u"mother", u's', 1, 10, 21);
  EXPECT_EQ(Z->TokenSearch(u"the a and", false).Count, 0);
  EXPECT_EQ(Z->TokenSearch(u"zzz", false).Count, 0);
  EXPECT_EQ(Z->TokenSearch(u"  ", false).Count, 0);
  // A word that finds nothing keeps the songs the other words found; it still counts among the distinct
  // words the score is scaled by.
  for (const char16_t* q : {u"sylvia zzz", u"sylvia mother xylophones", u"zzz sylvia"}) {
    const TKSearchResults r = Z->TokenSearch(q, false);
    ASSERT_EQ(r.Count, 1) << StringToUTF8(q);
    EXPECT_EQ(r.Results[0].SongID, 10);
  }
  EXPECT_DOUBLE_EQ(Z->TokenSearch(u"sylvia zzz", false).Results[0].Score, 6 * 21 * 0.5);
  // The longest word belongs to another song only: the others find nothing among its songs, and the
  // pass without it, in which two words find their song, wins.
  Hit(u"yesterday", u's', 3, 30, 21);
  const TKSearchResults other = Z->TokenSearch(u"sylvia mother yesterday", false);
  ASSERT_EQ(other.Count, 1);
  EXPECT_EQ(other.Results[0].SongID, 10);
  const TKSearchResults r = Z->TokenSearch(u"Sylvia's Mother", false);  // "sylvias" is a near miss of sylvia
  ASSERT_EQ(r.Count, 1);
  EXPECT_EQ(r.Results[0].SongID, 10);
}

TEST_F(TokenSearchIndex, OnlyArtistsTakesSongResultsFromFeaturedWordsAlone) {
  Hit(u"hook", u's', 1, 10, 21);
  Hit(u"hook", u'a', 1, 11, 2);
  Hit(u"hook", u'f', 2, 12, 2);
  const TKSearchResults r = Z->TokenSearch(u"hook", nullptr, true);
  ASSERT_EQ(r.Count, 1);
  EXPECT_EQ(r.Results[0].Kind, u's');
  EXPECT_EQ(r.Results[0].SongID, 12);
  // Without the limit every kind counts, artist words 25 times.
  const TKSearchResults all = Z->TokenSearch(u"hook", nullptr, false);
  ASSERT_EQ(all.Count, 3);
  EXPECT_DOUBLE_EQ(Of(all, 10)->Score, 4 * 21);
  EXPECT_EQ(Of(all, 11)->Kind, u'a');
  EXPECT_DOUBLE_EQ(Of(all, 11)->Score, 4 * 2 * 25);
}

TEST_F(TokenSearchIndex, LaterWordsAreLimitedAndScoresScaledAndSpreadOverTheArtist) {
  // Song 10 holds both words, song 11 only the longer one.
  Hit(u"mother", u's', 1, 10, 21);
  Hit(u"love", u's', 1, 10, 21);
  Hit(u"mother", u's', 2, 11, 21);
  const TKSearchResults both = Z->TokenSearch(u"love mother", false);
  ASSERT_EQ(both.Count, 1) << "the shorter word keeps only the songs the longer one found";
  // Both words' scores (6 and 4 letters x 21), the two distinct words covering the whole query.
  EXPECT_DOUBLE_EQ(both.Results[0].Score, (6 + 4) * 21 * 1.0);

  // Artist 3: a weak and a strong song; both end with the strong song's score.
  Hit(u"rose", u's', 3, 30, 1);
  Hit(u"rose", u's', 3, 31, 21);
  Hit(u"rose", u's', 3, 31, 21);
  Hit(u"rose", u's', 4, 40, 5);
  const TKSearchResults r = Z->TokenSearch(u"rose", false);
  ASSERT_EQ(r.Count, 3);
  EXPECT_DOUBLE_EQ(Of(r, 30)->Score, Of(r, 31)->Score);
  // Two hits of one word on song 31: its best one counts, and the one word covers the whole query.
  EXPECT_DOUBLE_EQ(Of(r, 31)->Score, 4 * 21 * 1.0);
  EXPECT_EQ(r.Results[2].SongID, 40);
  for (NativeInt i = 1; i < r.Count; ++i) EXPECT_GE(r.Results[i - 1].Score, r.Results[i].Score);
}

// A song filed twice for a word (its row again for a featured artist) scores what it scores filed once,
// and among equal scores the song of the shorter text goes first.
TEST_F(TokenSearchIndex, ASongTakesItsBestHitOfAWordAndTheShorterTextLeadsEqualScores) {
  TKTokenList* bucket = Z->TokenLists[static_cast<size_t>(GetTreeIndex(u"rose"))].List->o();
  bucket->HitToken(u"rose", u's', 2, 20, TTokenText(u"bo"), TTokenText(u"bo rose of the year"), 21);
  bucket->HitToken(u"rose", u's', 2, 20, TTokenText(u"cy"), TTokenText(u"cy rose of the year"), 21);
  bucket->HitToken(u"rose", u's', 1, 10, TTokenText(u"amy"), TTokenText(u"amy rose"), 21);
  for (auto& e : Z->TokenLists) e.List->o()->IndexTokens();
  const TKSearchResults r = Z->TokenSearch(u"rose", false);
  ASSERT_EQ(r.Count, 2);
  EXPECT_EQ(r.Results[0].SongID, 10);
  EXPECT_EQ(r.Results[1].SongID, 20);
  EXPECT_DOUBLE_EQ(r.Results[0].Score, 4 * 21);
  EXPECT_DOUBLE_EQ(r.Results[1].Score, 4 * 21);
  EXPECT_EQ(r.Results[1].Hits, 42) << "the hits of both still add up";
}

// Equal scores keep the order of the songs' first hits, also when an artist's best score lifts one of
// its weaker songs up to songs already there.
TEST_F(TokenSearchIndex, EqualScoresKeepTheOrderOfTheFirstHits) {
  const struct {
    Int64 artist, song, weight;
  } hits[] = {{1, 15, 5}, {2, 11, 5}, {3, 13, 9}, {4, 12, 5}, {3, 14, 1}, {5, 16, 9}};
  for (const auto& h : hits) Hit(u"rose", u's', h.artist, h.song, h.weight);
  for (auto& e : Z->TokenLists) e.List->o()->IndexTokens();
  const TKSearchResults r = Z->TokenSearch(u"rose", false);
  std::vector<Int64> songs;
  for (NativeInt i = 0; i < r.Count; ++i) songs.push_back(r.Results[static_cast<size_t>(i)].SongID);
  // 13 and 16 score 36, 14 takes its artist's 36 and follows them; 15, 11 and 12 score 20.
  EXPECT_EQ(songs, (std::vector<Int64>{13, 16, 14, 15, 11, 12}));
  ASSERT_NE(const_cast<TKSearchResults&>(r).FindIDs(3, 14), nullptr);
  EXPECT_EQ(const_cast<TKSearchResults&>(r).FindIDs(3, 14)->SongID, 14) << "the look-up follows the order";
}

// A bucket whose words are filed by position gives what a walk of the whole bucket gives: the same
// results in the same order, with similar words of one bucket interleaved and an association without a
// word among them; an append afterwards sends the search back to the walk.
TEST_F(TokenSearchIndex, AnIndexedBucketGivesWhatAWalkOfTheBucketGives) {
  const struct {
    const char16_t* word;
    WideChar kind;
    Int64 artist, song, weight;
  } hits[] = {{u"mothers", u's', 1, 10, 21}, {u"mother", u's', 2, 20, 21}, {u"motherz", u'f', 1, 11, 2},
              {u"mother", u'a', 3, 30, 2},   {u"moth", u's', 4, 40, 21},   {u"mothers", u's', 2, 21, 11},
              {u"", u's', 5, 50, 21},        {u"mother", u's', 1, 10, 21}, {u"love", u's', 1, 10, 21},
              {u"love", u's', 2, 20, 1}};
  for (const auto& h : hits) Hit(h.word, h.kind, h.artist, h.song, h.weight);
  const auto flat = [](const TKSearchResults& r) {
    std::vector<std::string> out;
    for (NativeInt i = 0; i < r.Count; ++i)
      out.push_back(StringToUTF8(r.Results[static_cast<size_t>(i)].DebugString()) + " " +
                    std::to_string(r.Results[static_cast<size_t>(i)].Score));
    return out;
  };
  const UnicodeString words[] = {u"mother", u"mothers", u"moth", u"love", u"zzz"};
  const auto search = [&] {
    std::vector<std::vector<std::string>> out;
    for (const UnicodeString& w : words)
      for (bool onlyArtists : {false, true}) {
        out.push_back(flat(Z->TokenSearch(w, nullptr, onlyArtists)));  // in the order visited
        out.push_back(flat(Z->TokenSearch(w + u" love", onlyArtists)));
      }
    return out;
  };
  TKTokenList* bucket = Z->TokenLists[static_cast<size_t>(GetTreeIndex(u"mother"))].List->o();
  ASSERT_FALSE(bucket->TokensIndexed());
  const auto walked = search();
  ASSERT_GE(walked[0].size(), 4u);
  for (auto& e : Z->TokenLists) e.List->o()->IndexTokens();
  ASSERT_TRUE(bucket->TokensIndexed());
  EXPECT_EQ(search(), walked);

  Hit(u"mother", u's', 6, 60, 21);
  EXPECT_FALSE(bucket->TokensIndexed());
  EXPECT_EQ(Z->TokenSearch(u"mother", nullptr, false).Count, static_cast<NativeInt>(walked[0].size()) + 1);
}

// An indexed bucket compares a word only with the words of about its length and with those that have a
// normal form; what passes is what comparing it with every word of the bucket passes, at the bounds of
// length and edits too (a prefix of four fifths, one edit in five letters) and in either case.
TEST_F(TokenSearchIndex, ComparingWordsOfAboutTheLengthFindsWhatComparingAllFinds) {
  const char16_t* const tokens[] = {u"operator", u"operater", u"operato",    u"operat",   u"operatorz",
                                    u"opera",    u"opxrxtor", u"operatorsx", u"opdoctor", u"opstreet",
                                    u"opals",    u"opal",     u"opalz",      u"opalsxx",  u"op",
                                    u"OPERATOR", u"opdr",     u"opxals",     u"opalsx",   u"oplsa"};
  Int64 song = 100;
  for (const char16_t* t : tokens) Hit(t, u's', 1, ++song, 21);
  const char16_t* const queries[] = {u"operator", u"operater", u"opals",       u"opal",    u"opdr",
                                     u"opstreet", u"opdoctor", u"op",          u"OPALS",   u"operatorsxy",
                                     u"opalsxxx", u"opxals",   u"operatorzzz", u"OPERATER"};
  const auto flat = [](const TKSearchResults& r) {
    std::vector<std::string> out;
    for (NativeInt i = 0; i < r.Count; ++i)
      out.push_back(StringToUTF8(r.Results[static_cast<size_t>(i)].DebugString()) + " " +
                    std::to_string(r.Results[static_cast<size_t>(i)].Score));
    return out;
  };
  std::vector<std::vector<std::string>> walked;
  for (const char16_t* q : queries) walked.push_back(flat(Z->TokenSearch(q, nullptr, false)));
  for (auto& e : Z->TokenLists) e.List->o()->IndexTokens();
  for (size_t i = 0; i < std::size(queries); ++i)
    EXPECT_EQ(flat(Z->TokenSearch(queries[i], nullptr, false)), walked[i]) << StringToUTF8(queries[i]);
  EXPECT_EQ(walked[0].size(), 4u) << "operator, its typo and its two near prefixes";
  EXPECT_EQ(walked.back().size(), 1u) << "OPERATOR, filed in a bucket of its own, for OPERATER";
}

TEST_F(TokenSearchIndex, TheSwitchOnHandsTheSearchToTheColumnStore) {
  GCHSearchEnabled = true;
  Hit(u"rose", u's', 3, 30, 1);
  // The search goes to the column store, never to the index: with no back end here its connection fails.
  EXPECT_NE(MessageOf([&] { Z->TokenSearch(u"rose", false); }).find(u"connect"), UnicodeString::npos);
}

// ---- on a book of the catalogue ----

class TokenSearchCatalogue : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    GCHSearchEnabled = false;
    DeleteFolder(TokenFolder(), true);
  }
  void TearDown() override {
    GCHSearchEnabled = true;
    ServiceFixture::TearDown();
  }
  Int64 SongIn(Int64 book, const std::string& artist, const std::string& song) {
    static Int64 next = 7300000;
    const std::string a = std::to_string(++next), s = std::to_string(++next);
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + a + ", " +
                       MasterLink.Literal(artist) + ", 1)");
    MasterLink.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES (" + s + ", " +
                       MasterLink.Literal(song) + ", " + a + ", 1)");
    MasterLink.Execute("INSERT INTO feat (songid, artistid, ranking) VALUES (" + s + ", " + a + ", -1)");
    MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (" + std::to_string(book) + ", " + s +
                       ")");
    return std::stoll(s);
  }
  // A new artist credited on the song with feat ranking 1.
  void FeatIn(Int64 song, const std::string& artist) {
    static Int64 next = 7390000;
    const std::string a = std::to_string(++next);
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + a + ", " +
                       MasterLink.Literal(artist) + ", 1)");
    MasterLink.Execute("INSERT INTO feat (songid, artistid, ranking) VALUES (" + std::to_string(song) + ", " +
                       a + ", 1)");
  }
};

TEST_F(TokenSearchCatalogue, FindsTheBooksSongsByArtistAndTitleWords) {
  const Int64 book = NewBook();
  const Int64 sylvia = SongIn(book, "Dr Hook", "Sylvia's Mother");
  const Int64 cover = SongIn(book, "Doctor Rock", "Sylvia");
  SongIn(book, "Blur", "Song 2");
  Q->SearchBookID = book;
  const TKSearchResults r = Q->TokenSearch(u"sylvia mother", false);
  ASSERT_GE(r.Count, 1);
  EXPECT_EQ(r.Results[0].SongID, sylvia);
  const TKSearchResults doc = Q->TokenSearch(u"doctor", false);
  bool hasCover = false;
  for (const auto& x : doc.Results) hasCover = hasCover || x.SongID == cover;
  EXPECT_TRUE(hasCover);
  EXPECT_TRUE(Q->IsTokenRelevant(u"blur"));
  EXPECT_FALSE(Q->IsTokenRelevant(u"zzzz"));
}

// The words of a title are filed in their scrubbed form ("money" as "m1y", "island" as "isl", "you" as
// "u", accents taken off); a query's words are looked up in that same form.
TEST_F(TokenSearchCatalogue, EachKindOfQueryFindsItsSongFirst) {
  const Int64 book = NewBook();
  const Int64 money = SongIn(book, "Pink Floyd", "Money");
  const Int64 island = SongIn(book, "Elton John", "Island Girl");
  const Int64 you = SongIn(book, "Ten Sharp", "You");
  const Int64 alone = SongIn(book, "Heart", "Alone");
  const Int64 deja = SongIn(book, "Beyoncé", "Déjà Vu");
  FeatIn(deja, "Jay-Z");
  const Int64 good = SongIn(book, "Nina Simone", "Feeling Good");
  const Int64 smooth = SongIn(book, "Sade", "Smooth Operator");
  const Int64 sylvia = SongIn(book, "Dr Hook", "Sylvia's Mother");
  Q->SearchBookID = book;
  const struct {
    const char16_t* Query;
    Int64 Want;
  } cases[] = {
      {u"money", money},                     // a title whose word the scrub shortens
      {u"island", island},                   // the same, a word of the title
      {u"you", you},                         // the same, down to one letter
      {u"alone", alone},                     // the same
      {u"island girl", island},              // a title
      {u"pink floyd money", money},          // artist and title
      {u"simone good", good},                // a family name and a title word
      {u"smooth operater", smooth},          // artist and title with one typo
      {u"sade smooth operater", smooth},     // the same with the artist
      {u"beyonce deja vu", deja},            // typed without the accents
      {u"Beyoncé Déjà Vu", deja},            // typed with them
      {u"déjà vu", deja},                    // the title alone, with them
      {u"jay-z deja", deja},                 // a featured artist and a title word
      {u"pink floyd money tonight", money},  // one extra word that finds nothing
      {u"pink floyd money island", money},   // one extra word, the longest, of another song
      {u"pink floyd mony", money},           // one mistyped word
      {u"sylvias mother", sylvia},           // a near miss of the title's first word
  };
  for (const auto& c : cases) {
    const TKSearchResults r = Q->TokenSearch(c.Query, false);
    if (r.Count == 0) {
      ADD_FAILURE() << StringToUTF8(c.Query) << " finds nothing";
      continue;
    }
    EXPECT_EQ(r.Results[0].SongID, c.Want) << StringToUTF8(c.Query);
  }
}

TEST_F(TokenSearchCatalogue, AVoteIsOneRowOfTheMasterAndASecondVoteOnTheSongIsRefused) {
  // A user no earlier round of this test voted as (the votes stay in the shared database).
  static Int64 round = 0;
  const Int64 user = 7190001 + 16 * round++;
  const std::string u = std::to_string(user);
  Q->CastVote(user, 11, 7190002, 1);
  EXPECT_EQ(Cells("select uid, aid, sid, vote, shard from vote where uid=" + u), u + "|11|7190002|1|" + u);
  EXPECT_THROW(Q->CastVote(user, 11, 7190002, -1), Exception);
}

}  // namespace
}  // namespace zp::test
