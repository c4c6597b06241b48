/*
 * Tidies text by copying the input into a new string and reworking the copy, so the caller's
 * characters stay as they were. Three private building blocks carry much of the work: one drops
 * characters that match a test, one maps characters one for one, and ReplaceAllText substitutes
 * whole substrings in a single pass. Where one pass can create new matches, as with runs of
 * spaces, the callers repeat it until nothing changes. Case helpers work on ASCII letters unless
 * Unicode data is asked for explicitly. The functions share no mutable state and can be called in
 * any order.
 */
#include "foundation/strings/string_clean.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace detail {

// Makes one pass over s: text before each match is copied, newText is appended, and the search
// resumes behind the match. Inserted text is therefore not searched again, so replacing two spaces
// by one turns three spaces into two, not one. Callers that want a full collapse must loop.
UnicodeString ReplaceAllText(UnicodeStringView s, UnicodeStringView oldText, UnicodeStringView newText,
                             bool ignoreCase) {
  // An empty search text has no length to step over, so the loop below could not advance; the
  // input is returned unchanged instead.
  if (oldText.empty()) return UnicodeString(s);
  UnicodeString r;
  Int64 start = 0;
  for (;;) {
    Int64 p = ZPos(oldText, s, ignoreCase, start);
    if (p < 0) break;
    r += s.substr(static_cast<size_t>(start), static_cast<size_t>(p - start));
    r += newText;
    start = p + static_cast<Int64>(oldText.size());
  }
  // The tail behind the last match, or the whole text when there was none.
  r += s.substr(static_cast<size_t>(start));
  return r;
}

}  // namespace detail

namespace {

using detail::ReplaceAllText;

inline bool IsTrimStrBlank(WideChar c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}
inline bool IsLowerA(WideChar c) {
  return c >= u'a' && c <= u'z';
}
inline bool IsUpperA(WideChar c) {
  return c >= u'A' && c <= u'Z';
}
// Upper and lower case ASCII letters lie 32 apart, for example 'a' is 97 and 'A' is 65. The range
// test keeps other characters from being shifted.
inline WideChar ToUpperA(WideChar c) {
  return IsLowerA(c) ? static_cast<WideChar>(c - 32) : c;
}
inline WideChar ToLowerA(WideChar c) {
  return IsUpperA(c) ? static_cast<WideChar>(c + 32) : c;
}

// Keeps the characters for which drop returns false, in their order. The test sees single UTF-16
// units, so a surrogate pair arrives as two separate calls.
template <class Pred>
UnicodeString RemoveIf(UnicodeStringView s, Pred drop) {
  UnicodeString r;
  r.reserve(s.size());
  for (WideChar c : s)
    if (!drop(c)) r += c;
  return r;
}

// Maps one unit to one unit, so the length of the text never changes.
template <class F>
UnicodeString MapChars(UnicodeStringView s, F f) {
  UnicodeString r(s);
  for (auto& c : r) c = f(c);
  return r;
}

// Unicode lower case of one UTF-16 unit (a surrogate stays itself).
WideChar LowerChar(WideChar c) {
  if (c < 0x80) return ToLowerA(c);
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  // A lower case form above 0xFFFF would not fit one unit, so such a character is returned as it
  // is.
  UChar32 l = u_tolower(c);
  return l <= 0xFFFF ? static_cast<WideChar>(l) : c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// trimming and collapsing

UnicodeString TrimStr(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimStrBlank(s[b])) ++b;
  while (e > b && IsTrimStrBlank(s[e - 1])) --e;
  return UnicodeString(s.substr(b, e - b));
}

// Without a space anywhere there is nothing to trim and the text is copied at once. Tabs and line
// breaks count as content here and stop the trimming.
UnicodeString TrimStrOld(UnicodeStringView s) {
  if (s.find(u' ') == UnicodeStringView::npos) return UnicodeString(s);
  size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return UnicodeString(s.substr(b, e - b));
}

UnicodeString TrimCharsFromFront(UnicodeStringView sString, UnicodeStringView sChar) {
  // Every text starts with the empty text, and removing zero characters makes no progress, so the
  // loop below would never end.
  if (sChar.empty()) throw ECritical(u"cannnot call this with blank char");
  while (sString.substr(0, sChar.size()) == sChar) sString.remove_prefix(sChar.size());
  return UnicodeString(sString);
}

// Works in two stages: the replacement steps run until a whole round changes nothing, then the
// text is split into lines and the blank ones are deleted. The line ends of the result come from
// GetText, which also puts one behind the last line.
UnicodeString TrimInner(UnicodeStringView s) {
  static const struct {
    const char16_t* from;
    const char16_t* to;
  } kSteps[] = {{u"\t\t", u"\t"}, {u"  ", u" "},    {u"\n\n", u"\n"},
                {u"\r\r", u"\r"}, {u"\n\n", u"\n"}, {u"\n\t", u"\n"}};
  UnicodeString t(s);
  // Each step shortens the text when it matches, so the rounds must end. Three tabs become two in
  // the first round and one in the second; the third round finds no change and leaves the loop.
  for (;;) {
    UnicodeString before = t;
    for (const auto& st : kSteps) t = ReplaceAllText(t, st.from, st.to, false);
    if (t == before) break;
  }
  TOwned<TStringList> sl(New<TStringList>());
  SetTrustyText(sl.get(), t);
  // Runs backwards so that a deletion does not shift the lines still to be checked.
  for (NativeInt i = sl->GetCount() - 1; i >= 0; --i)
    if (Trim(sl->Item(i)).empty()) sl->Delete(i);
  return sl->GetText();
}

// One pass roughly halves a run, so it is repeated: five spaces become three, then two, then one.
UnicodeString RemoveDoubleSpaces(UnicodeStringView s) {
  UnicodeString t(s);
  while (t.find(u"  ") != UnicodeString::npos) t = ReplaceAllText(t, u"  ", u" ", false);
  return t;
}

// Compares with the preceding source character, not with the last one kept, which is enough
// because only repeats of c are dropped. With c as '-', "a--b---c" gives "a-b-c".
UnicodeString RemoveDoubles(UnicodeStringView s, WideChar c) {
  UnicodeString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == c && i > 0 && s[i - 1] == c)) r += s[i];
  return r;
}

UnicodeString IgnoreParens(UnicodeStringView s) {
  UnicodeString t(s);
  for (;;) {
    size_t p = t.find(u'(');
    if (p == UnicodeString::npos) break;
    // Pairs the opening parenthesis with the nearest closing one behind it. Each round removes at
    // least one opening parenthesis and inserts none, so the loop ends.
    size_t q = t.find(u')', p + 1);
    if (q == UnicodeString::npos) {
      t.resize(p);
      break;
    }
    // The space keeps the words on both sides apart: "a(b)c" becomes "a c".
    t = t.substr(0, p) + u" " + t.substr(q + 1);
  }
  return Trim(t);
}

// ---------------------------------------------------------------------------------------------
// removing characters

UnicodeString CleanString(UnicodeStringView s) {
  return RemoveIf(s, [](WideChar c) { return c == u'\r' || c == u'\n'; });
}

UnicodeString StripLineOfChar(UnicodeStringView src, UnicodeStringView s) {
  // This test also covers an empty s, so s[0] in the lambda below always exists.
  if (s.size() != 1) return UnicodeString(src);
  return RemoveIf(src, [&](WideChar c) { return c == s[0]; });
}

// Removes only hyphens, parentheses and spaces; letters and a leading plus sign stay. "(12) 3-4x"
// gives "1234x", where StripPhone2 gives "1234".
UnicodeString StripPhone(UnicodeStringView sPhone) {
  return RemoveIf(sPhone, [](WideChar c) { return c == u'-' || c == u'(' || c == u')' || c == u' '; });
}

UnicodeString StripPhone2(UnicodeStringView sPhone) {
  return RemoveIf(sPhone, [](WideChar c) { return c < u'0' || c > u'9'; });
}

UnicodeString StripUnicode(UnicodeStringView s) {
  return RemoveIf(s, [](WideChar c) { return c >= 256; });
}

// Canonical decomposition splits an accented letter into its base letter and separate marks; the
// loop then keeps ASCII, drops the marks and writes a question mark for the rest. U+00E9 becomes
// 'e' plus U+0301 and ends as "e". If ICU reports an error, the undecomposed text goes through the
// same loop, so the result is still ASCII, but U+00E9 then gives "?".
UnicodeString OStripAccents(UnicodeStringView aStr) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
  UnicodeString decomposed;
  if (U_SUCCESS(err)) {
    // Decomposition lengthens the text, so the buffer gets four units per input unit plus a
    // reserve. It is cut to the real length afterwards.
    decomposed.resize(aStr.size() * 4 + 16);
    int32_t n = unorm2_normalize(
        nfd, reinterpret_cast<const UChar*>(aStr.data()), static_cast<int32_t>(aStr.size()),
        reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()), &err);
    if (U_SUCCESS(err))
      decomposed.resize(static_cast<size_t>(n));
    else
      decomposed.assign(aStr);
  } else {
    decomposed.assign(aStr);
  }
  UnicodeString r;
  r.reserve(decomposed.size());
  for (size_t i = 0; i < decomposed.size(); ++i) {
    WideChar c = decomposed[i];
    if (c < 0x80) {
      r += c;
      continue;
    }
    UChar32 cp = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < decomposed.size() && decomposed[i + 1] >= 0xDC00 &&
        decomposed[i + 1] <= 0xDFFF) {
      // Joins the surrogate pair into one code point so that its category can be looked up, and
      // skips the second half so that the pair yields one result.
      cp = 0x10000 + ((c - 0xD800) << 10) + (decomposed[i + 1] - 0xDC00);
      ++i;
    }
    if (u_charType(cp) == U_NON_SPACING_MARK) continue;
    r += u'?';
  }
  return r;
}

// The curly quote U+2019 is stored in UTF-8 as E2 80 99; read as Windows-1252 these bytes become
// U+00E2 U+20AC U+2122. The sequences below share the first two characters and differ in the
// third, so their order does not matter.
UnicodeString FixWordGarbage(UnicodeStringView s, bool bIncludeHyphenation) {
  UnicodeString t = ReplaceAllText(s, u"`", u"'", false);
  t = ReplaceAllText(t, u"\u00E2\u20AC\u2122", u"'", false);
  t = ReplaceAllText(t, u"\u00E2\u20AC\u02DC", u"'", false);
  t = ReplaceAllText(t, u"\u00E2\u20AC\u009D", u"\"", false);
  t = ReplaceAllText(t, u"\u00E2\u20AC\u0153", u"\"", false);
  t = ReplaceAllText(t, u"\u00E2\u20AC\u00A6", u"...", false);
  if (bIncludeHyphenation) t = ReplaceAllText(t, u"-", u"", false);
  return t;
}

// ---------------------------------------------------------------------------------------------
// shortening, padding and building

const std::vector<TTextCombo>& AbbreviateCombos() {
  // The order matters: "'n'" must come before "'n", or the shorter one would match first and leave
  // a stray quote behind the ampersand.
  static const std::vector<TTextCombo> kCombos = {
      {u"and", u"&"},   {u"ing", u"in"},  {u"in'", u"in"},  {u"'n'", u"&"},  {u"'n", u"&"},   {u"You", u"u"},
      {u"one", u"1"},   {u"two", u"2"},   {u"three", u"3"}, {u"four", u"4"}, {u"five", u"5"}, {u"six", u"6"},
      {u"seven", u"7"}, {u"eight", u"8"}, {u"nine", u"9"},  {u"zero", u"0"}};
  return kCombos;
}

// Replaces combinations first, so vowel removal works on the shortened text: "two and three"
// becomes "2 & 3". Matches inside longer words are replaced too.
UnicodeString Abbreviate(UnicodeStringView s, bool bReplaceCommonCombos, bool bRemoveVowels) {
  UnicodeString t(s);
  if (bReplaceCommonCombos) {
    for (const TTextCombo& c : AbbreviateCombos()) t = ReplaceAllText(t, c.From, c.To, true);
    t = ReplaceAllText(t, u"  ", u" ", false);
  }
  if (t.empty()) return {};
  if (!bRemoveVowels) return t;
  static const UnicodeStringView kVowels = u"AEIOUYaeiouy";
  // The first character is kept even when it is a vowel, so the word stays recognisable.
  UnicodeString r(1, t[0]);
  for (size_t i = 1; i < t.size(); ++i) {
    WideChar c = t[i];
    // Compares with the neighbour in t, which may itself have been dropped. "Letter" gives "Ltr":
    // both 'e' go as vowels and the second 't' as a repeat.
    if (LowerChar(c) == LowerChar(t[i - 1])) continue;
    if (kVowels.find(c) != UnicodeStringView::npos) continue;
    r += c;
  }
  return r;
}

// Pads on the left: "7" with "0" to width 3 gives "007". The pad text is added whole, so one of
// several characters can carry the result beyond iWidth; a source that is already wide enough is
// not cut.
UnicodeString PadString(UnicodeStringView sSource, UnicodeStringView sPadChar, Int64 iWidth) {
  UnicodeString r(sSource);
  if (sPadChar.empty() || static_cast<Int64>(r.size()) >= iWidth) return r;
  UnicodeString pad;
  while (static_cast<Int64>(pad.size() + r.size()) < iWidth) pad += sPadChar;
  return pad + r;
}

UnicodeString PadStringRight(UnicodeStringView sSource, UnicodeStringView sPadChar, Int64 iWidth) {
  UnicodeString r(sSource);
  if (sPadChar.empty()) return r;
  while (static_cast<Int64>(r.size()) < iWidth) r += sPadChar;
  return r;
}

UnicodeString StringRepeat(UnicodeStringView s, Int64 iCount) {
  if (iCount <= 0 || s.empty()) return {};
  // Allocates the full length once and copies each repetition to its own offset, avoiding repeated
  // growth.
  UnicodeString r(s.size() * static_cast<size_t>(iCount), u'\0');
  for (Int64 i = 0; i < iCount; ++i) s.copy(r.data() + static_cast<size_t>(i) * s.size(), s.size());
  return r;
}

UnicodeString stringProgress(double rPercent, Integer length, UnicodeStringView cap1, UnicodeStringView cap2,
                             UnicodeStringView bar, UnicodeStringView space) {
  UnicodeString r(cap1);
  r += StringRepeat(bar, Round(rPercent * length));
  r += StringRepeat(space, Round((1.0 - rPercent) * length));
  r += cap2;
  return r;
}

// ---------------------------------------------------------------------------------------------
// case

UnicodeString Capitalize(UnicodeStringView s) {
  UnicodeString r(s);
  if (!r.empty()) r[0] = ToUpperA(r[0]);
  return r;
}

UnicodeString CapitalizeAfterParen(UnicodeStringView s) {
  UnicodeString r(s);
  // Starts at 1 because each character is judged by the one before it.
  for (size_t i = 1; i < r.size(); ++i)
    if (r[i - 1] == u'[' || r[i - 1] == u'(') r[i] = ToUpperA(r[i]);
  return r;
}

UnicodeString LowerAscii(UnicodeStringView S) {
  return MapChars(S, ToLowerA);
}

// Only ASCII letters are changed, and only where the source has a letter at that position. Source
// "Ab" turns "HELLO" into "Hello", since 'b' also serves the last three positions.
UnicodeString MatchCase(UnicodeStringView sSource, UnicodeStringView sTarget) {
  if (sSource.empty()) throw Exception(u"Error matching case: source string is 0 length");
  UnicodeString r(sTarget);
  for (size_t p = 0; p < r.size(); ++p) {
    WideChar src = sSource[std::min(p, sSource.size() - 1)];
    if (IsLowerA(src) && IsUpperA(r[p]))
      r[p] = ToLowerA(r[p]);
    else if (IsUpperA(src) && IsLowerA(r[p]))
      r[p] = ToUpperA(r[p]);
  }
  return r;
}

// Only the first comma counts. "Smith, John Paul" splits into "Smith" and "John Paul", and the
// surname goes in behind the first word: "John Smith Paul". Text without a comma is returned
// unchanged.
UnicodeString SwapAtComma(UnicodeStringView a) {
  size_t comma = a.find(u',');
  if (comma == UnicodeStringView::npos) return UnicodeString(a);
  UnicodeString last(a.substr(0, comma));
  UnicodeString rest = Trim(a.substr(comma + 1));
  size_t sp = rest.find(u' ');
  if (sp == UnicodeString::npos) return rest + u" " + last;
  return rest.substr(0, sp) + u" " + last + u" " + rest.substr(sp + 1);
}

// ---------------------------------------------------------------------------------------------
// paths

UnicodeString LinuxPath(UnicodeStringView s) {
  return MapChars(s, [](WideChar c) { return c == u'\\' ? u'/' : c; });
}

UnicodeString WinPath(UnicodeStringView s) {
  return MapChars(s, [](WideChar c) { return c == u'/' ? u'\\' : c; });
}

// An empty or blank path becomes a single backslash.
UnicodeString AdjustFolderPath(UnicodeStringView sPath) {
  UnicodeString r = Trim(sPath);
  if (r.empty() || r.back() != u'\\') r += u'\\';
  return r;
}

// Cuts at the first dot, so "a.b.txt" with extension "pdf" gives "a.pdf". sExt is given without
// its dot, which is added here.
UnicodeString AdjustFileName(UnicodeStringView sName, UnicodeStringView sExt) {
  UnicodeString r = Trim(sName);
  size_t dot = r.find(u'.');
  if (dot != UnicodeString::npos) r.resize(dot);
  r += u'.';
  r += sExt;
  return r;
}

// Resolves ".." purely on the text. The parts a, b, .., c lose ".." and b, leaving a and c; a
// leading ".." has no parent and is simply removed. The search restarts after each removal because
// the indexes have shifted.
UnicodeString CleanupParentsInPath(UnicodeStringView sPath) {
  TOwned<TStringList> parts(ParseString(sPath, u'\\'));
  for (;;) {
    NativeInt i = 0;
    while (i < parts->GetCount() && parts->Item(i) != u"..") ++i;
    if (i >= parts->GetCount()) break;
    // The higher index goes first, so i - 1 still names the parent.
    parts->Delete(i);
    if (i > 0) parts->Delete(i - 1);
  }
  return UnParseString(u"\\", parts.get());
}

// ---------------------------------------------------------------------------------------------
// character buffers

UnicodeString StrPasEx(const char* pc) {
  return pc ? UTF8ToString(pc) : UnicodeString();
}

// Takes exactly length units and does not stop at a zero character, so the buffer must hold at
// least that many.
UnicodeString PcharToString(const WideChar* Pchar, Int64 length) {
  if (!Pchar || length <= 0) return {};
  return UnicodeString(Pchar, static_cast<size_t>(length));
}

// No terminating zero is added; CharArrayToString reverses this by taking every element.
std::vector<WideChar> StringToCharArray(UnicodeStringView s) {
  return std::vector<WideChar>(s.begin(), s.end());
}

UnicodeString CharArrayToString(const std::vector<WideChar>& a) {
  return UnicodeString(a.begin(), a.end());
}

}  // namespace zp
