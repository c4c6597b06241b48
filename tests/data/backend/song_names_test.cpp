// Song-name scrubbing and similarity: every example of the matching contract in one table per routine.
#include <gtest/gtest.h>

#include <cmath>

#include "data/backend/song_names.h"
#include "foundation/base/utf.h"

namespace zp::test {
namespace {

// Drives the scrubbing and the similarity routines from two tables whose rows carry the routine as
// a function pointer, so one loop per table calls them all. Scrubbing rows compare text exactly,
// and similarity rows compare scores within a tiny tolerance. Each row of the word-based
// similarity is also scored through prepared names, which must agree to the last bit.
TEST(SongNames, Scrubbing) {
  struct Case {
    UnicodeString (*routine)(UnicodeStringView);
    const char16_t* in;
    const char16_t* out;
  };
  const auto song = &CorrectSongNameBruteForce;
  const auto artist = &CorrectArtistNameBruteForce;
  const auto file = &AdjustKaraokeFileNameDeprecated;
  // Some rows mark a limit: 25 is dropped as a track number while 30 stays, and a closing bracket
  // before the opening one empties the song name. In the artist row with wvocals the blank before
  // the removed word stays, because trimming comes first.
  const Case cases[] = {
      {song, u"Blue Door (Remix)", u"Blue Door"},
      {song, u"Blue Door [Karaoke Version]", u"Blue Door"},
      {song, u"The Blue Door", u"Blue Door, The"},
      {song, u"The Blue Door (Live Edit)", u"Blue Door, The (Live Edit)"},
      {song, u"A Blue Door", u"Blue Door, A"},
      {song, u"05 Blue Door", u"Blue Door"},
      {song, u"05-Blue Door", u"Blue Door"},
      {song, u"30 Blue Doors", u"30 Blue Doors"},
      {song, u"25 Blue", u"Blue"},
      {song, u"Door) (x", u""},
      {song, u"Blue Door (W Vocals)", u"Blue Door"},
      {song, u"Blue (LIVE) (acoustic live) Door", u"Blue Door"},
      {song, u"Blue Door w-vocals", u"Blue Door"},
      {song, u"Blue   Door", u"Blue Door"},
      {song, u"the end", u"end, The"},
      {artist, u"Ann feat Bo", u"Ann|Bo"},
      {artist, u"Ann ft. Bo -and- Cy", u"Ann|Bo|Cy"},
      {artist, u"The Reds & The Blues", u"Reds, The & The Blues"},
      {artist, u"A Reds & Blues", u"Reds, A Blues"},
      {artist, u"Reds (USA) Live", u"Reds Live"},
      {artist, u"The Reds (USA)", u"Reds, The"},
      {artist, u"Reds (USA", u"Reds"},
      {artist, u" 07 Reds wvocals ", u"Reds "},
      {file, u"SC1234-05 - The_Reds - Money'n Standing", u"reds m1yn stin, The"},
      {file, u"Beyoncé - One", u"beyonce 1"},
      {file, u"AB - Blue - Door", u"ab blue door"},
      {&AIStringScrub, u"The Blue Door (Remix)", u"blue door the"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(c.routine(c.in)), U8(c.out)) << U8(c.in);
}

TEST(SongNames, Similarity) {
  struct Case {
    double (*routine)(UnicodeStringView, UnicodeStringView);
    const char16_t* a;
    const char16_t* b;
    double score;
  };
  const auto check = &NamesSimilarityCheck;
  // NamesSimilarity also has an overload for prepared names, so the pointer type is spelled out to
  // choose the text one; auto could not.
  double (*names)(UnicodeStringView, UnicodeStringView) = &NamesSimilarity;
  // A score can fall below 0, as ab against wxyz shows. Equal names do not always score 1: Musical
  // against itself gives 0, as do two empty names.
  const Case cases[] = {
      {check, u"", u"", 1},
      {check, u"abc", u"ABC", 1},
      {check, u"abc", u"abcdef", 0.5},
      {check, u"abc", u"abd", 1 - 1.0 / 3},
      {check, u"ab", u"wxyz", -1},
      {check, u"", u"x", 0},
      {names, u"Blue", u"Musical", 0},
      {names, u"Musical", u"Musical", 0},
      {names, u"Standard", u"Standard", 0},
      {names, u"x", u"(Christmas)", 0},
      {names, u"", u"", 0},
      {names, u"Doctor Zed Theme", u"Dr Zed", 6.0 / 7},
      {names, u"Blue Door", u"blue door", 1},
      {names, u"The Theme", u"Theme", 0},  // "Theme" removed leaves nothing to compare
      {names, u"Saint Street", u"St St", 1},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.routine(c.a, c.b), c.score, 1e-12) << U8(c.a) << " / " << U8(c.b);
    // The prepared form, which a name compared with many others uses, gives the very same score.
    if (c.routine == names) {
      // The two sides are prepared with different flags, true for the first name and false for the
      // second, so a caller must keep the sides apart.
      EXPECT_EQ(NamesSimilarity(PrepareSimilarityName(c.a, true), PrepareSimilarityName(c.b, false)),
                NamesSimilarity(c.a, c.b))
          << U8(c.a) << " / " << U8(c.b);
    }
  }
}

}  // namespace
}  // namespace zp::test
