// The song book's pure name routines: one stored correction applied to a name (FixName, ShouldFix),
// surname-first artist names turned round, the repair of mis-encoded names, the similarity tests with
// their bounds, and the in-memory corrections store's wildcard rules and rule order.
#include <gtest/gtest.h>

#include <random>

#include "data/backend/song_names.h"
#include "foundation/base/utf.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/similarity.h"
#include "songbook/curation/corrections.h"
#include "songbook/matching/name_fixing.h"
#include "songbook/matching/name_repair.h"
#include "songbook/quandrel.h"
#include "mangled_names.h"

namespace zp::test {
namespace {

std::string U8(UnicodeStringView s) {
  return StringToUTF8(UnicodeString(s));
}

// ---- FixName, ShouldFix, DetangleArtistName ----

TEST(NameFixing, FixNameReadsTheWildcardsAsTheLikePatternDoes) {
  struct Case {
    const char16_t *Name, *In, *Out;
    bool Left, Right;
    const char16_t* Want;
  } cases[] = {
      // right wildcard: the text begins the name
      {u"The Larkspurs", u"the ", u"", false, true, u"Larkspurs"},
      {u"Meet the Larkspurs", u"the ", u"", false, true, u"Meet the Larkspurs"},
      // left wildcard: the text ends the name
      {u"Song (Karaoke Version)", u" (karaoke version)", u"", true, false, u"Song"},
      {u"(Karaoke Version) Song", u" (karaoke version)", u"", true, false, u"(Karaoke Version) Song"},
      // both: every occurrence, inside words too, without overlaps
      {u"Andy and Friends", u"and", u"&", true, true, u"&y & Friends"},
      {u"aaaa", u"aa", u"b", true, true, u"bb"},
      // neither: the whole name, A-Z folded only
      {u"zuma", u"ZUMA", u"ZUMA", false, false, u"ZUMA"},
      {u"Zumas", u"ZUMA", u"ZUMA", false, false, u"Zumas"},
      {u"Café", u"CAFÉ", u"X", false, false, u"Café"},
      // an empty text, or one longer than the name, never applies
      {u"Anything", u"", u"X", true, true, u"Anything"},
      {u"Ab", u"Abc", u"X", true, true, u"Ab"},
      {u"Ab", u"Abc", u"X", false, false, u"Ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.Name) + " / " + U8(c.In));
    EXPECT_EQ(FixName(c.Name, c.In, c.Out, c.Left, c.Right), c.Want);
    // ShouldFix answers whether FixName applies (here: changes the name, as no case maps a name to itself).
    EXPECT_EQ(ShouldFix(c.Name, c.In, u"ignored", c.Left, c.Right), UnicodeString(c.Want) != c.Name);
  }
}

TEST(NameFixing, DetangleArtistNamePutsSurnameFirstNamesInReadingOrder) {
  struct Case {
    const char16_t *In, *Want;
  } cases[] = {
      {u"Harlow, Mina", u"Mina Harlow"},
      {u"Harlow, Mina & Theo Vance", u"Mina Harlow & Theo Vance"},
      {u"Salt, Stone & Fire", u"Stone Salt & Fire"},
      {u"10,000", u"10,000"},
      {u"Solenne", u"Solenne"},
      {u" Solenne ", u" Solenne "},  // no comma: not even trimmed
      {u"Harlow,", u"Harlow"},
      {u"Harlow, Mina, Jr", u"Mina, Jr Harlow"},  // split at the first comma only
  };
  for (const Case& c : cases) EXPECT_EQ(DetangleArtistName(c.In), c.Want) << U8(c.In);
}

// ---- RepairName ----

TEST(NameRepair, RepairNameUndoesMisreadBytesAndLeavesProperNamesAlone) {
  struct Case {
    const char* What;
    UnicodeString In, Want;
  } cases[] = {
      {"UTF-8 read as single bytes once", Mangle(u"Café Noir", 1), u"Café Noir"},
      {"twice", Mangle(u"Café Noir", 2), u"Café Noir"},
      {"a fourth layer stays", Mangle(u"Café Noir", 4), Mangle(u"Café Noir", 1)},
      {"a proper name", u"Sigur Rós", u"Sigur Rós"},
      {"a real é beside a stray dagger", u"Café\u2020", u"Café\u2020"},
      {"low single quote after a letter (code page 437 é)", u"Caf\u201A Noir", u"Café Noir"},
      {"Š between lower-case letters", u"Schw\u0160rmer", u"Schwärmer"},
      {"Š at the start stays", u"\u0160ibenik", u"\u0160ibenik"},
      {"A + U+0081 at a word's start", u"A\u0081rbol", u"Árbol"},
      {"A + U+0081 after a letter", u"BRA\u0081", u"BRA\u00FC"},
      {"U+00A4 after a letter", u"Ma\u00A4ana", u"Mañana"},
      {"U+00A4 after N stays", u"MAN\u00A4", u"MAN\u00A4"},
      {"overlong lead byte C0", u"Sal\u00C0\u0080", u"Sal\u00C0\u0080"},
      {"ED-led surrogate sequence (the clean-up blanks its no-break space)", u"N\u00ED\u00A0\u0080",
       u"N\u00ED \u0080"},
      {"clean-up of blanks, &amp; and \" ,\"", u"  Rock  &AMP;  Roll , Vol 1 ", u"Rock & Roll, Vol 1"},
      {"an empty name", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(U8(RepairName(c.In)), U8(c.Want));
    EXPECT_EQ(NeedsNameRepair(c.In), c.In != c.Want);
  }
  // The overlong and surrogate forms are left undecoded by the layer routine itself.
  EXPECT_EQ(DecodeUtf8Once(u"\u00C0\u0080"), u"\u00C0\u0080");
  EXPECT_EQ(DecodeUtf8Once(u"\u00ED\u00A0\u0080"), u"\u00ED\u00A0\u0080");
  EXPECT_EQ(DecodeUtf8Once(u"\u00F0\u0178\u017D\u00B5"), u"\U0001F3B5");  // F0 9F 8E B5, a 4-byte form
  EXPECT_EQ(Win1252Byte(u'\u2020', false), 0x86);
  EXPECT_EQ(Win1252Byte(u'\u2026', true), -1);  // not one of the strict eight
  EXPECT_EQ(AsByte(u'\u00E9', true), 0xE9);
}

// ---- similarity tests ----

class NameSimilarity : public ::testing::Test {
 protected:
  void SetUp() override { Z.reset(New<TzpQuandrel>()); }
  TOwned<TzpVospaBase> Z;
};

TEST_F(NameSimilarity, TheBoundsAreStrictAndTheSingleBoundIsItsExactValue) {
  EXPECT_TRUE(Z->AreNamesSimilar(u"Vela Quint", u"Vela Quint", 0.99f));
  EXPECT_FALSE(Z->AreNamesSimilar(u"Vela Quint", u"Vela Quint", 1.0f));
  // Three edits over 20 characters score 17/20, computed as 0.8500000000000001: above 0.85 as a double,
  // not above 0.85 as a single (0.8500000238418579).
  const UnicodeString a = u"Midnight Train Rider", b = u"Midnight Brain Ryden";
  ASSERT_EQ(CalcLevenshtein(a, b), 3);
  EXPECT_GT(NamesSimilarity(a, b), 0.85);
  EXPECT_FALSE(Z->AreNamesSimilar(a, b, 0.85f));
  EXPECT_EQ(Z->CountSimilarNames({a}, {b}, 0.5), 0);
  // A 9-character name and a 12-character name that begins with it score 0.75.
  EXPECT_DOUBLE_EQ(NamesSimilarity(u"Solenne Q", u"Solenne Quay"), 0.75);
  EXPECT_TRUE(Z->AreNamesRoughlySimilar(u"Solenne Q", u"Solenne Quay"));
  EXPECT_FALSE(Z->AreNamesSimilar(u"Solenne Q", u"Solenne Quay", 0.85f));
  EXPECT_FALSE(Z->AreNamesSimilar(u"Musical", u"Musical", 0.1f));
  EXPECT_FALSE(Z->AreNamesSimilar(u"Cats", u"musical", 0.0f));
  EXPECT_TRUE(Z->AreTokensSimilar(u"Dr Quill", u"Doctor Quill"));
  EXPECT_FALSE(Z->AreTokensSimilar(u"Dr Quill", u"Vela Quint"));
}

TEST_F(NameSimilarity, WordByWordScoresDivideByTheShorterOrTheLongerWordCount) {
  // One word against three that hold it: the sum is 1.
  EXPECT_TRUE(Z->AreIndividualTokensSimilar(u"Quint", u"Vela Quint Band", true, 0.99));
  EXPECT_TRUE(Z->AreIndividualTokensSimilar(u"Quint", u"Vela Quint Band", false, 0.33));
  EXPECT_FALSE(Z->AreIndividualTokensSimilar(u"Quint", u"Vela Quint Band", false, 0.34));
  EXPECT_FALSE(Z->AreIndividualTokensSimilar(u"", u"Vela Quint", true, -1));
  EXPECT_FALSE(Z->AreIndividualTokensSimilar(u"Vela", u"", false, -1));
}

TEST_F(NameSimilarity, CountSimilarNamesCountsEveryPairAsAreNamesSimilarAnswersIt) {
  const std::vector<UnicodeString> three(3, u"Vela Quint");
  EXPECT_EQ(Z->CountSimilarNames(three, three, 0.1), 9);
  EXPECT_EQ(Z->CountSimilarNames(three, three, 0.99), 9);
  EXPECT_EQ(Z->CountSimilarNames({}, three, 0.5), 0);
  // Names near every branch of the score: prefixes, small edits around the bound, articles, words the
  // cleaned form drops, the generic words, non-ASCII letters and names longer than 64 characters.
  std::vector<UnicodeString> names = {u"Vela Quint",
                                      u"vela quint",
                                      u"Vela Quint Band",
                                      u"Vela Qiunt",
                                      u"Vela Quin",
                                      u"The Vela Quint",
                                      u"Vela Quint (Karaoke Version)",
                                      u"A Night Fall",
                                      u"Night Fall",
                                      u"Night Fal",
                                      u"Nite Fall",
                                      u"Musical",
                                      u"musical",
                                      u"Standard",
                                      u"(Christmas)",
                                      u"",
                                      u" ",
                                      u"Dr Quill",
                                      u"Doctor Quill",
                                      u"Saint Mary",
                                      u"St Mary",
                                      u"Salt and Pepper",
                                      u"Salt & Pepper",
                                      u"Café Noir",
                                      u"Cafe Noir",
                                      u"Café Noire",
                                      u"Midnight Train Rider",
                                      u"Midnight Brain Ryden",
                                      u"Midnight Train Ride",
                                      u"Theme from Vela",
                                      u"Vela",
                                      u"Video Game Vela",
                                      u"Mädchen",
                                      u"Madchen",
                                      u"Mädchen Blau",
                                      u"The Long And Winding Road Of A Very Long Title That Keeps Going On",
                                      u"The Long And Winding "
                                      u"Road Of A Very Long Title That Keeps Going Onn",
                                      u"Long And Winding Road Of A Very Long Title That "
                                      u"Keeps Going On",
                                      u"x",
                                      u"xy",
                                      u"yx",
                                      u"Film Star",
                                      u"Film Starr",
                                      u"()",
                                      u"( )",
                                      u"Abba",
                                      u"ABBA!"};
  Int64 expected = 0;
  for (const UnicodeString& x : names)
    for (const UnicodeString& y : names) {
      const bool similar = Z->AreNamesSimilar(x, y, 0.85f);
      expected += similar;
      ASSERT_EQ(Z->CountSimilarNames({x}, {y}, 0), similar ? 1 : 0) << U8(x) << " / " << U8(y);
    }
  EXPECT_EQ(Z->CountSimilarNames(names, names, 0), expected);
}

// ---- the corrections store's rules ----

TCorrections* StoreWith(TOwned<TCorrections>& owner, std::vector<TArtistCorrection> artists,
                        std::vector<TSongCorrection> songs) {
  owner.reset(New<TCorrections>());
  for (const auto& c : artists) owner->AddArtistCorrection(c);
  for (const auto& c : songs) owner->AddSongCorrection(c);
  return owner.get();
}

TEST(CorrectionRules, AStoresWildcardsMeanBeginsExceptASongsRightWildcardAlone) {
  TOwned<TCorrections> owner;
  TCorrections* st = StoreWith(owner,
                               {{u"Christmas/", u"", true, false},
                                {u"Spanish/", u"", false, true},
                                {u"ABBA", u"Abba", false, false},
                                {u"  ", u" ", true, true}},
                               {{u"Vela Quint", u".mp3", u"", false, true},
                                {u"Vela Quint", u"Duet ", u"", true, false},
                                {u"Vela Quint", u"&amp;", u"&", true, true},
                                {u"Theo Vance", u"Night", u"Day", false, false}});
  struct Case {
    bool Artist;
    const char16_t *Rule, *Out;
    bool Left, Right;
    const char16_t *Name, *Want, *FixNameWant;
  } cases[] = {
      // An artist rule with a left wildcard alone applies where the name begins with the text...
      {true, u"Christmas/", u"", true, false, u"Christmas/Silent Choir", u"Silent Choir",
       u"Christmas/Silent Choir"},
      // ...where FixName (the catalogue's reading) wants the ending.
      {true, u"Christmas/", u"", true, false, u"Songs Christmas/", u"Songs Christmas/", u"Songs "},
      // A right wildcard alone means "begins" for an artist too, as for FixName.
      {true, u"Spanish/", u"", false, true, u"Spanish/Rosa", u"Rosa", u"Rosa"},
      {true, u"Spanish/", u"", false, true, u"Rosa Spanish/", u"Rosa Spanish/", u"Rosa Spanish/"},
      // Neither: the whole name, case-sensitive (FixName folds A-Z).
      {true, u"ABBA", u"Abba", false, false, u"ABBA", u"Abba", u"Abba"},
      {true, u"ABBA", u"Abba", false, false, u"abba", u"abba", u"Abba"},
      // Both: every occurrence.
      {true, u"  ", u" ", true, true, u"Vela  Quint  Band", u"Vela Quint Band", u"Vela Quint Band"},
      // A song rule with a right wildcard alone applies where the name ends with the text.
      {false, u".mp3", u"", false, true, u"Night Fall.mp3", u"Night Fall", u"Night Fall.mp3"},
      {false, u".mp3", u"", false, true, u".mp3 Night Fall", u".mp3 Night Fall", u" Night Fall"},
      // A left wildcard alone: the beginning (FixName: the ending).
      {false, u"Duet ", u"", true, false, u"Duet Night Fall", u"Night Fall", u"Duet Night Fall"},
      {false, u"&amp;", u"&", true, true, u"Salt &amp; Pepper &amp; Co", u"Salt & Pepper & Co",
       u"Salt & Pepper & Co"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.Rule) + " on " + U8(c.Name));
    if (c.Artist)
      EXPECT_EQ(U8(st->CorrectArtist(c.Name)), U8(c.Want));
    else
      EXPECT_EQ(U8(st->CorrectSong(u"Vela Quint", c.Name)), U8(c.Want));
    EXPECT_EQ(U8(FixName(c.Name, c.Rule, c.Out, c.Left, c.Right)), U8(c.FixNameWant)) << "FixName";
  }
  // A song rule of another artist is not applied; with no artist every song rule applies.
  EXPECT_EQ(st->CorrectSong(u"Vela Quint", u"Night"), u"Night");
  EXPECT_EQ(st->CorrectSong(u"vela quint", u"Night Fall.mp3"), u"Night Fall.mp3");
  EXPECT_EQ(st->CorrectSong(u"Theo Vance", u"Night"), u"Day");
  EXPECT_EQ(st->CorrectSong(u"", u"Duet Night.mp3"), u"Day");
  // Each change is reported with the rule and the name after it.
  std::vector<std::pair<UnicodeString, UnicodeString>> changes;
  EXPECT_EQ(st->CorrectArtist(u"Christmas/ABBA", &changes), u"Abba");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, u"Christmas/->");
  EXPECT_EQ(changes[0].second, u"ABBA");
  EXPECT_EQ(changes[1].first, u"ABBA->Abba");
  EXPECT_EQ(st->GetHighArt(), 3);
  EXPECT_EQ(st->GetHighSong(), 3);
  EXPECT_EQ(st->GetSongCorrection(3).fixout, u"Day");
  EXPECT_THROW(st->GetArtCorection(4), ERangeError);
  TOwned<TCorrections> empty;
  EXPECT_EQ(StoreWith(empty, {}, {})->GetHighArt(), -1);
  EXPECT_EQ(empty->GetHighSong(), -1);
  EXPECT_EQ(empty->CorrectArtist(u"Vela"), u"Vela");
}

TEST(CorrectionRules, RulesApplyInStoredOrderEachToTheResultOfTheOnesBefore) {
  // On a small alphabet many rules match: the indexed walk must give what a plain walk over every rule
  // in order gives.
  std::mt19937 rng(20261228);
  auto word = [&](size_t maxLen) {
    UnicodeString w;
    const size_t n = 1 + rng() % maxLen;
    for (size_t i = 0; i < n; ++i) w += static_cast<char16_t>(u'a' + rng() % 3);
    return w;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<TSongCorrection> songs;
    std::vector<TArtistCorrection> artists;
    for (int i = 0; i < 60; ++i) {
      const bool l = rng() % 2, r = rng() % 2;
      const UnicodeString in = rng() % 10 == 0 ? UnicodeString() : word(3), out = rng() % 4 ? word(2) : u"";
      songs.push_back({rng() % 2 ? u"A" : u"B", in, out, l, r});
      artists.push_back({in, out, l, r});
    }
    TOwned<TCorrections> owner;
    TCorrections* st = StoreWith(owner, artists, songs);
    for (int k = 0; k < 50; ++k) {
      const UnicodeString name = word(8);
      UnicodeString art = name, songAll = name, songA = name;
      for (const auto& c : artists) {
        const TCorrectionMatch m = ArtistCorrectionMatch(c);
        if (CorrectionMatches(m, c.fixin, art)) art = ApplyCorrectionRule(m, c.fixin, c.fixout, art);
      }
      for (const auto& c : songs) {
        const TCorrectionMatch m = SongCorrectionMatch(c);
        if (CorrectionMatches(m, c.fixin, songAll))
          songAll = ApplyCorrectionRule(m, c.fixin, c.fixout, songAll);
        if (c.artistname == u"A" && CorrectionMatches(m, c.fixin, songA))
          songA = ApplyCorrectionRule(m, c.fixin, c.fixout, songA);
      }
      ASSERT_EQ(U8(st->CorrectArtist(name)), U8(art)) << U8(name);
      ASSERT_EQ(U8(st->CorrectSong(u"", name)), U8(songAll)) << U8(name);
      ASSERT_EQ(U8(st->CorrectSong(u"A", name)), U8(songA)) << U8(name);
    }
  }
  EXPECT_EQ(UnwrapCorrectionText(u"|s |"), u"s ");
  EXPECT_EQ(UnwrapCorrectionText(u"|x"), u"");
  EXPECT_EQ(UnwrapCorrectionText(u"|"), u"");
  EXPECT_EQ(UnwrapCorrectionText(u"s|"), u"s|");
}

}  // namespace
}  // namespace zp::test
