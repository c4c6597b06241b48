#include "foundation/strings/string_split.h"

#include "foundation/strings/string_positions.h"

namespace zp {

namespace {

UnicodeString LowerAZ(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<WideChar>(c + 32);
  return r;
}

// A quote string at q is literal text when the character directly before it is the escape
// character and that one is not itself escaped.
bool EscapedAt(UnicodeStringView s, Int64 q, WideChar cEscape) {
  if (cEscape == 0 || q < 1) return false;
  if (s[static_cast<size_t>(q - 1)] != cEscape) return false;
  return !(q >= 2 && s[static_cast<size_t>(q - 2)] == cEscape);
}

// Cuts around the occurrence at zero-based p (or not found when p < 0) and assigns the outputs last.
bool CutAt(UnicodeStringView src, Int64 p, size_t sepLen, bool bFromRight, UnicodeString& sLeft,
           UnicodeString& sRight) {
  UnicodeString l, r;
  bool found = p >= 0;
  if (found) {
    l.assign(src.substr(0, static_cast<size_t>(p)));
    r.assign(src.substr(static_cast<size_t>(p) + sepLen));
  } else if (bFromRight) {
    r.assign(src);
  } else {
    l.assign(src);
  }
  sLeft = std::move(l);
  sRight = std::move(r);
  return found;
}

// Zero-based position of sep in lowered src outside the pairs, or -1.
Int64 FindOutsideQuotes(UnicodeStringView src, UnicodeStringView sep, const TSplitSet& pairs, bool bFromRight,
                        WideChar cEscape) {
  if (bFromRight) return static_cast<Int64>(LastPosEx(sep, src, pairs, cEscape)) - 1;
  Integer p = PosEx(sep, src, pairs, cEscape);
  if (pairs.size() >= 2) return p;
  return static_cast<Int64>(p) - 1;
}

bool SplitNoCaseCore(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                     UnicodeString& sRight, const TSplitSet& pairs, bool bFromRight, WideChar cEscape) {
  UnicodeString ls = LowerAZ(sSource), lsep = LowerAZ(sSplitter);
  Int64 p = FindOutsideQuotes(ls, lsep, pairs, bFromRight, cEscape);
  return CutAt(sSource, p, sSplitter.size(), bFromRight, sLeft, sRight);
}

void KeepSplit(UnicodeStringView sSplitter, UnicodeString& sLeft, UnicodeString& sRight, bool bKeepOnRight) {
  if (bKeepOnRight)
    sRight.insert(0, sSplitter);
  else
    sLeft += sSplitter;
}

}  // namespace

bool SplitString(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                 UnicodeString& sRight, bool bFromRight, Int64 iStart) {
  Int64 p = bFromRight ? ZLastPos(sSplitter, sSource, iStart) : ZPos(sSplitter, sSource, iStart);
  return CutAt(sSource, p, sSplitter.size(), bFromRight, sLeft, sRight);
}

bool SplitString(UnicodeStringView sSource, const std::vector<UnicodeString>& aSeparators,
                 UnicodeString& sLeft, UnicodeString& sRight, UnicodeString& sFound,
                 const TSplitSet& aPairs) {
  UnicodeString src(sSource);  // sFound may be the source itself
  sFound.clear();
  UnicodeString found;
  Int64 pos = -1;
  if (!BestPos(aSeparators, src, found, pos, aPairs, false)) return false;
  sFound = found;
  return SplitString(src, found, sLeft, sRight);
}

bool SplitStringNoCase(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                       UnicodeString& sRight, bool bFromRight) {
  return SplitNoCaseCore(sSource, sSplitter, sLeft, sRight, {}, bFromRight, 0);
}

bool SplitStringNoCaseEx(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                         UnicodeString& sRight, UnicodeStringView sQuoteOpen, UnicodeStringView sQuoteClose,
                         bool bFromRight, WideChar cEscape) {
  TSplitSet pairs;
  if (!sQuoteOpen.empty() && !sQuoteClose.empty())
    pairs = {UnicodeString(sQuoteOpen), UnicodeString(sQuoteClose)};
  return SplitNoCaseCore(sSource, sSplitter, sLeft, sRight, pairs, bFromRight, cEscape);
}

bool SplitStringNoCaseEx(UnicodeStringView sSource, UnicodeStringView sSplitter, UnicodeString& sLeft,
                         UnicodeString& sRight, const TSplitSet& aQuotes, bool bFromRight) {
  return SplitNoCaseCore(sSource, sSplitter, sLeft, sRight, aQuotes, bFromRight, u'\\');
}

bool SplitStringNoCaseExKeepSplit(UnicodeStringView sSource, UnicodeStringView sSplitter,
                                  UnicodeString& sLeft, UnicodeString& sRight, UnicodeStringView sQuoteOpen,
                                  UnicodeStringView sQuoteClose, bool bFromRight, bool bKeepOnRight) {
  UnicodeString sep(sSplitter);  // the outputs may alias the separator's variable
  bool r = SplitStringNoCaseEx(sSource, sep, sLeft, sRight, sQuoteOpen, sQuoteClose, bFromRight, u'\\');
  if (r) KeepSplit(sep, sLeft, sRight, bKeepOnRight);
  return r;
}

bool SplitStringNoCaseExKeepSplit(UnicodeStringView sSource, UnicodeStringView sSplitter,
                                  UnicodeString& sLeft, UnicodeString& sRight, const TSplitSet& aQuotes,
                                  bool bFromRight, bool bKeepOnRight) {
  UnicodeString sep(sSplitter);
  bool r = SplitStringNoCaseEx(sSource, sep, sLeft, sRight, aQuotes, bFromRight);
  if (r) KeepSplit(sep, sLeft, sRight, bKeepOnRight);
  return r;
}

Integer PosEx(UnicodeStringView sub, UnicodeStringView s, const TSplitSet& aPairs, WideChar cEscape) {
  if (sub.empty()) return -1;
  const Int64 n = static_cast<Int64>(s.size()), m = static_cast<Int64>(sub.size());
  if (aPairs.size() < 2) {
    for (Int64 i = 1; i <= n; ++i)
      if (StringIsAt(s, sub, i)) return static_cast<Integer>(i);
    return 0;
  }
  std::vector<Int64> counters(aPairs.size(), 0);
  for (Int64 i = 0; i <= n - m; ++i) {
    const Int64 q = i - 1;
    bool closed = false;
    for (size_t k = 1; k < aPairs.size(); k += 2) {
      const auto& e = aPairs[k];
      if (e.empty() || !ZSubIsAtPos(e, s, q)) continue;
      Int64& c = counters[k - 1];
      if (c != 0)
        --c;
      else if (!EscapedAt(s, q, cEscape))
        c = 1;
      closed = true;
      break;
    }
    if (!closed) {
      for (size_t k = 0; k < aPairs.size(); k += 2) {
        const auto& e = aPairs[k];
        if (e.empty() || !ZSubIsAtPos(e, s, q)) continue;
        ++counters[k];
        break;
      }
    }
    bool inside = false;
    for (Int64 c : counters)
      if (c > 0) inside = true;
    if (!inside && ZSubIsAtPos(sub, s, i)) return static_cast<Integer>(i);
  }
  return -1;
}

Integer LastPosEx(UnicodeStringView sub, UnicodeStringView s, const TSplitSet& aPairs, WideChar cEscape) {
  if (sub.empty()) return 0;
  const bool usePair = aPairs.size() >= 2 && !aPairs.front().empty();
  const UnicodeStringView open = usePair ? UnicodeStringView(aPairs.front()) : UnicodeStringView();
  const UnicodeStringView close = usePair ? UnicodeStringView(aPairs.back()) : UnicodeStringView();
  bool inside = false;
  for (Int64 i = static_cast<Int64>(s.size()) - static_cast<Int64>(sub.size()); i >= 0; --i) {
    if (!inside) {
      if (usePair && ZSubIsAtPos(open, s, i))
        inside = true;
      else if (ZSubIsAtPos(sub, s, i))
        return static_cast<Integer>(i + 1);
    } else if (!close.empty() && ZSubIsAtPos(close, s, i) && !EscapedAt(s, i, cEscape)) {
      inside = false;
    }
  }
  return 0;
}

bool BestPos(const std::vector<UnicodeString>& aSearch, UnicodeStringView s, UnicodeString& sFound,
             Int64& iPos, const TSplitSet& aPairs, bool bFromRight) {
  Int64 pos = -1;
  UnicodeString found;
  const bool withPairs = aPairs.size() >= 2;
  for (const auto& x : aSearch) {
    if (bFromRight) {
      Int64 e = LastPosEx(x, s, aPairs, u'\\');
      if (e > 0 && e > pos) {
        pos = e;
        found = x;
      }
    } else {
      Int64 e = PosEx(x, s, aPairs, u'\\');
      bool hit = withPairs ? e >= 0 : e > 0;
      if (hit && (pos == -1 || e < pos)) {
        pos = e;
        found = x;
      }
    }
  }
  sFound = std::move(found);
  iPos = pos;
  return pos >= 0;
}

bool CropStringLR(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                  UnicodeString& sResult) {
  UnicodeString a, b, c, d;
  if (!SplitStringNoCase(s, sLeft, a, b)) return false;
  if (!SplitStringNoCase(b, sRight, c, d)) return false;
  sResult = std::move(c);
  return true;
}

bool CropStringRL(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                  UnicodeString& sResult) {
  UnicodeString a, b, c, d;
  if (!SplitStringNoCase(s, sRight, a, b)) return false;
  if (!SplitStringNoCase(a, sLeft, c, d, true)) return false;
  sResult = std::move(d);
  return true;
}

bool CropString(UnicodeStringView s, UnicodeStringView sLeft, UnicodeStringView sRight,
                UnicodeString& sResult) {
  UnicodeString lr, rl;
  CropStringLR(s, sLeft, sRight, lr);
  CropStringRL(s, sLeft, sRight, rl);
  sResult = lr.size() > rl.size() ? std::move(lr) : std::move(rl);
  return true;
}

}  // namespace zp
