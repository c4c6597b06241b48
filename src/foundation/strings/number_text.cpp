#include "foundation/strings/number_text.h"

#include <limits>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

Int64 StrToInt64X(UnicodeStringView text) {
  Int64 result = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9')
      throw EConvertError(u"'" + UnicodeString(1, c) + u"' is not a valid integer value");
    const Int64 digit = c - u'0';
    if (result > (std::numeric_limits<Int64>::max() - digit) / 10) throw EIntOverflow(u"Integer overflow");
    result = result * 10 + digit;
  }
  return result;
}

Int64 StrToIntEx(UnicodeStringView text) {
  if (text.empty() || text == u"---") return 0;
  return StrToInt64(text);
}

NativeInt StrToNI(UnicodeStringView text) {
  return static_cast<NativeInt>(StrToInt64(text));
}

UnicodeString JStr(UnicodeStringView text) {
  UnicodeString escaped;
  escaped.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\':
        escaped += u"\\\\";
        break;
      case u'\'':
        escaped += u"\\'";
        break;
      case u'"':
        escaped += u"\\\"";
        break;
      case u'\r':
        escaped += u"\\n";
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        break;
      case u'\n':
        escaped += u"\\n";
        break;
      default:
        if (c >= 128)
          escaped += u"\\u{" + IntToHex(c, 4) + u"}";
        else
          escaped.push_back(c);
    }
  }
  return escaped;
}

TBytes StringToAnsiByteArray(UnicodeStringView text) {
  TBytes out(text.size());
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<Byte>(text[i] & 0xFF);
  return out;
}

TBytes StringToAnsiByteArray_Null_Terminated(UnicodeStringView text) {
  TBytes out = StringToAnsiByteArray(text);
  out.push_back(0);
  return out;
}

UnicodeString AnsiByteArrayToString(const TBytes& bytes) {
  UnicodeString out;
  for (Byte b : bytes) {
    if (b == 0) break;
    out.push_back(static_cast<char16_t>(b));
  }
  return out;
}

UnicodeString AnsiPointerToString(const void* address) {
  UnicodeString out;
  if (address == nullptr) return out;
  for (const Byte* p = static_cast<const Byte*>(address); *p != 0; ++p)
    out.push_back(static_cast<char16_t>(*p));
  return out;
}

UnicodeString UserAgentToPlatform(UnicodeStringView userAgent, bool /*doOther*/) {
  static const struct {
    const char16_t* word;
    const char16_t* platform;
  } kWords[] = {{u"xwindows", u"Linux"}, {u"windows", u"Windows"},  {u"macintosh", u"Macintosh"},
                {u"iphone", u"iPhone"},  {u"ipad", u"iPad"},        {u"android", u"Android"},
                {u"linux", u"Linux"},    {u"chromeos", u"Chromeos"}};
  const UnicodeString l = LowerCase(userAgent);
  for (const auto& w : kWords)
    if (l.find(w.word) != UnicodeString::npos) return w.platform;
  return u"Other";
}

bool VarSame(const Variant& a, const Variant& b) {
  return a.VarType() == b.VarType() && a == b;
}

}  // namespace zp
