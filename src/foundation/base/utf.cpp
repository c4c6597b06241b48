#include "foundation/base/utf.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace zp {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Decodes s[i, n) into o, which has room for at least (n - i) + 1 units, stopping once fewer than
// four units of room are left before limit or the input ends; returns the new write position and moves
// i past what was read. Runs of ASCII go eight bytes at a time. Malformed sequences become U+FFFD: a
// lead byte and the continuation bytes after it that were valid give one replacement, so a sequence
// never swallows the byte that broke it.
char16_t* DecodeUTF8(const unsigned char* p, size_t& i, size_t n, char16_t* o, const char16_t* limit) {
  while (i < n && o + 4 <= limit) {
    if (n - i >= 8 && limit - o >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & kHighBits) == 0) {
        for (int k = 0; k < 8; ++k) o[k] = static_cast<char16_t>(p[i + k]);
        o += 8;
        i += 8;
        continue;
      }
    }
    unsigned c = p[i];
    if (c < 0x80) {
      *o++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      *o++ = u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    int k = 1;
    for (; k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      *o++ = u'\uFFFD';
      i += k;  // the lead byte and the continuation bytes that were valid
      continue;
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *o++ = u'\uFFFD';
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return o;
}

}  // namespace

void AssignUTF8(UnicodeString& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // A short text is decoded on the stack and assigned at its decoded length: the room the decoder
  // needs (four units more than the text) would take a short result, which fits in the string itself,
  // out to an allocation of its own.
  constexpr size_t kShort = 64;
  if (n <= kShort) {
    char16_t small[kShort + 4];
    size_t i = 0;
    char16_t* o = small;
    while (i < n) o = DecodeUTF8(p, i, n, o, small + kShort + 4);
    out.assign(small, static_cast<size_t>(o - small));
    return;
  }
  // Every input byte gives at most one UTF-16 unit (a four-byte sequence gives two), and the decoder
  // goes on while four units of room are left: one pass straight into out.
  out.resize(n + 4);
  size_t i = 0, used = 0;
  while (i < n) {
    if (out.size() - used < 4) out.resize(used + (n - i) + 4);
    used = static_cast<size_t>(DecodeUTF8(p, i, n, out.data() + used, out.data() + out.size()) - out.data());
  }
  out.resize(used);
}

UnicodeString UTF8ToString(std::string_view s) {
  UnicodeString out;
  AssignUTF8(out, s);
  return out;
}

namespace {

// Encodes s[i, n) into o, stopping once fewer than four bytes of room are left before limit (when
// kBounded) or the input ends; returns the new write position and moves i past what was read. Runs of
// ASCII go four units at a time; a valid surrogate pair is joined, an unpaired surrogate becomes
// U+FFFD.
template <bool kBounded>
char* EncodeUTF8(const char16_t* s, size_t& i, size_t n, char* o, const char* limit) {
  constexpr std::uint64_t kNotASCII = 0xFF80FF80FF80FF80ull;
  while (i < n && (!kBounded || o + 4 <= limit)) {
    if (n - i >= 4) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & kNotASCII) == 0) {
        for (int k = 0; k < 4; ++k) o[k] = static_cast<char>(s[i + k]);
        o += 4;
        i += 4;
        continue;
      }
    }
    char32_t cp = s[i++];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

}  // namespace

size_t UTF8Room(UnicodeStringView s) {
  size_t other = 0;
  for (const char16_t c : s) other += c >= 0x80;
  return s.size() + 2 * other;
}

char* PutUTF8(char* out, UnicodeStringView s) {
  size_t i = 0;
  return EncodeUTF8<false>(s.data(), i, s.size(), out, nullptr);
}

// Like the decoding: encoded in pieces on the stack and appended, so the result is written once.
void AppendUTF8(std::string& out, UnicodeStringView s) {
  const size_t n = s.size();
  // ASCII gives one byte per unit; other text grows the room as it goes.
  out.reserve(out.size() + n);
  char buf[2048];
  size_t i = 0;
  while (i < n) {
    const char* end = EncodeUTF8<true>(s.data(), i, n, buf, buf + sizeof buf);
    out.append(buf, static_cast<size_t>(end - buf));
  }
}

std::string StringToUTF8(UnicodeStringView s) {
  std::string out;
  AppendUTF8(out, s);
  return out;
}

}  // namespace zp
