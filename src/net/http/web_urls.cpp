// URL helpers, link extraction from HTML and the small text routines of the web code.
#include <algorithm>
#include <random>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "net/http/text_helpers.h"
#include "net/http/web_strings.h"

namespace zp::web {

using namespace detail;

namespace {

// The static identifier table: one fixed value per hexadecimal digit position.
constexpr unsigned kStaticTable[8] = {0x17, 0x5C, 0x2A, 0x61, 0x3E, 0x09, 0x74, 0x42};
// The simple scrambling mask.
constexpr char16_t kScrambleMask = 0x5A3C;

UnicodeString Unslashed(UnicodeStringView s) {
  return UnicodeString(s);
}

bool IsLinkBlank(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

}  // namespace

// ---- URLs ----

void DecodeURL(UnicodeStringView url, UnicodeString& host, UnicodeString& document) {
  UnicodeString u(url);
  if (!StartsWithI(u, u"http://") && !StartsWithI(u, u"https://")) u = u"http://" + u;
  const bool secure = StartsWithI(u, u"https://");
  u.erase(0, secure ? 8 : 7);
  const size_t slash = u.find(u'/');
  UnicodeString h = slash == npos ? u : u.substr(0, slash);
  UnicodeString d = slash == npos ? UnicodeString(u"/") : u.substr(slash);
  // HTTPS listens on 443 by default.
  if (secure && h.find(u':') == npos) h += u":443";
  host = std::move(h);
  document = std::move(d);
}

UnicodeString ExtractWebPath(UnicodeStringView url) {
  UnicodeStringView u = url;
  if (const size_t h = u.find(u'#'); h != npos) u = u.substr(0, h);
  if (const size_t q = u.find(u'?'); q != npos) u = u.substr(0, q);
  const size_t s = u.rfind(u'/');
  return s == npos ? UnicodeString() : UnicodeString(u.substr(0, s));
}

UnicodeString ExtractWebRootPath(UnicodeStringView url) {
  UnicodeString host, document;
  DecodeURL(url, host, document);
  return u"http://" + AdjustWebPath(document);
}

UnicodeString AdjustWebPath(UnicodeStringView path) {
  if (path.empty() || path.back() == u'/') return UnicodeString(path);
  return UnicodeString(path) + u"/";
}

UnicodeString ExtractURLPath(UnicodeStringView url) {
  const size_t s = url.rfind(u'/');
  return s == npos ? UnicodeString(url) : UnicodeString(url.substr(0, s + 1));
}

UnicodeString AdjustURLForParams(UnicodeStringView url) {
  if (url.empty()) return {};
  const char16_t c = url.find(u'?') == npos ? u'?' : u'&';
  if (url.back() == c) return UnicodeString(url);
  return UnicodeString(url) + c;
}

UnicodeString ApplyRelativeURL(UnicodeStringView base, UnicodeStringView url) {
  // An absolute address (either scheme) stands as it is.
  if (StartsWithI(url, u"http://") || StartsWithI(url, u"https://")) return UnicodeString(url);
  if (!url.empty() && url[0] == u'/') {
    const size_t ss = base.find(u"//");
    if (ss == npos) return UnicodeString(url);
    const size_t hostEnd = base.find(u'/', ss + 2);
    return UnicodeString(hostEnd == npos ? base : base.substr(0, hostEnd)) + UnicodeString(url);
  }
  return ExtractURLPath(base) + UnicodeString(url);
}

UnicodeString CombineUrls(UnicodeStringView base, UnicodeStringView relative) {
  if (relative.find(u"://") != npos || relative.substr(0, 2) == u"//") return UnicodeString(relative);
  if (base.empty()) return {};
  UnicodeString b = Unslashed(base);
  if (b.back() != u'/') b += u'/';
  return b + UnicodeString(relative);
}

IPtr<IHolder<TNameValuePairList>> DecodeURLParams(UnicodeStringView url, UnicodeString& path) {
  UnicodeString u;
  for (size_t i = 0; i < url.size();) {
    if (url[i] == u'&' && StartsWithI(url.substr(i), u"&amp;")) {
      u += u'&';
      i += 5;
    } else {
      u += url[i++];
    }
  }
  if (const size_t h = u.find(u'#'); h != npos) u.resize(h);
  const size_t q = u.find(u'?');
  path = q == npos ? u : u.substr(0, q);
  const UnicodeString query = q == npos ? UnicodeString() : u.substr(q + 1);
  auto list = MakeHolder(New<TNameValuePairList>());
  auto add = [&](const UnicodeString& piece) {
    const size_t eq = piece.find(u'=');
    list->o()->Add(eq == npos ? piece : piece.substr(0, eq),
                   eq == npos ? UnicodeString() : piece.substr(eq + 1));
  };
  size_t start = 0;
  for (size_t amp; (amp = query.find(u'&', start)) != npos; start = amp + 1)
    add(query.substr(start, amp - start));
  const UnicodeString last = query.substr(start);
  if (last.find(u'=') != npos) add(last);
  return list;
}

UnicodeString ExtractURLFileName(UnicodeStringView url) {
  UnicodeString path;
  DecodeURLParams(url, path);
  const size_t s = path.rfind(u'/');
  return s == npos ? path : path.substr(s + 1);
}

UnicodeString MakeSecureURL(UnicodeStringView url) {
  if (StartsWithI(url, u"http:")) return u"https:" + UnicodeString(url.substr(5));
  return UnicodeString(url);
}

bool IsValidURL(UnicodeStringView text) {
  for (char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == u'(' || c == u'\'' || c == u'{' || c == u'<') return false;
  return text.find(u"javascript:") == npos;
}

// ---- HTML ----

UnicodeString FindLinkInHTML(UnicodeStringView base, UnicodeStringView html, UnicodeStringView linkText,
                             LongInt instance) {
  Log(u"Find link in HTML:\"" + UnicodeString(linkText) + u"\" instance " + IntToStr(instance));
  if (linkText.empty()) return {};
  // Occurrence number `instance` of the link text outside tags.
  size_t found = npos;
  LongInt seen = 0;
  bool inTag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == u'<') inTag = true;
    if (!inTag && i + linkText.size() <= html.size() &&
        IFind(html.substr(i, linkText.size()), linkText) == 0) {
      if (seen++ == instance) {
        found = i;
        break;
      }
      i += linkText.size() - 1;
      continue;
    }
    if (html[i] == u'>') inTag = false;
  }
  if (found == npos) return {};
  const UnicodeStringView before = html.substr(0, found);
  const UnicodeString lower = LowerStr(before);
  const size_t a = lower.rfind(u"<a");
  if (a == npos) return {};
  const size_t href = lower.find(u"href", a);
  if (href == npos) return {};
  const size_t eq = lower.find(u'=', href);
  if (eq == npos) return {};
  const UnicodeStringView rest = html.substr(eq + 1);
  const size_t quote = rest.find(u'"'), space = rest.find(u' ');
  UnicodeString url;
  if (quote != npos && (space == npos || quote < space)) {
    const size_t close = rest.find(u'"', quote + 1);
    url = UnicodeString(rest.substr(quote + 1, close == npos ? npos : close - quote - 1));
  } else if (space != npos) {
    url = UnicodeString(rest.substr(0, space));
  }
  if (!url.empty() && !StartsWithI(url, u"http")) url = AdjustWebPath(base) + url;
  return url;
}

UnicodeString ExtractLinks(UnicodeStringView base, UnicodeStringView html) {
  UnicodeString out;
  std::vector<UnicodeString> seen;
  size_t i = 0;
  while (i + 5 <= html.size()) {
    const size_t h = IFind(html, u"href", i);
    if (h == npos) break;
    size_t p = h + 4;
    while (p < html.size() && IsLinkBlank(html[p])) ++p;
    if (p >= html.size() || html[p] != u'=') {
      i = p;
      continue;
    }
    ++p;
    while (p < html.size() && IsLinkBlank(html[p])) ++p;
    size_t end;
    size_t start = p;
    if (p < html.size() && (html[p] == u'"' || html[p] == u'\'')) {
      start = p + 1;
      end = html.find(html[p], start);
      if (end == npos) end = html.size();
      i = end + 1;
    } else {
      end = p;
      while (end < html.size() && !IsLinkBlank(html[end]) && html[end] != u'>') ++end;
      i = end;
    }
    const UnicodeString value = TrimCtl(html.substr(start, end - start));
    if (value.empty() || StartsWithI(value, u"#") || StartsWithI(value, u"javascript:") ||
        StartsWithI(value, u"mailto:"))
      continue;
    UnicodeString url =
        (value.find(u"://") != npos || value.substr(0, 2) == u"//") ? value : CombineUrls(base, value);
    if (url.empty()) continue;
    const UnicodeString key = LowerStr(url);
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == key;
    if (dup) continue;
    seen.push_back(key);
    out += url + u"\r\n";
  }
  return out;
}

namespace {
// Skips instance - 1 occurrences of word, then finds word, attribute and "=" in turn (letter case
// ignored) and takes the value after "=": up to a space or ">", or between double quotes.
bool FindWordAttribute(UnicodeStringView html, UnicodeStringView word, UnicodeStringView attribute,
                       LongInt instance, UnicodeString& value) {
  value.clear();
  size_t p = 0;
  for (LongInt k = 1; k < instance; ++k) {
    const size_t f = IFind(html, word, p);
    if (f == npos) return false;
    p = f + word.size();
  }
  size_t f = IFind(html, word, p);
  if (f == npos) return false;
  f = IFind(html, attribute, f + word.size());
  if (f == npos) return false;
  const size_t eq = html.find(u'=', f + attribute.size());
  if (eq == npos) return false;
  const UnicodeStringView rest = html.substr(eq + 1);
  const size_t sp = rest.find(u' '), qu = rest.find(u'"'), gt = rest.find(u'>');
  const size_t first = std::min({sp, qu, gt});
  if (first == npos) return false;
  if (first == qu) {
    const size_t close = rest.find(u'"', qu + 1);
    value = UnicodeString(rest.substr(qu + 1, close == npos ? npos : close - qu - 1));
  } else {
    value = UnicodeString(rest.substr(0, first));
  }
  return true;
}
}  // namespace

bool FindTagAttributeInHTML(UnicodeStringView /*base*/, UnicodeStringView html, UnicodeStringView tag,
                            UnicodeStringView attribute, LongInt instance, UnicodeString& value) {
  return FindWordAttribute(html, u"<" + UnicodeString(tag), attribute, instance, value);
}

bool FindIFrameInHTML(UnicodeStringView /*base*/, UnicodeStringView html, LongInt instance,
                      UnicodeString& url) {
  return FindWordAttribute(html, u"iframe", u"src", instance, url);
}

UnicodeString RemoveComments(UnicodeStringView html) {
  UnicodeString out;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == u'<' && i + 1 < html.size() && html[i + 1] == u'!') {
      const size_t e = html.find(u'>', i + 2);
      if (e == npos) break;
      i = e + 1;
      continue;
    }
    out.push_back(html[i++]);
  }
  return out;
}

// ---- small routines ----

UnicodeString ClipLeft(UnicodeStringView text, UnicodeStringView marker) {
  const size_t p = text.find(marker);
  return p == npos ? UnicodeString() : UnicodeString(text.substr(p + marker.size()));
}

UnicodeString ClipRight(UnicodeStringView text, UnicodeStringView marker) {
  const size_t p = text.find(marker);
  return p == npos ? UnicodeString() : UnicodeString(text.substr(0, p));
}

LongInt LastPos(UnicodeStringView sub, UnicodeStringView text) {
  if (sub.empty()) return 0;
  const size_t p = text.rfind(sub);
  return p == npos ? 0 : static_cast<LongInt>(p + 1);
}

bool StrToBool(UnicodeStringView text) {
  const UnicodeString l = LowerStr(text);
  return l == u"true" || l == u"yes" || l == u"on";
}

UnicodeString BoolToStr(bool value) {
  return value ? u"TRUE" : u"FALSE";
}

LongInt DigitToInteger(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  throw HTTPException(UnicodeString(1, c) + u" is not a valid haxadecimal digit");
}

LongInt HexToInt(UnicodeStringView text) {
  const UnicodeString t = TrimCtl(text);
  uint32_t v = 0;
  for (char16_t c : t) v = (v << 4) | static_cast<uint32_t>(DigitToInteger(c));
  return static_cast<LongInt>(v);
}

UnicodeString Simplify(LongInt n) {
  const UnicodeString s = IntToStr(n);
  if (s.size() <= 4 || n < 0) return s;
  const Int64 L = static_cast<Int64>(s.size());
  const Int64 G = std::min<Int64>(((L - 1) / 3) * 3 + 1, 13);
  const Int64 K = L - G + 1;
  UnicodeString r = s.substr(0, 3);
  if (K < 3) r.insert(static_cast<size_t>(K), u".");
  r += G == 4 ? u"K" : G == 7 ? u"M" : G == 10 ? u"G" : u"T";
  return r;
}

void BlankString(UnicodeString& text, char16_t c, LongInt first, LongInt last) {
  for (Int64 i = std::max<Int64>(first, 1); i <= last && i <= static_cast<Int64>(text.size()); ++i)
    text[static_cast<size_t>(i - 1)] = c;
}

UnicodeString RandomHTTPString(LongInt length) {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> d(0, 25);
  UnicodeString r;
  for (LongInt i = 0; i < length; ++i) r.push_back(static_cast<char16_t>(u'a' + d(gen)));
  return r;
}

void SplitAccount(UnicodeStringView text, LongInt& number, UnicodeString& rest) {
  const size_t p = text.rfind(u'-');
  if (p != npos && p + 1 < text.size()) {
    rest = UnicodeString(text.substr(p + 1));
    const UnicodeStringView n = text.substr(0, p);
    number = n.empty() ? 0 : StrToInt(n);
    return;
  }
  rest = UnicodeString(p == npos ? text : text.substr(0, p));
  number = 0;
}

UnicodeString SimpleEncrypt(UnicodeStringView text) {
  UnicodeString r(text);
  for (auto& c : r) c = static_cast<char16_t>(c ^ kScrambleMask);
  return r;
}

UnicodeString SimpleDecrypt(UnicodeStringView text) {
  return SimpleEncrypt(text);
}

UnicodeString IntToStaticHash(LongInt n) {
  static const char16_t* hex = u"0123456789ABCDEF";
  const uint32_t v = static_cast<uint32_t>(n);
  UnicodeString out;
  for (int k = 0; k < 8; ++k) {
    const unsigned digit = hex[(v >> (28 - 4 * k)) & 15];
    const unsigned code = digit ^ kStaticTable[k];
    if (k > 0 && k % 2 == 0) out += u'-';
    out.push_back(hex[(code >> 4) & 15]);
    out.push_back(hex[code & 15]);
  }
  return out;
}

LongInt StaticHashToInt(UnicodeStringView text) {
  if (text.empty()) return 0;
  const auto fail = [&]() -> HTTPException {
    return HTTPException(UnicodeString(text) + u" is not a valid ID");
  };
  if (text.size() < 19) throw fail();
  UnicodeString digits;
  for (int g = 0; g < 4; ++g) {
    for (int h = 0; h < 2; ++h) {
      const size_t at = static_cast<size_t>(g * 5 + h * 2);
      int hi = -1, lo = -1;
      auto hv = [](char16_t c) {
        return (c >= u'0' && c <= u'9')   ? c - u'0'
               : (c >= u'A' && c <= u'F') ? c - u'A' + 10
               : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                                          : -1;
      };
      hi = hv(text[at]);
      lo = hv(text[at + 1]);
      if (hi < 0 || lo < 0) throw fail();
      digits.push_back(static_cast<char16_t>(static_cast<unsigned>(hi * 16 + lo) ^ kStaticTable[g * 2 + h]));
    }
  }
  try {
    return HexToInt(digits);
  } catch (const Exception&) {
    throw fail();
  }
}

}  // namespace zp::web
