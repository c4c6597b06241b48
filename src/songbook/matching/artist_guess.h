// The four-way guess of an artist's real name from outside sources (the web search, MusicBrainz through
// the public index, the seed list and the Wikipedia title of a web search) and the reading of a search
// page. The guessing routines themselves are methods of TzpVospaBase (vospa_base.h).
#pragma once

#include "foundation/base/types.h"

namespace zp {

// One name's four guesses and what Calc makes of them (a value, copied whole).
struct TMultiArtistGuess {
  Int64 ArtistID = 0;
  // The chosen name; Calc writes it only when a rule chooses one.
  UnicodeString Artist;
  UnicodeString GoogleGuess;
  UnicodeString MBrainzGuess;
  UnicodeString SeedGuess;
  UnicodeString WikiGuess;
  UnicodeString WikiClassification;
  // The guesses 1~2, 2~3 and 3~4 hold the same words (exactly / A-Z folded).
  bool AllAgree = false;
  bool AllAgreeIgnoringCase = false;
  // Some pair of the four holds the same words (A-Z folded).
  bool TwoAgree = false;
  // The MusicBrainz guess holds more commas than one of the others.
  bool MBrainzListsMore = false;
  // The classification is "artist", "singer", "vocalist", "musician" or "songwriter".
  bool WikiSaysArtist = false;
  // The name the quality-5 suggestion chose (not written here).
  UnicodeString SuggestedArtist;

  void Init() { ArtistID = 0; }
  // Sets the five flags and, when a rule chooses, Artist: with two guesses agreeing the MusicBrainz
  // guess when it lists more, else the guess most others equal (guesses 1, 2, 4, 3, ties kept); last, a
  // one-word web-search guess other than "popular on the web" wins over all.
  void Calc();
};

// What a web-search page shows for an artist: the name (before the first "</em>" after its last
// "<span>", else before the first " - Wikipedia" after its last ">", as plain text; empty otherwise)
// and the first of the classification words to occur (ties: the earlier word of the list).
struct TWikiFinding {
  UnicodeString Name;
  UnicodeString Classification;
  bool Marker = false;  // one of the two name markers was on the page
};
TWikiFinding ReadWikiSearchPage(const UnicodeString& page);

}  // namespace zp
