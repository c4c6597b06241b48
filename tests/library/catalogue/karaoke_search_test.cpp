// The karaoke search and the resolution of song-book results: which entries are playable, how a query
// becomes tokens, what a result shows, the diagnosis of a search without results, the search memo
// following the catalogue's writes, and the name rules of the online resolution.
#include "library/catalogue/karaoke_search.h"

#include <unordered_map>

#include "data/backend/book_search_results.h"
#include "foundation/commands/parallel_loops.h"
#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp::test {
namespace {

// Builds an entry of the karaoke folder when source is 0, or of a song folder when it is a source
// ID. The tests create no file under /k/: whether an entry is playable follows from its karaoke
// flag, its source and the cloud shadows.
TSongID3Deets Song(Int64 id, const UnicodeString& relative, const UnicodeString& title = u"",
                   const UnicodeString& artist = u"", LongInt source = 0, bool karaoke = true) {
  TSongID3Deets d;
  d.paramfileid = id;
  d.basedir = u"/k/";
  d.relative_file_name = relative;
  d.fileWithAlias = u"/k/" + relative;
  d.title = title;
  d.artist = artist;
  d.SourceID = source;
  d.karaoke = karaoke;
  return d;
}

constexpr Int64 Cloud = CLOUD_PARAM_ID_BASE;

// A text as the log hands it to its listeners (every line feed a blank).
UnicodeString AsLogged(UnicodeString text) {
  // Only the line feed changes. The carriage return stays, so "\r\n    #1" becomes a carriage
  // return and five blanks before "#1".
  for (char16_t& c : text)
    if (c == u'\n') c = u' ';
  return text;
}

class KaraokeSearch : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    // The two song folders differ in whether they can be used now: entries with the ID Online are
    // listed, those with the ID Offline are left out of searches.
    Online = AddSongSource(Folder("songs"), 1, 0, u"", u"songs", false);
    Offline = AddSongSource(PathText(Dir / "unplugged"), 2, 0, u"", u"unplugged", true);
    Cat.reset(New<TzpDJCatalogue>());
  }
  void TearDown() override {
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  // Maps the ID of a cloud entry to the song folder that lists the same song. The cloud entry is
  // hidden while that folder is usable. Each call puts a new constant map in place of the old one
  // instead of changing it.
  void Shadows(std::unordered_map<Int64, LongInt> map) {
    Cat->CloudShadows = std::make_shared<const std::unordered_map<Int64, LongInt>>(std::move(map));
  }
  // Keeps the order of the results, so the comparisons below check the order as well as the hits.
  std::vector<Int64> Ids(const UnicodeString& query) {
    std::vector<Int64> ids;
    for (const TSongSearchCandidate& c : Cat->KaraokeFileSearch(query)) ids.push_back(c.ParamFileID);
    return ids;
  }

  LongInt Online = 0, Offline = 0;
  TOwned<TzpDJCatalogue> Cat;
};

TEST_F(KaraokeSearch, AnEmptyQueryListsEveryPlayableKaraokeEntryInCatalogueOrder) {
  Cat->SetKaraokeDeets(MakeDeetsArray({
      Song(9, u"b.cdg"),
      Song(3, u"a.cdg", u"", u"", Online),
      Song(4, u"not karaoke.mp3", u"", u"", 0, false),
      Song(5, u"gone.cdg", u"", u"", Offline),
      Song(Cloud + 1, u"shadow of a usable song.cdg"),
      Song(Cloud + 2, u"shadow of an unplugged song.cdg"),
      Song(Cloud + 3, u"cloud only.cdg"),
      Song(1, u"c.cdg"),
  }));
  Shadows({{Cloud + 1, Online}, {Cloud + 2, Offline}});
  // Entry 4 is no karaoke song, 5 lies in the unusable folder and Cloud + 1 is shadowed by the
  // usable one. Cloud + 2 stays because the folder of its shadow is unusable, Cloud + 3 because it
  // has no shadow. The order is that of the array, not of the IDs: 9 comes before 3, and 1 is
  // last.
  EXPECT_EQ(Ids(u""), (std::vector<Int64>{9, 3, Cloud + 2, Cloud + 3, 1}));
  EXPECT_EQ(Ids(u"  ?! "), Ids(u"")) << "punctuation alone is no token";
}

TEST_F(KaraokeSearch, QueriesBecomeTokensThatMustAllOccurInTheSearchText) {
  Cat->SetKaraokeDeets(MakeDeetsArray({
      Song(1, u"Rock and Roll.cdg"),
      Song(2, u"roll over.cdg", u"Rock Me", u"Anyone"),
      Song(3, u"x.cdg", u"Don't Stop", u"Queen & Friends"),
      Song(4, u"folder/Sub-Title.cdg", u"", u"A.B.C"),
      Song(5, u"rockandroll.cdg"),
  }));
  // Tokens match as parts of words. "rock & roll" asks for rock, and, roll: "rockandroll" holds
  // all three, while entry 2 has no "and". The reverse fails, as the query "rockandroll" is one
  // token that the blanks in entry 1 break up. For "a b c" the b decides, since it occurs in entry
  // 4 alone.
  const struct {
    const char16_t* query;
    std::vector<Int64> ids;
  } cases[] = {
      {u"rock & roll", {1, 5}},     // rock, and, roll: anywhere, in any field
      {u"ROCK   roll", {1, 2, 5}},  // letter case and repeated blanks
      {u"roll rock", {1, 2, 5}},    // token order does not matter
      {u"dont", {3}},               // an apostrophe is dropped
      {u"don't stop", {3}},
      {u"queen and", {3}},  // "&" in the text is " and "
      {u"sub title", {4}},  // punctuation of the text is a blank
      {u"folder", {4}},     // the relative name's folder counts
      {u"a b c", {4}},      // single letters, each found somewhere
      {u"anyone rock me", {2}},
      {u"rockandroll", {5}},
      {u"zz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(c.query), c.ids) << StringToUTF8(c.query);
}

TEST_F(KaraokeSearch, AResultShowsArtistAndTitleOrItsMediaFileAndNamesItsParamsFile) {
  TSongID3Deets archived = Song(4, u"", u"", u"");
  // The relative name ends in a slash and so holds no file name. The media file then has to come
  // from the alias, after the colon and the folder.
  archived.relative_file_name = u"disc1/";
  archived.fileWithAlias = u"/p/00000000000000000007.parc:disc1/Track 01.cdg";
  Cat->SetKaraokeDeets(MakeDeetsArray({
      Song(1, u"dir/One.cdg", u"  Title One ", u"Artist"),
      Song(2, u"Two.cdg", u"Only Title"),
      Song(3, u"sub/Three.cdg", u"   ", u"   "),
      archived,
  }));
  const TSongSearchResults r = Cat->KaraokeFileSearch(u"");
  ASSERT_EQ(r.size(), 4u);
  // Blanks around the title are trimmed before it is joined to the artist. Without an artist the
  // title stands alone, and when both are blank the media file's name without its folder takes
  // their place.
  EXPECT_EQ(r[0].Display, u"Artist - Title One");
  EXPECT_EQ(r[1].Display, u"Only Title");
  EXPECT_EQ(r[2].Display, u"Three.cdg");
  EXPECT_EQ(r[3].FileName, u"/p/00000000000000000007.parc:disc1/Track 01.cdg");
  EXPECT_EQ(r[3].Display, u"Track 01.cdg");
  EXPECT_EQ(r[0].FileName, u"dir/One.cdg");
  EXPECT_EQ(r[0].MediaFile(), u"One.cdg");
  // The fields follow one another as relative name, media file, title and artist: "dir one cdg",
  // "one cdg", "title one", "artist". The file name therefore occurs twice, and letter case and
  // punctuation are gone.
  EXPECT_EQ(r[0].SearchText, u"dir one cdg one cdg title one artist");
  EXPECT_EQ(r[0].Score, 0);
  EXPECT_EQ(r[0].ParamsFile, ParamsIDToFilename(1));
  EXPECT_EQ(r[0].ParamsFile, Params + u"0/00000000000000000001.params");
}

TEST_F(KaraokeSearch, ResultsNameTheirParamsFilesAsTheCatalogueDoes) {
  SignIn(7, 501);
  // Song 2345 gets a cloud copy, so its params file is the one of Cloud + 77 and not one named
  // after 2345.
  SetCloudCopiesOfForeignIDs({{2345, CLOUD_PARAM_ID_BASE + 77}});
  Cat->SetKaraokeDeets(MakeDeetsArray({Song(1, u"a.cdg"), Song(2345, u"foreign.cdg"), Song(999999, u"b.cdg"),
                                       Song(Cloud + 5, u"cloud.cdg")}));
  const TSongSearchResults r = Cat->KaraokeFileSearch(u"");
  ASSERT_EQ(r.size(), 4u);
  for (const TSongSearchCandidate& c : r) EXPECT_EQ(c.ParamsFile, ParamsIDToFilename(c.ParamFileID));
  EXPECT_EQ(r[1].ParamsFile, ParamsIDToFilename(CLOUD_PARAM_ID_BASE + 77)) << "a foreign song's cloud copy";
  // The ID is padded to 20 digits, and the folder is named after the thousand it falls in: 999999
  // goes to 999000, and ID 1 to folder 0.
  EXPECT_EQ(r[2].ParamsFile, Params + u"999000/00000000000000999999.params");
}

TEST_F(KaraokeSearch, ASearchWithoutResultsLogsItsRejectionsAndAtMostFiveLocalNameHits) {
  std::vector<TSongID3Deets> all;
  // Entry 2 is rejected for its folder and entry 3 for its karaoke flag. With the shadowed cloud
  // entry added below, each of the three reasons in the log line counts exactly one of the 9
  // entries.
  for (int i = 1; i <= 7; ++i)
    all.push_back(Song(i, u"Yellow " + IntToStr(i) + u".cdg", u"", u"", i == 2 ? Offline : 0, i != 3));
  all.push_back(Song(Cloud + 8, u"Yellow cloud.cdg"));
  all.push_back(Song(20, u"Blue.cdg"));
  Cat->SetKaraokeDeets(MakeDeetsArray(all));
  Shadows({{Cloud + 8, Online}});
  TLogCapture log(u"KaraokeFileSearch");
  // The log shows the query as its tokens, lower case with single blanks and no "!". "submarine"
  // has 9 letters against the 6 of "yellow", so it is the one looked up in the file names.
  EXPECT_TRUE(Cat->KaraokeFileSearch(u"Yellow  Submarine!").empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  // Nothing holds "submarine": the longest token decides the diagnosis, so no entry is described.
  EXPECT_EQ(log.Lines()[0],
            u"KaraokeFileSearch \"yellow submarine\": 0 results of 9 entries (1 not karaoke, 1 "
            u"from song folders not usable now, 1 cloud copies of songs listed from their "
            u"folders); 0 local entries have \"submarine\" in their file name");

  log.Clear();
  // Now "yellow" is the longest token and the diagnosis has hits. It counts all 7 local entries,
  // also the unusable entry 2 and the non-karaoke entry 3, because it is there to show why a song
  // with that name was not listed.
  EXPECT_TRUE(Cat->KaraokeFileSearch(u"yellow zz").empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  const UnicodeString line = log.Lines()[0];
  EXPECT_EQ(line,
            AsLogged(u"KaraokeFileSearch \"yellow zz\": 0 results of 9 entries (1 not karaoke, 1 from "
                     u"song folders not usable now, 1 cloud copies of songs listed from their folders); "
                     u"7 local entries have \"yellow\" in their file name"
                     u"\r\n    #1 source 0 karaoke=True usable=True /k/Yellow 1.cdg"
                     u"\r\n    #2 source " +
                     IntToStr(Offline) +
                     u" karaoke=True usable=False /k/Yellow 2.cdg"
                     u"\r\n    #3 source 0 karaoke=False usable=True /k/Yellow 3.cdg"
                     u"\r\n    #4 source 0 karaoke=True usable=True /k/Yellow 4.cdg"
                     u"\r\n    #5 source 0 karaoke=True usable=True /k/Yellow 5.cdg"));
  EXPECT_EQ(line.find(u"#6"), UnicodeString::npos) << "at most five hits are described";
  EXPECT_EQ(line.find(u"cloud.cdg"), UnicodeString::npos) << "cloud entries are not looked at";

  log.Clear();
  Cat->SetKaraokeDeets(MakeDeetsArray({Song(1, u"x.cdg", u"", u"", 0, false)}));
  EXPECT_TRUE(Cat->KaraokeFileSearch(u"").empty());
  EXPECT_EQ(log.Lines(),
            std::vector<UnicodeString>{
                u"KaraokeFileSearch \"\": 0 results of 1 entries (1 not karaoke, 0 from song folders "
                u"not usable now, 0 cloud copies of songs listed from their folders); 0 local entries "
                u"have \"\" in their file name"});
}

TEST_F(KaraokeSearch, TheMemoFollowsEntriesWrittenInPlaceAndArraysReplacedWhole) {
  TDeetsArrayPtr deets = MakeDeetsArray({Song(1, u"a.cdg", u"Old Title"), Song(2, u"b.cdg")});
  Cat->SetKaraokeDeets(deets);
  EXPECT_EQ(Ids(u"old"), std::vector<Int64>{1});
  // The search above has filled the memo, so this write has to make the memo drop the old title,
  // or "old" would still find entry 1.
  ASSERT_TRUE(Cat->StoreKaraokeDeet(deets, 0, Song(1, u"a.cdg", u"New Title")));
  EXPECT_EQ(Ids(u"old"), std::vector<Int64>{});
  EXPECT_EQ(Ids(u"new"), std::vector<Int64>{1});
  // Only the source changes here, not a word of the text. Whether an entry is playable must follow
  // a write just as its text does.
  ASSERT_TRUE(Cat->StoreKaraokeDeet(deets, 1, Song(2, u"b.cdg", u"", u"", Offline)));
  EXPECT_EQ(Ids(u""), std::vector<Int64>{1});
  // This edits the array directly, without a call on the catalogue, so the memo has to notice
  // writes made through the array itself. Setting the source back to 0 makes entry 2 playable
  // again.
  deets->Update([](std::vector<TSongID3Deets>& all) {
    all[0].artist = u"Changed Artist";
    all[1].SourceID = 0;
    return 0;
  });
  EXPECT_EQ(Ids(u"changed"), std::vector<Int64>{1});
  EXPECT_EQ(Ids(u""), (std::vector<Int64>{1, 2}));

  // Entry 1 still matches by its title "New Title", and the appended entry by its file name.
  Cat->AppendKaraokeDeet(Song(3, u"c new.cdg"));
  EXPECT_EQ(Ids(u"new"), (std::vector<Int64>{1, 3}));
  Cat->SetKaraokeDeets(MakeDeetsArray({Song(7, u"z.cdg")}));
  EXPECT_EQ(Ids(u"new"), std::vector<Int64>{});
  EXPECT_EQ(Ids(u""), std::vector<Int64>{7});
  Cat->UnloadKaraoke(true);
  EXPECT_EQ(Ids(u""), std::vector<Int64>{});
}

// Results are read after their search: they show what their search found, whatever was written and
// searched since.
TEST_F(KaraokeSearch, ResultsReadLaterShowWhatTheirSearchFound) {
  TDeetsArrayPtr deets = MakeDeetsArray({Song(1, u"a.cdg", u"Old Title", u"Someone"), Song(2, u"b.cdg")});
  Cat->SetKaraokeDeets(deets);
  // Nothing in before or after is read until the entry has been rewritten, the array replaced and
  // a further search run. A result that looked up the catalogue's present state when read would
  // show song 7 or the new title.
  const TSongSearchResults before = Cat->KaraokeFileSearch(u"");
  ASSERT_TRUE(Cat->StoreKaraokeDeet(deets, 0, Song(1, u"renamed.cdg", u"New Title")));
  const TSongSearchResults after = Cat->KaraokeFileSearch(u"");
  Cat->SetKaraokeDeets(MakeDeetsArray({Song(7, u"z.cdg")}));
  EXPECT_EQ(Ids(u""), std::vector<Int64>{7});

  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0].Display, u"Someone - Old Title");
  EXPECT_EQ(before[0].FileName, u"a.cdg");
  EXPECT_EQ(before[0].SearchText, u"a cdg a cdg old title someone");
  EXPECT_EQ(after[0].Display, u"New Title");
  EXPECT_EQ(after[0].FileName, u"renamed.cdg");
  // Entry 2 was not written between the two searches, so both must give it the same text.
  EXPECT_EQ(before[1].SearchText, after[1].SearchText);
  std::vector<Int64> read;
  for (const TSongSearchCandidate& c : after) read.push_back(c.ParamFileID);
  EXPECT_EQ(read, (std::vector<Int64>{1, 2}));
}

// Searches from several threads while a worker rewrites entries and the array is replaced: every search
// sees whole entries (the texts that never change are always found).
TEST_F(KaraokeSearch, SearchesWhileWorkersWriteSeeWholeEntries) {
  std::vector<TSongID3Deets> all;
  for (int i = 0; i < 400; ++i) all.push_back(Song(i + 1, u"Stable " + IntToStr(i) + u".cdg"));
  Cat->SetKaraokeDeets(MakeDeetsArray(all));
  // The three searching threads share this counter, hence the atomic. It is read after Concur has
  // run all the procs, which also use Cat and the locals by reference.
  std::atomic<int> bad{0};
  std::vector<TProc> procs;
  procs.push_back([&] {
    for (int round = 0; round < 30; ++round) {
      // The array is fetched anew in each round, so that writes after an append go to the array
      // the catalogue then uses.
      const TDeetsArrayPtr given = Cat->GetKaraokeDeets();
      for (size_t i = 0; i < 400; i += 7)
        Cat->StoreKaraokeDeet(
            given, i,
            Song(static_cast<Int64>(i) + 1, u"Stable " + IntToStr(i) + u".cdg", u"Pass " + IntToStr(round)));
      // Rounds 9, 19 and 29 append, which gives the 3 "late" hits at the end. The name lacks
      // "stable", so the searchers' count of 400 holds throughout.
      if (round % 10 == 9) Cat->AppendKaraokeDeet(Song(1000 + round, u"late.cdg"));
    }
  });
  for (int s = 0; s < 3; ++s)
    procs.push_back([&] {
      for (int k = 0; k < 20; ++k) {
        const TSongSearchResults r = Cat->KaraokeFileSearch(u"stable");
        if (r.size() != 400) ++bad;
        for (const TSongSearchCandidate& c : r)
          if (c.SearchText.find(u"stable") == UnicodeString::npos || c.FileName.empty()) ++bad;
      }
    });
  Concur(procs);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Ids(u"late").size(), 3u);
  // Steps of 7 from 0 to 399 touch 58 entries (399 / 7 = 57, plus the first). They all carry the
  // title of round 29, so no write of the last round was lost, not even to the append that follows
  // it.
  EXPECT_EQ(Ids(u"pass 29").size(), 58u);
}

class OnlineSearch : public KaraokeSearch {
 protected:
  // ParamFileID starts as the remote ID. ResolveOnlineSearch replaces it with the ID of the
  // matching catalogue entry, which is why Kept can print it as the local one.
  static TParamFileInfo File(Int64 remote, const UnicodeString& name) {
    TParamFileInfo f;
    f.BookID = 77;
    f.ParamFileID = remote;
    f.FileName = name;
    f.SongID = 5;
    return f;
  }
  static TBookSearchResult Result(Int64 song, std::vector<TParamFileInfo> files) {
    TBookSearchResult r;
    r.SongID = song;
    r.Song = u"song " + IntToStr(song);
    r.Files = std::move(files);
    return r;
  }
  // "song:remote->local" per kept file.
  static std::vector<std::string> Kept(const TBookSearchResults& results) {
    std::vector<std::string> out;
    for (const TBookSearchResult& r : results.Entries)
      for (const TParamFileInfo& f : r.Files)
        out.push_back(std::to_string(r.SongID) + ":" + StringToUTF8(f.FileName) + "->" +
                      std::to_string(f.ParamFileID));
    return out;
  }
};

TEST_F(OnlineSearch, BookFilesAreMatchedByMediaNameOrStemAndTheLowerSourceWins) {
  // The relative name is just a folder, so "packed.cdg" can match this entry only through the
  // member name in its alias.
  TSongID3Deets archived = Song(40, u"disc/");
  archived.fileWithAlias = u"/p/00000000000000000009.parc:disc/Packed.cdg";
  Cat->SetKaraokeDeets(MakeDeetsArray({
      Song(10, u"dir/Twice.cdg"),
      Song(11, u"other/twice.CDG"),             // same name, same rank: ambiguous
      Song(20, u"Home.cdg", u"", u"", Online),  // a song folder ...
      Song(21, u"home.cdg"),                    // ... loses to the karaoke folder
      Song(22, u"Away.cdg"),                    // the karaoke folder wins, listed first or not
      Song(23, u"away.cdg", u"", u"", Online),
      Song(30, u"Stem Only.cdg"),
      Song(31, u"Unplugged.cdg", u"", u"", Offline),  // not playable here
      Song(Cloud + 1, u"Shadow.cdg"),                 // hidden while its song folder is usable
      Song(Cloud + 2, u"Cloud Song.mp4"),
      Song(32, u"Not Karaoke.mp3", u"", u"", 0, false),
      archived,
  }));
  Shadows({{Cloud + 1, Online}});
  TBookSearchResults results;
  // File 900 fits entries 10 and 11 equally well and is dropped rather than guessed. 901 is
  // matched by the name after its last backslash, whatever the letter case. 905 has no equal name,
  // so its stem "Stem Only" leads to entry 30. 910 has no name to match.
  results.Entries = {
      Result(1, {File(900, u"Twice.cdg"), File(901, u"X:\\Songs\\HOME.cdg")}),
      Result(2, {File(902, u"nothing.cdg"), File(903, u"unplugged.cdg"), File(904, u"shadow.cdg")}),
      Result(3, {File(905, u"/remote/Stem Only.zip"), File(906, u"away.cdg"), File(907, u"cloud song.mp4")}),
      Result(4, {File(908, u"not karaoke.mp3"), File(909, u"packed.cdg"), File(910, u"")}),
  };
  TLogCapture log(u"SEARCH-IDENTITY");
  Cat->ResolveOnlineSearch(results);
  // Entry 32 is matched although it is no karaoke song: the karaoke flag that keeps an entry out
  // of KaraokeFileSearch does not count here, while an unusable folder and a shadow do.
  EXPECT_EQ(Kept(results),
            (std::vector<std::string>{"1:X:\\Songs\\HOME.cdg->21", "3:/remote/Stem Only.zip->30",
                                      "3:away.cdg->22", "3:cloud song.mp4->" + std::to_string(Cloud + 2),
                                      "4:not karaoke.mp3->32", "4:packed.cdg->40"}));
  // All three files of result 2 are dropped, and a result left without files goes too. In those
  // that stay, the song and book fields are unchanged.
  ASSERT_EQ(results.Entries.size(), 3u);
  EXPECT_EQ(results.Entries[0].Song, u"song 1");
  EXPECT_EQ(results.Entries[0].Files[0].BookID, 77);
  // One line is logged for each kept file, in the order of the results, with the name as the book
  // gave it.
  ASSERT_EQ(log.Lines().size(), 6u);
  EXPECT_EQ(log.Lines()[1], u"SEARCH-IDENTITY: remote=905 library=30 media=/remote/Stem Only.zip");
}

// The catalogue has no entries here, so result 1 loses its one file, while result 2 had none from
// the start. Both are removed.
TEST_F(OnlineSearch, ResultsWithNoKnownFileAreRemoved) {
  TBookSearchResults results;
  results.Entries = {Result(1, {File(1, u"a.cdg")}), Result(2, {})};
  Cat->ResolveOnlineSearch(results);
  EXPECT_TRUE(results.Entries.empty());
}

}  // namespace
}  // namespace zp::test
