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
      {"four equal words", u"Xwadele", u"Xwadele", u"Xwadele", u"Xwadele", u"x", true, true, true, false,
       u"Xwadele"},
      {"web search says popular, two guesses agree on a pair", u"popular on the web", u"Ann Xw & Bo Xw",
       u"Ann Xw & Bo Xw", u"Ann Xw Bo Xw", u"x", false, false, true, false, u"Ann Xw & Bo Xw"},
      {"no pair agrees, two-word web guess: the earlier choice stays", u"Xw One", u"Xw Two", u"Xw Three",
       u"Xw Four", u"kept", false, false, false, false, u"kept"},
      {"one guess in capitals", u"Xw Band", u"Xw Band", u"XW Band", u"Xw Band", u"x", false, true, true,
       false, u"Xw Band"},
      {"four empty guesses", u"", u"", u"", u"", u"x", true, true, true, false, u""},
      {"MusicBrainz lists more, then the one-word web guess wins", u"Xwsolo", u"Xwsolo, Xwother", u"Xwsolo",
       u"Xw Wiki Name", u"x", false, false, true, true, u"Xwsolo"},
      {"MusicBrainz lists more and the web guess has two words", u"Xw Solo", u"Xw Solo, Xwother", u"Xw Solo",
       u"Xw Wiki", u"x", false, false, true, true, u"Xw Solo, Xwother"},
      {"the most repeated guess wins over the web guess", u"Xw A & B", u"Xw B", u"Xw B", u"Xw A & B Xw", u"x",
       false, false, true, false, u"Xw B"},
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
      {"artist before band", u"0123artist band  <h3>Xw Name - Wikipedia</h3>", u"Xw Name", u"artist"},
      {"band before artist", u"band artist <h3>Xw Name - Wikipedia", u"Xw Name", u"band"},
      {"one position, the earlier word of the list", u"<b>songwriter</b>", u"", u"songwriter"},
      {"emphasis wins over the title", u"<span>Xw <b>Em</b></em> <a>Xw T - Wikipedia", u"Xw Em", u""},
      {"emphasis without a span", u"Xw</em> x - Wikipedia", u"", u""},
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
  site.Route("GET", "/search?q=Xwcached*", 200, "text/html", "<h3>Never Asked - Wikipedia</h3>");
  site.Route("GET", "/search?q=Xwrefused*", 429, "text/html", "<h3>Too Many - Wikipedia</h3>");
  site.Route("GET", "/search?q=Xwfound*", 200, "text/html", "a singer <h3>Xw Found Name - Wikipedia</h3>");
  // "Xw Bj\xF6rk" in Windows-1252, declared so.
  site.Route("GET", "/search?q=Xwlegacy*", 200, "text/html; charset=windows-1252",
             "a band <h3>Xw Bj\xF6rk - Wikipedia</h3>");
  site.Route("GET", "/search?q=Xwhuge*", 200, "text/html",
             std::string(TzpVospaBase::WikiPageLimit, 'x') + "artist <h3>Xw Past - Wikipedia</h3>");
  APPut(u"google_search_url", site.URL() + u"search");
  Isd("wiki", "Xwcached", "Xw Cached Name", "artist", 0, "musician", "classification", "", Now);
  UnicodeString cls;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Xwcached", cls), u"Xw Cached Name");
  EXPECT_EQ(cls, u"musician");
  EXPECT_TRUE(site.Log().empty());

  struct TCase {
    const char* What;
    UnicodeString Name;
    std::string Expected, Class, Recorded;
  };
  const TCase cases[] = {
      {"a found name", u"Xwfound", "Xw Found Name", "singer", "Xw Found Name|singer"},
      {"a page in Windows-1252", u"Xwlegacy", "Xw Bj\xC3\xB6rk", "band", "Xw Bj\xC3\xB6rk|band"},
      {"a page cut at the limit: nothing found, the empty finding recorded", u"Xwhuge", "", "", "|"},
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
  EXPECT_EQ(Q->Wiki_GetInfo(u"Xwrefused", cls), u"");
  EXPECT_TRUE(LoggedLine("GOOGLE BAN!"));
  EXPECT_GT(Q->googleBanTick.load(), 0);
  EXPECT_EQ(site.Log().size(), before + 1);
  // 200 s after the refusal: nothing asked; 301 s after: asked again. The refusal was never recorded.
  Tick = Q->googleBanTick.load() + 200000;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Xwfound2", cls), u"");
  EXPECT_EQ(site.Log().size(), before + 1);
  Tick = Q->googleBanTick.load() + 301000;
  EXPECT_EQ(Q->Wiki_GetInfo(u"Xwrefused", cls), u"");
  EXPECT_EQ(site.Log().size(), before + 2);
  Q->FlushPublicIndexWrites();
  EXPECT_EQ(IsdRows("wiki", "Xwrefused"), "<none>");
  EXPECT_EQ(site.Log().back(), "GET /search?q=Xwrefused%20wiki%20music");
}

TEST_F(ArtistGuess, SeedGuessAndCombinedNames) {
  CHLink.Execute(
      "CREATE FUNCTION IF NOT EXISTS lowerUTF8(s LONGTEXT) RETURNS LONGTEXT DETERMINISTIC RETURN "
      "LOWER(s)");
  for (const char* a : {"Xwa & Zb Band", "Xwa & Zb", "Other Xwseedy Folk", "Xwseedy Folk"})
    CHLink.Execute(std::string("REPLACE INTO thirdparty_n (chdate, dtf, shard, artist, artist_sort, song, "
                               "song_sort, party) VALUES (now(), 1, 0, '") +
                   a + "', '" + a + "', '', '', 'test')");
  EXPECT_EQ(Q->Seed_GuessArtist(u"Xwa & Zb"), u"Xwa & Zb");
  EXPECT_FALSE(Statements(u"(lowerUTF8(artist) like ('%xwa & zb%'))").empty());
  EXPECT_EQ(Q->Seed_GuessArtist(u"Xwseedy, Folk"), u"Xwseedy Folk");
  EXPECT_FALSE(
      Statements(u"where  (lowerUTF8(artist) like ('%xwseedy%')) or  (lowerUTF8(artist) like ('%folk%'))")
          .empty());
  EXPECT_EQ(Q->Seed_GuessArtist(u"Xwnone Atall"), u"");

  Artist("Xwmulti Quartet");
  Artist("Xwsoloist");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Xwmulti Quartet Xwsoloist"), u"Xwmulti Quartet|Xwsoloist");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Xwmulti Quartet Xwunknownword"), u"Xwmulti Quartet");
  EXPECT_EQ(Q->SuggestMultipleArtists(u"Xwnobody Here"), u"");
}

TEST_F(ArtistGuess, FingerprintsVoteForTheFormTheBooksFileTheSongsUnder) {
  const Int64 b1 = NewBook(), b2 = NewBook(), b3 = NewBook();
  const std::vector<std::string> songs = {"Xwill Song One", "Xwill Song Two", "Xwill Song Three"};
  for (const std::string& s : songs) {
    Raw("Doctor Qill", s);
    Raw("Doctor Quill", s);
    for (Int64 b : {b1, b2, b3}) Filed(b, "Doctor Quill", s);
    Filed(b1, "Doctor Qill", s);
  }
  // A close name that carries fewer songs is not asked for its songs.
  Raw("Doctor Quilt", "Xwill Song One");
  Filed(b1, "Doctor Quilt", "Xwill Song One");
  // One-song names: a winner like the name is taken, another is not.
  Raw("Xwsingle Act", "Xwsingle Only");
  Raw("Xwsingle Acts", "Xwsingle Only");
  for (Int64 b : {b1, b2}) Filed(b, "Xwsingle Acts", "Xwsingle Only");
  Raw("Xwlonely Voice", "Xwlonely Only");
  for (Int64 b : {b1, b2}) Filed(b, "Somebody Else Entirely", "Xwlonely Only");
  Filed(b3, "Xwlonely Voice", "Xwlonely Only");
  // Songs that no filing carries.
  Raw("Xwnovote Act", "Xwnovote Song A");
  for (const char* t : {"Xwnovote Song A", "Quite Another Tune"}) Raw("Xwnovote Acts", t);
  Filed(b1, "Xwnovote Acts", "Xwnovote Elsewhere");
  struct TCase {
    const char* What;
    UnicodeString Name, Expected;
    std::string Line;
  };
  const TCase cases[] = {
      {"three songs filed more often under another form", u"Doctor Qill", u"Doctor Quill", "  potential:"},
      {"no raw songs", u"Xwnever Filed", u"Xwnever Filed", "fingerprint: Xwnever Filed #7"},
      {"one song, a similar winner", u"Xwsingle Act", u"Xwsingle Acts",
       "`cD`Using Xwsingle Act->Xwsingle Acts because similar, but fingerprint only has one song.`cF`"},
      {"one song, a winner not similar", u"Xwlonely Voice", u"Xwlonely Voice",
       "`cE`Fingerprint doesn't have enough songs to suggest Xwlonely Voice -> Somebody Else Entirely"},
      {"songs nobody files elect nobody: the name stays", u"Xwnovote Act", u"Xwnovote Act",
       "  potential:0.25 1 Xwnovote Acts"},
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
  const Int64 self = Artist("Xwovl Band");
  const Int64 near = Artist("Xwovl Bandx");   // ratio 0.3 (the asked name is lower-cased, theirs is not)
  const Int64 first = Artist("Xwovl Bands");  // the same ratio, earlier in the list
  const Int64 few = Artist("Xwovl Bandz");    // fewer songs than asked
  const std::vector<std::string> titles = {"Xwovl Alpha", "Xwovl Beta", "Xwovl Gamma"};
  for (Int64 a : {self, near, first})
    for (const std::string& t : titles) FiledSong(book, SongOf(a, t), t);
  for (const char* t : {"Xwovl Alpha", "Xwovl Beta"}) FiledSong(book, SongOf(few, t), t);
  for (const std::string& t : titles) Raw("Xwovl Band", t);
  const auto ending = [&](const std::string& tail) {
    std::lock_guard<std::mutex> g(LogLock);
    return std::count_if(Logged.begin(), Logged.end(), [&](const std::string& l) {
      return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    });
  };

  EXPECT_EQ(Q->SuggestMatchingArtist(u"Xwovl Band", -1, false).id, self);
  EXPECT_FALSE(LoggedLine("Deep Search"));

  EXPECT_EQ(Q->SuggestMatchingArtist(u"Xwovl Band", self, true).id, -1);
  EXPECT_TRUE(LoggedLine("Deep Search for matching artist: Xwovl Band"));
  EXPECT_EQ(ending("  levratio:0.3 matches:3 artist:Xwovl Bandx"), 1);
  EXPECT_EQ(ending("  levratio:0.3 matches:3 artist:Xwovl Bands"), 1);
  EXPECT_EQ(ending("artist:Xwovl Band"), 0) << "the asked artist itself";
  EXPECT_EQ(ending("artist:Xwovl Bandz"), 0);
  EXPECT_TRUE(LoggedLine("`cE`Corrected: `cF`Xwovl Band -> Xwovl Bands"));

  // Without an id the raw songs are asked for, and the artist of the name itself is a candidate.
  EXPECT_EQ(Q->SuggestMatchingArtist(u"Xwovl Band", -1, true).id, -1);
  EXPECT_EQ(ending("  levratio:0.2 matches:3 artist:Xwovl Band"), 1);
  EXPECT_EQ(Q->SuggestMatchingArtist(u"Xwovl Nobody", -1, true).id, -1);
  EXPECT_EQ(Q->SuggestMatchingArtist(u"", -1, true).id, -1);

  const std::vector<TPotentialMatch> ties = {
      {1, u"a", 0.25, 3}, {2, u"b", 0.2, 3}, {3, u"c", 0.2, 3}, {4, u"d", 0.1, 2}};
  EXPECT_EQ(BestPotentialMatch(ties)->ArtistID, 2);
  EXPECT_EQ(BestPotentialMatch({}), nullptr);
}

TEST_F(ArtistGuess, SongRowsAreCrawledWhenMissingOrOldAndAnsweredAtOnce) {
  TSitePeer site;
  EmptyWebService(site);
  site.Route("GET", "/ws/2/recording?query=Xwold%20Song*", 200, "application/xml",
             Recordings({{"Xwold Artist", "Xwold Song", "Artist, Xwold"}}));
  site.Route("GET", "/ws/2/recording?query=Xwnew%20Song*", 200, "application/xml",
             Recordings({{"Xwnew Artist", "Xwnew Song", "Artist, Xwnew"},
                         {"Xwnew Other", "Xwnew Song", "Other, Xwnew"}}));
  Recording("Xwold Song", 0, "Xwstale Artist", "Xwold Song", "Stale", 31);
  Recording("Xwold Song", 1, "Xwstale Second", "Xwold Song", "Stale2", 31);
  Recording("Xwkept Song", 0, "Xwkept Artist", "Xwkept Song", "Kept", 29);
  const auto names = [](const IPtr<IHolder<TSERowSet>>& h) {
    std::string out;
    for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
      out += (y ? ";" : "") + StringToUTF8(h->o()->GetValuesByFieldName(u"name", y).AsString());
    return out;
  };
  EXPECT_EQ(names(Q->MB_SearchSong(u"Xwold Song", 100)), "Xwold Artist");
  EXPECT_EQ(site.Log(),
            (std::vector<std::string>{"GET /ws/2/recording?query=Xwold%20Song&limit=100&offset=0"}));
  EXPECT_FALSE(Statements(u"alter table isd_n on cluster sar delete where indexservice='musicbrainz' and "
                          u"nametype='artist_of' and nametype2='song_of' and searchedFor='Xwold Song'")
                   .empty());
  EXPECT_EQ(names(Q->MB_SearchSong(u"Xwold Song", 100)), "Xwold Artist");
  EXPECT_EQ(names(Q->MB_SearchSong(u"Xwkept Song", 100)), "Xwkept Artist");
  EXPECT_EQ(site.Log().size(), 1u) << "fresh rows are not crawled again";
  EXPECT_EQ(names(Q->MB_SearchSong(u"Xwnew Song", 100)), "Xwnew Artist;Xwnew Other");
  EXPECT_EQ(site.Log().size(), 2u);
}

TEST_F(ArtistGuess, SongQuestionsReadTheCachedRows) {
  TSitePeer site;
  EmptyWebService(site);
  Recording("Xwcase Artist Xwcase Song", 0, "XWCASE ARTIST", "xwcase song", "Artist, Xwcase");
  Recording("Xwlike Title", 0, "Somebody Unrelated", "Xwlike Title", "Unrelated, Somebody");
  Recording("Xwlike Title", 1, "Xwlike Artists", "Xwlike Title!", "Artists, Xwlike");
  Recording("Xwrough Artist Xwrough Song", 0, "Xwrough Artist", "Xwrough Song",
            "Xwruff Artest");  // similarity 0.69
  struct TCase {
    const char* What;
    std::function<UnicodeString()> Ask;
    UnicodeString Expected;
  };
  const TCase cases[] = {
      {"letter case ignored",
       [&] { return Q->MB_IsThisSongByArtist(u"Xwcase Artist", u"Xwcase Song") ? u"yes" : u"no"; }, u"yes"},
      {"another song",
       [&] { return Q->MB_IsThisSongByArtist(u"Xwcase Artist", u"Xwcase Other") ? u"yes" : u"no"; }, u"no"},
      {"the second row matches both",
       [&] { return Q->MB_SongLikeThisByArtist(u"Xwlike Artist", u"Xwlike Title"); }, u"Xwlike Title!"},
      {"roughly similar sort name, rough",
       [&] { return Q->MB_SimilarArtistNameForSong(u"Xwrough Artist", u"Xwrough Song", true); },
       u"Xwruff Artest"},
      {"roughly similar sort name, strict",
       [&] { return Q->MB_SimilarArtistNameForSong(u"Xwrough Artist", u"Xwrough Song", false); }, u""},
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
                     ", 'Xwverified Act', 1)");
  EXPECT_EQ(Q->MB_GuessArtistFromSongList(u"Xwverified Act"), u"Xwverified Act");
  EXPECT_TRUE(Statements(u"isd").empty()) << "no look-ups for a verified artist";

  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(NewId()) +
                     ", 'Xwvote Duo & Xwpartner', 0)");
  const Int64 duo = NewId();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(duo) +
                     ", 'Xwvote Duo', 0)");
  const std::vector<std::pair<std::string, std::string>> songs = {{"Xwvote One", "Xwvote Duo"},
                                                                  {"Xwvote Two", "Xwvote Duo"},
                                                                  {"Xwvote Three", "Xwvote Duos"},
                                                                  {"Xwvote Four", "Xwvote Duo"},
                                                                  {"Xwvote Five", ""}};
  for (const auto& [title, sort] : songs) {
    SongOf(duo, title);
    if (!sort.empty()) Recording("Xwvote Duo " + title, 0, "x", title, sort);
  }
  TSitePeer site;  // the song that MusicBrainz does not know is asked for
  EmptyWebService(site);
  EXPECT_EQ(Q->MB_GuessArtistFromSongList(u"Xwvote Duo & Xwpartner"), u"Xwvote Duo");
  EXPECT_EQ(site.Log(), (std::vector<std::string>{
                            "GET /ws/2/recording?query=Xwvote%20Duo%20Xwvote%20Five&limit=100&offset=0"}));
  EXPECT_TRUE(LoggedLine("guessed Xwvote Duo for Xwvote One"));
}

TEST_F(ArtistGuess, SuggestedTitlesGetAnExtRowEvenWhenUnknown) {
  const Int64 a = NewId(), known = NewId(), unknown = NewId();
  CHLink.Execute("REPLACE INTO artist_n (chdate, dtf, shard, artistid, name) VALUES (now(), 1, 0, " + N(a) +
                 ", 'Xwext Artist')");
  for (const auto& [id, name] :
       std::vector<std::pair<Int64, std::string>>{{known, "Xwext Known"}, {unknown, "Xwext Unknown"}})
    CHLink.Execute("REPLACE INTO song_n (chdate, dtf, shard, songid, artistid, name) VALUES (now(), 1, 0, " +
                   N(id) + ", " + N(a) + ", " + CHLink.Literal(name) + ")");
  // Every other song of the shared column store already has its row.
  CHLink.Execute(
      "INSERT INTO ext_n (chdate, dtf, shard, indexservice, songid, ranking, suggestion) SELECT now(), "
      "1, 0, 'test', songid, 1, '' FROM song_n WHERE songid NOT IN (" +
      N(known) + "," + N(unknown) + ") AND songid NOT IN (SELECT songid FROM ext_n)");
  Recording("Xwext Known", 0, "Xwext Artist", "XWEXT KNOWN", "Artist, Xwext");
  TSitePeer site;
  EmptyWebService(site);
  Q->SuggestSongTitlesFromMusicBrainz();
  EXPECT_EQ(Cell(CHLink,
                 "SELECT GROUP_CONCAT(CONCAT(songid, '|', indexservice, '|', ranking, '|', suggestion) "
                 "ORDER BY songid SEPARATOR ';') FROM ext WHERE songid IN (" +
                     N(known) + "," + N(unknown) + ")"),
            N(known) + "|musicbrainz|1|XWEXT KNOWN;" + N(unknown) + "|musicbrainz|1|");
}

}  // namespace
}  // namespace zp::test
