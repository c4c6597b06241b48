// The token index: its bucket rules, the bucket files and their checksum, and the index built from a
// generated catalogue of a book on a database the schema upgrade built, saved and loaded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>

#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

TEST(TokenIndexRules, BucketsStopWordsAndSplitting) {
  const std::pair<const char16_t*, NativeInt> buckets[] = {{u"", 0}, {u"a", 97}, {u"ab", 45}, {u"the", 121}};
  for (const auto& [token, index] : buckets) EXPECT_EQ(GetTreeIndex(token), index) << StringToUTF8(token);
  const std::pair<const char16_t*, bool> words[] = {{u"The", true},  {u"the", false}, {u"&", false},
                                                    {u"   ", false}, {u"", false},    {u"it", false},
                                                    {u"its", true}};
  for (const auto& [word, significant] : words)
    EXPECT_EQ(WordIsSignificant(word), significant) << "'" << StringToUTF8(word) << "'";
  auto pieces = ParseIntoTokens(u"Crosby, Stills,  Nash");
  EXPECT_EQ(pieces->o()->GetCount(), 4);
  EXPECT_EQ(pieces->o()->GetStrings(1), u"Stills");
  EXPECT_EQ(pieces->o()->GetStrings(2), u"");
  // Every white-space character splits, so no word ever holds a line break.
  const std::vector<UnicodeString> split = SplitTokenWords(u"one\ntwo\r\nthree\tfour");
  const std::vector<UnicodeString> want = {u"one", u"two", u"", u"three", u"four"};
  EXPECT_EQ(split, want);
  EXPECT_EQ(TokenWordCount(u""), 0);
  EXPECT_EQ(TokenWordCount(u"Dr Hook dr hook"), 4);
}

TEST(TokenBuckets, EveryHitAppendsAndTheFileKeepsEveryField) {
  TOwned<TKTokenList> list(New<TKTokenList>());
  const TTokenText artist(u"Dr Hook dr hook"), full(u"Dr Hook dr hook Sylvia's Mother sylvias mother");
  list->HitToken(u"mother", u's', 7, 70, artist, full, 21);
  list->HitToken(u"mother", u's', 7, 70, artist, full, 21);
  list->HitToken(u"hook", u'a', 7, 70, artist, TTokenText(), 2);
  // A text holding line breaks (a name imported with one) must not shift the nine-line records.
  list->HitToken(u"odd\r\nword", u'f', 8, 80, TTokenText(u"Odd\nName odd name"), TTokenText(u"x\r\ny"), 2);
  // Texts beyond ASCII are written as UTF-8 and read back as they were.
  list->HitToken(u"se\u00f1or", u's', 9, 90, TTokenText(u"Beyonc\u00e9 beyonce"),
                 TTokenText(u"Beyonc\u00e9 beyonce Se\u00f1or \u4e2d \U0001F3B5"), 21);
  ASSERT_EQ(list->Count(), 5);
  EXPECT_EQ(list->Item(0).A.Hits, 21);
  EXPECT_EQ(list->Item(1).A.Hits, 21);
  EXPECT_EQ(list->Item(0).A.FullWords, 8);
  EXPECT_EQ(list->Item(2).A.FullWords, 0);
  EXPECT_EQ(list->DistinctTokenCount(), 4);
  EXPECT_EQ(list->FindExistingToken(u"HOOK", u'a', 7, 70), &list->Item(2));
  EXPECT_EQ(list->FindExistingToken(u"hook", u's', 7, 70), nullptr);

  const UnicodeString file = GetUniqueTempPath() + u"bucket.txt";
  ForceDirectories(ExtractFilePath(file));
  list->SaveTokenList(file);
  const UnicodeString saved = LoadFileAsString(file);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), u'\n'), 45);
  TOwned<TKTokenList> back(New<TKTokenList>());
  ASSERT_TRUE(back->LoadTokenList(nullptr, file));
  ASSERT_EQ(back->Count(), 5);
  for (NativeInt i : {0, 1, 2, 4}) {
    const TTokenAssociation &a = list->Item(i).A, &b = back->Item(i).A;
    EXPECT_EQ(a.Token, b.Token);
    EXPECT_EQ(a.ArtistText, b.ArtistText);
    EXPECT_EQ(a.FullText, b.FullText);
    EXPECT_EQ(
        std::make_tuple(Int64{a.ArtistWords}, Int64{a.FullWords}, a.Kind, a.SongID, a.ArtistID, a.Hits),
        std::make_tuple(Int64{b.ArtistWords}, Int64{b.FullWords}, b.Kind, b.SongID, b.ArtistID, b.Hits));
  }
  const TTokenAssociation& odd = back->Item(3).A;
  EXPECT_EQ(odd.Token, u"oddword");
  EXPECT_EQ(odd.ArtistText, u"OddName odd name");
  EXPECT_EQ(odd.FullText, u"xy");
  EXPECT_EQ(odd.SongID, 80);
  EXPECT_EQ(odd.Kind, u'f');
  EXPECT_FALSE(back->LoadTokenList(nullptr, file + u".missing"));
}

// The word counts live in 24-bit fields: a count past 16 bits comes back as it was read and is written
// again byte for byte; one past the field's range stops at its end instead of wrapping around.
TEST(TokenBuckets, WordCountsPastSixteenBitsRoundTripAndOutOfRangeOnesStopAtTheEnds) {
  const UnicodeString folder = GetUniqueTempPath();
  ForceDirectories(folder);
  const std::string inRange = "w\na b\na b c\n70000\n-3\ns\n1\n2\n3\n";
  std::FILE* f = std::fopen(StringToUTF8(folder + u"in.txt").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(inRange.data(), 1, inRange.size(), f);
  std::fclose(f);
  TOwned<TKTokenList> list(New<TKTokenList>());
  ASSERT_TRUE(list->LoadTokenList(nullptr, folder + u"in.txt"));
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(Int64{list->Item(0).A.ArtistWords}, 70000);
  EXPECT_EQ(Int64{list->Item(0).A.FullWords}, -3);
  list->SaveTokenList(folder + u"out.txt");
  EXPECT_EQ(LoadFileAsString(folder + u"out.txt"), UTF8ToString(inRange));
  TTokenAssociation a;
  a.SetWordCounts(Int64{1} << 40, -(Int64{1} << 40));
  EXPECT_EQ(std::make_pair(Int64{a.ArtistWords}, Int64{a.FullWords}),
            std::make_pair(TTokenAssociation::kMaxWords, -TTokenAssociation::kMaxWords - 1));
}

// What the writer writes reads back: ids at the ends of the 64-bit range, and a kind character beyond
// ASCII (written as its UTF-8 bytes, read back as the one 16-bit character).
TEST(TokenBuckets, ExtremeIdsAndAKindBeyondAsciiReadBackAsWritten) {
  const Int64 least = std::numeric_limits<Int64>::min(), most = std::numeric_limits<Int64>::max();
  TOwned<TKTokenList> list(New<TKTokenList>());
  const TTokenText artist(u"x"), full(u"x y");
  const struct {
    WideChar Kind;
    Int64 ArtistID, SongID, Hits;
  } rows[] = {{u's', least, most, least}, {u'\u00e9', 1, 2, 3}, {u'\u4e2d', most, least, most}};
  for (const auto& r : rows) list->HitToken(u"w", r.Kind, r.ArtistID, r.SongID, artist, full, r.Hits);
  const UnicodeString file = GetUniqueTempPath() + u"ends.txt";
  ForceDirectories(ExtractFilePath(file));
  list->SaveTokenList(file);
  TOwned<TKTokenList> back(New<TKTokenList>());
  ASSERT_TRUE(back->LoadTokenList(nullptr, file));
  ASSERT_EQ(back->Count(), list->Count());
  for (NativeInt i = 0; i < list->Count(); ++i) {
    const TTokenAssociation &a = list->Item(i).A, &b = back->Item(i).A;
    EXPECT_EQ(std::make_tuple(a.Kind, a.ArtistID, a.SongID, a.Hits),
              std::make_tuple(b.Kind, b.ArtistID, b.SongID, b.Hits))
        << i;
  }
  const UnicodeString again = file + u".again";
  back->SaveTokenList(again);
  EXPECT_EQ(LoadFileAsString(again), LoadFileAsString(file));
}

TEST(TokenBuckets, ChecksumRotatesOverAllFilesAndNeedsEveryOne) {
  const UnicodeString folder = GetUniqueTempPath();
  ForceDirectories(folder);
  for (int i = 0; i < TokenBucketCount; ++i) SaveStringAsFile(folder + IntToStr(Int64(i)) + u".txt", u"");
  SaveStringAsFile(folder + u"0.txt", u"ab");
  SaveStringAsFile(folder + u"255.txt", u"c");
  // rotl(rotl('a', 7) ^ 'b', 7) ^ 'c'
  const uint32_t a = 'a', ab = ((a << 7) | (a >> 25)) ^ 'b', abc = ((ab << 7) | (ab >> 25)) ^ 'c';
  EXPECT_EQ(ComputeTokenChecksum(folder), IntToStr(Int64(abc)));
  DeleteFile(folder + u"17.txt");
  EXPECT_EQ(ComputeTokenChecksum(folder), u"");
}

// The checksum of a buffer, summed by position in 32-byte strides, against the step taken byte by byte:
// every length around the stride and bytes above 127.
TEST(TokenBuckets, BufferChecksumEqualsTheByteByByteStepAndCombinesOverFiles) {
  const auto stepwise = [](std::string_view bytes, uint32_t v) {
    for (unsigned char c : bytes) v = ((v << 7) | (v >> 25)) ^ c;
    return v;
  };
  std::string bytes;
  uint32_t seed = 12345;
  for (int i = 0; i < 1100; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  for (size_t n : {0, 1, 2, 7, 8, 31, 32, 33, 63, 64, 65, 96, 97, 1000, 1100}) {
    const std::string_view part(bytes.data(), n);
    EXPECT_EQ(TokenBytesChecksum(part), stepwise(part, 0)) << n;
    // Split anywhere, the two sums combine into the sum of the whole.
    for (size_t cut : {size_t(0), n / 3, n}) {
      const uint32_t first = TokenBytesChecksum(part.substr(0, cut));
      const uint32_t both = CombineTokenChecksum(CombineTokenChecksum(0, first, cut),
                                                 TokenBytesChecksum(part.substr(cut)), n - cut);
      EXPECT_EQ(both, stepwise(part, 0)) << n << " cut " << cut;
    }
  }
}

// Bucket files written by hand, read by lists sharing one text pool: lines of every length, so that
// line breaks fall on every place of the reader's 64-byte blocks; runs of equal texts and texts shared
// by two files; LF, CRLF and a last line without its break. What was read must hold its texts when the
// pool and the other list are gone (a reference short in the counts frees a text still in use).
TEST(TokenBuckets, FilesReadBackWithEveryLineBreakAndKeepTheirSharedTexts) {
  struct TRecord {
    std::string Token, Artist, Full;
    char Kind;
    Int64 SongID, Hits;
  };
  std::vector<TRecord> records;
  for (int i = 0; i < 40; ++i) {
    const std::string artist = "Artist " + std::string(static_cast<size_t>(i % 7) * 9, 'a');
    // Songs come in runs of three records (equal full texts one after the other).
    const std::string full =
        artist + " Song " + std::to_string(i / 3) + std::string(static_cast<size_t>(i) * 3 % 71, 's');
    records.push_back({"w" + std::string(static_cast<size_t>(i % 5), 'x'), artist, i % 4 == 3 ? "" : full,
                       i % 4 == 3 ? 'a' : 's', 1000 + i, 21 - i % 3});
  }
  const auto fileOf = [&](const std::vector<TRecord>& rs, std::string_view lineEnd, bool lastBreak) {
    std::string out;
    for (const TRecord& r : rs)
      for (const std::string& l :
           {r.Token, r.Artist, r.Full, std::to_string(TokenWordCount(UTF8ToString(r.Artist))),
            std::to_string(TokenWordCount(UTF8ToString(r.Full))), std::string(1, r.Kind),
            std::to_string(r.SongID), std::string("7"), std::to_string(r.Hits)})
        out += l + std::string(lineEnd);
    if (!lastBreak) out.resize(out.size() - lineEnd.size());
    return out;
  };
  const auto write = [](const UnicodeString& file, const std::string& bytes) {
    std::FILE* f = std::fopen(StringToUTF8(file).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  const auto expectRecords = [](const TKTokenList& list, const std::vector<TRecord>& rs, const char* what) {
    ASSERT_EQ(list.Count(), static_cast<NativeInt>(rs.size())) << what;
    for (size_t k = 0; k < rs.size(); ++k) {
      const TTokenAssociation& a = list.Items()[k].A;
      EXPECT_EQ(StringToUTF8(a.Token.Str()), rs[k].Token) << what << " " << k;
      EXPECT_EQ(StringToUTF8(a.ArtistText.Str()), rs[k].Artist) << what << " " << k;
      EXPECT_EQ(StringToUTF8(a.FullText.Str()), rs[k].Full) << what << " " << k;
      EXPECT_EQ(
          std::make_tuple(Int64{a.ArtistWords}, Int64{a.FullWords}, a.Kind, a.SongID, a.ArtistID, a.Hits),
          std::make_tuple(TokenWordCount(UTF8ToString(rs[k].Artist)),
                          TokenWordCount(UTF8ToString(rs[k].Full)), static_cast<WideChar>(rs[k].Kind),
                          rs[k].SongID, Int64(7), rs[k].Hits))
          << what << " " << k;
    }
  };
  // The second file holds the same texts in another order.
  std::vector<TRecord> other(records.rbegin(), records.rend());
  const UnicodeString folder = GetUniqueTempPath();
  ForceDirectories(folder);
  const struct {
    const char* Name;
    std::string_view LineEnd;
    bool LastBreak;
  } cases[] = {{"LF", "\n", true}, {"CRLF", "\r\n", true}, {"no last break", "\n", false}};
  for (const auto& c : cases) {
    write(folder + u"a.txt", fileOf(records, c.LineEnd, c.LastBreak));
    write(folder + u"b.txt", fileOf(other, c.LineEnd, c.LastBreak));
    TOwned<TKTokenList> kept(New<TKTokenList>());
    {
      TOwned<TKTokenList> first(New<TKTokenList>());
      TKTokenList::TTextPool pool;
      ASSERT_TRUE(first->LoadTokenList(nullptr, folder + u"a.txt", &pool));
      ASSERT_TRUE(kept->LoadTokenList(nullptr, folder + u"b.txt", &pool));
      expectRecords(*first, records, c.Name);
      EXPECT_EQ(first->Items()[0].A.FullText.Identity(),
                kept->Items()[records.size() - 1].A.FullText.Identity())
          << "the pool shares a text between the files";
    }
    expectRecords(*kept, other, c.Name);
    TOwned<TKTokenList> alone(New<TKTokenList>());
    ASSERT_TRUE(alone->LoadTokenList(nullptr, folder + u"a.txt"));
    kept.reset();
    expectRecords(*alone, records, c.Name);
  }
}

// A file loaded into a bucket that has words already, twice, and hits appended after: each word keeps
// one shared text and one number however often and wherever it recurs, the word numbers match the
// texts, and a search's index of the bucket finds every association of a word.
TEST(TokenBuckets, LoadsIntoAFilledBucketKeepOneNumberPerWord) {
  TOwned<TKTokenList> source(New<TKTokenList>());
  const char16_t* const words[] = {u"mother", u"hook", u"se\u00f1or", u"mother", u"x", u"hook", u"dr", u"x"};
  for (int i = 0; i < 600; ++i)
    source->HitToken(words[(i * 5 + i / 8) % 8], u's', i / 5, i, TTokenText(u"Art art"),
                     TTokenText(u"Art art Song " + IntToStr(i)), 1 + i % 3);
  const UnicodeString file = GetUniqueTempPath() + u"bucket.txt";
  ForceDirectories(ExtractFilePath(file));
  source->SaveTokenList(file);

  TOwned<TKTokenList> list(New<TKTokenList>());
  list->HitToken(u"hook", u'a', 1, 1, TTokenText(u"Hook hook"), TTokenText(), 2);
  list->HitToken(u"zeta", u'a', 2, 2, TTokenText(u"Zeta zeta"), TTokenText(), 2);
  ASSERT_TRUE(list->LoadTokenList(nullptr, file));
  ASSERT_TRUE(list->LoadTokenList(nullptr, file));
  for (int i = 0; i < 1500; ++i)
    list->HitToken(words[i % 8], u'f', 3, 3, TTokenText(u"F f"), TTokenText(), 1);
  list->IndexTokens();
  ASSERT_EQ(list->Count(), 2 + 2 * 600 + 1500);
  EXPECT_EQ(list->DistinctTokenCount(), 6);  // hook, zeta and the file's mother, señor, x, dr
  std::map<std::string, int> perWord;
  for (NativeInt k = 0; k < list->Count(); ++k) {
    const TTokenAssociation& a = list->Item(k).A;
    const LongInt slot = list->Slots()[static_cast<size_t>(k)];
    ASSERT_EQ(slot, a.Token.Slot()) << k;
    ASSERT_EQ(list->DistinctToken(slot).Identity(), a.Token.Identity()) << k;
    ++perWord[StringToUTF8(a.Token.Str())];
  }
  for (NativeInt slot = 0; slot < list->DistinctTokenCount(); ++slot) {
    const auto [from, to] = list->PositionsOf(slot);
    EXPECT_EQ(to - from, perWord[StringToUTF8(list->DistinctToken(slot).Str())])
        << StringToUTF8(list->DistinctToken(slot).Str());
    for (const uint32_t* p = from; p != to; ++p)
      EXPECT_EQ(list->Item(static_cast<NativeInt>(*p)).A.Token.Slot(), slot);
  }
  for (NativeInt k = 2; k < 2 + 2 * 600; ++k)
    ASSERT_EQ(list->Item(k).A.Token, source->Item((k - 2) % 600).A.Token) << k;
}

TEST(TokenBuckets, CloneWithRemapsCountsEachRemapAndKeepsOrder) {
  TKTreeSet set = CreateTreeSet();
  TKTokenList* list = set[5].List->o();
  list->HitToken(u"x", u's', 1, 10, TTokenText(u"A a"), TTokenText(u"A a S s"), 21);
  list->HitToken(u"y", u's', 1, 11, TTokenText(u"A a"), TTokenText(u"A a T t"), 21);
  list->HitToken(u"z", u's', 2, 12, TTokenText(u"B b"), TTokenText(u"B b U u"), 21);
  set[9].List = nullptr;  // a missing holder is skipped
  const Int64 n =
      CloneTreeSetWithRemaps(set, {1, 1}, {100, 200}, {u"New n", u"Other"}, {11}, {111}, {u"New T"});
  EXPECT_EQ(n, 3);  // two artist remaps (the first table entry applies) and one song remap
  ASSERT_EQ(set[5].List->o()->Count(), 3);
  const auto& items = set[5].List->o()->Items();
  EXPECT_EQ(items[0].A.ArtistID, 100);
  EXPECT_EQ(items[0].A.ArtistText, u"New n");
  EXPECT_EQ(items[1].A.SongID, 111);
  EXPECT_EQ(items[1].A.FullText, u"New T");
  EXPECT_EQ(items[2].A.ArtistID, 2);
  EXPECT_TRUE(set[9].List);
}

// ---- built from the catalogue ----

std::string FileBytes(const UnicodeString& file) {
  std::string out;
  if (std::FILE* f = std::fopen(StringToUTF8(file).c_str(), "rb")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

class TokenIndexBuild : public ServiceFixture {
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
  Int64 Artist(const std::string& name, bool verified = true) {
    static Int64 next = 7100000;
    const Int64 id = ++next;
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + std::to_string(id) + ", " +
                       MasterLink.Literal(name) + ", " + (verified ? "1" : "0") + ")");
    return id;
  }
  // A song of the artist in the book, credited to the artist (ranking -1) and to the featured ones.
  Int64 BookSong(Int64 book, Int64 artist, const std::string& name, const std::vector<Int64>& featured = {},
                 bool verified = true) {
    static Int64 next = 7200000;
    const Int64 id = ++next;
    const std::string s = std::to_string(id);
    MasterLink.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES (" + s + ", " +
                       MasterLink.Literal(name) + ", " + std::to_string(artist) + ", " +
                       (verified ? "1" : "0") + ")");
    MasterLink.Execute("INSERT INTO feat (songid, artistid, ranking) VALUES (" + s + ", " +
                       std::to_string(artist) + ", -1)");
    Int64 rank = 0;
    for (Int64 f : featured)
      MasterLink.Execute("INSERT INTO feat (songid, artistid, ranking) VALUES (" + s + ", " +
                         std::to_string(f) + ", " + std::to_string(++rank) + ")");
    MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (" + std::to_string(book) + ", " + s +
                       ")");
    return id;
  }
  static std::vector<const TTokenAssociation*> All(const TKTreeSet& set) {
    std::vector<const TTokenAssociation*> out;
    for (const auto& e : set)
      for (const auto& t : e.List->o()->Items()) out.push_back(&t.A);
    return out;
  }
};

TEST_F(TokenIndexBuild, BuildsKindsAndWeightsFromTheBooksVerifiedSongs) {
  const Int64 book = NewBook();
  const Int64 hook = Artist("Dr Hook"), shel = Artist("Shel Silverstein"), hidden = Artist("Hidden", false);
  const Int64 sylvia = BookSong(book, hook, "Sylvia's Mother", {shel});
  BookSong(book, hook, "Unverified Song", {}, false);
  BookSong(book, hidden, "Of An Unverified Artist");
  BookSong(NewBook(), hook, "Other Book Song");
  Q->NeedTokenLists(nullptr, false, book, false);
  EXPECT_EQ(Q->SearchBookID.load(), book);
  std::map<WideChar, int> kinds;
  for (const TTokenAssociation* a : All(Q->TokenLists)) {
    ++kinds[a->Kind];
    EXPECT_EQ(a->SongID, sylvia);
    EXPECT_EQ(a->ArtistID, hook) << "every kind carries the song's own artist";
    EXPECT_TRUE(WordIsSignificant(a->Token.Str()));
    if (a->Kind == u's') {
      EXPECT_EQ(a->Hits, 21);
      // Each feat row's song pass names that row's artist.
      EXPECT_EQ(a->FullText.Str().substr(0, a->ArtistText.size()), a->ArtistText.Str());
      EXPECT_NE(a->FullText.Str().find(u"Sylvia's Mother"), UnicodeString::npos);
    } else if (a->Kind == u'a') {
      EXPECT_EQ(a->Hits, 2);
      EXPECT_EQ(a->FullText, u"") << "an artist word of ranking -1 has no full text";
      EXPECT_EQ(a->FullWords, 0);
    } else {
      ASSERT_EQ(a->Kind, u'f');
      EXPECT_EQ(a->Hits, 2);
      EXPECT_EQ(a->ArtistText.Str().substr(0, 16), u"Shel Silverstein");
      EXPECT_FALSE(a->FullText.empty());
    }
  }
  EXPECT_GT(kinds[u's'], 0);
  EXPECT_GT(kinds[u'a'], 0);
  EXPECT_GT(kinds[u'f'], 0);
  EXPECT_EQ(kinds.size(), 3u);
  // The words land in the bucket of their first two characters.
  for (size_t i = 0; i < Q->TokenLists.size(); ++i)
    for (const auto& t : Q->TokenLists[i].List->o()->Items())
      EXPECT_EQ(GetTreeIndex(t.A.Token.Str()), NativeInt(i));
  bool found = false;
  for (const auto& t : Q->TokenLists[static_cast<size_t>(GetTreeIndex(u"mother"))].List->o()->Items())
    found = found || (t.A.Token == u"mother" && t.A.Kind == u's');
  EXPECT_TRUE(found);
}

TEST_F(TokenIndexBuild, SaveAndLoadGiveAnEqualSetAndAMissingFileForcesARebuild) {
  const Int64 book = Book(7003);
  const Int64 a = Artist("Line\nBreak Band"), b = Artist("The Doctors");
  BookSong(book, a, "Crossed\r\nWires");
  BookSong(book, b, "Sylvia's Mother", {a});
  Q->NeedTokenLists(nullptr, false, book, false);
  ASSERT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt"));
  EXPECT_EQ(FileBytes(TokenFolder() + u"bookid.txt"), std::to_string(book)) << "no line break";

  TOwned<TzpVospaBase> other(New<TzpVospaBase>());
  Configure(other.get());
  TLogCapture log;
  ASSERT_TRUE(other->LoadTokenLists(nullptr));
  EXPECT_TRUE(log.Contains(u"Token cache: checksum valid ("));
  EXPECT_EQ(other->SearchBookID.load(), book);
  ASSERT_EQ(other->TokenLists.size(), Q->TokenLists.size());
  for (size_t i = 0; i < Q->TokenLists.size(); ++i) {
    const auto &x = Q->TokenLists[i].List->o()->Items(), &y = other->TokenLists[i].List->o()->Items();
    ASSERT_EQ(x.size(), y.size()) << "bucket " << i;
    for (size_t k = 0; k < x.size(); ++k) {
      EXPECT_EQ(CleanupBS(x[k].A.Token.Str()), y[k].A.Token.Str());
      EXPECT_EQ(CleanupBS(x[k].A.ArtistText.Str()), y[k].A.ArtistText.Str());
      EXPECT_EQ(CleanupBS(x[k].A.FullText.Str()), y[k].A.FullText.Str());
      EXPECT_EQ(
          std::make_tuple(x[k].A.Kind, x[k].A.SongID, x[k].A.ArtistID, x[k].A.Hits, Int64{x[k].A.FullWords}),
          std::make_tuple(y[k].A.Kind, y[k].A.SongID, y[k].A.ArtistID, y[k].A.Hits, Int64{y[k].A.FullWords}));
    }
  }
  // A name's line break splits words: no token holds one.
  for (const TTokenAssociation* t : All(other->TokenLists)) {
    EXPECT_EQ(t->Token.Str().find(u'\n'), UnicodeString::npos);
    EXPECT_EQ(t->Token.Str().find(u'\r'), UnicodeString::npos);
  }

  DeleteFile(TokenFolder() + u"200.txt");
  TOwned<TzpVospaBase> third(New<TzpVospaBase>());
  Configure(third.get());
  log.Clear();
  third->NeedTokenLists(nullptr, false, book, false);
  EXPECT_TRUE(log.Contains(u"Token cache: checksum INVALID (stored="));
  EXPECT_TRUE(log.Contains(u"building token list: querying database"));
  EXPECT_EQ(CountTokenIndex(third->TokenLists).Associations, CountTokenIndex(Q->TokenLists).Associations);
  EXPECT_TRUE(FileExistsEx(TokenFolder() + u"200.txt")) << "the rebuild saves the cache again";

  // One changed byte in a bucket: the load refuses the files and keeps the index it has.
  UnicodeString changed;
  for (int i = 0; i < TokenBucketCount && changed.empty(); ++i)
    if (!FileBytes(TokenFolder() + IntToStr(Int64(i)) + u".txt").empty())
      changed = TokenFolder() + IntToStr(Int64(i)) + u".txt";
  ASSERT_FALSE(changed.empty());
  std::string bytes = FileBytes(changed);
  bytes[0] = bytes[0] == 'q' ? 'w' : 'q';
  {
    std::FILE* f = std::fopen(StringToUTF8(changed).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const Int64 kept = CountTokenIndex(third->TokenLists).Associations;
  const TKTokenList* keptBucket = third->TokenLists[0].List->o();
  log.Clear();
  EXPECT_FALSE(third->LoadTokenLists(nullptr));
  EXPECT_TRUE(log.Contains(u"Token cache: checksum INVALID (stored="));
  EXPECT_FALSE(log.Contains(u"checksum valid"));
  EXPECT_EQ(third->TokenLists[0].List->o(), keptBucket);
  EXPECT_EQ(CountTokenIndex(third->TokenLists).Associations, kept);

  DeleteFile(TokenFolder() + u"checksum.txt");
  log.Clear();
  EXPECT_FALSE(third->LoadTokenLists(nullptr));
  EXPECT_TRUE(log.Contains(u"Token cache: no checksum.txt found, will rebuild"));
}

// The row pass spreads chunks of rows over the workers: with chunks of one or a few rows the buckets and
// every byte of the cache come out as from one chunk of all rows, which one worker fills in row order,
// also when the workers write each file in pieces of one association while the rows come in; and those
// bytes are the ones SaveTokenLists writes from the index in memory.
TEST_F(TokenIndexBuild, ChunksOnAllWorkersGiveTheFilesOfOneChunkInRowOrder) {
  const Int64 book = NewBook();
  const char* artists[] = {"The Doctors",      "Dr Hook", "Beyonc\xc3\xa9",
                           "Line\nBreak Band", "Abba",    "ABBA Tribute"};
  std::vector<Int64> ids;
  for (const char* a : artists) ids.push_back(Artist(a));
  const char* songs[] = {"Sylvia's Mother", "Crossed\r\nWires", "Street Life",        "The Doctor Is In",
                         "Mother",          "Dancing Queen",    "Saint Street Drive", "Halo",
                         "A Song",          "It And The"};
  for (size_t i = 0; i < std::size(songs); ++i) {
    std::vector<Int64> featured;
    if (i % 3 == 0) featured = {ids[(i + 1) % ids.size()], ids[(i + 2) % ids.size()]};
    BookSong(book, ids[i % ids.size()], songs[i], featured);
  }
  const Int64 before = GTokenBuildChunkRows.load(), fileItemsBefore = GTokenBuildFileItems.load();
  const auto read = [] {
    std::vector<std::string> bytes;
    for (int i = 0; i < TokenBucketCount; ++i)
      bytes.push_back(FileBytes(TokenFolder() + IntToStr(Int64(i)) + u".txt"));
    bytes.push_back(FileBytes(TokenFolder() + u"checksum.txt"));
    bytes.push_back(FileBytes(TokenFolder() + u"bookid.txt"));
    return bytes;
  };
  const auto files = [&](Int64 chunkRows) {
    GTokenBuildChunkRows = chunkRows;
    Q->BuildTokenList(nullptr, false, book);
    std::vector<std::string> bytes;
    for (int i = 0; i < TokenBucketCount; ++i)
      bytes.push_back(FileBytes(TokenFolder() + IntToStr(Int64(i)) + u".txt"));
    bytes.push_back(FileBytes(TokenFolder() + u"checksum.txt"));
    // The checksum written is the one of the files on disk.
    EXPECT_EQ(UTF8ToString(bytes.back()), ComputeTokenChecksum(TokenFolder())) << "chunks of " << chunkRows;
    return bytes;
  };
  const std::vector<std::string> one = files(Int64(1) << 30);
  GTokenBuildChunkRows = before;
  const std::vector<std::string> built = read();
  DeleteFolder(TokenFolder(), true);
  Q->SaveTokenLists();
  const std::vector<std::string> saved = read();
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(built[i], saved[i]) << "saved file " << i;
  size_t filled = 0;
  for (int i = 0; i < TokenBucketCount; ++i) filled += one[static_cast<size_t>(i)].empty() ? 0 : 1;
  ASSERT_GT(filled, 20u);
  GTokenBuildFileItems = 1;
  for (Int64 chunkRows : {Int64(1), Int64(2), Int64(5)}) {
    const std::vector<std::string> many = files(chunkRows);
    for (size_t i = 0; i < one.size(); ++i)
      EXPECT_EQ(many[i], one[i]) << "file " << i << ", chunks of " << chunkRows;
  }
  GTokenBuildChunkRows = before;
  GTokenBuildFileItems = fileItemsBefore;
}

// A read that fails after some rows, with the files being written a row at a time by then: the build
// raises, and the cache it found stays whole and valid, with nothing of the failed build left beside it.
TEST_F(TokenIndexBuild, AReadThatFailsPartWayLeavesTheCacheItFound) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Kept Artist");
  BookSong(book, a, "Kept Song");
  Q->BuildTokenList(nullptr, false, book);
  const Int64 kept = CountTokenIndex(Q->TokenLists).Associations;
  ASSERT_GT(kept, 0);
  const std::string checksum = FileBytes(TokenFolder() + u"checksum.txt");

  standin::TScriptRule r;
  r.Pattern = "order by finartist, finsong";
  r.Fields = {{u"sver", ftInteger},     {u"aver", ftInteger},      {u"finsong", ftString},
              {u"songid", ftLargeint},  {u"artistid", ftLargeint}, {u"finartist", ftString},
              {u"ranking", ftLargeint}, {u"bookid", ftLargeint}};
  for (Int64 i = 0; i < 40; ++i)
    r.Rows.push_back({Variant(Int64(1)), Variant(Int64(1)), Variant(u"Broken Song " + IntToStr(i)),
                      Variant(Int64(8100000 + i)), Variant(Int64(8200000 + i % 7)),
                      Variant(u"Broken Artist " + IntToStr(i % 7)), Variant(Int64(-1)), Variant(book)});
  r.ErrorAfterRows = 30;
  r.Error = u"lost the server part way";
  Server.AddRule(r);
  Server.RulesBeforeMariaDB = true;
  const Int64 before = GTokenBuildChunkRows.load(), fileItemsBefore = GTokenBuildFileItems.load();
  GTokenBuildChunkRows = 1;
  GTokenBuildFileItems = 1;
  EXPECT_ANY_THROW(Q->BuildTokenList(nullptr, false, book));
  GTokenBuildChunkRows = before;
  GTokenBuildFileItems = fileItemsBefore;
  Server.RulesBeforeMariaDB = false;
  EXPECT_EQ(CountTokenIndex(Q->TokenLists).Associations, 0) << "no index of the rows before the failure";

  EXPECT_EQ(FileBytes(TokenFolder() + u"checksum.txt"), checksum);
  EXPECT_EQ(UTF8ToString(checksum), ComputeTokenChecksum(TokenFolder()));
  for (int i = 0; i < TokenBucketCount; ++i)
    EXPECT_FALSE(FileExistsEx(TokenFolder() + IntToStr(Int64(i)) + u".part")) << i;
  TOwned<TzpVospaBase> other(New<TzpVospaBase>());
  Configure(other.get());
  ASSERT_TRUE(other->LoadTokenLists(nullptr));
  EXPECT_EQ(CountTokenIndex(other->TokenLists).Associations, kept);
}

TEST_F(TokenIndexBuild, ASetStopFlagEndsTheBuildEarlyAndKeepsWhatItHas) {
  const Int64 book = Book(7004);
  const Int64 a = Artist("Stopped Artist");
  BookSong(book, a, "First Song");
  std::atomic<bool> stop{true};
  Q->BuildTokenList(&stop, false, book);
  EXPECT_EQ(Q->TokenLists.size(), 256u);
  EXPECT_EQ(CountTokenIndex(Q->TokenLists).Associations, 0);
  EXPECT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt")) << "the partial set is still saved";
}

}  // namespace
}  // namespace zp::test
