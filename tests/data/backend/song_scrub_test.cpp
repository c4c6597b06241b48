// The name scrubbing routines against a plain step-by-step form of the same rules (one whole-text pass
// per rule, as they read): tricky hand-picked names and many names put together from the fragments the
// rules look for, in every letter case, must come out identical from both.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/backend/song_names.h"
#include "data/sql/sql_text.h"
#include "foundation/base/utf.h"
#include "foundation/strings/string_clean.h"

namespace zp::test {
namespace {

namespace plain {

// Restates the scrubbing rules as slow, separate passes in namespace plain and demands the same
// output from the real routines. Song and Artist clean one kind of name each; File normalises a
// file name to a bare key and sends it through Song and then Artist; Scrub runs Song before File.
// The order of the passes is part of the rules, since one removal can create or destroy a match
// for a later one. ReplaceText, OStripAccents and Abbreviate are called here and not restated.
UnicodeString Remove(UnicodeStringView s, UnicodeStringView what) {
  return ReplaceText(s, what, u"", true);
}

// The last argument makes the match ignore letter case, so the lower-case forms listed below also
// catch capitals.
UnicodeString Repl(UnicodeStringView s, UnicodeStringView what, UnicodeStringView by) {
  return ReplaceText(s, what, by, true);
}

// Trims every character up to and including the blank, so tabs, line ends and other control
// characters go too. Text made only of these gives an empty result, as the second loop stops at a.
UnicodeString TrimCtl(UnicodeStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return UnicodeString(s.substr(a, b - a));
}

// Lowers only A to Z. Accented capitals stay as they are, which a general lower-casing would
// change.
UnicodeString LowerASCII(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<WideChar>(c + 32);
  return r;
}

// The prefix must already be in lower case, because only the text is lowered. The length is tested
// first, so a shorter text simply fails to match.
bool StartsLower(UnicodeStringView s, UnicodeStringView prefix) {
  return s.size() >= prefix.size() && LowerASCII(s.substr(0, prefix.size())) == prefix;
}

// Takes off two digits and the single blank or hyphen after them when the number is at most 25:
// 05-The Blue becomes The Blue, while 26 Blue stays. Nothing is trimmed here, so callers trim
// beforehand or the digits would not stand first.
UnicodeString DropTrackNumber(const UnicodeString& s) {
  if (s.size() >= 3 && s[0] >= u'0' && s[0] <= u'9' && s[1] >= u'0' && s[1] <= u'9' &&
      (s[2] == u' ' || s[2] == u'-')) {
    const int n = (s[0] - u'0') * 10 + (s[1] - u'0');
    if (n <= 25) return s.substr(3);
  }
  return s;
}

// Each form is removed in a pass of its own, so the order shows in nested names. In (W (GV)Vocals)
// Blue the first pass leaves (W Vocals), which the next removes; in Blue (GV(Remix)) Door removing
// (Remix) leaves (GV), whose pass is already over. The empty pair comes last to clear brackets
// that earlier passes have emptied.
const char16_t* const kBracketed[] = {u"(GV)",
                                      u"(W Vocals)",
                                      u"(W Vocal)",
                                      u"(Vocal)",
                                      u"(Clean)",
                                      u"(Radio Edit)",
                                      u"(a cappella)",
                                      u"(acappella)",
                                      u"(Radio Version)",
                                      u"(Clean Version)",
                                      u"(Remix)",
                                      u"(Vocals)",
                                      u"(w/ Vocal)",
                                      u"(inst)",
                                      u"(instrumental)",
                                      u"(acoustic)",
                                      u"(live acoustic)",
                                      u"(multiplex)",
                                      u"(solo)",
                                      u"(solo male)",
                                      u"(solo female)",
                                      u"(acoustic live)",
                                      u"(unplugged)",
                                      u"(instrumental version)",
                                      u"(live version)",
                                      u"(live)",
                                      u"(w/ Vocals)",
                                      u"()"};

// Brackets, vocal marks and blanks are cleaned first, then the track number goes, and the article
// is looked for last, so 05 The Blue still becomes Blue, The.
UnicodeString Song(UnicodeStringView sname) {
  UnicodeString s(sname);
  if (s.find(u'(') != UnicodeString::npos)
    for (const auto* form : kBracketed) s = Remove(s, form);
  // Plural forms come before their singulars, or wvocals would leave an s behind. A pass can also
  // feed the next: w-w- vocalsvocals loses its inner w- vocals, and the w-vocals that remains goes
  // in the second pass.
  for (const auto* v : {u"w- vocals", u"w-vocals", u"wvocals", u"w- vocal", u"w-vocal", u"wvocal", u"w~vox"})
    s = Remove(s, v);
  if (s.find(u'[') != UnicodeString::npos) {
    s = Remove(s, u"[karaoke]");
    s = Remove(s, u"[karaoke version]");
  }
  // One pass halves a run of blanks, rounding up, so three become two here and one in the same
  // pass further down. Runs of five or more are still not single after both, and that must stay so
  // for the outputs to agree.
  if (s.find(u"  ") != UnicodeString::npos) s = ReplaceText(s, u"  ", u" ", false);
  const size_t close = s.find(u')'), open = s.find(u'(');
  // Only the first bracket of each kind is compared. Door) (x gives an empty name, while a name
  // with just one kind goes on.
  if (close != UnicodeString::npos && open != UnicodeString::npos && close < open) return u"";
  if (s.find(u"  ") != UnicodeString::npos) s = ReplaceText(s, u"  ", u" ", false);
  // Without this trim, leading blanks would hide both the track number and the article.
  s = TrimCtl(s);
  s = DropTrackNumber(s);
  // Puts the article after the title but before a remaining bracket: The Blue Door (Live Edit) has
  // its bracket at 14, so the ten characters from 4 are trimmed to Blue Door, then the suffix and
  // the bracket text follow. The blank before the bracket is added again because the trim took it
  // away.
  auto moveArticle = [&](size_t len, UnicodeStringView suffix) {
    const size_t p = s.find(u'(');
    if (p != UnicodeString::npos)
      return TrimCtl(UnicodeStringView(s).substr(len, p >= len ? p - len : 0)) + UnicodeString(suffix) +
             u" (" + s.substr(p + 1);
    return TrimCtl(UnicodeStringView(s).substr(len)) + UnicodeString(suffix);
  };
  // The blank in the prefix keeps a lone The, or a word such as Theme, from matching. Only one
  // article moves, so the the the song becomes the the song, The, with the suffix capitalised
  // whatever the input had.
  if (StartsLower(s, u"the ")) return moveArticle(4, u", The");
  if (StartsLower(s, u"a ")) return moveArticle(2, u", A");
  return s;
}

// Works on two versions of the name: s, with joints, vocal marks and track number treated, and the
// untouched aname, which the bracket rule at the end returns to.
UnicodeString Artist(UnicodeStringView aname) {
  UnicodeString s = TrimCtl(aname);
  // Every joint needs its surrounding blanks, and they are replaced along with it: Ann feat Bo
  // becomes Ann|Bo.
  for (const auto* f : {u" -and- ", u" feat ", u" feat. ", u" ft. "}) s = Repl(s, f, u"|");
  for (const auto* v : {u"wvocals", u"w-vocals", u"w- vocals", u"wvocal", u"w-vocal", u"w- vocal"})
    s = Remove(s, v);
  // There is no second trim after the vocal marks are removed, so 07 Reds wvocals ends as Reds
  // with a trailing blank.
  s = DropTrackNumber(s);
  const size_t paren = s.find(u'(');
  // The article rules see only the text before the first bracket, so The Reds (USA) Live gives
  // Reds, The and loses the rest.
  const UnicodeString kept = paren == UnicodeString::npos ? s : s.substr(0, paren);
  // With an ampersand the article goes after the first name only: The Reds & The Blues becomes
  // Reds, The & The Blues. The ampersand may start inside the article's own blank: in The & Blues
  // it is found at 3, less than 4, and without the test the unsigned difference would wrap and
  // take in the whole rest.
  auto moveArticle = [&](size_t len, UnicodeStringView joint, UnicodeStringView suffix) {
    const size_t amp = kept.find(u" & ");
    if (amp != UnicodeString::npos)
      return TrimCtl(UnicodeStringView(kept).substr(len, amp >= len ? amp - len : 0)) + UnicodeString(joint) +
             kept.substr(amp + 3);
    return TrimCtl(UnicodeStringView(kept).substr(std::min(len, kept.size()))) + UnicodeString(suffix);
  };
  if (StartsLower(kept, u"the ")) return moveArticle(4, u", The & ", u", The");
  // The joint for this article has no ampersand, so A Reds & Blues becomes Reds, A Blues.
  if (StartsLower(kept, u"a ")) return moveArticle(2, u", A ", u", A");
  // From here the original name is used, so the earlier replacements do not show in a bracketed
  // name without an article: Ann feat Bo (USA) gives Ann feat Bo, not Ann|Bo.
  const size_t open = aname.find(u'(');
  if (open != UnicodeStringView::npos) {
    const UnicodeString before = TrimCtl(aname.substr(0, open));
    // Searching from the end drops everything from the first opening to the last closing bracket,
    // so Reds (USA) Live (1999) leaves just Reds. An unclosed bracket cuts the name where it
    // opens.
    const size_t close = aname.rfind(u')');
    if (close == UnicodeStringView::npos || close < open) return before;
    return TrimCtl(before + u" " + TrimCtl(aname.substr(close + 1)));
  }
  return s;
}

// Reduces a file name to lower-case letters, digits and blanks before the song and artist rules
// see it.
UnicodeString File(UnicodeStringView fil) {
  UnicodeString s(fil);
  // Underscores turn into blanks before the split, so a separator written with underscores is
  // found as well.
  std::replace(s.begin(), s.end(), u'_', u' ');
  s = OStripAccents(s);
  s = ReplaceText(s, u"'", u"", false);
  std::vector<UnicodeString> parts;
  // Splits at each blank-hyphen-blank and steps 3 past it. The last piece is added before the loop
  // ends, so there is at least one part, even for an empty name.
  for (size_t start = 0;;) {
    const size_t p = s.find(u" - ", start);
    parts.push_back(s.substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start));
    if (p == UnicodeString::npos) break;
    start = p + 3;
  }
  // With three or more parts, a first part that looks like a catalogue code is dropped: SC1234-05
  // has 6 digits in 9 characters and goes, AB stays. In 1234 - Blue there are only two parts, so
  // the number is kept. More than 2 digits also means the length divided by is not 0.
  if (parts.size() > 2) {
    const UnicodeString& first = parts[0];
    const auto digits =
        std::count_if(first.begin(), first.end(), [](WideChar c) { return c >= u'0' && c <= u'9'; });
    if (digits > 2 && static_cast<double>(digits) / static_cast<double>(first.size()) > 0.25)
      parts.erase(parts.begin());
  }
  s.clear();
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? u" - " : u"") + parts[i];
  s = Abbreviate(s, true, false);
  // Dropping the hyphens leaves double blanks between the parts, which Song then joins. With
  // brackets and punctuation gone as well, the bracket rules of Song and Artist have nothing to
  // match here.
  UnicodeString key;
  for (const WideChar c : LowerASCII(s))
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ') key += c;
  return Artist(Song(key));
}

// Song must run first, while brackets still exist to be matched. The Blue Door (Remix) becomes
// Blue Door, The, and File then lowers it and drops the comma: blue door the.
UnicodeString Scrub(UnicodeStringView s) {
  return File(Song(s));
}

}  // namespace plain

// Fragments the rules look for (and near misses of them), besides plain words, blanks and odd
// characters: accented letters, a combining mark, a surrogate pair, control characters.
const char16_t* const kFragments[] = {u"(",
                                      u")",
                                      u"[",
                                      u"]",
                                      u" ",
                                      u"  ",
                                      u"   ",
                                      u"\t",
                                      u"\r\n",
                                      u"\x01",
                                      u"-",
                                      u" - ",
                                      u"_",
                                      u"'",
                                      u"the ",
                                      u"The ",
                                      u"a ",
                                      u"A ",
                                      u"the",
                                      u"a",
                                      u"05 ",
                                      u"25-",
                                      u"26 ",
                                      u"9",
                                      u"123",
                                      u"SC8",
                                      u"(GV)",
                                      u"(gv)",
                                      u"(W Vocals)",
                                      u"(w vocal)",
                                      u"(Radio Edit)",
                                      u"(live)",
                                      u"(LIVE ACOUSTIC)",
                                      u"(instrumental version)",
                                      u"()",
                                      u"(Remix",
                                      u"w- vocals",
                                      u"W-VOCAL",
                                      u"wvocals",
                                      u"w~vox",
                                      u"w",
                                      u"[karaoke]",
                                      u"[Karaoke Version]",
                                      u"[karaoke",
                                      u" -and- ",
                                      u" feat ",
                                      u" Feat. ",
                                      u" ft. ",
                                      u" & ",
                                      u"&",
                                      u"and",
                                      u"AND",
                                      u"ing",
                                      u"in'",
                                      u"'n'",
                                      u"'n",
                                      u"you",
                                      u"You",
                                      u"one",
                                      u"eightwo",
                                      u"three",
                                      u"seven",
                                      u"nine",
                                      u"zero",
                                      u"Blue",
                                      u"door",
                                      u"Kalomir",
                                      u"x",
                                      u"\u00e9",
                                      u"E\u0301",
                                      u"\u00df",
                                      u"\u00c5ngstr\u00f6m",
                                      u"\u2019",
                                      u"\U0001F3B5",
                                      u"\u4e2d",
                                      u",",
                                      u".",
                                      u"|",
                                      u"/"};

// Joins 0 to 8 fragments, so an empty name can come up too. Fragments meet without any separator,
// which lets new matches arise across their edges.
UnicodeString RandomName(std::mt19937& rng) {
  constexpr size_t kCount = sizeof(kFragments) / sizeof(kFragments[0]);
  UnicodeString s;
  const int pieces = static_cast<int>(rng() % 9);
  for (int i = 0; i < pieces; ++i) {
    UnicodeString f = kFragments[rng() % kCount];
    // The choice holds for a whole fragment; only the mixed case draws again for each letter.
    // Characters outside a to z and A to Z are left alone, whatever the choice.
    const unsigned caseOf = rng() % 4;  // as written, upper, lower, or mixed
    for (auto& c : f) {
      const bool upper = caseOf == 1 || (caseOf == 3 && rng() % 2);
      if (caseOf && c >= u'a' && c <= u'z' && upper) c = static_cast<WideChar>(c - 32);
      if (caseOf && c >= u'A' && c <= u'Z' && !upper) c = static_cast<WideChar>(c + 32);
    }
    s += f;
  }
  return s;
}

TEST(SongScrub, AgreesWithTheStepByStepRules) {
  // Hand-picked names for the places where the order of passes shows: nested brackets, overlapping
  // vocal marks, repeated articles, and text that is empty or holds nothing but an article.
  std::vector<UnicodeString> names = {
      u"",
      u" ",
      u"The",
      u"the ",
      u"a ",
      u"The Blue (Door",
      u"The (Remix) Blue",
      u"Blue (GV(Remix)) Door",
      u"(W (GV)Vocals) Blue",
      u"Blue w-w- vocalsvocals",
      u"Door) (x",
      u"  05 The Blue  Door  ",
      u"05-The Blue",
      u"12-34 - 56 - Blue",
      u"SC1234-05 - The_Reds - Money'n Standing",
      u"AB - Blue - Door",
      u"1234 - Blue",
      u"Beyonc\u00e9 - One",
      u"Se\u00f1or Eightwo Sevenine",
      u"Ann feat Bo feat. Cy ft. Dee -and- Eve",
      u"The Reds & The Blues (USA) Live",
      u"A Reds & Blues",
      u"Reds (USA",
      u"Reds (USA) Live (1999)",
      u" 07 Reds wvocals ",
      u"the the the song",
      u"a a song",
      u"\u4e2d\u6587 \U0001F3B5",
      u"Blue   [karaoke version]   Door",
  };
  // The fixed seed, used with plain remainders and no library distribution, gives the same 20000
  // names on every run, so a failure can be repeated.
  std::mt19937 rng(90);
  for (int i = 0; i < 20000; ++i) names.push_back(RandomName(rng));
  // ASSERT stops at the first name that differs and prints it, so one broken rule does not flood
  // the log with thousands of failures.
  for (const auto& n : names) {
    ASSERT_EQ(U8(CorrectSongNameBruteForce(n)), U8(plain::Song(n))) << U8(n);
    ASSERT_EQ(U8(CorrectArtistNameBruteForce(n)), U8(plain::Artist(n))) << U8(n);
    ASSERT_EQ(U8(AdjustKaraokeFileNameDeprecated(n)), U8(plain::File(n))) << U8(n);
    ASSERT_EQ(U8(AIStringScrub(n)), U8(plain::Scrub(n))) << U8(n);
  }
}

}  // namespace
}  // namespace zp::test
