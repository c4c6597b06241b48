#include "foundation/strings/string_parse.h"

#include <algorithm>
#include <atomic>

#include "foundation/strings/string_positions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

constexpr Int64 kMaxRangeItems = 1000000;
constexpr size_t kTweetLength = 170;
constexpr size_t kTweetJoinLength = 169;

IPtr<IHolder<TStringList>> Hold(TStringList* sl) {
  return MakeHolder(sl);
}

TStringList* NewList() {
  return New<TStringList>();
}

// Runs fill on a new list; the list is freed when fill raises.
template <class F>
TStringList* NewFilled(F&& fill) {
  TOwned<TStringList> sl(NewList());
  fill(sl.get());
  return sl.release();
}

// The pieces of s between occurrences of c; none for an empty s.
std::vector<UnicodeString> CharPieces(UnicodeStringView s, WideChar c) {
  std::vector<UnicodeString> pieces;
  const size_t n = s.size();
  if (n == 0) return pieces;
  pieces.reserve(static_cast<size_t>(std::count(s.begin(), s.end(), c)) + 1);
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == c) {
      pieces.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < n)
    pieces.emplace_back(s.substr(start));
  else if (n > 0 && s[n - 1] == c)
    pieces.emplace_back();
  return pieces;
}

void AddPieces(std::vector<UnicodeString>& pieces, TStrings* list) {
  list->SetCapacity(list->GetCount() + static_cast<NativeInt>(pieces.size()));
  for (auto& p : pieces) list->Add(std::move(p));
}

// Walks the pieces of s between occurrences of sSep the way ParseString2 does: every piece before a
// separator is handed over trimmed (with a flag telling that it is not the last rest).
template <class F>
void WalkTrimmedPieces(UnicodeStringView s, UnicodeStringView sSep, F&& take) {
  if (s.empty()) return;
  Int64 start = 0;
  const Int64 n = static_cast<Int64>(s.size());
  if (!sSep.empty()) {
    for (;;) {
      Int64 p = ZPos(sSep, s, start);
      if (p < 0) break;
      take(Trim(s.substr(static_cast<size_t>(start), static_cast<size_t>(p - start))), false);
      start = p + static_cast<Int64>(sSep.size());
    }
  }
  if (start < n) take(Trim(s.substr(static_cast<size_t>(start))), true);
}

UnicodeString NormaliseLineBreaks(UnicodeStringView text) {
  UnicodeString r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    WideChar c = text[i];
    if (c == u'\r') {
      r += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

// Fast read access for the joiners: a reference for our own list, a copy otherwise.
class TItemReader {
 public:
  explicit TItemReader(const TStrings* sl) : FList(sl), FFast(dynamic_cast<const TStringList*>(sl)) {}
  const UnicodeString& operator()(NativeInt i) {
    if (FFast) return FFast->Item(i);
    FTmp = FList->GetStrings(i);
    return FTmp;
  }

 private:
  const TStrings* FList;
  const TStringList* FFast;
  UnicodeString FTmp;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// by separator

void ParseString(UnicodeStringView s, WideChar c, TStrings* list) {
  // The pieces are cut before the list is cleared: the list may hold the text being parsed.
  auto pieces = CharPieces(s, c);
  list->Clear();
  AddPieces(pieces, list);
}

TStringList* ParseString(UnicodeStringView s, WideChar c) {
  return NewFilled([&](TStringList* sl) { ParseString(s, c, sl); });
}

IPtr<IHolder<TStringList>> ParseStringH(UnicodeStringView s, WideChar c) {
  return Hold(ParseString(s, c));
}

void ParseString(UnicodeStringView s, UnicodeStringView sSep, TStrings* list) {
  if (sSep.size() == 1) {
    ParseString(s, sSep[0], list);
    return;
  }
  UnicodeString src(s), sep(sSep);
  list->Clear();
  if (sep.empty()) {
    list->Add(src);
    return;
  }
  Int64 start = 0;
  for (;;) {
    Int64 p = ZPos(sep, src, start);
    if (p < 0) break;
    list->Add(src.substr(static_cast<size_t>(start), static_cast<size_t>(p - start)));
    start = p + static_cast<Int64>(sep.size());
  }
  list->Add(src.substr(static_cast<size_t>(start)));
}

TStringList* ParseString(UnicodeStringView s, UnicodeStringView sSep) {
  return NewFilled([&](TStringList* sl) { ParseString(s, sSep, sl); });
}

IPtr<IHolder<TStringList>> ParseStringH(UnicodeStringView s, UnicodeStringView sSep) {
  return Hold(ParseString(s, sSep));
}

void ParseString2(UnicodeStringView s, UnicodeStringView sSep, TStrings* list) {
  UnicodeString src(s);
  list->Clear();
  WalkTrimmedPieces(src, sSep, [&](UnicodeString piece, bool last) {
    if (last || !piece.empty()) list->Add(piece);
  });
}

void ParseNumericStringWithRanges(UnicodeStringView s, UnicodeStringView sSep, TStrings* list) {
  UnicodeString src(s);
  WalkTrimmedPieces(src, sSep, [&](UnicodeString piece, bool last) {
    if (piece.find(u'-') != UnicodeString::npos)
      ParseNumericRange(piece, u"-", list);
    else if (last || !piece.empty())
      list->Add(piece);
  });
}

void ParseNumericRange(UnicodeStringView s, UnicodeStringView /*sSep*/, TStrings* list) {
  UnicodeString lo, hi;
  SplitString(s, u"-", lo, hi);
  Int64 a = StrToInt(Trim(lo));
  Int64 b = StrToInt(Trim(hi));
  // A hostile range must not exhaust memory.
  if (b - a + 1 > kMaxRangeItems)
    throw EConvertError(u"Numeric range '" + UnicodeString(s) + u"' has more than " +
                        IntToStr(kMaxRangeItems) + u" numbers");
  for (Int64 i = a; i <= b; ++i) list->Add(IntToStr(i));
}

void CrackDelimitedString(UnicodeStringView s, WideChar c, TStrings* list) {
  auto pieces = CharPieces(s, c);
  AddPieces(pieces, list);
}

TStringList* ParseStringNotIn(UnicodeStringView s, WideChar cSep, WideChar cQuote, WideChar cEscape) {
  enum { stNormal, stQuoted, stEscaped, stAfterQuote } state = stNormal;
  return NewFilled([&](TStringList* sl) {
    UnicodeString piece;
    for (WideChar c : s) {
      switch (state) {
        case stNormal:
          if (c == cSep) {
            sl->Add(piece);
            piece.clear();
          } else {
            piece += c;
            if (c == cQuote) state = stQuoted;
          }
          break;
        case stQuoted:
          if (c == cEscape) {
            state = stEscaped;
          } else {
            piece += c;
            if (c == cQuote) state = stAfterQuote;
          }
          break;
        case stEscaped:
          piece += c;
          state = stQuoted;
          break;
        case stAfterQuote:
          if (c == cSep) {
            sl->Add(piece);
            piece.clear();
            state = stNormal;
          } else {
            piece += c;
          }
          break;
      }
    }
    if (!piece.empty()) sl->Add(piece);
  });
}

IPtr<IHolder<TStringList>> ParseStringNotInH(UnicodeStringView s, WideChar cSep, WideChar cQuote,
                                             WideChar cEscape) {
  return Hold(ParseStringNotIn(s, cSep, cQuote, cEscape));
}

TStringList* SplitStringIntoStringList(UnicodeStringView s, WideChar cDelimiter, WideChar /*bRespectQuote*/) {
  return ParseStringNotIn(s, cDelimiter, u'"', u'\\');
}

TStringList* SplitStringIntoStringList_BAD(UnicodeStringView s, WideChar cDelimiter, WideChar cQuote) {
  return NewFilled([&](TStringList* sl) {
    auto add = [&](UnicodeString piece) {
      if (cQuote != 0 && piece.size() >= 2 && piece.front() == cQuote && piece.back() == cQuote)
        piece = piece.substr(1, piece.size() - 2);
      sl->Add(piece);
    };
    bool inQuote = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (cQuote != 0 && s[i] == cQuote) {
        inQuote = !inQuote;
      } else if (!inQuote && s[i] == cDelimiter) {
        add(UnicodeString(s.substr(start, i - start)));
        start = i + 1;
      }
    }
    add(Trim(s.substr(std::min(start, s.size()))));
  });
}

// ---------------------------------------------------------------------------------------------
// lines

UnicodeString DetectNewLineDelimiter(UnicodeStringView s) {
  size_t cr = s.find(u'\r'), lf = s.find(u'\n');
  if (lf == UnicodeStringView::npos) return u"\r";
  if (cr == UnicodeStringView::npos) return u"\n";
  if (lf == cr + 1) return u"\r\n";
  return cr < lf ? u"\r" : u"\n";
}

TStringList* ParseString_Quick(UnicodeStringView s, UnicodeStringView sDelim) {
  return NewFilled([&](TStringList* sl) {
    if (sDelim.empty()) {
      sl->Add(UnicodeString(s));
      return;
    }
    // Pieces are kept as (offset, length) of s until the passes are done.
    struct TPiece {
      size_t off, len;
    };
    const bool dropLF = sDelim == u"\r";
    std::vector<TPiece> a{{0, s.size()}}, b;
    auto pass = [&](bool fromMiddle) {
      b.clear();
      b.reserve(a.size() * 2);
      bool split = false;
      for (const TPiece& x : a) {
        UnicodeStringView v = s.substr(x.off, x.len);
        Int64 p = ZPos(sDelim, v, fromMiddle ? static_cast<Int64>(x.len / 2) : 0);
        if (p < 0) {
          b.push_back(x);
          continue;
        }
        split = true;
        b.push_back({x.off, static_cast<size_t>(p)});
        size_t roff = x.off + static_cast<size_t>(p) + sDelim.size();
        size_t rlen = x.len - static_cast<size_t>(p) - sDelim.size();
        if (dropLF && rlen > 0 && s[roff] == u'\n') {
          ++roff;
          --rlen;
        }
        b.push_back({roff, rlen});
      }
      a.swap(b);
      return split;
    };
    while (pass(true)) {
    }
    while (pass(false)) {
    }
    sl->SetCapacity(static_cast<NativeInt>(a.size()));
    for (const TPiece& x : a) sl->Add(UnicodeString(s.substr(x.off, x.len)));
  });
}

TStringList* StringToStringList(UnicodeStringView s) {
  return ParseString_Quick(s, u"\r");
}

IPtr<IHolder<TStringList>> StringToStringListH_Quick(UnicodeStringView s) {
  return Hold(ParseString_Quick(s, DetectNewLineDelimiter(s)));
}

IPtr<IHolder<TStringList>> StringToStringListH(UnicodeStringView s) {
  return Hold(NewFilled([&](TStringList* sl) { SetTrustyText(sl, s); }));
}

IPtr<IHolder<TStringList>> StringArrayToStringListH(const std::vector<UnicodeString>& a) {
  return Hold(NewFilled([&](TStringList* sl) {
    sl->SetCapacity(static_cast<NativeInt>(a.size()));
    for (const auto& s : a) sl->Add(s);
  }));
}

UnicodeString GetTrustyText(const TStrings* sl) {
  return sl->GetText();
}

void SetTrustyText(TStringList* sl, UnicodeStringView text) {
  ParseString(NormaliseLineBreaks(text), u'\n', sl);
}

void SetTrustyText(TStrings* sl, UnicodeStringView text) {
  UnicodeString t = NormaliseLineBreaks(text);
  sl->Clear();
  size_t start = 0;
  for (;;) {
    size_t p = t.find(u'\n', start);
    if (p == UnicodeString::npos) break;
    sl->Add(t.substr(start, p - start));
    start = p + 1;
  }
  if (start < t.size()) sl->Add(t.substr(start));
}

// ---------------------------------------------------------------------------------------------
// extraction and joining

bool ZExtractDelimitedString(UnicodeStringView s, UnicodeStringView sDelim, Int64& iPos,
                             UnicodeString& sPiece) {
  const Int64 n = static_cast<Int64>(s.size());
  if (iPos >= n) {
    sPiece.clear();
    return false;
  }
  if (iPos < 0) iPos = 0;
  // An empty delimiter would never advance: it takes the rest.
  Int64 p = sDelim.empty() ? -1 : ZPos(sDelim, s, iPos);
  UnicodeString piece;
  if (p >= 0) {
    piece.assign(s.substr(static_cast<size_t>(iPos), static_cast<size_t>(p - iPos)));
    iPos = p + static_cast<Int64>(sDelim.size());
  } else {
    piece.assign(s.substr(static_cast<size_t>(iPos)));
    iPos = n;
  }
  sPiece = std::move(piece);
  return true;
}

UnicodeString UnParseString(const TStrings* sl) {
  return UnParseString(u",", sl);
}

namespace {
std::atomic<TParallelJoinHook> gParallelJoin{nullptr};
}

void SetParallelJoinHook(TParallelJoinHook hook) {
  gParallelJoin = hook;
}

UnicodeString UnParseString(UnicodeStringView sDelimiter, const TStrings* sl, bool bEvenOnly,
                            bool bNoMultithread, bool bAllowMultithread, Int64 iStartIdx, Int64 iLength) {
  if (!sl) return {};
  const Int64 count = sl->GetCount();
  if (count == 0 || iStartIdx < 0 || iStartIdx >= count) return {};
  const Int64 cnt = (iLength >= 0 && iLength <= count - iStartIdx) ? iLength : count - iStartIdx;
  if (!bNoMultithread && bAllowMultithread && !bEvenOnly && count >= 500)
    if (TParallelJoinHook join = gParallelJoin.load()) return join(sDelimiter, sl, iStartIdx, cnt);
  TItemReader item(sl);
  auto taken = [&](Int64 i) { return !bEvenOnly || (i % 2) == 0; };
  size_t total = 0, n = 0;
  for (Int64 i = iStartIdx; i < iStartIdx + cnt; ++i) {
    if (!taken(i)) continue;
    total += item(i).size();
    ++n;
  }
  if (n == 0) return {};
  UnicodeString r;
  r.reserve(total + sDelimiter.size() * (n - 1));
  size_t k = 0;
  for (Int64 i = iStartIdx; i < iStartIdx + cnt; ++i) {
    if (!taken(i)) continue;
    r += item(i);
    if (++k < n) r += sDelimiter;
  }
  return r;
}

UnicodeString IsolateDelimited(UnicodeStringView sLine, Int64 rangestart, Int64 rangeEnd,
                               UnicodeStringView sDelimiter) {
  if (rangestart > rangeEnd) std::swap(rangestart, rangeEnd);
  if (rangestart < 0) rangestart = 0;
  TOwned<TStringList> list(ParseString(sLine, sDelimiter));
  const Int64 count = list->GetCount();
  // Removing more leading pieces than there are fails on the first missing one.
  if (rangestart > count) {
    list->Clear();
    list->Delete(0);
  }
  TOwned<TStringList> kept(NewList());
  for (Int64 i = rangestart; i <= rangeEnd && i < count; ++i) kept->Add(list->Item(i));
  return UnParseString(sDelimiter, kept.get());
}

IPtr<IHolder<TStringList>> CascadeIntoCharGroups(UnicodeStringView s, Int64 n) {
  return Hold(NewFilled([&](TStringList* sl) {
    if (n <= 0) return;
    // Character starts; a surrogate pair is one character, so no group cuts one in half.
    std::vector<size_t> starts;
    starts.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) {
      starts.push_back(i);
      if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        ++i;
    }
    starts.push_back(s.size());
    const size_t chars = starts.size() - 1, width = static_cast<size_t>(n);
    for (size_t i = 0; i + width <= chars; ++i)
      sl->Add(UnicodeString(s.substr(starts[i], starts[i + width] - starts[i])));
  }));
}

IPtr<IHolder<TStringList>> SplitIntoTweets(const TStrings* sl) {
  return Hold(NewFilled([&](TStringList* result) {
    UnicodeString cur;
    auto commit = [&](bool join) {
      if (!Trim(cur).empty()) {
        NativeInt last = result->GetCount() - 1;
        if (join && last >= 0 && result->Item(last).size() + 1 + cur.size() <= kTweetJoinLength)
          result->SetStrings(last, result->Item(last) + u" " + cur);
        else
          result->Add(cur);
      }
      cur.clear();
    };
    const NativeInt lines = sl ? sl->GetCount() : 0;
    for (NativeInt li = 0; li < lines; ++li) {
      TOwned<TStringList> words(ParseString(sl->GetStrings(li), u' '));
      cur.clear();
      bool first = true;
      for (NativeInt wi = 0; wi < words->GetCount(); ++wi) {
        const UnicodeString& w = words->Item(wi);
        if (cur.size() + 1 + w.size() > kTweetLength) {
          commit(!first);
          first = false;
        } else if (!cur.empty() && cur.back() == u'.') {
          commit(!first);
          first = false;
        }
        cur = AOR(cur, u" ", w);
      }
      commit(true);
    }
  }));
}

UnicodeString FindZeroEnd(UnicodeStringView s) {
  size_t p = s.find(u'\0');
  return UnicodeString(p == UnicodeStringView::npos ? s : s.substr(0, p));
}

// ---------------------------------------------------------------------------------------------
// appending

UnicodeString AppendOrReplace(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend,
                              bool /*bDelimitOnlyIfAppendSet*/) {
  if (sAppend.empty()) return UnicodeString(sBase);
  if (sBase.empty()) return UnicodeString(sAppend);
  UnicodeString r;
  r.reserve(sBase.size() + sDelimit.size() + sAppend.size());
  r += sBase;
  r += sDelimit;
  r += sAppend;
  return r;
}

UnicodeString AOR(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend) {
  return AppendOrReplace(sBase, sDelimit, sAppend, false);
}

UnicodeString AORifSet(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend) {
  return AppendOrReplace(sBase, sDelimit, sAppend, true);
}

UnicodeString DelimitIfValue(UnicodeStringView sDelimit, UnicodeStringView val) {
  return val.empty() ? UnicodeString() : UnicodeString(sDelimit) + UnicodeString(val);
}

UnicodeString DIfV(UnicodeStringView sDelimit, UnicodeStringView val) {
  return DelimitIfValue(sDelimit, val);
}

UnicodeString DelimitIfNotEmpty(UnicodeStringView sInput, UnicodeStringView sDelimiter) {
  return sInput.empty() ? UnicodeString() : UnicodeString(sInput) + UnicodeString(sDelimiter);
}

}  // namespace zp
