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
  UnicodeString t(s);
  while (true) {
    const size_t p = LowerCase(t).find(u"<style");
    if (p == npos) break;
    const size_t e = t.find(u"/style>", p);
    if (e == npos)
      t = t.substr(0, p) + u" ";
    else
      t = t.substr(0, p) + u" " + t.substr(e + 7);
  }
  return t;
}

UnicodeString RemoveTagContent(UnicodeStringView S, UnicodeStringView StartTag, UnicodeStringView EndTag) {
  UnicodeString t(S);
  if (StartTag.empty()) return t;
  const UnicodeString start = LowerCase(StartTag), end = LowerCase(EndTag);
  while (true) {
    const UnicodeString l = LowerCase(t);
    const size_t p = l.find(start);
    if (p == npos) break;
    const size_t e = end.empty() ? npos : l.find(end);
    if (e != npos && e > p)
      t.erase(p, e + end.size() - p);
    else
      t.erase(p, start.size());
  }
  return t;
}

UnicodeString RemoveComments(UnicodeStringView S) {
  UnicodeString t(S);
  while (true) {
    const size_t p = t.find(u"<!--");
    if (p == npos) break;
    const size_t e = t.find(u"-->");
    if (e != npos && e > p)
      t.erase(p, e + 3 - p);
    else
      t.erase(p, 4);
  }
  return t;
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
