// Eight-bit companions of the string toolkit: split routines over UTF-8 byte strings (positions count
// bytes), a byte array that behaves like a text (Tiosbytestring), one byte that behaves like a character
// (Tiosansichar), and the tag stripper.
#pragma once

#include <memory>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// One-based byte position of the last occurrence of sub in s; 0 when absent. An empty sub gives
// length(s) + 1.
LongInt LastPos(std::string_view sub, std::string_view s);
// Splits at the first (or, with bFromRight, the last) occurrence of sSplitter. Outputs are written
// after the source is read, so the source may be one of them.
bool SplitString(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                 std::string& sRight, bool bFromRight = false);
// The case-insensitive, quote-aware splits of the string toolkit over 8-bit text; the outputs are the
// bytes of exactly the parts the UTF-16 routines give (the backslash is the escape character).
bool SplitStringNoCase(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                       std::string& sRight, bool bFromRight = false);
bool SplitStringNoCaseEx(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                         std::string& sRight, const std::string& sQuoteOpen, const std::string& sQuoteClose,
                         bool bFromRight);
bool SplitStringNoCaseEx(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                         std::string& sRight, const std::vector<UnicodeString>& aQuotes, bool bFromRight);
bool SplitStringNoCaseExKeepSplit(const std::string& sSource, const std::string& sSplitter,
                                  std::string& sLeft, std::string& sRight, const std::string& sQuoteOpen,
                                  const std::string& sQuoteClose, bool bFromRight, bool bKeepOnRight);
bool SplitStringNoCaseExKeepSplit(const std::string& sSource, const std::string& sSplitter,
                                  std::string& sLeft, std::string& sRight,
                                  const std::vector<UnicodeString>& aQuotes, bool bFromRight,
                                  bool bKeepOnRight);
// Bytes from zero-based iPos, at most iLength of them; empty when iPos is outside the text.
std::string ZSubCopy(std::string_view sSource, Int64 iPos, Int64 iLength);

// One byte that behaves like a character of the system's 8-bit code page (UTF-8 here).
struct Tiosansichar {
  Byte Value = 0;
  static Byte AnsiFromChar(WideChar c);
  static WideChar CharFromAnsi(Byte b);
  void FromChar(WideChar c) { Value = AnsiFromChar(c); }
  void FromOrd(Byte b) { Value = b; }
  WideChar ToChar() const { return CharFromAnsi(Value); }
  Byte ToOrd() const { return Value; }
  friend bool operator==(Tiosansichar a, Tiosansichar b) { return a.Value == b.Value; }
};
NativeInt OrdEx(Tiosansichar c);

// A byte array that behaves like a text. Copies share the same bytes until SetLength or FromString
// gives one of them a new array.
class Tiosbytestring {
 public:
  Tiosbytestring() : FBytes(std::make_shared<TBytes>()) {}
  Tiosbytestring(UnicodeStringView s) : Tiosbytestring() { FromString(s); }
  void FromString(UnicodeStringView s);
  UnicodeString ToString() const;
  operator UnicodeString() const { return ToString(); }
  Byte GetByte(Int64 i) const;  // one-based
  void SetByte(Int64 i, Byte b);
  WideChar GetChar(Int64 i) const;
  void SetChar(Int64 i, WideChar c);
  Byte* GetAddrOf(Int64 i);  // zero-based
  void SetLength(Int64 n);
  Int64 Length() const { return static_cast<Int64>(FBytes->size()); }
  friend Tiosbytestring operator+(const Tiosbytestring& a, const Tiosbytestring& b);
  friend Tiosbytestring operator+(const Tiosbytestring& a, UnicodeStringView b);
  friend Tiosbytestring operator+(UnicodeStringView a, const Tiosbytestring& b);

 private:
  void CheckIndex(Int64 zeroBased) const;
  std::shared_ptr<TBytes> FBytes;
};

// The text without its tags: "<" starts and ">" ends a tag (both dropped); an unclosed "<" drops the
// rest; entities stay as they are.
UnicodeString HtmlToPlainText(UnicodeStringView Html);

}  // namespace zp
