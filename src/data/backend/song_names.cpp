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

// Blanks and control characters (codes up to 32) off both ends.
UnicodeString TrimCtl(UnicodeStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return UnicodeString(s.substr(a, b - a));
}

UnicodeString LowerASCII(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<WideChar>(c + 32);
  return r;
}

bool StartsLower(UnicodeStringView s, UnicodeStringView prefix) {
  return s.size() >= prefix.size() && LowerASCII(s.substr(0, prefix.size())) == prefix;
}

// A leading track number 00 to 25 followed by a blank or a hyphen goes.
UnicodeString DropTrackNumber(const UnicodeString& s) {
  if (s.size() >= 3 && s[0] >= u'0' && s[0] <= u'9' && s[1] >= u'0' && s[1] <= u'9' &&
      (s[2] == u' ' || s[2] == u'-')) {
    const int n = (s[0] - u'0') * 10 + (s[1] - u'0');
    if (n <= 25) return s.substr(3);
  }
  return s;
}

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

}  // namespace

UnicodeString CorrectSongNameBruteForce(UnicodeStringView sname) {
  UnicodeString s(sname);
  if (s.find(u'(') != UnicodeString::npos)
    for (const auto* form : kBracketed) s = Remove(s, form);
  for (const auto* v : {u"w- vocals", u"w-vocals", u"wvocals", u"w- vocal", u"w-vocal", u"wvocal", u"w~vox"})
    s = Remove(s, v);
  if (s.find(u'[') != UnicodeString::npos) {
    s = Remove(s, u"[karaoke]");
    s = Remove(s, u"[karaoke version]");
  }
  if (s.find(u"  ") != UnicodeString::npos) s = ReplaceText(s, u"  ", u" ", false);
  const size_t close = s.find(u')'), open = s.find(u'(');
  if (close != UnicodeString::npos && open != UnicodeString::npos && close < open) return u"";
  if (s.find(u"  ") != UnicodeString::npos) s = ReplaceText(s, u"  ", u" ", false);
  s = TrimCtl(s);
  s = DropTrackNumber(s);
  auto moveArticle = [&](size_t len, UnicodeStringView suffix) {
    const size_t p = s.find(u'(');
    if (p != UnicodeString::npos)
      return TrimCtl(UnicodeStringView(s).substr(len, p >= len ? p - len : 0)) + UnicodeString(suffix) +
             u" (" + s.substr(p + 1);
    return TrimCtl(UnicodeStringView(s).substr(len)) + UnicodeString(suffix);
  };
  if (StartsLower(s, u"the ")) return moveArticle(4, u", The");
  if (StartsLower(s, u"a ")) return moveArticle(2, u", A");
  return s;
}

UnicodeString CorrectArtistNameBruteForce(UnicodeStringView aname) {
  UnicodeString s = TrimCtl(aname);
  for (const auto* f : {u" -and- ", u" feat ", u" feat. ", u" ft. "}) s = Repl(s, f, u"|");
  for (const auto* v : {u"wvocals", u"w-vocals", u"w- vocals", u"wvocal", u"w-vocal", u"w- vocal"})
    s = Remove(s, v);
  s = DropTrackNumber(s);
  const size_t paren = s.find(u'(');
  const UnicodeString kept = paren == UnicodeString::npos ? s : s.substr(0, paren);
  auto moveArticle = [&](size_t len, UnicodeStringView joint, UnicodeStringView suffix) {
    const size_t amp = kept.find(u" & ");
    if (amp != UnicodeString::npos)
      return TrimCtl(UnicodeStringView(kept).substr(len, amp >= len ? amp - len : 0)) + UnicodeString(joint) +
             kept.substr(amp + 3);
    return TrimCtl(UnicodeStringView(kept).substr(std::min(len, kept.size()))) + UnicodeString(suffix);
  };
  if (StartsLower(kept, u"the ")) return moveArticle(4, u", The & ", u", The");
  if (StartsLower(kept, u"a ")) return moveArticle(2, u", A ", u", A");
  const size_t open = aname.find(u'(');
  if (open != UnicodeStringView::npos) {
    const UnicodeString before = TrimCtl(aname.substr(0, open));
    const size_t close = aname.rfind(u')');
    if (close == UnicodeStringView::npos || close < open) return before;
    return TrimCtl(before + u" " + TrimCtl(aname.substr(close + 1)));
  }
  return s;
}

UnicodeString AdjustKaraokeFileNameDeprecated(UnicodeStringView fil) {
  UnicodeString s(fil);
  std::replace(s.begin(), s.end(), u'_', u' ');
  s = OStripAccents(s);
  s = ReplaceText(s, u"'", u"", false);
  std::vector<UnicodeString> parts;
  for (size_t start = 0;;) {
    const size_t p = s.find(u" - ", start);
    parts.push_back(s.substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start));
    if (p == UnicodeString::npos) break;
    start = p + 3;
  }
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
  UnicodeString key;
  for (const WideChar c : LowerASCII(s))
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ') key += c;
  return CorrectArtistNameBruteForce(CorrectSongNameBruteForce(key));
}

UnicodeString AIStringScrub(UnicodeStringView s) {
  return AdjustKaraokeFileNameDeprecated(CorrectSongNameBruteForce(s));
}

namespace {

// NamesSimilarityCheck of two texts already lower-cased.
double CheckLower(const UnicodeString& la, const UnicodeString& lb) {
  if (la.empty() && lb.empty()) return 1;
  const UnicodeString& shorter = la.size() < lb.size() ? la : lb;
  const UnicodeString& longer = la.size() < lb.size() ? lb : la;
  if (shorter.size() < longer.size() && longer.starts_with(shorter))
    return static_cast<double>(shorter.size()) / static_cast<double>(longer.size());
  const double d = static_cast<double>(CalcLevenshtein(la, lb));
  const double r = d / static_cast<double>(shorter.size());
  return (1 - r) / 0.7 * 0.5 / 0.7142857142857143;
}

// The form NamesSimilarity compares when the names alone are not alike enough.
UnicodeString NormaliseForSimilarity(UnicodeStringView s, bool isFirst) {
  UnicodeString n = CorrectSongNameBruteForce(s);
  if (StartsLower(n, u"a "))
    n = n.substr(2);
  else if (StartsLower(n, u"the "))
    n = n.substr(4);
  if (isFirst) {
    std::replace(n.begin(), n.end(), u'(', u' ');
    std::replace(n.begin(), n.end(), u')', u' ');
  }
  n = Remove(n, u"musical");
  n = Remove(n, isFirst ? u"film" : u"film ");
  for (const auto* w : {u"tv show", u"theme", u"video game", u"videogame"}) n = Remove(n, w);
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
  const UnicodeString na = NormaliseForSimilarity(a, true), nb = NormaliseForSimilarity(b, false);
  if (TrimCtl(na).empty() || TrimCtl(nb).empty()) return 0;
  return std::max(first, NamesSimilarityCheck(na, nb));
}

}  // namespace zp
