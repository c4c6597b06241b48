#include "foundation/commands/string_commands.h"

#include <memory>
#include <vector>

#include "foundation/commands/command_processor.h"
#include "foundation/system/systemx.h"
#include "foundation/commands/multi_queue.h"
#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"
#include "foundation/streams/text_files.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

char16_t FoldASCII(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

Int64 FindFrom(UnicodeStringView s, UnicodeStringView pat, size_t from, bool ignoreCase) {
  if (pat.empty() || pat.size() > s.size()) return -1;
  if (!ignoreCase) {
    const size_t p = s.find(pat, from);
    return p == UnicodeStringView::npos ? -1 : static_cast<Int64>(p);
  }
  for (size_t i = from; i + pat.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < pat.size() && FoldASCII(s[i + k]) == FoldASCII(pat[k])) ++k;
    if (k == pat.size()) return static_cast<Int64>(i);
  }
  return -1;
}

size_t UTF8Length(UnicodeStringView s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80)
      n += 1;
    else if (c < 0x800)
      n += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      n += 4;
      ++i;
    } else
      n += 3;
  }
  return n;
}

}  // namespace

UnicodeString StdStringReplace(UnicodeStringView source, UnicodeStringView pattern,
                               UnicodeStringView replacement, TReplaceFlags flags) {
  if (pattern.empty()) return UnicodeString(source);
  const bool ic = flags.Has(rfIgnoreCase);
  UnicodeString r;
  size_t pos = 0;
  for (;;) {
    const Int64 f = FindFrom(source, pattern, pos, ic);
    if (f < 0) break;
    r.append(source.substr(pos, static_cast<size_t>(f) - pos));
    r.append(replacement);
    pos = static_cast<size_t>(f) + pattern.size();
    if (!flags.Has(rfReplaceAll)) break;
  }
  r.append(source.substr(pos));
  return r;
}

void TStringLoadCommand::DoExecute() {
  Result = LoadStringFromFile(FileName);
}

void TStringLoadQI::DoExecute() {
  inherited::DoExecute();
  Result = LoadStringFromFile(FileName);
}

void Tcmd_StringReplace::DoExecute() {
  inherited::DoExecute();
  Result = StdStringReplace(Source, Pattern, Replacement, Flags);
}

Tcmd_ParseString::~Tcmd_ParseString() {
  delete Pieces;
}

void Tcmd_ParseString::DoExecute() {
  delete Pieces;
  Pieces = New<TStringList>();
  if (Separator.size() == 1)
    ParseString(Source, Separator[0], Pieces);
  else
    ParseString(Source, Separator, Pieces);
  Source.clear();
  Source.shrink_to_fit();
}

void ParseStringEx(UnicodeStringView sSource, UnicodeStringView sSeparator, TStringList* sl,
                   NativeInt iMinLength) {
  if (static_cast<NativeInt>(sSource.size()) < iMinLength) {
    ParseString(sSource, sSeparator, sl);
    return;
  }
  std::vector<TOwned<Tcmd_ParseString>> cmds;
  auto make = [&](UnicodeStringView src) {
    TOwned<Tcmd_ParseString> c(New<Tcmd_ParseString>());
    c->Source = UnicodeString(src);
    c->Separator = UnicodeString(sSeparator);
    cmds.push_back(std::move(c));
  };
  make(sSource);
  cmds.back()->SetCPUExpense(1.0f);
  const Int64 chunk = std::min<Int64>(2000000, static_cast<Int64>(sSource.size()) / GetEnabledCPUCount());
  for (size_t i = 0;; ++i) {
    Tcmd_ParseString* c = cmds[i].get();
    const UnicodeString left = ZCopy(c->Source, 0, chunk);
    const UnicodeString rest = ZCopy(c->Source, chunk, static_cast<Int64>(c->Source.size()));
    UnicodeString before, after;
    if (!SplitString(rest, sSeparator, before, after)) break;
    c->Source = left + before;
    c->Start();
    make(after);
  }
  for (auto& c : cmds)
    if (!c->GetQueued()) c->Start();
  // Every piece command is waited for, also after a failure, before the commands are freed.
  TFirstFailure failure;
  for (auto& c : cmds)
    failure.Run([&] {
      c->WaitFor(-1);
      if (!failure) sl->AddStrings(c->Pieces);
    });
  cmds.clear();
  failure.Raise();
}

UnicodeString StringReplace_ComparativeSample(UnicodeStringView sSource, UnicodeStringView sPattern,
                                              UnicodeStringView sReplacement, TReplaceFlags) {
  TOwned<TStringList> list(New<TStringList>());
  ParseStringEx(sSource, sPattern, list.get(), 2000);
  return UnParseString(sReplacement, list.get());
}

UnicodeString StringReplace_MultiThreadedX(UnicodeStringView sSource, UnicodeStringView sPattern,
                                           UnicodeStringView sReplacement, TReplaceFlags flags) {
  // Without replace-all only the first occurrence may change: one plain replace does exactly that.
  if (!flags.Has(rfReplaceAll)) return StdStringReplace(sSource, sPattern, sReplacement, flags);
  std::vector<UnicodeString> items{UnicodeString(sSource)};
  auto maxLen = [&] {
    size_t m = 0;
    for (const auto& s : items) m = std::max(m, UTF8Length(s));
    return m;
  };
  const bool ic = flags.Has(rfIgnoreCase);
  while (maxLen() > 2000) {
    bool split = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const Int64 f = ZFindSplitMidpoint(sPattern, items[i], ic);
      if (f < 0) continue;
      UnicodeString tail = items[i].substr(static_cast<size_t>(f) + sPattern.size());
      items[i].resize(static_cast<size_t>(f));
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
      ++i;  // the new item waits for the next pass
      split = true;
    }
    if (!split) break;
  }
  UnicodeString r;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) r.append(sReplacement);
    r.append(StdStringReplace(items[i], sPattern, sReplacement, flags));
  }
  return r;
}

UnicodeString StringReplace_Fastest(UnicodeStringView sSource, UnicodeStringView sPattern,
                                    UnicodeStringView sReplacement, TReplaceFlags flags) {
  return StringReplace_MultiThreadedX(sSource, sPattern, sReplacement, flags);
}

UnicodeString UnParseStringParallel(UnicodeStringView sDelimiter, const TStrings* sl, Int64 iStartIdx,
                                    Int64 cnt) {
  const Int64 workers = std::min<Int64>(GetEnabledCPUCount(), cnt);
  if (workers < 1) return {};
  const Int64 chunk = cnt / workers, extra = cnt % workers;
  std::vector<UnicodeString> parts(static_cast<size_t>(workers));
  const UnicodeString delimiter(sDelimiter);
  ForX_QI(0, workers - 1, 0,
          [&](Int64 k) {
            const Int64 start = iStartIdx + k * chunk + std::min(k, extra);
            const Int64 length = chunk + (k < extra ? 1 : 0);
            parts[static_cast<size_t>(k)] = UnParseString(delimiter, sl, false, true, false, start, length);
          },
          {fxEndInclusive});
  size_t total = 0;
  for (const auto& p : parts) total += p.size() + delimiter.size();
  UnicodeString r;
  r.reserve(total);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) r += delimiter;
    r += parts[k];
  }
  return r;
}

}  // namespace zp
