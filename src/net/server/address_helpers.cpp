#include "net/server/address_helpers.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_parse.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

IPtr<IHolder<TStringList>> OneLine(UnicodeStringView line) {
  auto* list = New<TStringList>();
  list->Add(UnicodeString(line));
  return MakeHolder(list);
}

// The four parts as a 32-bit value, the first part in the lowest byte.
LongWord DottedToValue(UnicodeStringView text, const char16_t* notWhat) {
  auto parts = ParseStringH(text, u'.');
  TStringList* l = parts->GetHolding();
  if (l->GetCount() != 4) throw ECritical(UnicodeString(text) + notWhat);
  LongWord v = 0;
  for (NativeInt i = 0; i < 4; ++i) {
    const Integer p = StrToInt(l->GetStrings(i));
    // A part above a byte would spill into its neighbour: refused like any other bad number.
    if (p < 0 || p > 255) throw EConvertError(u"'" + l->GetStrings(i) + u"' is not a valid address byte");
    v |= static_cast<LongWord>(p) << (8 * i);
  }
  return v;
}

}  // namespace

IPtr<IHolder<TStringList>> GetInterfaceIPs() {
  return OneLine(u"127.0.0.1");
}

IPtr<IHolder<TStringList>> GetBroadcastIPs() {
  return OneLine(u"255.255.255.255");
}

void GetNICInfo() {
  NotImplemented(u"GetNICInfo");
}

UnicodeString GetHostID(LongInt eport) {
  UnicodeString s = ExtractFileNamePart(DLLName()) + u"@" + GetInterfaceIPs()->GetHolding()->GetText();
  UnicodeString out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
      out += u'/';
      ++i;
    } else if (s[i] == u'\r' || s[i] == u'\n') {
      out += u'/';
    } else {
      out += s[i];
    }
  }
  return out + IntToStr(eport);
}

UnicodeString ip_to_broadcast_v4(UnicodeStringView addr, UnicodeStringView subnet) {
  const LongWord a = DottedToValue(addr, u" is not an ipv4 address");
  const LongWord m = DottedToValue(subnet, u" is not an ipv4 subnet");
  const LongWord b = (a & m) | ~m;
  return IntToStr(b & 0xFF) + u"." + IntToStr((b >> 8) & 0xFF) + u"." + IntToStr((b >> 16) & 0xFF) + u"." +
         IntToStr(b >> 24);
}

}  // namespace zp
