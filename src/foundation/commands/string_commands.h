// Long string work as background work: loading a text file, parsing a text at a separator (also in
// parallel pieces), replacing a pattern in a large text, and the parallel join of long string lists.
#pragma once

#include "foundation/commands/command.h"
#include "foundation/strings/string_list.h"
#include "foundation/threads/simple_queue.h"

namespace zp {

// The standard library's replace flags.
enum TReplaceFlag : Byte { rfReplaceAll = 0, rfIgnoreCase = 1 };
struct TReplaceFlags {
  Byte Bits = 0;
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(std::initializer_list<TReplaceFlag> l) {
    for (auto f : l) Bits = static_cast<Byte>(Bits | (1u << f));
  }
  constexpr bool Has(TReplaceFlag f) const { return (Bits >> f) & 1u; }
};

// The standard library's StringReplace on UTF-16 text: the first or every occurrence of pattern.
UnicodeString StdStringReplace(UnicodeStringView source, UnicodeStringView pattern,
                               UnicodeStringView replacement, TReplaceFlags flags);

class TStringLoadCommand : public TCommand {
  ZP_CLASS(TStringLoadCommand, TCommand)
 public:
  UnicodeString FileName;
  UnicodeString Result;

 protected:
  void DoExecute() override;
};

class Tcmd_ParseString : public TCommand {
  ZP_CLASS(Tcmd_ParseString, TCommand)
 public:
  ~Tcmd_ParseString() override;
  TStringList* Pieces = nullptr;
  UnicodeString Source;
  UnicodeString Separator;

 protected:
  void DoExecute() override;
};

class Tcmd_StringReplace : public TQueueItem {
  ZP_CLASS(Tcmd_StringReplace, TQueueItem)
 public:
  UnicodeString Result;
  UnicodeString Source;
  UnicodeString Pattern;
  UnicodeString Replacement;
  TReplaceFlags Flags;

 protected:
  void DoExecute() override;
};

class TStringLoadQI : public TQueueItem {
  ZP_CLASS(TStringLoadQI, TQueueItem)
 public:
  UnicodeString FileName;
  UnicodeString Result;

 protected:
  void DoExecute() override;
};

// Parses sSource at sSeparator into sl, in parallel pieces on BGCmd when the text is at least
// iMinLength long (sl is not cleared on that path).
void ParseStringEx(UnicodeStringView sSource, UnicodeStringView sSeparator, TStringList* sl,
                   NativeInt iMinLength);
UnicodeString StringReplace_ComparativeSample(UnicodeStringView sSource, UnicodeStringView sPattern,
                                              UnicodeStringView sReplacement, TReplaceFlags flags);
UnicodeString StringReplace_MultiThreadedX(UnicodeStringView sSource, UnicodeStringView sPattern,
                                           UnicodeStringView sReplacement, TReplaceFlags flags);
UnicodeString StringReplace_Fastest(UnicodeStringView sSource, UnicodeStringView sPattern,
                                    UnicodeStringView sReplacement, TReplaceFlags flags);

// The parallel join of a range of a long list on the global multi-queue: one contiguous share per
// processor, joined in order; the same text as the serial join.
UnicodeString UnParseStringParallel(UnicodeStringView sDelimiter, const TStrings* sl, Int64 iStartIdx,
                                    Int64 cnt);

}  // namespace zp
