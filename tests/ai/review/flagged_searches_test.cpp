// The review of flagged searches on the upgraded schema, searched on the token index built for real from
// the test's book (its cache files under the test's data folder), with a scripted model: an empty queue;
// a song moved to its right artist shows there at once in the running search while the old artist keeps
// its other songs; a declined move adds no artist; an outage leaves the row for the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "ai/review/flagged_searches.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "review_chat_fixture.h"
#include "songbook/token_search.h"

namespace zp {
namespace {

class FlaggedSearches : public test::ReviewChatFixture {
 protected:
  void SetUp() override {
    ReviewChatFixture::SetUp();
    MasterLink.Execute("UPDATE flaggedsearch SET aiexamined=1");
    GCHSearchEnabled = false;
    DeleteFolder(TokenFolder(), true);
  }
  void TearDown() override {
    GCHSearchEnabled = true;
    ReviewChatFixture::TearDown();
  }
  std::vector<UnicodeString> Run() {
    std::vector<UnicodeString> lines;
    AIAssistReexamineFlaggedSearches(*Q, [&](const UnicodeString& s) { lines.push_back(s); });
    return lines;
  }
  std::string Row(const std::string& phrase) {
    return Cells("SELECT aiexamined, coalesce(ainotes,'') FROM flaggedsearch WHERE searchphrase=" +
                 MasterLink.Literal(phrase));
  }
  // A verified song of the artist in the book, credited to it as the token index reads credits.
  Int64 BookSong(Int64 book, Int64 artist, const std::string& name) {
    const Int64 s = SongOf(artist, name, 1);
    MasterLink.Execute("UPDATE feat SET ranking=-1 WHERE songid=" + N(s));
    InBook(book, s);
    return s;
  }
  // The artist the running search shows for the phrase's hit of the song (0: no hit).
  Int64 ShownArtist(const std::string& phrase, Int64 song) {
    for (const TBookSearchResult& e : Q->Search(UTF8ToString(phrase), false).Entries)
      if (e.SongID == song) return e.ArtistID;
    return 0;
  }
  // The songs (or artists) of the phrase's first hits in order of first appearance, as the review numbers
  // them.
  std::vector<Int64> Listed(const std::string& phrase, bool songs) {
    std::vector<Int64> ids;
    const auto entries = Q->Search(UTF8ToString(phrase), false).Entries;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(FlaggedListedHits); ++i) {
      const Int64 id = songs ? entries[i].SongID : entries[i].ArtistID;
      if (id >= 1 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
  }
  // The 1-based number of id in ids, as an answer (empty when it is not there).
  static std::string Number(const std::vector<Int64>& ids, Int64 id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? std::string() : std::to_string(it - ids.begin() + 1);
  }
  // The body of the first chat request that holds marker (the history, JSON-escaped).
  std::string Screen(const std::string& marker) {
    for (const auto& r : Chat.Requests())
      if (r.Body.find(marker) != std::string::npos) return r.Body;
    return "";
  }
  // How often the question was put in the conversation: its occurrences in the last request's history.
  size_t TimesAsked(const std::string& question) {
    std::string last;
    for (const auto& r : Chat.Requests())
      if (r.Target.find("/chat/completions") != std::string::npos) last = r.Body;
    size_t n = 0;
    for (size_t at = last.find(question); at != std::string::npos; at = last.find(question, at + 1)) ++n;
    return n;
  }
  static std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
  // Replies in this order.
  void Answers(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) Chat.Answer(a);
  }
  // Builds the book's index as the search front would and checks the cache was written.
  void Index(Int64 book) {
    Q->TokenLists.clear();
    DeleteFolder(TokenFolder(), true);
    Q->SearchBookID = book;
    Q->NeedTokenLists(nullptr, false, book, false);
    ASSERT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt"));
  }
};

TEST_F(FlaggedSearches, AnEmptyQueueAsksNothing) {
  EXPECT_EQ(Run(), std::vector<UnicodeString>{u"No flagged searches to process"});
  EXPECT_EQ(Chat.ChatCount(), 0u);
}

TEST_F(FlaggedSearches, ASongMovedToItsRightArtistShowsThereAtOnce) {
  const Int64 book = NewBook();
  const Int64 right = Artist("Doctor Quill");
  BookSong(book, right, "Morning Rise");
  const Int64 wrong = Artist("Doctor Quill Tribute");
  const Int64 moved = BookSong(book, wrong, "Night Fall");
  const Int64 stays = BookSong(book, wrong, "Tribute Anthem");
  Filing(book, moved);
  Index(book);
  ASSERT_EQ(ShownArtist("doctor quill night fall", moved), wrong);
  Q->FlagSearchForReview(book, u"doctor quill night fall");

  On("PREVIOUS ACTIONS THIS SESSION: MOVED[\\s\\S]*Enter choice \\[1-7\\]>", "6");
  On("Enter choice \\[1-7\\]>", "5");
  On("Which song is filed under the wrong artist\\?", "1");
  On("What is the CORRECT artist name for this song\\?", "Doctor Quill");
  On("Does this song already exist under this artist\\?", "0");
  On("Confirm: MOVE", "Y");
  On("Enter choice \\[1-4\\]>", "3");
  Run();

  EXPECT_EQ(Cells("SELECT artistid FROM song WHERE songid=" + N(moved)), N(right));
  const std::string row = Row("doctor quill night fall");
  EXPECT_EQ(row.substr(0, 2), "1|");
  EXPECT_NE(row.find("MOVED SONG: ARTIST=\"Doctor Quill Tribute\" SONG=\"Night Fall\" (#" + N(moved) +
                     ") to ARTIST=\"Doctor Quill\""),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("Phase 2: AI found no misfiled tracks or mismatched raw files"), std::string::npos)
      << row;
  EXPECT_EQ(ShownArtist("doctor quill night fall", moved), right);
  EXPECT_EQ(ShownArtist("tribute anthem", stays), wrong);
  EXPECT_FALSE(FileExistsEx(TokenFolder() + u"checksum.txt"));
}

TEST_F(FlaggedSearches, ADeclinedMoveAddsNoArtistAndAnOutageLeavesTheRow) {
  const Int64 book = NewBook();
  const Int64 wrong = Artist("Lonely Lantern Crew");
  const Int64 song = BookSong(book, wrong, "Paper Lantern Waltz");
  Index(book);
  Q->FlagSearchForReview(book, u"paper lantern waltz");
  On("PREVIOUS ACTIONS THIS SESSION: Song move cancelled[\\s\\S]*Enter choice \\[1-7\\]>", "7");
  On("Enter choice \\[1-7\\]>", "5");
  On("Which song is filed under the wrong artist\\?", "1");
  On("What is the CORRECT artist name for this song\\?", "Nobody Ever Named This");
  On("Confirm: MOVE", "N");
  const auto lines = Run();
  EXPECT_EQ(Cells("SELECT count(*) FROM artist WHERE name='Nobody Ever Named This'"), "0");
  EXPECT_EQ(Cells("SELECT artistid FROM song WHERE songid=" + N(song)), N(wrong));
  EXPECT_EQ(Row("paper lantern waltz"), "1|Song move cancelled; Phase 1: NEEDS HUMAN REVIEW");
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"No tracks or paramfiles to examine"), lines.end());
  EXPECT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt")) << "nothing remapped, the cache stays";

  Q->FlagSearchForReview(book, u"paper lantern");
  Chat.Reply({503, "{\"error\":\"stand-in outage\"}", 0});
  Run();
  EXPECT_EQ(Row("paper lantern"), "0|");
}

// Phase 2 on a book with 25 filings of one song and a raw file name of another song that is mapped to
// the wrong song: the listing, the remap that removes the stale booksong row, the refile of a track
// numbered after the first song's tracks.
TEST_F(FlaggedSearches, TracksAreRefiledAndRawFilesRemappedInTheFlaggedBook) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Zorbly Quint");
  const Int64 alpha = BookSong(book, a, "Alpha Song"), beta = BookSong(book, a, "Beta Song");
  std::vector<Int64> alphaTracks;
  for (int i = 0; i < 25; ++i) alphaTracks.push_back(Filing(book, alpha));
  const Int64 betaTrack = Filing(book, beta);
  auto rawFile = [&](const std::string& name, Int64 song, Int64 paramfileid) {
    MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid) VALUES (" + MasterLink.Literal(name) +
                       ", " + N(song) + ")");
    MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" + N(book) +
                       ", " + MasterLink.Literal(name) + ", 5, " + N(paramfileid) + ")");
  };
  rawFile("ALPHA SONG (karaoke) zq.cdg", alpha, 5000000001);  // the song's name in other letters: no mismatch
  rawFile("Delta Tune zq.cdg", beta, 5000000002);
  Index(book);
  Q->FlagSearchForReview(book, u"zorbly quint");
  // The unique songs in the order the review will list them.
  std::vector<Int64> order;
  for (const TBookSearchResult& e : Q->Search(u"zorbly quint", false).Entries)
    if (e.SongID >= 1 && std::find(order.begin(), order.end(), e.SongID) == order.end())
      order.push_back(e.SongID);
  ASSERT_EQ(order.size(), 2u);
  const bool alphaFirst = order[0] == alpha;
  const Int64 betaNumber = alphaFirst ? 26 : 1;

  for (const char* answer : std::initializer_list<const char*>{
           "6",                                            // phase 1
           "2", "1", "Delta Tune", "same", "0", "Y", "0",  // remap RawFile 1
           "1", nullptr, "Gamma Song", "SAME", "0", "0",   // refile Beta's track
           "3"})
    Chat.Answer(answer ? answer : std::to_string(betaNumber));
  Run();

  const std::string delta =
      Cells("SELECT songid FROM song WHERE artistid=" + N(a) + " AND name='Delta Tune'");
  const std::string gamma =
      Cells("SELECT songid FROM song WHERE artistid=" + N(a) + " AND name='Gamma Song'");
  ASSERT_FALSE(delta.empty());
  ASSERT_FALSE(gamma.empty());
  EXPECT_EQ(Cells("SELECT songid, certainty, human FROM raw_file_match2 WHERE filename='Delta Tune zq.cdg'"),
            delta + "|1|1");
  EXPECT_EQ(Cells("SELECT count(*) FROM booksong WHERE bookid=" + N(book) + " AND songid=" + N(beta)), "0")
      << "the last raw file of the old song left the book";
  EXPECT_EQ(Cells("SELECT count(*) FROM booksong WHERE bookid=" + N(book) + " AND songid IN (" + delta + "," +
                  gamma + ")"),
            "2");
  EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(betaTrack)), gamma);
  EXPECT_EQ(Cells("SELECT count(*) FROM filings WHERE songid=" + N(alpha)), "25");
  EXPECT_EQ(Cells("SELECT aiexamined FROM flaggedsearch WHERE searchphrase='zorbly quint'"), "1");

  // The first phase-2 screen as the model saw it (JSON-escaped in the request).
  std::string screen;
  for (const auto& r : Chat.Requests())
    if (r.Body.find("PHASE 2: TRACK EXAMINATION") != std::string::npos) {
      screen = r.Body;
      break;
    }
  const std::string a1 = alphaFirst ? "1" : "2";
  EXPECT_NE(screen.find("(25 filings, 1 raw files)"), std::string::npos);
  EXPECT_NE(screen.find("(1 filings, 1 raw files, 1 RAW FILE MISMATCHES)"), std::string::npos);
  EXPECT_NE(screen.find("   RawFile 1: \\\"Delta Tune zq.cdg\\\" [ParamFileID:5000000002]"),
            std::string::npos);
  EXPECT_EQ(screen.find("ALPHA SONG (karaoke)"), std::string::npos);
  EXPECT_NE(screen.find("   ... and 5 more tracks"), std::string::npos);
  EXPECT_NE(screen.find("   Track " + std::to_string(alphaFirst ? 20 : 21) + ": a - entry"),
            std::string::npos);
  EXPECT_EQ(screen.find("   Track " + std::to_string(alphaFirst ? 21 : 22) + ": "), std::string::npos);
  EXPECT_NE(screen.find("   Track " + std::to_string(betaNumber) + ": a - entry"), std::string::npos);
}

// A model that keeps choosing an action gets ten phase-1 passes; keeping and deleting one number is refused.
TEST_F(FlaggedSearches, PhaseOneEndsAfterTenPasses) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Tenfold Tessaly");
  BookSong(book, a, "Loop Song One");
  BookSong(book, a, "Loop Song Two");
  Index(book);
  Q->FlagSearchForReview(book, u"tenfold tessaly");
  On("Enter choice \\[1-7\\]>", "2");
  On("Enter the NUMBER of the song to KEEP:", "1");
  On("Enter the NUMBER of the song to DELETE", "1");
  Run();
  std::string notes = "1|Invalid selection for song merge";
  for (int i = 1; i < 10; ++i) notes += "; Invalid selection for song merge";
  EXPECT_EQ(Row("tenfold tessaly"), notes);
  EXPECT_EQ(Asked("PHASE 1: ARTISTS"), 30u)
      << "each pass asks the menu, the song to keep and the one to delete";
}

// A model that keeps refusing the menu ends the review with the error in the notes; the row is closed.
TEST_F(FlaggedSearches, AnErrorClosesTheRowWithTheErrorInTheNotes) {
  const Int64 book = NewBook();
  BookSong(book, Artist("Stubborn Stellan"), "Refusal Reel");
  Index(book);
  Q->FlagSearchForReview(book, u"stubborn stellan");
  On("Enter choice \\[1-7\\]>", "banana");
  Run();
  EXPECT_EQ(Row("stubborn stellan"), "1|ERROR: ECritical: GPT is hallucinating, abort.");
}

// A corrected name that differs only by blanks at its ends changes nothing; the second pass says "no
// problem".
TEST_F(FlaggedSearches, ARenameOfBlanksOnlyChangesNothing) {
  const struct {
    const char* phrase;
    std::vector<std::string> answers;  // the menu, the number, the corrected name, the second menu
    const char* note;
  } cases[] = {
      {"blankly renamed", {"4", "1", "  Renamed  ", "6"}, "No change to song name"},
      {"spacious tune", {"3", "1", "  Spacious  ", "6"}, "No change to artist name"},
  };
  for (const auto& c : cases) {
    const std::string phrase = c.phrase;
    const std::string first = phrase.substr(0, phrase.find(' ')),
                      second = phrase.substr(phrase.find(' ') + 1);
    const Int64 book = NewBook();
    const Int64 a = Artist(std::string(1, static_cast<char>(std::toupper(first[0]))) + first.substr(1));
    BookSong(book, a, std::string(1, static_cast<char>(std::toupper(second[0]))) + second.substr(1));
    Index(book);
    Q->FlagSearchForReview(book, UTF8ToString(phrase));
    Answers(c.answers);
    Run();
    EXPECT_EQ(Row(phrase), "1|" + std::string(c.note) + "; Phase 1: AI found no artist/song problems")
        << phrase;
    EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE artistid=" + N(a) + " AND name=" +
                    MasterLink.Literal(std::string(1, static_cast<char>(std::toupper(second[0]))) +
                                       second.substr(1))),
              "1");
    EXPECT_EQ(Cells("SELECT name FROM artist WHERE artistid=" + N(a)),
              std::string(1, static_cast<char>(std::toupper(first[0]))) + first.substr(1));
  }
}

// Choice 1: a declined merge changes nothing; a confirmed one moves the deleted artist's songs to the kept
// artist in the database and, through the artist remap, in the running search.
TEST_F(FlaggedSearches, DuplicateArtistsAreMergedIntoTheKeptOne) {
  const Int64 book = NewBook();
  const Int64 kept = Artist("Velvet Orrin");
  const Int64 harbor = BookSong(book, kept, "Harbor Lights");
  const Int64 dup = Artist("Velvet Orrin Band");
  const Int64 copper = BookSong(book, dup, "Copper Sky");
  Index(book);
  ASSERT_EQ(ShownArtist("copper sky", copper), dup);
  const auto artists = Listed("velvet orrin", false);
  const std::string k = Number(artists, kept), d = Number(artists, dup);
  ASSERT_FALSE(k.empty() || d.empty());
  Q->FlagSearchForReview(book, u"velvet orrin");
  Answers({"1", k, d, "N", "1", k, d, "Y", "6"});
  Run();

  EXPECT_EQ(Row("velvet orrin"), "1|Artist merge cancelled; MERGED ARTIST: \"Velvet Orrin Band\" (#" +
                                     N(dup) + ") into \"Velvet Orrin\" (#" + N(kept) +
                                     "); Phase 1: AI found no artist/song problems");
  EXPECT_EQ(Cells("SELECT artistid FROM song WHERE songid IN (" + N(harbor) + "," + N(copper) +
                  ") ORDER BY songid"),
            N(kept) + ";" + N(kept));
  EXPECT_EQ(Cells("SELECT count(*) FROM artist WHERE artistid=" + N(dup)), "0");
  EXPECT_EQ(ShownArtist("copper sky", copper), kept);
  EXPECT_EQ(ShownArtist("harbor lights", harbor), kept);
  EXPECT_FALSE(FileExistsEx(TokenFolder() + u"checksum.txt"));
}

// Choice 3: a corrected name that no other artist has renames the artist in place; one that another
// artist has merges into that artist, and the running search shows the songs under it. An artist whose
// name differs from the corrected one only in letter case stays apart and is not taken for the result.
TEST_F(FlaggedSearches, AnArtistNameCorrectionRenamesOrMerges) {
  const struct {
    const char* from;
    const char* to;
    bool taken;        // an artist of the corrected name exists already
    const char* twin;  // an older artist of the corrected name in other letters ("": none)
    const char* song;
  } cases[] = {
      {"Perin Oakshade", "Perrin Oakshade", false, "", "Lamp Song"},
      {"Mira Vel", "Mira Vell", true, "", "Glass River"},
      {"Salow Fenn", "Sallow Fenn", false, "SALLOW FENN", "Reed Call"},
      {"Tova Brine", "Tova Brinn", true, "TOVA BRINN", "Salt Stair"},
  };
  for (const auto& c : cases) {
    const Int64 twin = *c.twin ? Artist(c.twin) : 0;
    const Int64 book = NewBook();
    const Int64 a = Artist(c.from);
    const Int64 other = c.taken ? Artist(c.to) : 0;
    const Int64 song = BookSong(book, a, c.song);
    Index(book);
    const std::string phrase = Lower(std::string(c.from) + " " + c.song);
    Q->FlagSearchForReview(book, UTF8ToString(phrase));
    Answers({"3", "1", c.to, "Y", "6"});
    Run();

    const Int64 to = c.taken ? other : a;
    EXPECT_EQ(Row(phrase), "1|RENAMED ARTIST: \"" + std::string(c.from) + "\" (#" + N(a) + ") to \"" + c.to +
                               "\"; Phase 1: AI found no artist/song problems")
        << phrase;
    EXPECT_EQ(Cells("SELECT a.artistid, a.name FROM song s JOIN artist a ON a.artistid=s.artistid WHERE "
                    "s.songid=" +
                    N(song)),
              N(to) + "|" + c.to)
        << phrase;
    EXPECT_EQ(Cells("SELECT count(*) FROM artist WHERE artistid=" + N(a)), c.taken ? "0" : "1") << phrase;
    EXPECT_EQ(ShownArtist(phrase, song), to) << phrase;
    EXPECT_FALSE(FileExistsEx(TokenFolder() + u"checksum.txt")) << phrase;
    if (twin) EXPECT_EQ(Cells("SELECT name FROM artist WHERE artistid=" + N(twin)), c.twin) << phrase;
  }
}

// Choice 4: a corrected song name renames the song in place, or merges it into the artist's song of that
// name; the running search shows the result, never an older song of the name in other letters.
TEST_F(FlaggedSearches, ASongNameCorrectionRenamesOrMergesApartFromItsCaseTwin) {
  const struct {
    const char* artist;
    const char* from;
    const char* to;
    bool taken;  // the artist has a song of the corrected name already
  } cases[] = {
      {"Wren Hollis", "Lamp Sng", "Lamp Song", false},
      {"Dara Quell", "Ember Wlk", "Ember Walk", true},
  };
  for (const auto& c : cases) {
    const Int64 book = NewBook();
    const Int64 a = Artist(c.artist);
    std::string upper = c.to;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Int64 twin = SongOf(a, upper, 1);  // older, not in the book
    const Int64 song = BookSong(book, a, c.from);
    const Int64 other = c.taken ? SongOf(a, c.to, 1) : 0;
    Index(book);
    const std::string phrase = Lower(std::string(c.artist) + " " + c.from);
    Q->FlagSearchForReview(book, UTF8ToString(phrase));
    Answers({"4", "1", c.to, "Y", "6"});
    Run();

    const Int64 to = c.taken ? other : song;
    EXPECT_EQ(Row(phrase), "1|RENAMED SONG: ARTIST=\"" + std::string(c.artist) + "\" SONG=\"" + c.from +
                               "\" (#" + N(song) + ") to SONG=\"" + c.to +
                               "\"; Phase 1: AI found no artist/song problems")
        << phrase;
    EXPECT_EQ(Cells("SELECT songid, name FROM song WHERE artistid=" + N(a) + " ORDER BY songid"),
              N(twin) + "|" + upper + ";" + N(to) + "|" + c.to)
        << phrase;
    EXPECT_EQ(ShownArtist(phrase, to), a) << phrase;
    EXPECT_EQ(ShownArtist(phrase, twin), 0) << phrase;
  }
}

// Choice 5 with the song already under the right artist: the model picks it from that artist's songs, the
// wrong entry is merged into it (its track follows), and the running search shows the right song under
// the right artist while the old artist keeps its other song. No artist is added.
TEST_F(FlaggedSearches, ASongOfTheWrongArtistMergesIntoTheRightArtistsSong) {
  const Int64 book = NewBook();
  const Int64 right = Artist("Captain Wrenly");
  BookSong(book, right, "Morning Rise");
  const Int64 target = BookSong(book, right, "Night Tide");
  const Int64 wrong = Artist("Captain Wrenly Tribute");
  const Int64 dup = BookSong(book, wrong, "Night Tide");
  const Int64 stays = BookSong(book, wrong, "Tribute Anthem");
  const Int64 track = Filing(book, dup);
  Index(book);
  const std::string phrase = "captain wrenly night tide";
  const std::string n = Number(Listed(phrase, true), dup);
  ASSERT_FALSE(n.empty());
  Q->FlagSearchForReview(book, UTF8ToString(phrase));
  // The right artist's songs by name: Morning Rise, Night Tide.
  Answers({"5", n, "Captain Wrenly", "2", "Y", "6", "3"});
  Run();

  EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE songid=" + N(dup)), "0");
  EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(track)), N(target));
  EXPECT_EQ(Cells("SELECT count(*) FROM artist WHERE name='Captain Wrenly'"), "1");
  EXPECT_EQ(Row(phrase), "1|MERGED SONG: ARTIST=\"Captain Wrenly Tribute\" SONG=\"Night Tide\" (#" + N(dup) +
                             ") into ARTIST=\"Captain Wrenly\" SONG=\"Night Tide\" (#" + N(target) +
                             "); Phase 1: AI found no artist/song problems; Phase 2: AI found no misfiled "
                             "tracks or mismatched raw files");
  EXPECT_NE(Screen("Confirm: MERGE ARTIST=")
                .find("Confirm: MERGE ARTIST=\\\"Captain Wrenly Tribute\\\" "
                      "SONG=\\\"Night Tide\\\" into ARTIST=\\\"Captain Wrenly\\\" "
                      "SONG=\\\"Night Tide\\\"?"),
            std::string::npos);
  EXPECT_EQ(ShownArtist(phrase, target), right);
  EXPECT_EQ(ShownArtist(phrase, dup), 0) << "the merged-away song left the running index";
  EXPECT_EQ(ShownArtist("tribute anthem", stays), wrong);
}

// Choice 5 without a match picked, to an artist that has the song's name twice (in other letters, older,
// and exactly): the move merges it into the exact spelling, and the running search shows that song.
TEST_F(FlaggedSearches, ASongMovedToAnArtistWithItsNameTwiceTakesTheExactSpelling) {
  const Int64 book = NewBook();
  const Int64 right = Artist("Hale Corwin");
  const Int64 twin = SongOf(right, "NIGHT BELL", 1);
  const Int64 exact = SongOf(right, "Night Bell", 1);
  const Int64 wrong = Artist("Hale Corwin Revue");
  const Int64 song = BookSong(book, wrong, "Night Bell");
  const Int64 track = Filing(book, song);
  Index(book);
  const std::string phrase = "hale corwin revue night bell";
  Q->FlagSearchForReview(book, UTF8ToString(phrase));
  Answers({"5", "1", "Hale Corwin", "0", "Y", "6"});
  Run();

  EXPECT_EQ(Row(phrase), "1|MOVED SONG: ARTIST=\"Hale Corwin Revue\" SONG=\"Night Bell\" (#" + N(song) +
                             ") to ARTIST=\"Hale Corwin\"; Phase 1: AI found no artist/song problems");
  EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(track)), N(exact));
  EXPECT_EQ(ShownArtist(phrase, exact), right);
  EXPECT_EQ(ShownArtist(phrase, twin), 0);
}

// Phase 2 of a search flagged without a book (id 0) or with a negative one: no raw files of any book are
// listed, the song line has no raw-file summary, and choice 2 finds nothing to remap.
TEST_F(FlaggedSearches, WithoutABookPhaseTwoListsNoRawFiles) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Orla Vance");
  const Int64 song = BookSong(book, a, "Quiet Tide");
  Filing(book, song);
  MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid) VALUES ('Wrong Name ov.cdg', " +
                     N(song) + ")");
  MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" + N(book) +
                     ", 'Wrong Name ov.cdg', 5, 5000000011)");
  Index(book);
  const struct {
    Int64 bookid;
    const char* phrase;
  } cases[] = {{0, "orla vance quiet tide"}, {-1, "quiet tide orla"}};
  for (const auto& c : cases) {
    Chat.ClearRequests();
    Q->FlagSearchForReview(c.bookid, UTF8ToString(c.phrase));
    Answers({"6", "2", "3"});
    Run();
    EXPECT_EQ(Row(c.phrase),
              "1|Phase 1: AI found no artist/song problems; No mismatched raw files found; "
              "Phase 2: AI found no misfiled tracks or mismatched raw files")
        << c.bookid;
    const std::string screen = Screen("PHASE 2: TRACK EXAMINATION");
    EXPECT_NE(screen.find("SongID:" + N(song) + "] (1 filings)\\r\\n"), std::string::npos) << c.bookid;
    EXPECT_EQ(screen.find("MISMATCHED RAW FILES (from"), std::string::npos) << c.bookid;
    EXPECT_EQ(screen.find("RawFile 1:"), std::string::npos) << c.bookid;
    EXPECT_EQ(screen.find("raw files,"), std::string::npos) << c.bookid;
  }
  EXPECT_EQ(Cells("SELECT songid FROM raw_file_match2 WHERE filename='Wrong Name ov.cdg'"), N(song));
}

// Hits whose songs are gone since the index was built leave only the artist: the song choices find
// nothing to work on and ask nothing more, one artist cannot be merged, and phase 2 has no song.
TEST_F(FlaggedSearches, ArtistOnlyHitsLeaveTheSongChoicesNothing) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Solo Marrow");
  const Int64 gone = BookSong(book, a, "Ghost Entry");
  Index(book);
  MasterLink.Execute("DELETE FROM song WHERE songid=" + N(gone));
  Q->FlagSearchForReview(book, u"solo marrow");
  const struct {
    const char* choice;
    const char* result;
  } cases[] = {{"2", "Not enough songs to merge"},
               {"4", "No songs to correct"},
               {"5", "No songs to move"},
               {"1", "Not enough artists to merge"},
               {"6", "Phase 1: AI found no artist/song problems"}};
  std::string notes;
  for (const auto& c : cases) {
    Chat.Answer(c.choice);
    notes += (notes.empty() ? "" : "; ") + std::string(c.result);
  }
  const auto lines = Run();
  EXPECT_EQ(Row("solo marrow"), "1|" + notes);
  EXPECT_EQ(Chat.ChatCount(), std::size(cases)) << "only the menu is asked";
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), u"Skipping stale song #" + IntToStr(gone) + u" (merged/deleted)"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Phase 2: All songs are stale"), lines.end());
  EXPECT_EQ(Screen("PHASE 1").find("SongID:"), std::string::npos) << "no song is listed";
}

// A model that never answers 0 in the refile or the remap loop is stopped after eight rounds; the next
// pass asks the menu again.
TEST_F(FlaggedSearches, TheRefileAndRemapLoopsStopAfterEightRounds) {
  const struct {
    const char* artist;
    const char* choice;
    std::vector<std::string> round;
    const char* question;
    std::string result;
  } cases[] = {
      {"Octo Loop",
       "1",
       {"1", "Beta Loop", "same", "2"},
       "Which track number is misfiled? (0 when done):",
       "REFILED track 1 from ARTIST=\"Octo Loop\" SONG=\"Alpha Loop\" to ARTIST=\"Octo Loop\" SONG=\"Beta "
       "Loop\""},
      // Every remap declined: nothing is written.
      {"Nona Loop",
       "2",
       {"1", "Beta Loop", "same", "2", "N"},
       "Which RawFile number is mismatched? (0 when done):",
       ""},
  };
  for (const auto& c : cases) {
    const Int64 book = NewBook();
    const Int64 a = Artist(c.artist);
    const Int64 alpha = BookSong(book, a, "Alpha Loop");
    const Int64 beta = SongOf(a, "Beta Loop", 1);  // not in the book: no hit of its own
    const Int64 track = Filing(book, alpha);
    MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid) VALUES ('Zeta Tune " + N(book) +
                       ".cdg', " + N(alpha) + ")");
    MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" + N(book) +
                       ", 'Zeta Tune " + N(book) + ".cdg', 5, 5000000021)");
    Index(book);
    const std::string phrase = Lower(c.artist) + " alpha";
    Q->FlagSearchForReview(book, UTF8ToString(phrase));
    Chat.ClearRequests();
    std::vector<std::string> answers{"6", c.choice};
    for (int i = 0; i < TStatefulChatClient::MaxRefusals; ++i)
      answers.insert(answers.end(), c.round.begin(), c.round.end());
    answers.push_back("3");
    Answers(answers);
    Run();

    std::string done;
    for (int i = 0; i < TStatefulChatClient::MaxRefusals && !c.result.empty(); ++i)
      done += (done.empty() ? "" : "; ") + c.result;
    EXPECT_EQ(Row(phrase), "1|Phase 1: AI found no artist/song problems; " +
                               (done.empty() ? std::string("No raw files remapped") : done) +
                               "; Phase 2: AI found no misfiled tracks or mismatched raw files")
        << c.artist;
    EXPECT_EQ(TimesAsked(c.question), static_cast<size_t>(TStatefulChatClient::MaxRefusals)) << c.artist;
    EXPECT_EQ(TimesAsked("Enter choice [1-4]>"), 2u) << c.artist;
    EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(track)), N(c.result.empty() ? alpha : beta))
        << c.artist;
    EXPECT_EQ(Cells("SELECT songid FROM raw_file_match2 WHERE filename='Zeta Tune " + N(book) + ".cdg'"),
              N(alpha))
        << c.artist;
    EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE artistid=" + N(a)), "2") << c.artist;
  }
}

}  // namespace
}  // namespace zp
