#include "foundation/strings/string_positions.h"

#include <algorithm>
#include <cstring>

#include "foundation/strings/string_clean.h"

namespace zp {

namespace {

inline WideChar LowerA(WideChar c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<WideChar>(c + 32) : c;
}
inline bool IsAsciiLetter(WideChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool SameAt(const WideChar* a, const WideChar* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(WideChar)) == 0;
}

inline bool CharsMatchIgnoreCase(WideChar subChar, WideChar sChar) {
  return subChar == sChar || (IsAsciiLetter(subChar) && LowerA(subChar) == LowerA(sChar));
}

bool LowerEquals(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerA(a[i]) != LowerA(b[i])) return false;
  return true;
}

}  // namespace

bool ZSubIsAtPos(UnicodeStringView sub, UnicodeStringView s, Int64 pos) {
  if (sub.empty()) return true;
  if (pos < 0) return false;
  Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (pos + m > n) return false;
  return SameAt(s.data() + pos, sub.data(), sub.size());
}

bool ZSubIsAtPos_IgnoreCase(UnicodeStringView sub, UnicodeStringView s, Int64 pos) {
  if (sub.empty()) return true;
  if (pos < 0) return false;
  Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (pos + m > n) return false;
  for (size_t i = 0; i < sub.size(); ++i)
    if (!CharsMatchIgnoreCase(sub[i], s[static_cast<size_t>(pos) + i])) return false;
  return true;
}

Int64 ZPos(UnicodeStringView sub, UnicodeStringView s, Int64 start) {
  const Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (start < 0) start = 0;
  if (m == 0) return start <= n ? start : -1;
  const Int64 last = n - m;
  if (start > last) return -1;
  const WideChar first = sub[0];
  const WideChar* d = s.data();
  if (m == 1) {
    for (Int64 p = start; p <= last; ++p)
      if (d[p] == first) return p;
    return -1;
  }
  // Test the first and the last character before comparing the rest: near misses are cheap.
  const WideChar lastChar = sub[static_cast<size_t>(m - 1)];
  const WideChar* sp = sub.data();
  for (Int64 p = start; p <= last; ++p) {
    if (d[p] != first || d[p + m - 1] != lastChar) continue;
    Int64 i = 1;
    while (i < m - 1 && d[p + i] == sp[i]) ++i;
    if (i >= m - 1) return p;
  }
  return -1;
}

Int64 ZPos_IgnoreCase(UnicodeStringView sub, UnicodeStringView s, Int64 start) {
  const Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (start < 0) start = 0;
  if (m == 0) return start <= n ? start : -1;
  for (Int64 p = start; p <= n - m; ++p)
    if (ZSubIsAtPos_IgnoreCase(sub, s, p)) return p;
  return -1;
}

Int64 ZPos(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase, Int64 start) {
  return ignoreCase ? ZPos_IgnoreCase(sub, s, start) : ZPos(sub, s, start);
}

Int64 ZLastPos(UnicodeStringView sub, UnicodeStringView s, Int64 n) {
  const Int64 len = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (m == 0) return -1;
  Int64 hi = std::min(len - m, len - n);
  for (Int64 p = hi; p >= 0; --p)
    if (s[static_cast<size_t>(p)] == sub[0] && SameAt(s.data() + p, sub.data(), sub.size())) return p;
  return -1;
}

bool ZAtStartOfSubstring(UnicodeStringView s, UnicodeStringView sub, Int64 pos) {
  return ZSubIsAtPos(sub, s, pos);
}

Int64 ZHigh(UnicodeStringView s) {
  return static_cast<Int64>(s.size()) - 1;
}

UnicodeString ZCopy(UnicodeStringView s, Int64 start, Int64 length) {
  const Int64 n = static_cast<Int64>(s.size());
  if (start < 0) start = 0;
  if (length <= 0 || start >= n) return {};
  return UnicodeString(
      s.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(length, n - start))));
}

UnicodeString ZSubCopy(UnicodeStringView s, Int64 pos, Int64 length) {
  return ZCopy(s, pos, length);
}

bool StartsWith(UnicodeStringView s, UnicodeStringView sub, Int64 start) {
  const Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (start + m - 1 > n) return false;
  if (m == 0) return true;
  return ZSubIsAtPos(sub, s, start);
}

bool SubStringExistsInString(UnicodeStringView s, UnicodeStringView sub, Int64& pos) {
  Int64 p = ZPos(sub, s, 0);
  pos = p >= 0 ? p : 0;
  return p >= 0;
}

void ZFirstPos(TPosDetails& details, UnicodeStringView s, const std::vector<UnicodeString>& candidates,
               bool ignoreCase, Int64 start) {
  UnicodeString found;
  Int64 pos = -1;
  for (const auto& c : candidates) {
    Int64 p = ZPos(c, s, ignoreCase, start);
    if (p >= 0 && (p < pos || pos < 0)) {
      found = c;
      pos = p;
    }
  }
  // Results are assigned last: s may view a field of details itself.
  UnicodeString left, fromMatch, right;
  if (!found.empty()) {
    Int64 n = static_cast<Int64>(s.size());
    left = ZCopy(s, 0, pos);
    fromMatch = ZCopy(s, pos, n);
    right = ZCopy(s, pos + static_cast<Int64>(found.size()), n);
  } else {
    left = fromMatch = right = UnicodeString(s);
  }
  details.sFound = std::move(found);
  details.iPos = pos;
  details.sLeft = std::move(left);
  details.sFromMatch = std::move(fromMatch);
  details.sRight = std::move(right);
}

Int64 ZFindSplitMidpoint(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase) {
  if (sub.empty()) return -1;
  const Int64 len = static_cast<Int64>(sub.size());
  Int64 m = static_cast<Int64>(s.size()) / 2;
  Int64 p = ZPos(sub, s, ignoreCase, m);
  while (p == m && m > 0) {
    m = std::max<Int64>(0, m - len);
    p = ZPos(sub, s, ignoreCase, m);
  }
  return p;
}

Int64 ZFindSplitMidpoint_Slow(UnicodeStringView sub, UnicodeStringView s, bool ignoreCase) {
  if (sub.empty()) return -1;
  const Int64 m = static_cast<Int64>(s.size()) / 2;
  Int64 best = static_cast<Int64>(s.size()), found = -1, from = 0;
  for (;;) {
    Int64 p = ZPos(sub, s, ignoreCase, from);
    if (p < 0) break;
    Int64 d = m > p ? m - p : p - m;
    if (d > best) break;
    found = p;
    best = std::min(best, d);
    from = p + static_cast<Int64>(sub.size());
  }
  return found;
}

Int64 OPos(UnicodeStringView sub, UnicodeStringView s, Int64 start) {
  return ZPos(sub, s, start - 1) + 1;
}

Int64 OLastPos(UnicodeStringView sub, UnicodeStringView s, Int64) {
  return ZLastPos(sub, s, 0) + 1;
}

Int64 OHigh(UnicodeStringView s) {
  return static_cast<Int64>(s.size());
}

UnicodeString OCopy(UnicodeStringView s, Int64 start, Int64 length) {
  return ZCopy(s, start - 1, length);
}

void OFirstPos(TPosDetails& details, UnicodeStringView s, const std::vector<UnicodeString>& candidates,
               bool ignoreCase, Int64 start) {
  ZFirstPos(details, s, candidates, ignoreCase, start - 1);
  details.iPos += 1;
}

UnicodeString LeftStr(UnicodeStringView s, Integer n) {
  if (n <= 0) return {};
  return UnicodeString(s.substr(0, static_cast<size_t>(n)));
}

UnicodeString RightStr(UnicodeStringView s, Integer n) {
  if (n <= 0) return {};
  size_t k = std::min(static_cast<size_t>(n), s.size());
  return UnicodeString(s.substr(s.size() - k));
}

UnicodeString MidStr(UnicodeStringView s, Integer p, Integer n) {
  if (n <= 0 || p < 1 || static_cast<Int64>(p) + n - 1 > static_cast<Int64>(s.size())) return {};
  return UnicodeString(s.substr(static_cast<size_t>(p - 1), static_cast<size_t>(n)));
}

UnicodeString ExtractStr(UnicodeStringView src, UnicodeStringView what) {
  Int64 p = ZPos(what, src, 0);
  return p < 0 ? UnicodeString(src) : UnicodeString(src.substr(0, static_cast<size_t>(p)));
}

UnicodeString StrExtract(UnicodeStringView src, UnicodeStringView what) {
  Int64 p = ZPos(what, src, 0);
  return p < 0 ? UnicodeString(src) : UnicodeString(src.substr(static_cast<size_t>(p) + what.size()));
}

bool StringIsAt(UnicodeStringView s, UnicodeStringView sub, Int64 pos) {
  if (pos <= 0) return false;
  return ZSubIsAtPos(sub, s, pos - 1);
}

bool EditStringWithNewSubString(Integer pos, UnicodeStringView oldText, UnicodeStringView newText,
                                UnicodeString& s) {
  UnicodeString r = ZCopy(s, 0, static_cast<Int64>(pos) - 1);
  r += newText;
  r += ZCopy(s, static_cast<Int64>(pos) - 1 + static_cast<Int64>(oldText.size()),
             static_cast<Int64>(s.size()));
  s = std::move(r);
  return true;
}

namespace {
// The standard one-based substring search: 0 when absent or sub is empty.
Int64 StdPos(UnicodeStringView sub, UnicodeStringView s) {
  return sub.empty() ? 0 : ZPos(sub, s, 0) + 1;
}
}  // namespace

Integer PosFirst(UnicodeStringView s, UnicodeStringView a, UnicodeStringView b) {
  Int64 pa = StdPos(a, s), pb = StdPos(b, s);
  if (pa > 0 && (pb == 0 || pa <= pb)) return 1;
  if (pb > 0) return 2;
  return 0;
}

Integer PosFirst(UnicodeStringView s, UnicodeStringView a, UnicodeStringView b, UnicodeStringView c) {
  const Int64 p[3] = {StdPos(a, s), StdPos(b, s), StdPos(c, s)};
  Integer best = 0;
  for (Integer i = 0; i < 3; ++i)
    if (p[i] > 0 && (best == 0 || p[i] < p[best - 1])) best = i + 1;
  return best;
}

Int64 CountChar(UnicodeStringView s, WideChar c) {
  return static_cast<Int64>(std::count(s.begin(), s.end(), c));
}

bool StartsWith(UnicodeStringView sMaster, UnicodeStringView sStartsWith) {
  return StartsWithCaseSensitive(sMaster, sStartsWith);
}

bool StartsWithCaseSensitive(UnicodeStringView s, UnicodeStringView prefix) {
  return s.substr(0, std::min(prefix.size(), s.size())) == prefix;
}

bool StartsWithNoCase(UnicodeStringView s, UnicodeStringView prefix) {
  return LowerEquals(s.substr(0, std::min(prefix.size(), s.size())), prefix);
}

bool EndsWithNoCase(UnicodeStringView s, UnicodeStringView suffix) {
  if (s.size() < suffix.size()) return false;
  return LowerEquals(s.substr(s.size() - suffix.size()), suffix);
}

bool StartsWithThenSkip(UnicodeString& sMaster, UnicodeStringView sStartsWith) {
  sMaster = TrimStr(sMaster);
  if (!StartsWithCaseSensitive(sMaster, sStartsWith)) return false;
  sMaster.erase(0, sStartsWith.size());
  return true;
}

}  // namespace zp
