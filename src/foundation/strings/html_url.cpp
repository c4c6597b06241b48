#include "foundation/strings/html_url.h"

#include <vector>

#include "foundation/strings/eight_bit.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_parse.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

constexpr size_t npos = UnicodeString::npos;

bool IsBlank(char16_t c) {
  return c <= u' ';
}

bool IsAttrNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_' || c == u':';
}

void CollectLinks(UnicodeStringView line, UnicodeStringView scheme, TStringList* list) {
  size_t from = 0;
  while (true) {
    const size_t p = line.find(scheme, from);
    if (p == UnicodeStringView::npos) return;
    const size_t start = p + scheme.size();
    const size_t quote = line.find(u'"', start);
    if (quote == UnicodeStringView::npos) return;
    list->Add(UnicodeString(scheme) + UnicodeString(line.substr(start, quote - start)));
    from = quote + 1;
  }
}

// Equal characters, with ASCII letters alike in either case when anyCase is set.
bool SameUnit(char16_t a, char16_t b, bool anyCase) {
  if (anyCase) {
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
  }
  return a == b;
}

// A removal: every Start through the first End at or after it. Without an End after it only Start
// goes, or (Style) everything from Start on, replaced by one space; a removed style block leaves a
// space too.
struct TMarkedRange {
  UnicodeStringView Start, End;
  bool StartAnyCase, EndAnyCase;
  bool Style;
};

// Removes the marked ranges as repeated "find the first Start in the whole text, cut, search again"
// would, in one pass: the text is kept as b[0, w) (done, never holding Start) followed by b[r, n)
// (not yet read). After a cut a new Start can only end among the characters read after it, so each
// character is looked at a bounded number of times. The search for End in the unread part is
// remembered, since that part changes only where a cut End lay inside its own Start.
UnicodeString RemoveMarkedRanges(UnicodeStringView text, const TMarkedRange& m) {
  UnicodeString b(text);
  const size_t n = b.size(), ms = m.Start.size(), me = m.End.size();
  size_t w = 0, r = 0;
  size_t cacheFrom = npos, cacheAt = npos;  // the first End in b at or after cacheFrom (npos: none)
  const auto at = [&](size_t q) { return q < w ? b[q] : b[r + (q - w)]; };
  const auto matchesEnd = [&](size_t q) {  // End at position q of the text
    if (me == 0 || q + me > w + (n - r)) return false;
    for (size_t k = 0; k < me; ++k)
      if (!SameUnit(at(q + k), m.End[k], m.EndAnyCase)) return false;
    return true;
  };
  const auto endInUnread = [&]() -> size_t {  // the first End in b at or after r
    if (cacheFrom != npos && cacheFrom <= r && (cacheAt == npos || cacheAt >= r)) return cacheAt;
    cacheFrom = r;
    cacheAt = npos;
    if (me > 0)
      for (size_t q = r; q + me <= n; ++q) {
        size_t k = 0;
        while (k < me && SameUnit(b[q + k], m.End[k], m.EndAnyCase)) ++k;
        if (k == me) {
          cacheAt = q;
          break;
        }
      }
    return cacheAt;
  };
  while (r < n) {
    b[w++] = b[r++];
    if (w < ms) continue;
    size_t k = 0;
    while (k < ms && SameUnit(b[w - ms + k], m.Start[k], m.StartAnyCase)) ++k;
    if (k < ms) continue;
    const size_t p = w - ms;
    // The first End at or after the Start: overlapping the Start, or wholly among the unread.
    size_t e = npos;
    for (size_t q = p; q < w && e == npos; ++q)
      if (matchesEnd(q)) e = q;
    if (e == npos) {
      const size_t found = endInUnread();
      if (found != npos) e = w + (found - r);
    }
    if (e != npos && e > p) {
      const size_t after = e + me;
      if (after <= w) {
        // The End lay inside the Start itself: what follows it in the Start is read again.
        const size_t keep = w - after;
        for (size_t i = keep; i > 0; --i) b[r - keep + i - 1] = b[after + i - 1];
        r -= keep;
        cacheFrom = npos;
      } else {
        r += after - w;
      }
      w = p;
      if (m.Style) b[w++] = u' ';
    } else if (m.Style) {
      w = p;
      b[w++] = u' ';
      r = n;
    } else {
      w = p;
    }
  }
  b.resize(w);
  return b;
}

}  // namespace

IPtr<IHolder<TStringList>> ExtractLinksFromText(UnicodeStringView s, bool secureOnly,
                                                WideChar /*terminator*/) {
  auto result = MakeHolder(New<TStringList>());
  TOwned<TStringList> lines(StringToStringList(s));
  for (NativeInt i = lines->GetCount() - 1; i >= 0; --i) {
    const UnicodeString& line = lines->Item(i);
    CollectLinks(line, u"https://", result->o());
    if (!secureOnly) CollectLinks(line, u"http://", result->o());
  }
  return result;
}

UnicodeString QuickStyleRemoval(UnicodeStringView s) {
  return RemoveMarkedRanges(s, {u"<style", u"/style>", true, false, true});
}

UnicodeString RemoveTagContent(UnicodeStringView S, UnicodeStringView StartTag, UnicodeStringView EndTag) {
  if (StartTag.empty()) return UnicodeString(S);
  return RemoveMarkedRanges(S, {StartTag, EndTag, true, true, false});
}

UnicodeString RemoveComments(UnicodeStringView S) {
  return RemoveMarkedRanges(S, {u"<!--", u"-->", false, false, false});
}

UnicodeString StripHTMLTags(UnicodeStringView S) {
  UnicodeString out;
  bool inTag = false;
  for (char16_t c : S) {
    if (c == u'<')
      inTag = true;
    else if (c == u'>')
      inTag = false;
    else if (!inTag)
      out.push_back(c);
  }
  return out;
}

UnicodeString ExtractAttr(UnicodeStringView TagText, UnicodeStringView Attr) {
  const UnicodeString want = LowerCase(Attr);
  const size_t n = TagText.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsBlank(TagText[i])) ++i;
    const size_t nameStart = i;
    while (i < n && IsAttrNameChar(TagText[i])) ++i;
    const UnicodeString name = LowerCase(TagText.substr(nameStart, i - nameStart));
    while (i < n && IsBlank(TagText[i])) ++i;
    if (i >= n || TagText[i] != u'=') {
      if (!name.empty() && name == want) return UnicodeString();
      // A stray mark where a name belongs (a quote, "<", "/", ">") is passed over.
      if (i < n && i == nameStart) ++i;
      continue;
    }
    ++i;  // "="
    while (i < n && IsBlank(TagText[i])) ++i;
    if (i >= n) return UnicodeString();
    UnicodeStringView value;
    if (TagText[i] == u'"' || TagText[i] == u'\'') {
      const char16_t q = TagText[i++];
      const size_t close = TagText.find(q, i);
      const size_t stop = close == UnicodeStringView::npos ? n : close;
      value = TagText.substr(i, stop - i);
      i = close == UnicodeStringView::npos ? n : close + 1;
    } else {
      const size_t start = i;
      while (i < n && !IsBlank(TagText[i]) && TagText[i] != u'>' && TagText[i] != u'/') ++i;
      value = TagText.substr(start, i - start);
    }
    if (name == want) return HTMLDecode(value);
  }
  return UnicodeString();
}

UnicodeString HTMLToPlainText(UnicodeStringView html) {
  return HtmlToPlainText(html);
}

UnicodeString AmazonHEaderTrim(UnicodeStringView s) {
  return Trim(RemoveDoubleSpaces(s));
}

UnicodeString GetPageNameFromURL(UnicodeStringView sURL) {
  const auto pieces = ParseStringH(sURL, u'/');
  const NativeInt n = pieces->o()->GetCount();
  return n == 0 ? UnicodeString() : pieces->o()->Item(n - 1);
}

UnicodeString AppendURLParam(bool bStandAlone, UnicodeStringView sURLorExistingParams,
                             UnicodeStringView sParam) {
  if (sParam.empty()) return UnicodeString(sURLorExistingParams);
  const UnicodeStringView sep =
      (bStandAlone || sURLorExistingParams.find(u'?') != UnicodeStringView::npos) ? u"&" : u"?";
  if (sParam[0] == u'&' || sParam[0] == u'?') sParam.remove_prefix(1);
  if (sURLorExistingParams.empty()) return UnicodeString(sParam);
  return UnicodeString(sURLorExistingParams) + UnicodeString(sep) + UnicodeString(sParam);
}

UnicodeString PairsToParams(UnicodeStringView sPairs) {
  UnicodeString out;
  out.reserve(sPairs.size());
  for (char16_t c : sPairs) {
    if (c == u'&')
      out += u"and";
    else if (c == u'\r')
      out.push_back(u'&');
    else if (c != u'\n')
      out.push_back(c);
  }
  return out;
}

bool IsTextMime(UnicodeStringView s) {
  const UnicodeString l = LowerCase(s);
  return !(l.rfind(u"image", 0) == 0 || l.rfind(u"audio", 0) == 0 || l.find(u"octet") != npos);
}

UnicodeString ExpandMacAddress(UnicodeStringView sMac) {
  UnicodeString t(sMac);
  if (t.size() == 11) t = u"0" + t;
  UnicodeString digits;
  for (char16_t c : UpperCase(t))
    if (c != u'-') digits.push_back(c);
  UnicodeString out;
  for (size_t k = 0; k < 6; ++k) {
    if (k > 0) out.push_back(u'-');
    if (2 * k < digits.size()) out += digits.substr(2 * k, 2);
  }
  return out;
}

bool AtPattern(Int64 iPos, UnicodeStringView sPattern, UnicodeStringView s) {
  if (iPos < 1) return false;
  const size_t start = static_cast<size_t>(iPos - 1);
  if (start > s.size() || sPattern.size() > s.size() - start) return false;
  return s.substr(start, sPattern.size()) == sPattern;
}

}  // namespace zp
