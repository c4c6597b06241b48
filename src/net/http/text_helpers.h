// Small zero-based text helpers shared by the HTTP layer's sources (ASCII letter case only).
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp::web::detail {

constexpr size_t npos = UnicodeString::npos;

inline char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
inline char16_t UpperAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

inline UnicodeString LowerStr(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r) c = LowerAscii(c);
  return r;
}
inline UnicodeString UpperStr(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r) c = UpperAscii(c);
  return r;
}

// First position of sub in s at or after from, ignoring ASCII letter case; npos when absent.
inline size_t IFind(UnicodeStringView s, UnicodeStringView sub, size_t from = 0) {
  if (sub.empty()) return from <= s.size() ? from : npos;
  if (s.size() < sub.size()) return npos;
  for (size_t i = from; i + sub.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < sub.size() && LowerAscii(s[i + k]) == LowerAscii(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return npos;
}

inline bool StartsWithI(UnicodeStringView s, UnicodeStringView prefix) {
  return s.size() >= prefix.size() && IFind(s.substr(0, prefix.size()), prefix) == 0;
}

inline bool SameTextI(UnicodeStringView a, UnicodeStringView b) {
  return a.size() == b.size() && StartsWithI(a, b);
}

inline bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Removes characters up to and including the space at both ends.
inline UnicodeString TrimCtl(UnicodeStringView s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return UnicodeString(s.substr(a, b - a));
}

inline UnicodeString Ascii(const std::string& s) {
  return UnicodeString(s.begin(), s.end());
}

}  // namespace zp::web::detail
