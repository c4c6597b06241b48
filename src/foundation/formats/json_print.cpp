// JSON text: the writer. It always produces valid JSON, and a value read back from it keeps its kind.
// Documents are written as UTF-8 into reused blocks; single values and escapes as UTF-16.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The UTF-8 writer's output. It is written into blocks from the pool (memory that was just used, never
// copied while the text grows) and made into the text in one allocation of its final size at the end,
// so printing a document never holds a UTF-16 copy of the whole text. Writers ask for room once per
// piece (Room) and then write through a plain pointer, rather than checking for room per character.
class TUTF8Out {
 public:
  // The most that one Room call may ask for.
  static constexpr size_t kMaxRoom = TJSONBlockPool::kBlockSize / 2;

  TUTF8Out() = default;
  TUTF8Out(const TUTF8Out&) = delete;
  TUTF8Out& operator=(const TUTF8Out&) = delete;
  ~TUTF8Out() { TJSONBlockPool::Give(FBlocks); }

  // Where the next n (at most kMaxRoom) bytes go, in one piece; Done(end) after writing them.
  char* Room(size_t n) {
    if (static_cast<size_t>(FEnd - FPos) < n) [[unlikely]]
      NextBlock();
    return FPos;
  }
  void Done(char* end) { FPos = end; }

  // ASCII characters (the writer's punctuation and literals).
  TUTF8Out& operator+=(char16_t c) {
    char* o = Room(1);
    *o = static_cast<char>(c);
    FPos = o + 1;
    return *this;
  }
  TUTF8Out& operator+=(const char16_t* s) {
    for (; *s; ++s) *this += *s;
    return *this;
  }
  // Bytes known to be ASCII, of any length.
  void AppendASCII(const char* s, size_t n) {
    while (n > 0) {
      const size_t k = std::min(n, kMaxRoom);
      char* o = Room(k);
      std::memcpy(o, s, k);
      FPos = o + k;
      s += k;
      n -= k;
    }
  }
  // The whole text.
  std::string Finish() {
    size_t total = 0;
    for (size_t k = 0; k < FBlocks.size(); ++k) total += BlockUsed(k);
    std::string text;
    text.reserve(total);
    for (size_t k = 0; k < FBlocks.size(); ++k) text.append(FBlocks[k], BlockUsed(k));
    return text;
  }

 private:
  size_t BlockUsed(size_t k) const {
    return k + 1 == FBlocks.size() ? static_cast<size_t>(FPos - FBlocks[k]) : FUsed[k];
  }
  // A block's unused end stays unused: a piece is never split across blocks.
  [[gnu::noinline]] void NextBlock() {
    FBlocks.reserve(FBlocks.size() + 1);
    FUsed.reserve(FBlocks.size() + 1);
    if (!FBlocks.empty()) FUsed.push_back(static_cast<size_t>(FPos - FBlocks.back()));
    char* b = TJSONBlockPool::Take();
    FBlocks.push_back(b);
    FPos = b;
    FEnd = b + TJSONBlockPool::kBlockSize;
  }

  std::vector<char*> FBlocks;
  std::vector<size_t> FUsed;  // bytes written in each block but the last
  char* FPos = nullptr;
  char* FEnd = nullptr;
};

constexpr char16_t kMojibake[] = u"\u00C3\u00AF\u00C2\u00BF\u00C2\u00BD";
constexpr char kHexDigits[] = "0123456789abcdef";

// The letter after the backslash of a character JSON escapes in two characters, or 0 for any other.
constexpr char ShortEscape(char16_t c) {
  switch (c) {
    case u'"':
      return '"';
    case u'\\':
      return '\\';
    case u'\n':
      return 'n';
    case u'\r':
      return 'r';
    case u'\t':
      return 't';
    case u'\b':
      return 'b';
    case u'\f':
      return 'f';
    default:
      return 0;
  }
}

inline char* PutHex4(char* o, unsigned v) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = kHexDigits[(v >> 12) & 15];
  o[3] = kHexDigits[(v >> 8) & 15];
  o[4] = kHexDigits[(v >> 4) & 15];
  o[5] = kHexDigits[v & 15];
  return o + 6;
}

// Writes the characters from p up to stop as the inside of a JSON string literal in UTF-8, and returns
// the end of what it wrote; p is left past the last character read, which may lie up to five
// characters beyond stop (a surrogate pair or the mojibake sequence is read whole, up to end). The
// room at o must be 6 * (stop - p + 5) bytes: no character takes more than six.
char* EscapeUTF8(char* o, const char16_t*& pos, const char16_t* stop, const char16_t* end) {
  const char16_t* p = pos;
  while (p < stop) {
    // Runs of ASCII that need no escape: sixteen characters at a time, then four.
#if defined(__SSE2__)
    while (stop - p >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      // Units above 0xFF become 0xFF and units of 0x8000 and up become 0: neither passes the test
      // below, which takes bytes from 0x80 up as negative.
      const __m128i bytes = _mm_packus_epi16(a, b);
      const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
      if (mask != 0) {
        const unsigned good = static_cast<unsigned>(__builtin_ctz(mask));
        o += good;
        p += good;
        break;
      }
      o += 16;
      p += 16;
    }
#endif
    for (; stop - p >= 4; p += 4, o += 4) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!IsPlainASCII4(w)) break;
      for (int k = 0; k < 4; ++k) o[k] = static_cast<char>(p[k]);
    }
    if (p >= stop) break;
    const char16_t c = *p++;
    if (c < 0x80) {
      if (const char e = ShortEscape(c))
        o[0] = '\\', o[1] = e, o += 2;
      else if (c < 0x20)
        o = PutHex4(o, c);
      else
        *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      // The UTF-8 bytes of a replacement character read as Latin-1: an apostrophe in the source text.
      if (c == 0x00C3 && end - p >= 5 && std::equal(p, p + 5, kMojibake + 1)) {
        *o++ = '\'';
        p += 5;
      } else {
        o[0] = static_cast<char>(0xC0 | (c >> 6));
        o[1] = static_cast<char>(0x80 | (c & 0x3F));
        o += 2;
      }
    } else if (c < 0xD800 || c > 0xDFFF) {
      o[0] = static_cast<char>(0xE0 | (c >> 12));
      o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (c & 0x3F));
      o += 3;
    } else if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      // A proper pair is written as the character it stands for.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (*p++ - 0xDC00);
      o[0] = static_cast<char>(0xF0 | (cp >> 18));
      o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<char>(0x80 | (cp & 0x3F));
      o += 4;
    } else {
      // A lone surrogate as an escape, so it survives UTF-8.
      o = PutHex4(o, c);
    }
  }
  pos = p;
  return o;
}

// Text as a JSON string literal in UTF-8, quotes included. Long texts go in pieces, each written into
// room asked for at once.
void AppendQuoted(TUTF8Out& out, UnicodeStringView s) {
  constexpr size_t kPiece = (TUTF8Out::kMaxRoom - 64) / 6 - 5;
  const char16_t* p = s.data();
  const char16_t* const end = p + s.size();
  char* o = out.Room(6 * (std::min(s.size(), kPiece) + 5) + 2);
  *o++ = '"';
  for (;;) {
    const char16_t* stop = static_cast<size_t>(end - p) > kPiece ? p + kPiece : end;
    o = EscapeUTF8(o, p, stop, end);
    if (p >= end) break;
    out.Done(o);
    o = out.Room(6 * (kPiece + 5) + 2);
  }
  *o++ = '"';
  out.Done(o);
}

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

// Text as a JSON string literal, quotes included, in UTF-16.
template <class TOut>
void AppendQuoted(TOut& out, UnicodeStringView s) {
  out += u'"';
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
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
    if (const char e = ShortEscape(c)) {
      out += u'\\';
      out += static_cast<char16_t>(e);
      continue;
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

// The common short decimals (such as 180.25) from 0.0001 up to below 10^15, laid out as AppendDouble
// lays them out, without the general search for the shortest digits; returns the length written to o,
// or 0 where this does not apply. k counts the digits after the point, from 0 up: the first k at which
// the whole number m nearest d * 10^k, divided by 10^k, gives d back is the shortest form. With m below
// 2^50, d's rounding interval holds at most one whole number at that scale, and the rounding error of
// the product is too small to miss it, so m is the one the general search finds.
size_t PutShortDecimal(double d, char* o) {
  static constexpr double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                      1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  static constexpr std::uint64_t kIntPow10[] = {1,
                                                10,
                                                100,
                                                1000,
                                                10000,
                                                100000,
                                                1000000,
                                                10000000,
                                                100000000,
                                                1000000000,
                                                10000000000,
                                                100000000000,
                                                1000000000000,
                                                10000000000000,
                                                100000000000000,
                                                1000000000000000,
                                                10000000000000000,
                                                100000000000000000};
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  const double a = std::fabs(d);
  if (!(a >= 1e-4 && a < 1e15)) return 0;
  for (size_t k = 0; k < std::size(kPow10); ++k) {
    const double scaled = std::nearbyint(a * kPow10[k]);
    if (scaled >= kLimit) return 0;
    if (scaled / kPow10[k] != a) continue;
    const auto m = static_cast<std::uint64_t>(scaled);
    char* const start = o;
    if (d < 0) *o++ = '-';
    o = std::to_chars(o, o + 24, m / kIntPow10[k]).ptr;
    *o++ = '.';
    if (k == 0) {
      *o++ = '0';
    } else {
      std::uint64_t frac = m % kIntPow10[k];
      for (size_t i = k; i-- > 0; frac /= 10) o[i] = static_cast<char>('0' + frac % 10);
      o += k;
    }
    return static_cast<size_t>(o - start);
  }
  return 0;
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
    if (std::signbit(d))
      AppendASCII(out, "-0.0", 4);
    else
      AppendASCII(out, "0.0", 3);
    return;
  }
  char shortText[48];
  if (const size_t n = PutShortDecimal(d, shortText)) {
    AppendASCII(out, shortText, n);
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

// An integer as decimal digits.
inline void AppendInt(TUTF8Out& out, Int64 v) {
  char* o = out.Room(24);
  out.Done(std::to_chars(o, o + 24, v).ptr);
}
inline void AppendInt(UnicodeString& out, Int64 v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  AppendASCII(out, buf, static_cast<size_t>(r.ptr - buf));
}

// A scalar value, read where the variant stores it.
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
      out += v.StoredInt() != 0 ? u"true" : u"false";
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      AppendDouble(out, v.StoredReal());
      return;
    case varInt64:
    case varInteger:
    case varSmallint:
      AppendInt(out, v.StoredInt());
      return;
    case varUString:
    case varString:
    case varOleStr:
      AppendQuoted(out, v.StoredText());
      return;
    default:
      break;
  }
  if (v.IsOrdinal()) {
    for (char16_t c : VarToStr(v)) out += c;  // digits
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
