// HTTP heads, chunked transfer decoding and the percent/XML/character-reference encodings.
#include "net/http/web_strings.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "net/http/text_helpers.h"

namespace zp::web {

using namespace detail;

namespace {

const char16_t* const kHex = u"0123456789ABCDEF";

void AppendHex2(UnicodeString& out, unsigned v) {
  out.push_back(kHex[(v >> 4) & 15]);
  out.push_back(kHex[v & 15]);
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool InAtoz(char16_t c) {
  return c >= u'A' && c <= u'z';
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// ASCII characters become one escape; every other character is written as the escapes of its UTF-8
// bytes (a surrogate pair is one character), so that any text can be decoded again.
template <class Safe>
UnicodeString PercentEncode(UnicodeStringView text, char16_t escape, Safe safe) {
  UnicodeString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (safe(c)) {
      out.push_back(c);
    } else if (c <= 0x7F) {
      out.push_back(escape);
      AppendHex2(out, c);
    } else {
      size_t n = 1;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        n = 2;
      for (unsigned char b : StringToUTF8(text.substr(i, n))) {
        out.push_back(escape);
        AppendHex2(out, b);
      }
      i += n - 1;
    }
  }
  if (out.empty() && escape != u'%') {
    out.push_back(escape);
    out += u"02";
  }
  return out;
}

// Finds the separator of head and content: the first "\n\n" when it comes before the first "\r\n\r\n"
// (or that one is absent), else the first "\r\n\r\n". Returns the end of the separator, npos when none.
size_t SeparatorEnd(UnicodeStringView s) {
  const size_t p4 = s.find(u"\r\n\r\n");
  const size_t p2 = s.find(u"\n\n");
  if (p2 != npos && (p4 == npos || p2 < p4)) return p2 + 2;
  if (p4 != npos) return p4 + 4;
  return npos;
}

// The value of GetHeaderParamXX's line: the colon's position after it, or npos.
size_t FindHeaderLineColon(UnicodeStringView head, UnicodeStringView name) {
  const UnicodeString key = u"\n" + UpperStr(name) + u":";
  const size_t p = UpperStr(head).find(key);
  return p == npos ? npos : p + key.size() - 1;
}

}  // namespace

// ---- heads ----

UnicodeString GetCommand(UnicodeStringView head) {
  const size_t p = head.find(u' ');
  return p == npos ? UnicodeString() : UnicodeString(head.substr(0, p));
}

UnicodeString GetDocument(UnicodeStringView head) {
  const size_t p1 = head.find(u' ');
  if (p1 == npos) return {};
  const size_t p2 = head.find(u' ', p1 + 1);
  if (p2 == npos) return {};
  return UnicodeString(head.substr(p1 + 1, p2 - p1 - 1));
}

UnicodeString ChangeDocument(UnicodeStringView head, UnicodeStringView newDocument) {
  const size_t p1 = head.find(u' ');
  if (p1 == npos) return UnicodeString(head);
  const size_t p2 = head.find(u' ', p1 + 1);
  const UnicodeStringView after = p2 == npos ? UnicodeStringView() : head.substr(p2 + 1);
  UnicodeString r(head.substr(0, p1));
  r += u' ';
  r += newDocument;
  r += u' ';
  r += after;
  return r;
}

namespace {
// The status line's text after its first space (up to the first CR); false when the head has no CR.
bool StatusRest(UnicodeStringView head, UnicodeString& rest) {
  const size_t cr = head.find(u'\r');
  if (cr == npos) return false;
  const UnicodeStringView line = head.substr(0, cr);
  const size_t sp = line.find(u' ');
  rest = sp == npos ? UnicodeString() : UnicodeString(line.substr(sp + 1));
  return true;
}
}  // namespace

UnicodeString GetResultCode(UnicodeStringView head) {
  UnicodeString rest;
  if (!StatusRest(head, rest)) return {};
  const size_t sp = rest.find(u' ');
  return sp == npos ? rest : rest.substr(0, sp);
}

UnicodeString GetResultMessage(UnicodeStringView head) {
  UnicodeString rest;
  if (!StatusRest(head, rest)) return {};
  const size_t sp = rest.find(u' ');
  return sp == npos ? rest : rest.substr(sp + 1);
}

UnicodeString ExtractHeader(UnicodeStringView message) {
  const size_t e = SeparatorEnd(message);
  return e == npos ? UnicodeString() : UnicodeString(message.substr(0, e));
}

UnicodeString ExtractContent(UnicodeStringView message) {
  const size_t e = SeparatorEnd(message);
  return e == npos ? UnicodeString() : UnicodeString(message.substr(e));
}

bool IsHeaderComplete(UnicodeStringView text) {
  return text.find(u"\r\n\r\n") != npos || text.find(u"\n\n") != npos;
}
bool IsFooterComplete(UnicodeStringView text) {
  return text.find(u"\r\n\r\n") != npos;
}
bool IsChunkComplete(UnicodeStringView text) {
  return text.find(u"\r\n") != npos;
}

UnicodeString GetHeaderParam(UnicodeStringView head, UnicodeStringView name, LongInt instance) {
  const UnicodeString key = UnicodeString(name) + u":";
  size_t p = IFind(head, key);
  if (p == npos) return {};
  for (LongInt i = 2; i <= instance; ++i) {
    p = head.find(key, p + key.size());
    if (p == npos) return {};
  }
  const UnicodeStringView after = head.substr(p + key.size());
  size_t end = after.find(u"\r\n");
  if (end == npos) end = after.find(u'\r');
  if (end == npos) end = after.find(u'\n');
  UnicodeString value(end == npos ? after : after.substr(0, end));
  if (!value.empty() && value[0] == u' ') value.erase(0, 1);
  return value;
}

UnicodeString GetHeaderParamXX(UnicodeStringView head, UnicodeStringView name, LongInt /*instance*/) {
  const size_t colon = FindHeaderLineColon(head, name);
  if (colon == npos) return {};
  const size_t end = head.find(u"\r\n", colon + 1);
  if (end == npos) return {};
  return TrimCtl(head.substr(colon + 1, end - colon - 1));
}

UnicodeString ChangeHeaderParam(UnicodeStringView head, UnicodeStringView name, UnicodeStringView newValue) {
  const size_t colon = FindHeaderLineColon(head, name);
  if (colon == npos) return UnicodeString(head);
  const size_t end = head.find(u"\r\n", colon + 1);
  UnicodeString r(head.substr(0, colon + 1));
  r += u' ';
  r += newValue;
  if (end != npos) r += head.substr(end);
  return r;
}

UnicodeString AddHeaderParam(UnicodeStringView head, UnicodeStringView name, UnicodeStringView value) {
  const size_t p = head.find(u"\r\n\r\n");
  if (p == npos) throw HTTPException(u"Invalid HTTP Header in AddHeaderParam: " + UnicodeString(head));
  UnicodeString r(head.substr(0, p + 2));
  r += name;
  r += u": ";
  r += value;
  r += u"\r\n\r\n";
  return r;
}

LongInt HackContentLength(UnicodeStringView text) {
  LongInt result = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == npos) end = text.size();
    const UnicodeStringView line = text.substr(start, end - start);
    if (line.size() >= 15 && StartsWithI(line, u"Content-Length:")) {
      size_t i = 15;
      while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
      Int64 v = 0;
      while (i < line.size() && IsDigit(line[i]) && v < 0x7FFFFFFF) v = v * 10 + (line[i++] - u'0');
      result = static_cast<LongInt>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    }
    start = end + 1;
  }
  return result;
}

UnicodeString RepairLinuxHTTPString(UnicodeStringView text) {
  UnicodeString r;
  r.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) r.push_back(u'\r');
    r.push_back(text[i]);
  }
  return r;
}

LongInt GetChunkLength(UnicodeStringView text) {
  const size_t p = text.find(u"\r\n");
  if (p == npos) throw HTTPException(u"Error decoding chunked transfer-encoded response");
  UnicodeStringView line = text.substr(0, p);
  const size_t semi = line.find(u';');
  if (semi != npos) line = line.substr(0, semi);
  try {
    return HexToInt(line);
  } catch (const Exception& e) {
    throw HTTPException(u"illegal chunk lenght value was: " + UnicodeString(line) + u" -- " + e.Message());
  }
}

void DecodeChunk(UnicodeString& chunk, UnicodeString& rest) {
  const LongInt size = GetChunkLength(chunk);
  const size_t p = chunk.find(u"\r\n");
  if (p == npos)
    throw HTTPException(u"Invalid encoding found while decoding chunked transfer-encoded response");
  UnicodeString data = chunk.substr(p + 2);
  if (size <= 0) {
    rest = std::move(data);
    chunk.clear();
    return;
  }
  const size_t n = static_cast<size_t>(size);
  UnicodeString newRest = n + 2 <= data.size() ? data.substr(n + 2) : UnicodeString();
  data.resize(std::min(n, data.size()));
  chunk = std::move(data);
  rest = std::move(newRest);
}

void MergeHeaderAndFooter(UnicodeString& head, UnicodeStringView footer) {
  head.resize(head.size() >= 2 ? head.size() - 2 : 0);
  head += footer;
}

// ---- encodings ----

UnicodeString EncodeWebString(UnicodeStringView text, char16_t escape) {
  return PercentEncode(text, escape, [](char16_t c) {
    return IsDigit(c) || InAtoz(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
  });
}

UnicodeString EncodeWebString(UnicodeStringView text) {
  return EncodeWebString(text, u'%');
}

UnicodeString DecodeWebString(UnicodeStringView text, UnicodeStringView escape) {
  if (escape.empty()) return UnicodeString(text);
  if (escape != u"%" && text == UnicodeString(escape) + u"02") return {};
  UnicodeString s(text);
  for (auto& c : s)
    if (c == u'+') c = u' ';
  // Reads the byte of an escape at i; -1 when there is no complete escape there.
  auto byteAt = [&](size_t i) -> int {
    if (s.compare(i, escape.size(), escape) != 0 || i + escape.size() + 2 > s.size()) return -1;
    const int hi = HexValue(s[i + escape.size()]), lo = HexValue(s[i + escape.size() + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
  };
  const size_t step = escape.size() + 2;
  UnicodeString out;
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, escape.size(), escape) != 0) {
      out.push_back(s[i++]);
      continue;
    }
    const int b = byteAt(i);
    if (b < 0) break;
    // A run of escaped bytes that forms one UTF-8 character decodes to that character; any other
    // escaped byte is the character of that code.
    int need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    if (need > 0) {
      std::string bytes(1, static_cast<char>(b));
      size_t j = i + step;
      for (int k = 0; k < need; ++k, j += step) {
        const int cb = j < s.size() ? byteAt(j) : -1;
        if (cb < 0x80 || cb > 0xBF) break;
        bytes.push_back(static_cast<char>(cb));
      }
      if (bytes.size() == static_cast<size_t>(need) + 1) {
        const UnicodeString ch = UTF8ToString(bytes);
        if (!ch.empty() && ch[0] != 0xFFFD) {
          out += ch;
          i = j;
          continue;
        }
      }
    }
    out.push_back(static_cast<char16_t>(b));
    i += step;
  }
  return out;
}

UnicodeString EncodeTAGString(UnicodeStringView text, char16_t escape) {
  static const UnicodeStringView extra = u" !#$&()*,-./:;=?@{|}";
  return PercentEncode(text, escape,
                       [](char16_t c) { return IsDigit(c) || InAtoz(c) || extra.find(c) != npos; });
}

UnicodeString EncodeXMLString(UnicodeStringView text, char16_t escape) {
  static const UnicodeStringView extra = u"\t\n\r !\"#$'()*,-./:;=?@{|}";
  UnicodeString out;
  for (const char16_t c : text) {
    if (IsDigit(c) || InAtoz(c) || extra.find(c) != npos)
      out.push_back(c);
    else if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'>')
      out += u"&gt;";
    else {
      out.push_back(escape);
      UnicodeString hex;
      for (unsigned v = c; v != 0 || hex.size() < 2; v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
      out += hex;
    }
  }
  if (out.empty() && escape != u'%') {
    out.push_back(escape);
    out += u"02";
  }
  return out;
}

UnicodeString XMLStringToPlainText(UnicodeStringView text, char16_t /*escape*/) {
  UnicodeString out;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    size_t semi = npos;
    if (c == u'&') {
      for (size_t k = i + 1; k <= i + 5 && k < text.size(); ++k)
        if (text[k] == u';') {
          semi = k;
          break;
        }
    }
    if (semi == npos) {
      out.push_back(c);
      ++i;
      continue;
    }
    const UnicodeStringView name = text.substr(i + 1, semi - i - 1);
    if (name == u"lt")
      out.push_back(u'<');
    else if (name == u"gt")
      out.push_back(u'>');
    else if (name == u"amp")
      out.push_back(u'&');
    else if (name.size() >= 2) {
      const UnicodeStringView num = name.substr(1);
      bool digits = true;
      for (char16_t d : num) digits = digits && IsDigit(d);
      if (digits) {
        unsigned v = 0;
        for (char16_t d : num) v = v * 10 + (d - u'0');
        out.push_back(static_cast<char16_t>(v));
      }
    }
    i = semi + 1;
  }
  return out;
}

UnicodeString AmpEncode(UnicodeStringView text) {
  UnicodeString out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool candidate = c == u'[' || c < u'0' || c > u'z' || (c >= u':' && c <= u'@');
    bool copy = !candidate;
    if (candidate && UnicodeStringView(u" !%(),.;?[]").find(c) != npos)
      copy = !(c == u'[' && i + 1 < text.size() && text[i + 1] == u'[');
    if (copy) {
      out.push_back(c);
      continue;
    }
    unsigned code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    UnicodeString num = IntToStr(code);
    while (num.size() < 3) num.insert(num.begin(), u'0');
    out += u"&#" + num + u";";
  }
  return out;
}

UnicodeString EncodeInlineURL(UnicodeStringView url) {
  UnicodeString r(url);
  for (auto& c : r) c = c == u'&' ? u'*' : c == u'?' ? u'^' : c;
  return r;
}

UnicodeString DecodeInlineURL(UnicodeStringView text) {
  UnicodeString r(text);
  for (auto& c : r) c = c == u'*' ? u'&' : c == u'^' ? u'?' : c;
  return r;
}

UnicodeString SlashDot(UnicodeStringView text) {
  UnicodeString r(text);
  for (auto& c : r)
    if (c == u'/') c = u'.';
  return r;
}

UnicodeString CRToBR(UnicodeStringView text) {
  UnicodeString out;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = i;
    while (e < text.size() && text[e] != u'\r' && text[e] != u'\n') ++e;
    out += text.substr(i, e - i);
    out += u"<BR>";
    if (e < text.size() && text[e] == u'\r') ++e;
    if (e < text.size() && text[e] == u'\n') ++e;
    i = e;
  }
  return out;
}

UnicodeString StringListToHTML(const std::vector<UnicodeString>& lines) {
  UnicodeString out;
  for (const auto& l : lines) out += l + u"<br/>";
  return out;
}

UnicodeString Flashify(const std::vector<UnicodeString>& lines) {
  UnicodeString out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find(u'=');
    const UnicodeString name = eq == npos ? lines[i] : lines[i].substr(0, eq);
    const UnicodeString value = eq == npos ? UnicodeString() : lines[i].substr(eq + 1);
    if (i > 0) out += u'&';
    out += EncodeWebString(name) + u"=" + EncodeWebString(value);
  }
  return out + u"&loaded=1&somevaraiable=1";
}

}  // namespace zp::web
