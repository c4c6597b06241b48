#include "foundation/strings/html_url.h"

#include "foundation/strings/sysutils.h"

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

void AppendCodePoint(UnicodeString& out, char32_t cp) {
  if (cp <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Reads digits as a 32-bit signed integer; false for no digits, a stray character or overflow.
bool ReadReferenceNumber(UnicodeStringView digits, int base, Int64& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char16_t c : digits) {
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    value = value * base + d;
    if (value > 0x7FFFFFFF) return false;
  }
  return true;
}

// Decodes character references for attribute values: numeric references, and the named references
// the toolkit knows. References outside U+0000..U+10FFFF and unknown names stay as written (unknown names
// lower-cased).
UnicodeString DecodeReferences(UnicodeStringView s) {
  static const struct {
    const char16_t* name;
    char16_t ch;
  } kNamed[] = {{u"amp", u'&'},        {u"lt", u'<'},          {u"gt", u'>'},         {u"quot", u'"'},
                {u"apos", u'\''},      {u"nbsp", u' '},        {u"copy", u'\u00A9'},  {u"reg", u'\u00AE'},
                {u"trade", u'\u2122'}, {u"hellip", u'\u2026'}, {u"mdash", u'\u2014'}, {u"ndash", u'\u2013'},
                {u"lsquo", u'\u2018'}, {u"rsquo", u'\u2019'},  {u"ldquo", u'\u201C'}, {u"rdquo", u'\u201D'},
                {u"laquo", u'\u00AB'}, {u"raquo", u'\u00BB'},  {u"bull", u'\u2022'},  {u"middot", u'\u00B7'},
                {u"euro", u'\u20AC'},  {u"pound", u'\u00A3'},  {u"yen", u'\u00A5'},   {u"sect", u'\u00A7'},
                {u"para", u'\u00B6'},  {u"deg", u'\u00B0'},    {u"micro", u'\u00B5'}, {u"times", u'\u00D7'},
                {u"divide", u'\u00F7'}};
  UnicodeString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') {
      out.push_back(s[i]);
      continue;
    }
    const size_t semi = s.substr(i + 1, 17).find(u';');
    if (semi == UnicodeStringView::npos) {
      out.push_back(u'&');
      continue;
    }
    const UnicodeStringView name = s.substr(i + 1, semi);
    i += semi + 1;
    if (!name.empty() && name[0] == u'#') {
      Int64 v = 0;
      const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
      if (ReadReferenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10, v) && v <= 0x10FFFF) {
        AppendCodePoint(out, static_cast<char32_t>(v));
      } else {
        out += u"&" + UnicodeString(name) + u";";
      }
      continue;
    }
    const UnicodeString lower = LowerCase(name);
    bool found = false;
    for (const auto& n : kNamed) {
      if (lower == n.name) {
        out.push_back(n.ch);
        found = true;
        break;
      }
    }
    if (!found) out += u"&" + lower + u";";
  }
  return out;
}

}  // namespace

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
    if (name == want) return DecodeReferences(value);
  }
  return UnicodeString();
}

UnicodeString AmazonHEaderTrim(UnicodeStringView s) {
  UnicodeString collapsed;
  collapsed.reserve(s.size());
  for (char16_t c : s)
    if (!(c == u' ' && !collapsed.empty() && collapsed.back() == u' ')) collapsed.push_back(c);
  return Trim(collapsed);
}

UnicodeString GetPageNameFromURL(UnicodeStringView sURL) {
  const size_t p = sURL.rfind(u'/');
  return UnicodeString(p == UnicodeStringView::npos ? sURL : sURL.substr(p + 1));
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
