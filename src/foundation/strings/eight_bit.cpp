#include "foundation/strings/eight_bit.h"

#include "foundation/base/exceptions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

LongInt LastPos(std::string_view sub, std::string_view s) {
  if (sub.size() > s.size()) return 0;
  for (Int64 i = static_cast<Int64>(s.size() - sub.size()); i >= 0; --i)
    if (s.compare(static_cast<size_t>(i), sub.size(), sub) == 0) return static_cast<LongInt>(i + 1);
  return 0;
}

bool SplitString(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                 std::string& sRight, bool bFromRight) {
  const std::string source = sSource;  // the source may be one of the outputs
  size_t p = std::string::npos;
  if (bFromRight) {
    const LongInt lp = LastPos(sSplitter, source);
    if (lp > 0) p = static_cast<size_t>(lp - 1);
  } else if (!sSplitter.empty()) {
    p = source.find(sSplitter);
  }
  if (p == std::string::npos) {
    if (bFromRight) {
      sRight = source;
      sLeft.clear();
    } else {
      sLeft = source;
      sRight.clear();
    }
    return false;
  }
  std::string left = source.substr(0, p);
  std::string right = source.substr(std::min(source.size(), p + sSplitter.size()));
  sLeft = std::move(left);
  sRight = std::move(right);
  return true;
}

namespace {
// Runs a UTF-16 split over the text of 8-bit strings and hands the parts back as 8-bit strings.
template <class Split>
bool Split8(const std::string& sSource, std::string& sLeft, std::string& sRight, Split&& split) {
  UnicodeString left, right;
  const bool found = split(UTF8ToString(sSource), left, right);
  sLeft = StringToUTF8(left);
  sRight = StringToUTF8(right);
  return found;
}
}  // namespace

bool SplitStringNoCase(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                       std::string& sRight, bool bFromRight) {
  return SplitStringNoCaseEx(sSource, sSplitter, sLeft, sRight, std::string(), std::string(), bFromRight);
}

bool SplitStringNoCaseEx(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                         std::string& sRight, const std::string& sQuoteOpen, const std::string& sQuoteClose,
                         bool bFromRight) {
  const bool quoted = !sQuoteOpen.empty() && !sQuoteClose.empty();
  return Split8(sSource, sLeft, sRight, [&](const UnicodeString& src, UnicodeString& l, UnicodeString& r) {
    return SplitStringNoCaseEx(src, UTF8ToString(sSplitter), l, r, quoted ? UTF8ToString(sQuoteOpen) : u"",
                               quoted ? UTF8ToString(sQuoteClose) : u"", bFromRight, u'\\');
  });
}

bool SplitStringNoCaseEx(const std::string& sSource, const std::string& sSplitter, std::string& sLeft,
                         std::string& sRight, const std::vector<UnicodeString>& aQuotes, bool bFromRight) {
  return Split8(sSource, sLeft, sRight, [&](const UnicodeString& src, UnicodeString& l, UnicodeString& r) {
    return SplitStringNoCaseEx(src, UTF8ToString(sSplitter), l, r, aQuotes, bFromRight);
  });
}

namespace {
void KeepSplitter(const std::string& sSplitter, std::string& sLeft, std::string& sRight, bool bKeepOnRight) {
  if (bKeepOnRight)
    sRight = sSplitter + sRight;
  else
    sLeft += sSplitter;
}
}  // namespace

bool SplitStringNoCaseExKeepSplit(const std::string& sSource, const std::string& sSplitter,
                                  std::string& sLeft, std::string& sRight, const std::string& sQuoteOpen,
                                  const std::string& sQuoteClose, bool bFromRight, bool bKeepOnRight) {
  if (!SplitStringNoCaseEx(sSource, sSplitter, sLeft, sRight, sQuoteOpen, sQuoteClose, bFromRight))
    return false;
  KeepSplitter(sSplitter, sLeft, sRight, bKeepOnRight);
  return true;
}

bool SplitStringNoCaseExKeepSplit(const std::string& sSource, const std::string& sSplitter,
                                  std::string& sLeft, std::string& sRight,
                                  const std::vector<UnicodeString>& aQuotes, bool bFromRight,
                                  bool bKeepOnRight) {
  if (!SplitStringNoCaseEx(sSource, sSplitter, sLeft, sRight, aQuotes, bFromRight)) return false;
  KeepSplitter(sSplitter, sLeft, sRight, bKeepOnRight);
  return true;
}

std::string ZSubCopy(std::string_view sSource, Int64 iPos, Int64 iLength) {
  if (iPos < 0 || iLength <= 0 || iPos >= static_cast<Int64>(sSource.size())) return {};
  return std::string(sSource.substr(static_cast<size_t>(iPos), static_cast<size_t>(iLength)));
}

Byte Tiosansichar::AnsiFromChar(WideChar c) {
  const std::string bytes = StringToUTF8(UnicodeString(1, c));
  return bytes.empty() ? 0 : static_cast<Byte>(bytes[0]);
}

WideChar Tiosansichar::CharFromAnsi(Byte b) {
  const UnicodeString s = UTF8ToString(std::string(1, static_cast<char>(b)));
  return s.empty() ? 0 : s[0];
}

NativeInt OrdEx(Tiosansichar c) {
  return c.Value;
}

void Tiosbytestring::FromString(UnicodeStringView s) {
  const std::string bytes = StringToUTF8(s);
  FBytes = std::make_shared<TBytes>(bytes.begin(), bytes.end());
}

UnicodeString Tiosbytestring::ToString() const {
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(FBytes->data()), FBytes->size()));
}

void Tiosbytestring::CheckIndex(Int64 zeroBased) const {
  if (zeroBased < 0 || zeroBased >= Length())
    throw ERangeError(u"Byte string index out of range: " + IntToStr(zeroBased));
}

Byte Tiosbytestring::GetByte(Int64 i) const {
  CheckIndex(i - 1);
  return (*FBytes)[static_cast<size_t>(i - 1)];
}

void Tiosbytestring::SetByte(Int64 i, Byte b) {
  CheckIndex(i - 1);
  (*FBytes)[static_cast<size_t>(i - 1)] = b;
}

WideChar Tiosbytestring::GetChar(Int64 i) const {
  return Tiosansichar::CharFromAnsi(GetByte(i));
}
void Tiosbytestring::SetChar(Int64 i, WideChar c) {
  SetByte(i, Tiosansichar::AnsiFromChar(c));
}

Byte* Tiosbytestring::GetAddrOf(Int64 i) {
  CheckIndex(i);
  return FBytes->data() + i;
}

void Tiosbytestring::SetLength(Int64 n) {
  auto fresh = std::make_shared<TBytes>(*FBytes);
  fresh->resize(static_cast<size_t>(n < 0 ? 0 : n), 0);
  FBytes = std::move(fresh);
}

Tiosbytestring operator+(const Tiosbytestring& a, const Tiosbytestring& b) {
  return Tiosbytestring(a.ToString() + b.ToString());
}
Tiosbytestring operator+(const Tiosbytestring& a, UnicodeStringView b) {
  return Tiosbytestring(a.ToString() + UnicodeString(b));
}
Tiosbytestring operator+(UnicodeStringView a, const Tiosbytestring& b) {
  return Tiosbytestring(UnicodeString(a) + b.ToString());
}

UnicodeString HtmlToPlainText(UnicodeStringView Html) {
  UnicodeString out;
  bool inTag = false;
  for (char16_t c : Html) {
    if (c == u'<') {
      inTag = true;
    } else if (c == u'>') {
      inTag = false;
    } else if (!inTag) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zp
