#include "foundation/strings/encoding.h"

#include <openssl/evp.h>

#include <cstdio>

#include "foundation/base/exceptions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char16_t kSimpleObMask = 0x5A3C;
constexpr char16_t kDifferentObMask = 0x1E69;

UnicodeString Ascii(std::string_view s) {
  return UnicodeString(s.begin(), s.end());
}

void AppendHex(UnicodeString& out, unsigned v, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", minDigits, v);
  out += Ascii(buf);
}

bool IsUrlSafe(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '!' ||
         b == '\'' || b == '(' || b == ')' || b == '*' || b == '-' || b == '.' || b == '_' || b == '~';
}

void AppendCodePoint(UnicodeString& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

struct TNamedReference {
  const char16_t* Name;
  char16_t Char;
};
constexpr TNamedReference kHTMLNamedReferences[] = {
    {u"amp", u'&'},         {u"lt", u'<'},          {u"gt", u'>'},         {u"quot", u'"'},
    {u"apos", u'\''},       {u"nbsp", u' '},        {u"copy", u'\u00A9'},  {u"reg", u'\u00AE'},
    {u"trade", u'\u2122'},  {u"hellip", u'\u2026'}, {u"mdash", u'\u2014'}, {u"ndash", u'\u2013'},
    {u"lsquo", u'\u2018'},  {u"rsquo", u'\u2019'},  {u"ldquo", u'\u201C'}, {u"rdquo", u'\u201D'},
    {u"laquo", u'\u00AB'},  {u"raquo", u'\u00BB'},  {u"bull", u'\u2022'},  {u"middot", u'\u00B7'},
    {u"euro", u'\u20AC'},   {u"pound", u'\u00A3'},  {u"yen", u'\u00A5'},   {u"sect", u'\u00A7'},
    {u"para", u'\u00B6'},   {u"deg", u'\u00B0'},    {u"micro", u'\u00B5'}, {u"times", u'\u00D7'},
    {u"divide", u'\u00F7'},
};

// Reads a signed 32-bit number in the given base; false for no digits, a stray character or overflow.
bool ReadInt32(UnicodeStringView s, int base, Int64& value) {
  return TryParseDigits(s, base, false, value) && value >= -0x80000000LL && value <= 0x7FFFFFFF;
}

}  // namespace

UnicodeString ReplaceAll(UnicodeStringView s, UnicodeStringView from, UnicodeStringView to) {
  if (from.empty()) return UnicodeString(s);
  UnicodeString out;
  out.reserve(s.size());
  size_t i = 0;
  for (;;) {
    const size_t p = s.find(from, i);
    if (p == UnicodeStringView::npos) break;
    out.append(s.substr(i, p - i));
    out.append(to);
    i = p + from.size();
  }
  out.append(s.substr(i));
  return out;
}

UnicodeString Quote(UnicodeStringView s, UnicodeStringView sQuote) {
  if (!s.empty() && s[0] == u'"') return UnicodeString(s);
  UnicodeString r(sQuote);
  r.append(s);
  r.append(sQuote);
  return r;
}

bool SplitQuote(UnicodeStringView s, UnicodeStringView quote, UnicodeString& before, UnicodeString& after,
                UnicodeString& between) {
  UnicodeString left, rest;
  if (!SplitStringNoCase(s, quote, left, rest)) {
    before = left;
    between.clear();
    return false;
  }
  before = left;
  UnicodeString inner, tail;
  if (!SplitStringNoCase(rest, quote, inner, tail)) {
    between = rest;
    after.clear();
    return false;
  }
  between = inner;
  after = tail;
  return true;
}

UnicodeString VArtoJSONStorage(const Variant& v) {
  const TVarType t = v.VarType() & varTypeMask;
  switch (t) {
    case varNull:
      return u"NULL";
    case varBoolean:
      return v.AsBoolean() ? u"1" : u"0";
    case varEmpty:
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varShortInt:
    case varByte:
    case varWord:
    case varUInt32:
    case varInt64:
    case varUInt64:
    case varDecimal:
      return VarToStr(v);
    default:
      return u"\"" + JSEscape(VarToStr(v)) + u"\"";
  }
}

UnicodeString Quote(TStrings* sl) {
  for (NativeInt i = 0; i < sl->GetCount(); ++i) sl->SetStrings(i, Quote(sl->GetStrings(i)));
  return sl->GetText();
}

TStringList* ParseStringMultiQuoted(UnicodeStringView s, bool trimAndUnquote, UnicodeStringView delimiter,
                                    WideChar /*escapeChar*/) {
  TOwned<TStringList> list(New<TStringList>());
  UnicodeString part;
  bool inSingle = false, inDouble = false;
  size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (inSingle || inDouble) {
      if (inSingle && c == u'\'')
        inSingle = false;
      else if (inDouble && c == u'"')
        inDouble = false;
      part.push_back(c);
      ++i;
      continue;
    }
    if (!delimiter.empty() && s.compare(i, delimiter.size(), delimiter) == 0) {
      list->Add(part);
      part.clear();
      i += delimiter.size();
      continue;
    }
    if (c == u'\'')
      inSingle = true;
    else if (c == u'"')
      inDouble = true;
    part.push_back(c);
    ++i;
  }
  if (!part.empty()) list->Add(part);
  if (trimAndUnquote) {
    for (NativeInt k = 0; k < list->GetCount(); ++k) {
      const UnicodeString t = Trim(list->GetStrings(k));
      UnicodeString u = Unquote(t, u"'");
      if (u == t) u = Unquote(t, u"\"");
      list->SetStrings(k, u);
    }
  }
  return list.release();
}

IPtr<IHolder<TStringList>> ParseStringMultiQuotedH(UnicodeStringView s, bool trimAndUnquote,
                                                   UnicodeStringView delimiter, WideChar escapeChar) {
  return MakeHolder(ParseStringMultiQuoted(s, trimAndUnquote, delimiter, escapeChar));
}

UnicodeString CommaQuote(UnicodeStringView s) {
  return u",\"" + UnicodeString(s) + u"\"";
}

UnicodeString Unquote(UnicodeStringView s, UnicodeStringView quote) {
  if (s.substr(0, quote.size()) != quote || s.size() < quote.size()) return UnicodeString(s);
  if (s.size() <= 1) return UnicodeString();
  return UnicodeString(s.substr(1, s.size() - 2));
}

UnicodeString JSEscape(UnicodeStringView s) {
  UnicodeString out;
  out.reserve(s.size() + 8);
  for (char16_t c : s) {
    switch (c) {
      case u'\b':
        out += u"\\b";
        break;
      case u'\t':
        out += u"\\t";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\f':
        out += u"\\f";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'/':
        out += u"\\/";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      default:
        if (c < 0x20 || c > 0x7F) {
          out += u"\\u";
          AppendHex(out, c, 4);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

UnicodeString SQLEscape(UnicodeStringView s) {
  UnicodeString r = ReplaceAll(s, u"\\", u"\\\\");
  r = ReplaceAll(r, u"\"", u"\\\"");
  r = ReplaceAll(r, u"'", u"''");
  r = ReplaceAll(r, u"\t", u"\\t");
  r = ReplaceAll(r, u"\r\n", u"\\n");
  r = ReplaceAll(r, u"\r", u"\\n");
  return ReplaceAll(r, u"\n", u"\\n");
}

UnicodeString SQLUnescape(UnicodeStringView s) {
  return ReplaceAll(s, u"\\n", u"\r\n");
}

std::string UrlEncode(UnicodeStringView s) {
  const std::string bytes = StringToUTF8(s);
  std::string out(bytes.size() * 3, '\0');
  size_t n = 0;
  for (unsigned char b : bytes) {
    if (IsUrlSafe(b)) {
      out[n++] = static_cast<char>(b);
    } else {
      out[n++] = '%';
      out[n++] = kHexUpper[b >> 4];
      out[n++] = kHexUpper[b & 15];
    }
  }
  out.resize(n);
  return out;
}

UnicodeString FileNameEncode(UnicodeStringView s) {
  return UTF8ToString(UrlEncode(s));
}

UnicodeString HTMLDecode(UnicodeStringView s) {
  UnicodeString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c != u'&') {
      out.push_back(c);
      ++i;
      continue;
    }
    // The ';' must be among the next 17 characters: a name of at most 16 characters.
    size_t semi = UnicodeStringView::npos;
    for (size_t k = i + 1; k < s.size() && k <= i + 17; ++k)
      if (s[k] == u';') {
        semi = k;
        break;
      }
    if (semi == UnicodeStringView::npos) {
      out.push_back(c);
      ++i;
      continue;
    }
    const UnicodeStringView name = s.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == u'#') {
      Int64 v = 0;
      const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
      const bool ok = ReadInt32(name.substr(hex ? 2 : 1), hex ? 16 : 10, v);
      // A value outside the Unicode range (or negative) cannot become a character: copied unchanged.
      if (ok && v >= 0 && v <= 0x10FFFF) {
        AppendCodePoint(out, static_cast<char32_t>(v));
      } else {
        out.append(s.substr(i, semi - i + 1));
      }
    } else {
      UnicodeString lower(name);
      for (auto& ch : lower)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
      bool found = false;
      for (const auto& ref : kHTMLNamedReferences)
        if (lower == ref.Name) {
          out.push_back(ref.Char);
          found = true;
          break;
        }
      if (!found) out += u"&" + lower + u";";
    }
    i = semi + 1;
  }
  return out;
}

UnicodeString AmpDecode(UnicodeStringView s) {
  return HTMLDecode(s);
}

UnicodeString AmpEncode(UnicodeStringView s) {
  UnicodeString out;
  out.reserve(s.size() * 8 + 1);
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool kept = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'z' && c != u'[') || c == u' ' ||
                      c == u'!' || c == u'%' || c == u'(' || c == u')' || c == u',' || c == u'.' ||
                      c == u';' || c == u'?' || (c == u'[' && !(i + 1 < s.size() && s[i + 1] == u'['));
    if (kept) {
      out.push_back(c);
      continue;
    }
    unsigned code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      code = 0x10000 + (c - 0xD800) * 1024u + (s[i + 1] - 0xDC00);
      ++i;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "&#%03u;", code);
    out += Ascii(buf);
  }
  return out;
}

UnicodeString UnicodeToHTML(UnicodeStringView s) {
  UnicodeString r = ReplaceAll(s, u"&", u"&amp;");
  r = ReplaceAll(r, u" ", u"&nbsp;");
  r = ReplaceAll(r, u"<", u"&lt;");
  r = ReplaceAll(r, u">", u"&gt;");
  // Every character from U+0080 on becomes a hexadecimal reference (one pass over the result; the
  // references written so far are ASCII, so nothing is replaced twice).
  UnicodeString out;
  out.reserve(r.size());
  for (char16_t c : r) {
    if (c >= 0x80) {
      out += u"&#x";
      AppendHex(out, c, 1);
      out.push_back(u';');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

UnicodeString ReplaceXMLCharacters(UnicodeStringView s) {
  UnicodeString r = ReplaceAll(s, u"\u00A0", u" ");
  r = ReplaceAll(r, u"&", u"&amp;");
  r = ReplaceAll(r, u"\u00A9", u"&#169;");
  r = ReplaceAll(r, u"\u00AE", u"&#174;");
  r = ReplaceAll(r, u"\u00B0", u"&#176;");
  r = ReplaceAll(r, u"\u00AB", u"&#171;");
  r = ReplaceAll(r, u"\u00BB", u"&#187;");
  r = ReplaceAll(r, u"\"", u"&quot;");
  r = ReplaceAll(r, u"<", u"&#60;");
  r = ReplaceAll(r, u">", u"&#62;");
  r = ReplaceAll(r, u"'", u"&#39;");
  r = ReplaceAll(r, u"/", u"&#47;");
  r = ReplaceAll(r, u"\\", u"&#92;");
  return ReplaceAll(r, u"|", u"&#124;");
}

UnicodeString StringTohex(UnicodeStringView s) {
  const std::string bytes = StringToUTF8(s);
  UnicodeString out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(static_cast<char16_t>(kHexUpper[b >> 4]));
    out.push_back(static_cast<char16_t>(kHexUpper[b & 15]));
  }
  return out;
}

UnicodeString HextoString(UnicodeStringView sHexString) {
  std::string bytes;
  bytes.reserve(sHexString.size() / 2);
  for (size_t i = 0; i + 1 < sHexString.size(); i += 2) {
    Int64 v = 0;
    if (!ReadInt32(sHexString.substr(i, 2), 16, v) || v < 0)
      throw EConvertError(u"'$" + UnicodeString(sHexString.substr(i, 2)) + u"' is not a valid integer value");
    bytes.push_back(static_cast<char>(v));
  }
  return UTF8ToString(bytes);
}

UnicodeString HexEncode(UnicodeStringView s) {
  UnicodeString result, chars, codes;
  const auto flush = [&] {
    result += chars + u"\r\n" + codes + u"\r\n";
    chars.clear();
    codes.clear();
  };
  for (char16_t c : s) {
    if (c < 0x20 || c > 0x7E) {
      chars += u"__ ";
    } else {
      chars.push_back(c);
      chars += u"  ";
    }
    AppendHex(codes, c, 2);
    codes.push_back(u' ');
    if (c == u'\n') flush();
  }
  flush();
  return result;
}

UnicodeString cEnc(UnicodeStringView s) {
  return ReplaceAll(s, u"`", u"``");
}

UnicodeString CleanInjection(UnicodeStringView s) {
  return ReplaceAll(ReplaceAll(s, u"[[[", u"`[``[``[`"), u"\"", u"%22");
}

UnicodeString UnCleanInjection(UnicodeStringView s) {
  return ReplaceAll(ReplaceAll(s, u"`[`", u"["), u"%22", u"\"");
}

NativeInt GetUnescapedLength(UnicodeStringView s, UnicodeStringView /*delimiter*/) {
  // Pieces between backquotes alternate: displayed text, control code, displayed text, ...
  NativeInt total = 0;
  size_t start = 0;
  bool displayed = true;
  for (;;) {
    const size_t p = s.find(u'`', start);
    const UnicodeStringView piece =
        s.substr(start, p == UnicodeStringView::npos ? UnicodeStringView::npos : p - start);
    if (displayed) total += static_cast<NativeInt>(StringToUTF8(piece).size());
    if (p == UnicodeStringView::npos) break;
    displayed = !displayed;
    start = p + 1;
  }
  return total;
}

UnicodeString RichEsc(UnicodeStringView s) {
  bool plain = true;
  for (char16_t c : s)
    if (c == 0 || c > 0x7F) plain = false;
  if (plain) return UnicodeString(s);
  UnicodeString r(s);
  for (auto& c : r)
    if (c == 0 || c > 0x7F) c = u'?';
  return r;
}

static UnicodeString XorMask(UnicodeStringView s, char16_t mask) {
  UnicodeString r(s);
  for (auto& c : r) c = static_cast<char16_t>(c ^ mask);
  return r;
}

UnicodeString SimpleOb(UnicodeStringView s) {
  return XorMask(s, kSimpleObMask);
}
UnicodeString DifferentOb(UnicodeStringView s) {
  return XorMask(s, kDifferentObMask);
}
UnicodeString Scramble(UnicodeStringView s) {
  return UnicodeString(s);
}
UnicodeString Unscramble(UnicodeStringView s) {
  return UnicodeString(s);
}
UnicodeString MakeThreadSafe(UnicodeStringView s) {
  return UnicodeString(s);
}

UnicodeString HashOf(UnicodeStringView S) {
  const std::string bytes = StringToUTF8(S);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHexLower[] = "0123456789abcdef";
  UnicodeString out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(static_cast<char16_t>(kHexLower[digest[i] >> 4]));
    out.push_back(static_cast<char16_t>(kHexLower[digest[i] & 15]));
  }
  return out;
}

}  // namespace zp
