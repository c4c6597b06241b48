#include "foundation/base/utf.h"

namespace zp {

// Both conversions size their result once and write through a pointer: no per-character growth checks,
// and runs of ASCII (most of what passes through here) take the shortest path.

UnicodeString UTF8ToString(std::string_view s) {
  // Every input byte gives at most one UTF-16 unit (a four-byte sequence gives two).
  UnicodeString out(s.size(), u'\0');
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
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
    for (; ok && k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      *o++ = u'\uFFFD';
      i += k;  // skip the lead byte and the continuation bytes that were valid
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
    i += extra + 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

namespace {

// The code point at s[i] (a valid surrogate pair joined, a lone surrogate as U+FFFD); i moves past it.
char32_t NextCodePoint(UnicodeStringView s, size_t& i) {
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
      return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return 0xFFFD;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return 0xFFFD;
  return c;
}

}  // namespace

std::string StringToUTF8(UnicodeStringView s) {
  size_t bytes = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {
      ++bytes;
      ++i;
      continue;
    }
    const char32_t cp = NextCodePoint(s, i);
    bytes += cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  std::string out(bytes, '\0');
  char* o = out.data();
  for (size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {
      *o++ = static_cast<char>(s[i++]);
      continue;
    }
    const char32_t cp = NextCodePoint(s, i);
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
  return out;
}

void AppendUTF8(std::string& out, UnicodeStringView s) {
  size_t at = out.size();
  out.resize(at + s.size() * 3);
  char* o = out.data() + at;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = s[i++];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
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
  at = static_cast<size_t>(o - out.data());
  out.resize(at);
}

}  // namespace zp
