#include "foundation/strings/eight_bit.h"

#include "foundation/objects/exceptions.h"
#include "foundation/strings/sysutils.h"
#include "foundation/strings/utf.h"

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

NativeInt OrdEx(Tiosansichar c) { return c.Value; }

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

WideChar Tiosbytestring::GetChar(Int64 i) const { return Tiosansichar::CharFromAnsi(GetByte(i)); }
void Tiosbytestring::SetChar(Int64 i, WideChar c) { SetByte(i, Tiosansichar::AnsiFromChar(c)); }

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
