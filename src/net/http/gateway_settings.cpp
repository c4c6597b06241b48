// The gateway settings and the host tests of the key and download rules.
#include "net/http/gateway_settings.h"

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "net/http/text_helpers.h"

namespace zp {

using web::detail::LowerStr;

// Reads the gateway's root and key from the settings and decides from a URL's text where a key may
// be sent. KeyMayTravelTo accepts https by its scheme and otherwise passes the host cut out by
// URLHostOf to IsLoopbackHost. The host tests compare text without any name lookup and expect the
// lower-case, bracket-free form URLHostOf returns.
UnicodeString StemGatewayRoot() {
  return Trim(APGet(u"stem_gateway_root", u""));
}

UnicodeString StemGatewayKey() {
  return APGet(u"stem_gateway_key", u"");
}

UnicodeString URLHostOf(UnicodeStringView url) {
  const size_t ss = url.find(u"//");
  if (ss == UnicodeString::npos) return {};
  size_t end = url.find_first_of(u"/?#", ss + 2);
  if (end == UnicodeString::npos) end = url.size();
  UnicodeStringView authority = url.substr(ss + 2, end - ss - 2);
  const size_t at = authority.rfind(u'@');
  if (at != UnicodeString::npos) authority = authority.substr(at + 1);
  UnicodeStringView host = authority;
  // Brackets are handled first because an IPv6 address has colons of its own, which the port
  // search below would cut at.
  if (!host.empty() && host[0] == u'[') {
    const size_t close = host.find(u']');
    host = host.substr(1, close == UnicodeString::npos ? UnicodeString::npos : close - 1);
  } else {
    const size_t colon = host.rfind(u':');
    if (colon != UnicodeString::npos) host = host.substr(0, colon);
  }
  UnicodeString lower = LowerStr(host);
  while (!lower.empty() && lower.back() == u'.') lower.pop_back();
  return lower;
}

namespace {

// The four bytes of a dotted IPv4 address; false for anything else.
bool IPv4Bytes(UnicodeStringView host, int (&b)[4]) {
  // A value of -1 means no digit yet in this part, which is how "1..2.3" is refused at its second
  // dot.
  int part = 0, value = -1;
  for (char16_t ch : host) {
    if (ch >= u'0' && ch <= u'9') {
      value = (value < 0 ? 0 : value) * 10 + (ch - u'0');
      if (value > 255) return false;
    } else if (ch == u'.' && value >= 0 && part < 3) {
      b[part++] = value;
      value = -1;
    } else {
      return false;
    }
  }
  // Three dots must have been stored and a digit must follow the last: "127.1" stops at part 1 and
  // fails.
  if (part != 3 || value < 0) return false;
  b[3] = value;
  return true;
}

// An IPv4 address written inside an IPv6 one ("::ffff:127.0.0.1"), or the host itself.
UnicodeStringView Unmapped(UnicodeStringView host) {
  const UnicodeString prefix = u"::ffff:";
  if (host.starts_with(prefix)) return host.substr(prefix.size());
  return host;
}

}  // namespace

bool IsLoopbackHost(UnicodeStringView host) {
  const UnicodeStringView h = Unmapped(host);
  if (h == u"localhost" || h.ends_with(u".localhost") || h == u"::1") return true;
  int b[4];
  // The bytes are read only after IPv4Bytes succeeds, since a failed parse can leave them unset.
  return IPv4Bytes(h, b) && b[0] == 127;
}

bool IsLoopbackOrLinkLocalHost(UnicodeStringView host) {
  if (IsLoopbackHost(host)) return true;
  const UnicodeStringView h = Unmapped(host);
  // fe80::/10 fixes the first ten bits, which leaves 8, 9, a or b as the third hexadecimal digit.
  if (h == u"::" || h.starts_with(u"fe8") || h.starts_with(u"fe9") || h.starts_with(u"fea") ||
      h.starts_with(u"feb"))
    return true;
  int b[4];
  return IPv4Bytes(h, b) && ((b[0] == 169 && b[1] == 254) || (b[0] == 0));
}

bool KeyMayTravelTo(UnicodeStringView url) {
  const UnicodeString lower = LowerStr(url.substr(0, 8));
  if (lower.starts_with(u"https://")) return true;
  return IsLoopbackHost(URLHostOf(url));
}

}  // namespace zp
