// The artist guesses from outside sources, the song fingerprints and the MusicBrainz song look-ups on
// the upgraded schema, with the web search and MusicBrainz as loopback sites of the tests: the choice
// among four guesses, the Wikipedia guess with its cache and ban, the seed list, combined names, the
// fingerprint vote, the song-overlap search, and the 30-day cache of recording rows.
#include <gtest/gtest.h>

#include <mutex>

#include "curation_fixture.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "songbook/matching/artist_guess.h"
#include "songbook/matching/musicbrainz_lookups.h"
#include "songbook/matching/song_fingerprint.h"
#include "spider_site_peer.h"

namespace zp::test {
namespace {

TEST(ArtistGuessCalc, ChoosesAmongTheFourGuessesAsTheRulesSay) {
  struct TCase {
    const char* What;
    UnicodeString G1, G2, G3, G4, Before;
    bool All, AllCase, Two, MoreCommas;
    UnicodeString Artist;
  };
  const TCase cases[] = {
      {"four equal words", u"Zqadele", u"Zqadele", u"Zqadele", u"Zqadele", u"x", true, true, true, false,
       u"Zqadele"},
      {"web search says popular, two guesses agree on a pair", u"popular on the web", u"Ann Zq & Bo Zq",
       u"Ann Zq & Bo Zq", u"Ann Zq Bo Zq", u"x", false, false, true, false, u"Ann Zq & Bo Zq"},
      {"no pair agrees, two-word web guess: the earlier choice stays", u"Zq One", u"Zq Two", u"Zq Three",
       u"Zq Four", u"kept", false, false, false, false, u"kept"},
      {"one guess in capitals", u"Zq Band", u"Zq Band", u"ZQ Band", u"Zq Band", u"x", false, true, true,
       false, u"Zq Band"},
      {"four empty guesses", u"", u"", u"", u"", u"x", true, true, true, false, u""},
      {"MusicBrainz lists more, then the one-word web guess wins", u"Zqsolo", u"Zqsolo, Zqother", u"Zqsolo",
       u"Zq Wiki Name", u"x", false, false, true, true, u"Zqsolo"},
      {"MusicBrainz lists more and the web guess has two words", u"Zq Solo", u"Zq Solo, Zqother", u"Zq Solo",
       u"Zq Wiki", u"x", false, false, true, true, u"Zq Solo, Zqother"},
      {"the most repeated guess wins over the web guess", u"Zq A & B", u"Zq B", u"Zq B", u"Zq A & B Zq", u"x",
       false, false, true, false, u"Zq B"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMultiArtistGuess g;
    g.Init();
    g.GoogleGuess = c.G1;
    g.MBrainzGuess = c.G2;
    g.SeedGuess = c.G3;
    g.WikiGuess = c.G4;
    g.Artist = c.Before;
    g.Calc();
    EXPECT_EQ(g.AllAgree, c.All);
    EXPECT_EQ(g.AllAgreeIgnoringCase, c.AllCase);
    EXPECT_EQ(g.TwoAgree, c.Two);
    EXPECT_EQ(g.MBrainzListsMore, c.MoreCommas);
    EXPECT_EQ(StringToUTF8(g.Artist), StringToUTF8(c.Artist));
  }
  TMultiArtistGuess w;
  for (const auto& [word, says] : std::vector<std::pair<UnicodeString, bool>>{
           {u"singer", true}, {u"songwriter", true}, {u"band", false}, {u"Artist", false}}) {
    w.WikiClassification = word;
    w.Calc();
    EXPECT_EQ(w.WikiSaysArtist, says) << StringToUTF8(word);
  }
}

TEST(WikiSearchPage, ReadsTheNameAndTheFirstClassificationWord) {
  struct TCase {
    const char* What;
    UnicodeString Page, Name, Classification;
  };
  const TCase cases[] = {
      {"artist before band", u"0123artist band  <h3>Zq Name - Wikipedia</h3>", u"Zq Name", u"artist"},
      {"band before artist", u"band artist <h3>Zq Name - Wikipedia", u"Zq Name", u"band"},
      {"one position, the earlier word of the list", u"<b>songwriter</b>", u"", u"songwriter"},
      {"emphasis wins over the title", u"<span>Zq <b>Em</b></em> <a>Zq T - Wikipedia", u"Zq Em", u""},
      {"emphasis without a span", u"Zq</em> x - Wikipedia", u"", u""},
      {"neither marker", u"<p>DUO</p>", u"", u"duo"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TWikiFinding f = ReadWikiSearchPage(c.Page);
    EXPECT_EQ(StringToUTF8(f.Name), StringToUTF8(c.Name));
    EXPECT_EQ(StringToUTF8(f.Classification), StringToUTF8(c.Classification));
  }
}

class ArtistGuess : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    Now = 46200.5;
    Q->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(StringToUTF8(s));
    };
  }
  // A MusicBrainz web service that knows nothing but what a test routes.
  void EmptyWebService(TSitePeer& site) {
    site.Route("GET", "/ws/2/recording?*", 200, "application/xml", Recordings({}));
    APPut(u"musicbrainz_url", site.URL());
  }
  void TearDown() override {
    Q->OnLog = nullptr;
    APPut(u"google_search_url", u"");
    APPut(u"musicbrainz_url", u"");
    CurationFixture::TearDown();
  }
  bool LoggedLine(const std::string& fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    for (const std::string& l : Logged)
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  void Isd(const std::string& service, const std::string& searched, const std::string& name,
           const std::string& nametype, Int64 ranking, const std::string& name2, const std::string& nametype2,
           const std::string& sort, double dtf) {
    CHLink.Execute(
        "INSERT INTO isd_n (chdate, dtf, shard, indexservice, searchedFor, name, nametype, ranking, name2, "
        "nametype2, name_sort, name2_sort) VALUES (now(), " +
        std::to_string(dtf) + ", 0, " + CHLink.Literal(service) + ", " + CHLink.Literal(searched) + ", " +
        CHLink.Literal(name) + ", " + CHLink.Literal(nametype) + ", " + N(ranking) + ", " +
        CHLink.Literal(name2) + ", " + CHLink.Literal(nametype2) + ", " + CHLink.Literal(sort) + ", '')");
  }
  // A recording row of the MusicBrainz cache for the search text.
  void Recording(const std::string& searched, Int64 rank, const std::string& artist, const std::string& title,
                 const std::string& sort, double age = 1) {
    Isd("musicbrainz", searched, artist, "artist_of", rank, title, "song_of", sort, Now - age);
  }
  std::string IsdRows(const std::string& service, const std::string& searched) {
    return Cell(CHLink,
                "SELECT GROUP_CONCAT(CONCAT(name, '|', name2) ORDER BY ranking SEPARATOR ';') FROM "
                "isd WHERE indexservice=" +
                    CHLink.Literal(service) + " AND searchedFor=" + CHLink.Literal(searched));
  }
  void Raw(const std::string& artist, const std::string& song) {
    MasterLink.Execute(
        "INSERT INTO raw_book (chdate, dtf, shard, bookid, artist, song, impid) VALUES (NOW(), "
        "46000, 7399999, 7399999, " +
        MasterLink.Literal(artist) + ", " + MasterLink.Literal(song) + ", " + N(NewId()) + ")");
  }
  void Filed(Int64 book, const std::string& artist, const std::string& title) {
    MasterLink.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) VALUES "
        "(now(), 1, " +
        N(book) + ", " + N(book) + ", NULL, " + MasterLink.Literal(artist) + ", " +
        MasterLink.Literal(title) + ", 1, " + N(NewId()) + ")");
  }
  void FiledSong(Int64 book, Int64 song, const std::string& title) {
    MasterLink.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) VALUES "
        "(now(), 1, " +
        N(book) + ", " + N(book) + ", " + N(song) + ", 'x', " + MasterLink.Literal(title) + ", 1, " +
        N(NewId()) + ")");
  }
  static std::string Recordings(const std::vector<std::vector<std::string>>& recs) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><recording-list count=\"" +
                    std::to_string(recs.size()) + "\" offset=\"0\">";
    for (const auto& r : recs)
      x += "<recording><title>" + r[1] + "</title><artist-credit><name-credit><artist><name>" + r[0] +
           "</name><sort-name>" + r[2] + "</sort-name></artist></name-credit></artist-credit></recording>";
    return x + "</recording-list></metadata>";
  }
  std::mutex LogLock;
  std::vector<std::string> Logged;
};

TEST_F(ArtistGuess, WikiGuessIsCachedRecordedOnlyAfterA200AndPausedByABan) {
  TSitePeer site;
  site.Route("GET", "/search?q=Zqcached*", 200, "text/html", "<h3>Never Asked - Wikipedia</h3>");
  site.Route("GET", "/search?q=Zqrefused*", 429, "text/html", "<h3>Too Many - Wikipedia</h3>");
  site.Route("GET", "/search?q=Zqfound*", 200, "text/html", "a singer <h3>Zq Found Name - Wikipedia</h3>");
  // "Zq Bj\xF6rk" in Windows-1252, declared so.
  site.Route("GET", "/search?q=Zqlegacy*", 200, "text/html; charset=windows-1252",
             "a band <h3>Zq Bj\xF6rk - Wikipedia</h3>");
  site.Route("GET", "/search?q=Zqhuge*", 200, "text/html",
             std::string(TzpVospaBase::WikiPageLimit, 'x') + "artist <h3>Zq Past - Wikipedia</h3>");
  APPut(u"google_search_url", site.URL() + u"search");
  Isd("wiki", "Zqcached", "Zq Cached Name", "artist", 0, "musician", "classification", "", Now);
  UnicodeString cls;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Zqcached", cls), u"Zq Cached Name");
  EXPECT_EQ(cls, u"musician");
  EXPECT_TRUE(site.Log().empty());

  struct TCase {
    const char* What;
    UnicodeString Name;
    std::string Expected, Class, Recorded;
  };
  const TCase cases[] = {
      {"a found name", u"Zqfound", "Zq Found Name", "singer", "Zq Found Name|singer"},
      {"a page in Windows-1252", u"Zqlegacy", "Zq Bj\xC3\xB6rk", "band", "Zq Bj\xC3\xB6rk|band"},
      {"a page cut at the limit: nothing found, the empty finding recorded", u"Zqhuge", "", "", "|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(StringToUTF8(Q->Wiki_GetInfo(c.Name, cls)), c.Expected);
    EXPECT_EQ(StringToUTF8(cls), c.Class);
    ASSERT_TRUE(WaitUntil([&] { return IsdRows("wiki", StringToUTF8(c.Name)) != "<none>"; }));
    EXPECT_EQ(IsdRows("wiki", StringToUTF8(c.Name)), c.Recorded);
  }
  EXPECT_EQ(Q->googleBanTick.load(), 0);

  const size_t before = site.Log().size();
  Int64 Tick = 1000000;
  Q->WebSearchTicker = [&] { return Tick; };
  EXPECT_EQ(Q->Wiki_GetInfo(u"Zqrefused", cls), u"");
  EXPECT_TRUE(LoggedLine("GOOGLE BAN!"));
  EXPECT_GT(Q->googleBanTick.load(), 0);
  EXPECT_EQ(site.Log().size(), before + 1);
  // 200 s after the refusal: nothing asked; 301 s after: asked again. The refusal was never recorded.
  Tick = Q->googleBanTick.load() + 200000;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Zqfound2", cls), u"");
  EXPECT_EQ(site.Log().size(), before + 1);
  Tick = Q->googleBanTick.load() + 301000;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Zqrefused", cls), u"");
  EXPECT_EQ(site.Log().size(), before + 2);
  Q->FlushPublicIndexWrites();
  EXPECT_EQ(IsdRows("wiki", "Zqrefused"), "<none>");
  EXPECT_EQ(site.Log().back(), "GET /search?q=Zqrefused%20wiki%20music");
}

TEST_F(ArtistGuess, SeedGuessAndCombinedNames) {
  CHLink.Execute(
      "CREATE FUNCTION IF NOT EXISTS lowerUTF8(s LONGTEXT) RETURNS LONGTEXT DETERMINISTIC RETURN "
      "LOWER(s)");
  for (const char* a : {"Zqa & Zb Band", "Zqa & Zb", "Other Zqseedy Folk", "Zqseedy Folk"})
    CHLink.Execute(std::string("REPLACE INTO thirdparty_n (chdate, dtf, shard, artist, artist_sort, song, "
                               "song_sort, party) VALUES (now(), 1, 0, '") +
                   a + "', '" + a + "', '', '', 'test')");
  EXPECT_EQ(Q->Seed_GuessArtist(u"Zqa & Zb"), u"Zqa & Zb");
  EXPECT_FALSE(Statements(u"(lowerUTF8(artist) like ('%zqa & zb%'))").empty());
  EXPECT_EQ(Q->Seed_GuessArtist(u"Zqseedy, Folk"), u"Zqseedy Folk");
  EXPECT_FALSE(
      Statements(u"where  (lowerUTF8(artist) like ('%zqseedy%')) or  (lowerUTF8(artist) like ('%folk%'))")
          .empty());
  EXPECT_EQ(Q->Seed_GuessArtist(u"Zqnone Atall"), u"");

  Artist("Zqmulti Quartet");
  Artist("Zqsoloist");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Zqmulti Quartet Zqsoloist"), u"Zqmulti Quartet|Zqsoloist");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Zqmulti Quartet Zqunknownword"), u"Zqmulti Quartet");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Zqnobody Here"), u"");
}

TEST_F(ArtistGuess, FingerprintsVoteForTheFormTheBooksFileTheSongsUnder) {
  const Int64 b1 = NewBook(), b2 = NewBook(), b3 = NewBook();
  const std::vector<std::string> songs = {"Zqill Song One", "Zqill Song Two", "Zqill Song Three"};
  for (const std::string& s : songs) {
    Raw("Doctor Qill", s);
    Raw("Doctor Quill", s);
    for (Int64 b : {b1, b2, b3}) Filed(b, "Doctor Quill", s);
    Filed(b1, "Doctor Qill", s);
  }
  // A close name that carries fewer songs is not asked for its songs.
  Raw("Doctor Quilt", "Zqill Song One");
  Filed(b1, "Doctor Quilt", "Zqill Song One");
  // One-song names: a winner like the name is taken, another is not.
  Raw("Zqsingle Act", "Zqsingle Only");
  Raw("Zqsingle Acts", "Zqsingle Only");
  for (Int64 b : {b1, b2}) Filed(b, "Zqsingle Acts", "Zqsingle Only");
  Raw("Zqlonely Voice", "Zqlonely Only");
  for (Int64 b : {b1, b2}) Filed(b, "Somebody Else Entirely", "Zqlonely Only");
  Filed(b3, "Zqlonely Voice", "Zqlonely Only");
  struct TCase {
    const char* What;
    UnicodeString Name, Expected;
    std::string Line;
  };
  const TCase cases[] = {
      {"three songs filed more often under another form", u"Doctor Qill", u"Doctor Quill", "  potential:"},
      {"no raw songs", u"Zqnever Filed", u"Zqnever Filed", "fingerprint: Zqnever Filed #7"},
      {"one song, a similar winner", u"Zqsingle Act", u"Zqsingle Acts",
       "`cD`Using Zqsingle Act->Zqsingle Acts because similar, but fingerprint only has one song.`cF`"},
      {"one song, a winner not similar", u"Zqlonely Voice", u"Zqlonely Voice",
       "`cE`Fingerprint doesn't have enough songs to suggest Zqlonely Voice -> Somebody Else Entirely"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(StringToUTF8(Q->SuggestArtistNameFromFingerprint(c.Name, 7)), StringToUTF8(c.Expected));
    EXPECT_TRUE(LoggedLine(c.Line)) << c.Line;
  }
  EXPECT_TRUE(LoggedLine("Doctor Qill might be:Doctor Quilt"));
  EXPECT_EQ(Q->GetSongFingerprint(u"Doctor Quilt", 0)->o()->GetCount(), 7) << "its own, Qill's and Quill's";
}

TEST_F(ArtistGuess, TheSongOverlapSearchLogsTheBestCloseArtistAndNeverTheArtistItself) {
  const Int64 book = NewBook();
  const Int64 self = Artist("Zqovl Band");
  const Int64 near = Artist("Zqovl Bandx");   // ratio 0.3 (the asked name is lower-cased, theirs is not)
  const Int64 first = Artist("Zqovl Bands");  // the same ratio, earlier in the list
  const Int64 few = Artist("Zqovl Bandz");    // fewer songs than asked
  const std::vector<std::string> titles = {"Zqovl Alpha", "Zqovl Beta", "Zqovl Gamma"};
  for (Int64 a : {self, near, first})
    for (const std::string& t : titles) FiledSong(book, SongOf(a, t), t);
  for (const std::string& t : {"Zqovl Alpha", "Zqovl Beta"}) FiledSong(book, SongOf(few, t), t);
  for (const std::string& t : titles) Raw("Zqovl Band", t);
  const auto ending = [&](const std::string& tail) {
    std::lock_guard<std::mutex> g(LogLock);
    return std::count_if(Logged.begin(), Logged.end(), [&](const std::string& l) {
      return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    });
  };

  EXPECT_EQ(Q->SuggestMatchingArtist(u"Zqovl Band", -1, false).id, self);
  EXPECT_FALSE(LoggedLine("Deep Search"));

  EXPECT_EQ(Q->SuggestMatchingArtist(u"Zqovl Band", self, true).id, -1);
  EXPECT_TRUE(LoggedLine("Deep Search for matching artist: Zqovl Band"));
  EXPECT_EQ(ending("  levratio:0.3 matches:3 artist:Zqovl Bandx"), 1);
  EXPECT_EQ(ending("  levratio:0.3 matches:3 artist:Zqovl Bands"), 1);
  EXPECT_EQ(ending("artist:Zqovl Band"), 0) << "the asked artist itself";
  EXPECT_EQ(ending("artist:Zqovl Bandz"), 0);
  EXPECT_TRUE(LoggedLine("`cE`Corrected: `cF`Zqovl Band -> Zqovl Bands"));

  // Without an id the raw songs are asked for, and the artist of the name itself is a candidate.
  EXPECT_EQ(Q->SuggestMatchingArtist(u"Zqovl Band", -1, true).id, -1);
  EXPECT_EQ(ending("  levratio:0.2 matches:3 artist:Zqovl Band"), 1);
  EXPECT_EQ(Q->SuggestMatchingArtist(u"Zqovl Nobody", -1, true).id, -1);
  EXPECT_EQ(Q->SuggestMatchingArtist(u"", -1, true).id, -1);

  const std::vector<TPotentialMatch> ties = {
      {1, u"a", 0.25, 3}, {2, u"b", 0.2, 3}, {3, u"c", 0.2, 3}, {4, u"d", 0.1, 2}};
  EXPECT_EQ(BestPotentialMatch(ties)->ArtistID, 2);
  EXPECT_EQ(BestPotentialMatch({}), nullptr);
}

TEST_F(ArtistGuess, SongRowsAreCrawledWhenMissingOrOldAndAnsweredAtOnce) {
  TSitePeer site;
  EmptyWebService(site);
  site.Route("GET", "/ws/2/recording?query=Zqold%20Song*", 200, "application/xml",
             Recordings({{"Zqold Artist", "Zqold Song", "Artist, Zqold"}}));
  site.Route("GET", "/ws/2/recording?query=Zqnew%20Song*", 200, "application/xml",
             Recordings({{"Zqnew Artist", "Zqnew Song", "Artist, Zqnew"},
                         {"Zqnew Other", "Zqnew Song", "Other, Zqnew"}}));
  Recording("Zqold Song", 0, "Zqstale Artist", "Zqold Song", "Stale", 31);
  Recording("Zqold Song", 1, "Zqstale Second", "Zqold Song", "Stale2", 31);
  Recording("Zqkept Song", 0, "Zqkept Artist", "Zqkept Song", "Kept", 29);
  const auto names = [](const IPtr<IHolder<TSERowSet>>& h) {
    std::string out;
    for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
      out += (y ? ";" : "") + StringToUTF8(h->o()->GetValuesByFieldName(u"name", y).AsString());
    return out;
  };
  EXPECT_EQ(names(Q->MB_SearchSong(u"Zqold Song", 100)), "Zqold Artist");
  EXPECT_EQ(site.Log(),
            (std::vector<std::string>{"GET /ws/2/recording?query=Zqold%20Song&limit=100&offset=0"}));
  EXPECT_FALSE(Statements(u"alter table isd_n on cluster sar delete where indexservice='musicbrainz' and "
                          u"nametype='artist_of' and nametype2='song_of' and searchedFor='Zqold Song'")
                   .empty());
  EXPECT_EQ(names(Q->MB_SearchSong(u"Zqold Song", 100)), "Zqold Artist");
  EXPECT_EQ(names(Q->MB_SearchSong(u"Zqkept Song", 100)), "Zqkept Artist");
  EXPECT_EQ(site.Log().size(), 1u) << "fresh rows are not crawled again";
  EXPECT_EQ(names(Q->MB_SearchSong(u"Zqnew Song", 100)), "Zqnew Artist;Zqnew Other");
  EXPECT_EQ(site.Log().size(), 2u);
}

TEST_F(ArtistGuess, SongQuestionsReadTheCachedRows) {
  TSitePeer site;
  EmptyWebService(site);
  Recording("Zqcase Artist Zqcase Song", 0, "ZQCASE ARTIST", "zqcase song", "Artist, Zqcase");
  Recording("Zqlike Title", 0, "Somebody Unrelated", "Zqlike Title", "Unrelated, Somebody");
  Recording("Zqlike Title", 1, "Zqlike Artists", "Zqlike Title!", "Artists, Zqlike");
  Recording("Zqrough Artist Zqrough Song", 0, "Zqrough Artist", "Zqrough Song",
            "Zqruff Artest");  // similarity 0.69
  struct TCase {
    const char* What;
    std::function<UnicodeString()> Ask;
    UnicodeString Expected;
  };
  const TCase cases[] = {
      {"letter case ignored",
       [&] { return Q->MB_IsThisSongByArtist(u"Zqcase Artist", u"Zqcase Song") ? u"yes" : u"no"; }, u"yes"},
      {"another song",
       [&] { return Q->MB_IsThisSongByArtist(u"Zqcase Artist", u"Zqcase Other") ? u"yes" : u"no"; }, u"no"},
      {"the second row matches both",
       [&] { return Q->MB_SongLikeThisByArtist(u"Zqlike Artist", u"Zqlike Title"); }, u"Zqlike Title!"},
      {"roughly similar sort name, rough",
       [&] { return Q->MB_SimilarArtistNameForSong(u"Zqrough Artist", u"Zqrough Song", true); },
       u"Zqruff Artest"},
      {"roughly similar sort name, strict",
       [&] { return Q->MB_SimilarArtistNameForSong(u"Zqrough Artist", u"Zqrough Song", false); }, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(StringToUTF8(c.Ask()), StringToUTF8(c.Expected));
  }
}

TEST_F(ArtistGuess, TheArtistVoteOverAnArtistsSongs) {
  EXPECT_EQ(TallyArtistGuesses({u"", u"B", u"A", u"A", u"B", u""}), u"B");
  EXPECT_EQ(TallyArtistGuesses({u"", u""}), u"");
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(NewId()) +
                     ", 'Zqverified Act', 1)");
  EXPECT_EQ(Q->MB_GuessArtistFromSongList(u"Zqverified Act"), u"Zqverified Act");
  EXPECT_TRUE(Statements(u"isd").empty()) << "no look-ups for a verified artist";

  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(NewId()) +
                     ", 'Zqvote Duo & Zqpartner', 0)");
  const Int64 duo = NewId();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(duo) +
                     ", 'Zqvote Duo', 0)");
  const std::vector<std::pair<std::string, std::string>> songs = {{"Zqvote One", "Zqvote Duo"},
                                                                  {"Zqvote Two", "Zqvote Duo"},
                                                                  {"Zqvote Three", "Zqvote Duos"},
                                                                  {"Zqvote Four", "Zqvote Duo"},
                                                                  {"Zqvote Five", ""}};
  for (const auto& [title, sort] : songs) {
    SongOf(duo, title);
    if (!sort.empty()) Recording("Zqvote Duo " + title, 0, "x", title, sort);
  }
  TSitePeer site;  // the song that MusicBrainz does not know is asked for
  EmptyWebService(site);
  EXPECT_EQ(Q->MB_GuessArtistFromSongList(u"Zqvote Duo & Zqpartner"), u"Zqvote Duo");
  EXPECT_EQ(site.Log(), (std::vector<std::string>{
                            "GET /ws/2/recording?query=Zqvote%20Duo%20Zqvote%20Five&limit=100&offset=0"}));
  EXPECT_TRUE(LoggedLine("guessed Zqvote Duo for Zqvote One"));
}

TEST_F(ArtistGuess, SuggestedTitlesGetAnExtRowEvenWhenUnknown) {
  const Int64 a = NewId(), known = NewId(), unknown = NewId();
  CHLink.Execute("REPLACE INTO artist_n (chdate, dtf, shard, artistid, name) VALUES (now(), 1, 0, " + N(a) +
                 ", 'Zqext Artist')");
  for (const auto& [id, name] :
       std::vector<std::pair<Int64, std::string>>{{known, "Zqext Known"}, {unknown, "Zqext Unknown"}})
    CHLink.Execute("REPLACE INTO song_n (chdate, dtf, shard, songid, artistid, name) VALUES (now(), 1, 0, " +
                   N(id) + ", " + N(a) + ", " + CHLink.Literal(name) + ")");
  // Every other song of the shared column store already has its row.
  CHLink.Execute(
      "INSERT INTO ext_n (chdate, dtf, shard, indexservice, songid, ranking, suggestion) SELECT now(), "
      "1, 0, 'test', songid, 1, '' FROM song_n WHERE songid NOT IN (" +
      N(known) + "," + N(unknown) + ") AND songid NOT IN (SELECT songid FROM ext_n)");
  Recording("Zqext Known", 0, "Zqext Artist", "ZQEXT KNOWN", "Artist, Zqext");
  TSitePeer site;
  EmptyWebService(site);
  Q->SuggestSongTitlesFromMusicBrainz();
  EXPECT_EQ(Cell(CHLink,
                 "SELECT GROUP_CONCAT(CONCAT(songid, '|', indexservice, '|', ranking, '|', suggestion) "
                 "ORDER BY songid SEPARATOR ';') FROM ext WHERE songid IN (" +
                     N(known) + "," + N(unknown) + ")"),
            N(known) + "|musicbrainz|1|ZQEXT KNOWN;" + N(unknown) + "|musicbrainz|1|");
}

}  // namespace
}  // namespace zp::test
