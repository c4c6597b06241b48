// JSON text: the writer. It always produces valid JSON, and a value read back from it keeps its kind.
// Documents are written as UTF-8 into reused blocks; single values and escapes as UTF-16.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/formats/json.h"
#include "foundation/formats/json_blocks.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

// Whether the four UTF-16 units packed in w (one per 16 bits) are all ASCII that a JSON string holds
// without an escape: no control character, no double quote, no backslash. Once every unit is known to
// be below 0x80, adding to each 16-bit lane can never carry into the next lane.
inline bool IsPlainASCII4(std::uint64_t w) {
  constexpr std::uint64_t kLanes = 0x0001000100010001ull, kTop = 0x8000800080008000ull;
  if (w & (kLanes * 0xFF80)) return false;
  // Each lane at least 0x20: lane + 0x7FE0 reaches 0x8000.
  if (((w + kLanes * 0x7FE0) & kTop) != kTop) return false;
  // No lane equal to the quote or the backslash: lane ^ character is then not zero, and + 0x7FFF
  // reaches 0x8000.
  const std::uint64_t quote = w ^ (kLanes * u'"'), slash = w ^ (kLanes * u'\\');
  return ((quote + kLanes * 0x7FFF) & (slash + kLanes * 0x7FFF) & kTop) == kTop;
}

// The writer's output: UTF-16 text (GetJSON) or UTF-8 bytes (ToString). The UTF-8 form encodes as it
// goes into blocks from the pool (memory that was just used, never copied while the text grows) and
// makes the text in one allocation of its final size at the end, so printing a document to bytes
// never holds a UTF-16 copy of the whole text.
class TUTF8Out {
 public:
  TUTF8Out() = default;
  TUTF8Out(const TUTF8Out&) = delete;
  TUTF8Out& operator=(const TUTF8Out&) = delete;
  ~TUTF8Out() { TJSONBlockPool::Give(FBlocks); }

  // The common case (ASCII with room left) inline, everything else out of the way.
  TUTF8Out& operator+=(char16_t c) {
    if (c < 0x80 && !FHigh && FPos != FEnd) [[likely]] {
      *FPos++ = static_cast<char>(c);
      return *this;
    }
    return AddSlow(c);
  }
  TUTF8Out& operator+=(const char16_t* s) {
    for (; *s; ++s) *this += *s;
    return *this;
  }
  TUTF8Out& operator+=(UnicodeStringView s) { return append(s.data(), s.size()); }
  TUTF8Out& append(const char16_t* s, size_t n) {
    const char16_t* end = s + n;
    while (s < end) {
      if (FHigh) {
        Put(*s++);
        continue;
      }
      if (FPos == FEnd) NextBlock();
      // Runs of ASCII are copied byte for byte.
      const char16_t* stop = s + std::min(static_cast<size_t>(end - s), static_cast<size_t>(FEnd - FPos));
      char* o = FPos;
      while (s < stop && *s < 0x80) *o++ = static_cast<char>(*s++);
      FPos = o;
      if (s < stop) Put(*s++);
    }
    return *this;
  }
  // Copies the characters from s on that are ASCII and need no escape in a JSON string; returns how
  // many it copied.
  size_t CopyPlainASCII(const char16_t* s, size_t n) {
    if (FHigh) return 0;
    size_t done = 0;
    while (done < n) {
      if (FPos == FEnd) NextBlock();
      const size_t room = std::min(n - done, static_cast<size_t>(FEnd - FPos));
      const char16_t* p = s + done;
      const char16_t* const stop = p + room;
      char* o = FPos;
      // Four characters at a time while all four are plain.
      for (; stop - p >= 4; p += 4, o += 4) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (!IsPlainASCII4(w)) break;
        for (int k = 0; k < 4; ++k) o[k] = static_cast<char>(p[k]);
      }
      for (; p < stop; ++p) {
        const char16_t c = *p;
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\') break;
        *o++ = static_cast<char>(c);
      }
      const size_t copied = static_cast<size_t>(o - FPos);
      FPos = o;
      done += copied;
      if (copied < room) break;
    }
    return done;
  }
  // Bytes known to be ASCII.
  void AppendASCII(const char* s, size_t n) {
    while (n > 0) {
      if (FPos == FEnd) NextBlock();
      const size_t k = std::min(n, static_cast<size_t>(FEnd - FPos));
      std::memcpy(FPos, s, k);
      FPos += k;
      s += k;
      n -= k;
    }
  }
  // The whole text. A high surrogate still waiting for its partner is written as U+FFFD, as the text
  // conversion does.
  std::string Finish() {
    if (FHigh) Encode(0xFFFD);
    FHigh = 0;
    size_t total = 0;
    for (size_t k = 0; k < FBlocks.size(); ++k) total += BlockUsed(k);
    std::string text;
    text.reserve(total);
    for (size_t k = 0; k < FBlocks.size(); ++k) text.append(FBlocks[k], BlockUsed(k));
    return text;
  }

 private:
  size_t BlockUsed(size_t k) const {
    return k + 1 == FBlocks.size() ? static_cast<size_t>(FPos - FBlocks[k]) : TJSONBlockPool::kBlockSize;
  }
  [[gnu::noinline]] TUTF8Out& AddSlow(char16_t c) {
    if (c < 0x80 && !FHigh) {
      NextBlock();
      *FPos++ = static_cast<char>(c);
    } else {
      Put(c);
    }
    return *this;
  }
  // Every block but the last is full: a new one is started only once the last has no room left.
  void NextBlock() {
    FBlocks.reserve(FBlocks.size() + 1);
    char* b = TJSONBlockPool::Take();
    FBlocks.push_back(b);
    FPos = b;
    FEnd = b + TJSONBlockPool::kBlockSize;
  }
  void Put(char16_t c) {
    if (FHigh) {
      const char16_t high = FHigh;
      FHigh = 0;
      if (c >= 0xDC00 && c <= 0xDFFF) {
        Encode(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (c - 0xDC00));
        return;
      }
      Encode(0xFFFD);
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      FHigh = c;
      return;
    }
    Encode(c >= 0xDC00 && c <= 0xDFFF ? char32_t{0xFFFD} : char32_t{c});
  }
  void Encode(char32_t cp) {
    char b[4];
    size_t n;
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (cp >> 18));
      b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    AppendASCII(b, n);
  }

  std::vector<char*> FBlocks;
  char* FPos = nullptr;
  char* FEnd = nullptr;
  char16_t FHigh = 0;
};

// Bytes known to be ASCII, to either output form.
inline void AppendASCII(TUTF8Out& out, const char* s, size_t n) {
  out.AppendASCII(s, n);
}
inline void AppendASCII(UnicodeString& out, const char* s, size_t n) {
  const size_t at = out.size();
  out.resize(at + n);
  for (size_t k = 0; k < n; ++k) out[at + k] = static_cast<char16_t>(s[k]);
}

template <class TOut>
void AppendHex4(TOut& out, unsigned v) {
  static const char16_t hex[] = u"0123456789abcdef";
  out += u"\\u";
  out += hex[(v >> 12) & 15];
  out += hex[(v >> 8) & 15];
  out += hex[(v >> 4) & 15];
  out += hex[v & 15];
}

// Text as a JSON string literal, quotes included.
template <class TOut>
void AppendQuoted(TOut& out, UnicodeStringView s) {
  static const char16_t kMojibake[] = u"\u00C3\u00AF\u00C2\u00BF\u00C2\u00BD";
  out += u'"';
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<TOut, TUTF8Out>) {
      i += out.CopyPlainASCII(s.data() + i, n - i);
      if (i >= n) break;
    }
    // Runs of characters that need nothing are copied in one step.
    size_t run = i;
    while (run < n) {
      const char16_t r = s[run];
      if (r < 0x20 || r == u'"' || r == u'\\' || r == 0x00C3 || (r >= 0xD800 && r <= 0xDFFF)) break;
      ++run;
    }
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i >= n) break;
    }
    const char16_t c = s[i];
    switch (c) {
      case u'"':
        out += u"\\\"";
        continue;
      case u'\\':
        out += u"\\\\";
        continue;
      case u'\n':
        out += u"\\n";
        continue;
      case u'\r':
        out += u"\\r";
        continue;
      case u'\t':
        out += u"\\t";
        continue;
      case u'\b':
        out += u"\\b";
        continue;
      case u'\f':
        out += u"\\f";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      AppendHex4(out, c);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A proper pair is written as it stands; a lone surrogate as an escape, so it survives UTF-8.
      if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out += c;
        out += s[++i];
      } else {
        AppendHex4(out, c);
      }
    } else if (c == 0x00C3 && s.substr(i, 6) == UnicodeStringView(kMojibake, 6)) {
      // The UTF-8 bytes of a replacement character read as Latin-1: an apostrophe in the source text.
      out += u'\'';
      i += 5;
    } else {
      out += c;
    }
  }
  out += u'"';
}

// A double as JSON: the shortest digits that read back to the same double, in the system's real
// format; a whole number keeps ".0" so that it reads back as a double. Infinities and NaN have no
// JSON form and are written as the text of the number.
template <class TOut>
void AppendDouble(TOut& out, double d) {
  if (!std::isfinite(d)) {
    AppendQuoted(out, FloatToStr(d));
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? u"-0.0" : u"0.0";
    return;
  }
  // The shortest digits in scientific form ("-d.ddde+xx"), laid out again by the exponent.
  char sci[64];
  const char* sciEnd = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  const bool neg = *p == '-';
  if (neg) ++p;
  char digits[32];
  size_t nd = 0;
  for (; p < sciEnd && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), sciEnd, exp10);
  char text[64];
  char* o = text;
  if (neg) *o++ = '-';
  const auto put = [&o](const char* from, size_t n) {
    std::memcpy(o, from, n);
    o += n;
  };
  if (exp10 >= 15 || exp10 < -4) {
    *o++ = digits[0];
    if (nd > 1) {
      *o++ = '.';
      put(digits + 1, nd - 1);
    }
    *o++ = 'E';
    o = std::to_chars(o, text + sizeof text, exp10).ptr;
  } else if (exp10 < 0) {
    put("0.", 2);
    for (int k = 0; k < -exp10 - 1; ++k) *o++ = '0';
    put(digits, nd);
  } else {
    const size_t intDigits = static_cast<size_t>(exp10) + 1;
    if (nd <= intDigits) {
      put(digits, nd);
      for (size_t k = nd; k < intDigits; ++k) *o++ = '0';
      put(".0", 2);
    } else {
      put(digits, intDigits);
      *o++ = '.';
      put(digits + intDigits, nd - intDigits);
    }
  }
  AppendASCII(out, text, static_cast<size_t>(o - text));
}

template <class TOut>
void AppendValue(TOut& out, const Variant& v) {
  switch (v.VarType()) {
    case varEmpty:
      out += u"\"\"";
      return;
    case varNull:
      out += u"null";
      return;
    case varBoolean:
      out += v.AsBoolean() ? u"true" : u"false";
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      AppendDouble(out, v.AsDouble());
      return;
    default:
      break;
  }
  if (v.VarType() == varInt64 || v.VarType() == varInteger || v.VarType() == varSmallint) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt64());
    AppendASCII(out, buf, static_cast<size_t>(r.ptr - buf));
    return;
  }
  if (v.IsOrdinal()) {
    out += VarToStr(v);
    return;
  }
  if (v.IsText()) {
    AppendQuoted(out, v.AsString());
    return;
  }
  UnicodeString text;
  try {
    text = VarToStr(v);
  } catch (const Exception&) {
  }
  AppendQuoted(out, text);
}

}  // namespace

UnicodeString JSONValueString(const Variant& v) {
  UnicodeString out;
  AppendValue(out, v);
  return out;
}

UnicodeString JSONEsc(UnicodeStringView s) {
  UnicodeString out;
  for (char16_t c : s) {
    if (c == u'"') out += u'\\';
    out += c;
  }
  return out;
}

// ---- writing -------------------------------------------------------------------------------------

template <class TOut>
void TJSONWriter::Write(const TJSON& node, TOut& out) {
  const bool nl = node.LineBreaks;
  const auto& FElements = node.FElements;
  const auto& FMembers = node.FMembers;
  if (!FElements.empty()) {
    out += u'[';
    for (size_t i = 0; i < FElements.size(); ++i) {
      if (i > 0) {
        out += u',';
        if (nl) out += u'\n';
      }
      if (FElements[i])
        Write(*FElements[i], out);
      else
        out += u"null";  // a slot that growth left empty
      if (nl && i % 16 == 0) out += u'\n';
    }
    out += u']';
    if (nl) out += u'\n';
    return;
  }
  if (!FMembers.empty()) {
    out += u'{';
    for (size_t i = 0; i < FMembers.size(); ++i) {
      if (i > 0) {
        out += u',';
        if (nl) out += u'\n';
      }
      AppendQuoted(out, FMembers[i].Name);
      out += u':';
      Write(*FMembers[i].Node, out);
    }
    out += u'}';
    if (nl) out += u'\n';
    return;
  }
  if (node.KindHint == TJSON::khArray) {
    out += u"[]";
    return;
  }
  if (node.KindHint == TJSON::khObject) {
    out += u"{}";
    return;
  }
  AppendValue(out, node.Value);
}

void TJSON::WriteJSON(UnicodeString& out) const {
  TJSONWriter::Write(*this, out);
}

UnicodeString TJSON::GetJSON() const {
  UnicodeString out;
  WriteJSON(out);
  return out;
}

std::string TJSON::ToString() const {
  TUTF8Out out;
  TJSONWriter::Write(*this, out);
  return out.Finish();
}

UnicodeString TJSON::DebugString() const {
  return u"Json Text was: " + GetJSON();
}

}  // namespace zp
