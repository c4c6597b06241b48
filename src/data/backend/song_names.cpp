/*
 * Cleans song and artist names and scores how alike two names are. The cleaners edit one string in
 * place, and the public functions copy their argument once and run it through them. Scoring has
 * two stages: the lower-cased names as they came and, only when that gives 0.5 or less, their
 * normalised forms. PrepareSimilarityName does the costly work ahead, so a name compared with many
 * others is normalised once. The order of the replacements shapes the results, and both
 * NamesSimilarity overloads have to apply the same rules to agree.
 */
#include "data/backend/song_names.h"

#include <algorithm>

#include "data/sql/sql_text.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_clean.h"

namespace zp {

namespace {

UnicodeString Remove(UnicodeStringView s, UnicodeStringView what) {
  return ReplaceText(s, what, u"", true);
}

UnicodeString Repl(UnicodeStringView s, UnicodeStringView what, UnicodeStringView by) {
  return ReplaceText(s, what, by, true);
}

// Only A-Z is folded; accented letters compare by their exact code.
inline WideChar FoldA(WideChar c) {
  return c >= u'A' && c <= u'Z' ? static_cast<WideChar>(c + 32) : c;
}

// Whether what stands at s[at] (A-Z folded with ignoreCase); what fits in s from at.
inline bool MatchesAt(const WideChar* s, UnicodeStringView what, bool ignoreCase) {
  for (size_t k = 0; k < what.size(); ++k)
    if (ignoreCase ? FoldA(s[k]) != FoldA(what[k]) : s[k] != what[k]) return false;
  return true;
}

// ReplaceText in place, for a replacement no longer than the text it replaces: every occurrence of what
// left to right, each search going on after the last one replaced. A text without what is left as it is
// (nothing is copied), which is what most names are for most of the forms they are checked for.
void ReplaceInPlace(UnicodeString& s, UnicodeStringView what, UnicodeStringView by, bool ignoreCase) {
  const size_t m = what.size(), n = s.size();
  // An empty what would match everywhere without moving the read position, so the loop below would
  // not end.
  if (m == 0 || n < m) return;
  WideChar* d = s.data();
  const WideChar first = ignoreCase ? FoldA(what[0]) : what[0];
  size_t i = 0;
  while (i + m <= n && !((ignoreCase ? FoldA(d[i]) : d[i]) == first && MatchesAt(d + i, what, ignoreCase)))
    ++i;
  if (i + m > n) return;
  // The write position never passes the read position: the characters still to be read are unchanged.
  size_t w = i;
  // A single pass that does not look again at what it has written: three blanks under "two become
  // one" leave two.
  while (i < n) {
    if (i + m <= n && MatchesAt(d + i, what, ignoreCase)) {
      std::copy(by.begin(), by.end(), d + w);
      w += by.size();
      i += m;
    } else {
      d[w++] = d[i++];
    }
  }
  s.resize(w);
}

void RemoveInPlace(UnicodeString& s, UnicodeStringView what) {
  ReplaceInPlace(s, what, u"", true);
}

bool HasW(UnicodeStringView s) {
  return std::any_of(s.begin(), s.end(), [](WideChar c) { return c == u'w' || c == u'W'; });
}

// Blanks and control characters (codes up to 32) off both ends.
UnicodeString TrimCtl(UnicodeStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return UnicodeString(s.substr(a, b - a));
}

void TrimCtlInPlace(UnicodeString& s) {
  size_t b = s.size();
  while (b > 0 && s[b - 1] <= u' ') --b;
  s.resize(b);
  size_t a = 0;
  while (a < s.size() && s[a] <= u' ') ++a;
  if (a) s.erase(0, a);
}

// Only s is folded, so the prefix must be given in lower case.
bool StartsLower(UnicodeStringView s, UnicodeStringView prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (FoldA(s[i]) != prefix[i]) return false;
  return true;
}

// A leading track number 00 to 25 followed by a blank or a hyphen goes.
void DropTrackNumber(UnicodeString& s) {
  // "07 Song" becomes "Song", while "99 Red" stays because 99 is above 25. Just three characters
  // go, so "01 - Song" leaves "- Song".
  if (s.size() >= 3 && s[0] >= u'0' && s[0] <= u'9' && s[1] >= u'0' && s[1] <= u'9' &&
      (s[2] == u' ' || s[2] == u'-')) {
    const int n = (s[0] - u'0') * 10 + (s[1] - u'0');
    if (n <= 25) s.erase(0, 3);
  }
}

// Matched without regard to case, in this order. "()" stands last to catch the empty pair another
// removal leaves: "((live))" turns into "()" and then into nothing.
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

// CorrectSongNameBruteForce on s itself.
void CorrectSongName(UnicodeString& s) {
  if (s.find(u'(') != UnicodeString::npos)
    for (const auto* form : kBracketed) RemoveInPlace(s, form);
  // Every form listed has a w, so a name without one skips the searches. Plurals come before
  // singulars; the other way round "wvocals" would leave an "s" behind.
  if (HasW(s))
    for (const auto* v :
         {u"w- vocals", u"w-vocals", u"wvocals", u"w- vocal", u"w-vocal", u"wvocal", u"w~vox"})
      RemoveInPlace(s, v);
  if (s.find(u'[') != UnicodeString::npos) {
    RemoveInPlace(s, u"[karaoke]");
    RemoveInPlace(s, u"[karaoke version]");
  }
  ReplaceInPlace(s, u"  ", u" ", false);
  const size_t close = s.find(u')'), open = s.find(u'(');
  // A ")" ahead of the first "(" empties the whole name: "Love) (Me" gives an empty string, which
  // callers must expect.
  if (close != UnicodeString::npos && open != UnicodeString::npos && close < open) {
    s.clear();
    return;
  }
  // The second pass finishes longer runs: four blanks become two in the first and one here.
  ReplaceInPlace(s, u"  ", u" ", false);
  TrimCtlInPlace(s);
  DropTrackNumber(s);
  // "The Wall (Live at Home)" becomes "Wall, The (Live at Home)": the article goes behind the
  // title but stays in front of the bracket.
  auto moveArticle = [&](size_t len, UnicodeStringView suffix) {
    const size_t p = s.find(u'(');
    if (p != UnicodeString::npos)
      s = TrimCtl(UnicodeStringView(s).substr(len, p >= len ? p - len : 0)) + UnicodeString(suffix) + u" (" +
          s.substr(p + 1);
    else
      s = TrimCtl(UnicodeStringView(s).substr(len)) + UnicodeString(suffix);
  };
  if (StartsLower(s, u"the "))
    moveArticle(4, u", The");
  else if (StartsLower(s, u"a "))
    moveArticle(2, u", A");
}

// CorrectArtistNameBruteForce of the text in s, into s.
void CorrectArtistName(UnicodeString& s) {
  // The bracketed part is judged on the name as it came; it is kept only when there is one.
  const size_t open = s.find(u'(');
  const UnicodeString aname = open == UnicodeString::npos ? UnicodeString() : s;
  TrimCtlInPlace(s);
  // The joining words become a bar, so "X feat. Y" reads "X|Y".
  for (const auto* f : {u" -and- ", u" feat ", u" feat. ", u" ft. "}) ReplaceInPlace(s, f, u"|", true);
  if (HasW(s))
    for (const auto* v : {u"wvocals", u"w-vocals", u"w- vocals", u"wvocal", u"w-vocal", u"w- vocal"})
      RemoveInPlace(s, v);
  DropTrackNumber(s);
  const size_t paren = s.find(u'(');
  // kept is a view into s. moveArticle builds its complete result before assigning it to s, and
  // the function returns straight after, so the view is not read once s has changed. Code added
  // behind those calls must not use it.
  const UnicodeStringView kept =
      paren == UnicodeString::npos ? UnicodeStringView(s) : UnicodeStringView(s).substr(0, paren);
  // "The Mamas & The Papas" becomes "Mamas, The & The Papas"; only the article of the first name
  // moves. Text from the first "(" on is dropped.
  auto moveArticle = [&](size_t len, UnicodeStringView joint, UnicodeStringView suffix) {
    const size_t amp = kept.find(u" & ");
    if (amp != UnicodeStringView::npos)
      s = TrimCtl(kept.substr(len, amp >= len ? amp - len : 0)) + UnicodeString(joint) +
          UnicodeString(kept.substr(amp + 3));
    else
      s = TrimCtl(kept.substr(std::min(len, kept.size()))) + UnicodeString(suffix);
  };
  if (StartsLower(kept, u"the ")) return moveArticle(4, u", The & ", u", The");
  if (StartsLower(kept, u"a ")) return moveArticle(2, u", A ", u", A");
  if (open != UnicodeString::npos) {
    // Without a leading article, a bracketed name is rebuilt from the untouched copy, so the
    // replacements above do not show in it. Everything from the first "(" to the last ")" goes:
    // "Heart (Live) Band" gives "Heart Band".
    const UnicodeStringView in(aname);
    const UnicodeString before = TrimCtl(in.substr(0, open));
    const size_t close = in.rfind(u')');
    if (close == UnicodeStringView::npos || close < open)
      s = before;
    else
      s = TrimCtl(before + u" " + TrimCtl(in.substr(close + 1)));
  }
}

bool IsASCII(UnicodeStringView s) {
  return std::all_of(s.begin(), s.end(), [](WideChar c) { return c < 0x80; });
}

// The common letter combinations of Abbreviate(s, true), shortened on s itself.
void AbbreviateCombosInPlace(UnicodeString& s) {
  for (const TTextCombo& c : AbbreviateCombos()) ReplaceInPlace(s, c.From, c.To, true);
  ReplaceInPlace(s, u"  ", u" ", false);
}

// AdjustKaraokeFileNameDeprecated of the text in s, into s.
void AdjustKaraokeFileName(UnicodeString& s) {
  // Underscores go first so that "_-_" counts as a " - " separator below.
  std::replace(s.begin(), s.end(), u'_', u' ');
  // Plain ASCII is its own decomposition and keeps every character.
  if (!IsASCII(s)) s = OStripAccents(s);
  ReplaceInPlace(s, u"'", u"", false);
  // With three or more " - " parts, a first part that is mostly a disc code goes.
  const size_t p1 = s.find(u" - ");
  if (p1 != UnicodeString::npos && s.find(u" - ", p1 + 3) != UnicodeString::npos) {
    const auto digits = std::count_if(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(p1),
                                      [](WideChar c) { return c >= u'0' && c <= u'9'; });
    // "SC8125-03 - Artist - Title" has 6 digits in 9 characters, so the code goes and "Artist -
    // Title" stays. A first part such as "U2" has too few digits. Testing digits > 2 first also
    // avoids dividing by a p1 of 0.
    if (digits > 2 && static_cast<double>(digits) / static_cast<double>(p1) > 0.25) s.erase(0, p1 + 3);
  }
  AbbreviateCombosInPlace(s);
  size_t w = 0;
  for (const WideChar c : s) {
    const WideChar l = FoldA(c);
    // Keeps only lower-cased letters, digits and blanks. Brackets and hyphens are gone before the
    // two cleaners run, though their article step can still add a comma and a capital.
    if ((l >= u'a' && l <= u'z') || (l >= u'0' && l <= u'9') || l == u' ') s[w++] = l;
  }
  s.resize(w);
  CorrectSongName(s);
  CorrectArtistName(s);
}

}  // namespace

UnicodeString CorrectSongNameBruteForce(UnicodeStringView sname) {
  UnicodeString s(sname);
  CorrectSongName(s);
  return s;
}

UnicodeString CorrectArtistNameBruteForce(UnicodeStringView aname) {
  UnicodeString s(aname);
  CorrectArtistName(s);
  return s;
}

UnicodeString AdjustKaraokeFileNameDeprecated(UnicodeStringView fil) {
  UnicodeString s(fil);
  AdjustKaraokeFileName(s);
  return s;
}

UnicodeString AIStringScrub(UnicodeStringView s) {
  UnicodeString r(s);
  // Must run while the brackets are still there: AdjustKaraokeFileName strips them, and "(live)"
  // would then survive as the word "live".
  CorrectSongName(r);
  AdjustKaraokeFileName(r);
  return r;
}

namespace {

// NamesSimilarityCheck of two texts already lower-cased.
double CheckLower(const UnicodeString& la, const UnicodeString& lb) {
  if (la.empty() && lb.empty()) return 1;
  const UnicodeString& shorter = la.size() < lb.size() ? la : lb;
  const UnicodeString& longer = la.size() < lb.size() ? lb : la;
  // A pure prefix scores by length: "wall" against "wall of" gives 4 / 7 = 0.57. An empty text is
  // a prefix of any other and scores 0 here, so the division by shorter.size() below never meets
  // 0.
  if (shorter.size() < longer.size() && longer.starts_with(shorter))
    return static_cast<double>(shorter.size()) / static_cast<double>(longer.size());
  const double d = static_cast<double>(CalcLevenshtein(la, lb));
  const double r = d / static_cast<double>(shorter.size());
  // The constants cancel apart from rounding, leaving 1 - r: "hello" and "hallo" differ by one
  // edit in five, so 0.8. The score turns negative when there are more edits than the shorter text
  // has characters.
  return (1 - r) / 0.7 * 0.5 / 0.7142857142857143;
}

// The form NamesSimilarity compares when the names alone are not alike enough.
UnicodeString NormaliseForSimilarity(UnicodeStringView s, bool isFirst) {
  UnicodeString n = CorrectSongNameBruteForce(s);
  // CorrectSongNameBruteForce has already moved one leading article to the end, so this drops a
  // second one: "The A Team" arrives as "A Team, The" and leaves as "Team, The".
  if (StartsLower(n, u"a "))
    n = n.substr(2);
  else if (StartsLower(n, u"the "))
    n = n.substr(4);
  // The two sides are treated differently here and at "film", so swapping the names can change the
  // score.
  if (isFirst) {
    std::replace(n.begin(), n.end(), u'(', u' ');
    std::replace(n.begin(), n.end(), u')', u' ');
  }
  n = Remove(n, u"musical");
  n = Remove(n, isFirst ? u"film" : u"film ");
  for (const auto* w : {u"tv show", u"theme", u"video game", u"videogame"}) n = Remove(n, w);
  // Matches inside words too: "Band Aid" becomes "B & Aid". Both sides get the same treatment, so
  // equal words stay equal.
  n = Repl(n, u"and ", u" & ");
  n = Remove(n, u"w vocal");
  n = Remove(n, u"()");
  n = Repl(n, u"doctor", u"dr");
  n = Repl(n, u"mister", u"mr");
  n = Repl(n, u"saint", u"st");
  n = Repl(n, u"street", u"st");
  n = Repl(n, u"drive", u"dr");
  return n;
}

}  // namespace

double NamesSimilarityCheck(UnicodeStringView a, UnicodeStringView b) {
  return CheckLower(LowerCase(a), LowerCase(b));
}

// asFirst must be true for a name that will be the first argument of NamesSimilarity and false for
// the second; otherwise the score can differ from that of the text overload.
TSimilarityName PrepareSimilarityName(UnicodeStringView s, bool asFirst) {
  TSimilarityName n;
  n.Text = UnicodeString(s);
  n.Lower = LowerCase(s);
  n.Never = s.empty() || n.Lower == u"musical" || n.Lower == u"standard" || n.Lower == u"(christmas)";
  const UnicodeString normal = NormaliseForSimilarity(s, asFirst);
  n.NormalBlank = TrimCtl(normal).empty();
  n.NormalLower = LowerCase(normal);
  return n;
}

double NamesSimilarity(const TSimilarityName& a, const TSimilarityName& b) {
  if (a.Never || b.Never) return 0;
  const double first = CheckLower(a.Lower, b.Lower);
  if (first > 0.5) return first;
  // A name made up only of removed words, such as "theme", has nothing left to compare, and the
  // pair scores 0 even if the first stage gave more.
  if (a.NormalBlank || b.NormalBlank) return 0;
  return std::max(first, CheckLower(a.NormalLower, b.NormalLower));
}

double NamesSimilarity(UnicodeStringView a, UnicodeStringView b) {
  auto never = [](UnicodeStringView s) {
    const UnicodeString l = LowerCase(s);
    return s.empty() || l == u"musical" || l == u"standard" || l == u"(christmas)";
  };
  if (never(a) || never(b)) return 0;
  const double first = NamesSimilarityCheck(a, b);
  if (first > 0.5) return first;
  // Normalised only after the first stage has failed to settle the score, since this is the
  // expensive part.
  const UnicodeString na = NormaliseForSimilarity(a, true), nb = NormaliseForSimilarity(b, false);
  if (TrimCtl(na).empty() || TrimCtl(nb).empty()) return 0;
  return std::max(first, NamesSimilarityCheck(na, nb));
}

}  // namespace zp
