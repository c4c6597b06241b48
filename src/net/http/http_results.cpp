// THTTPResults' text form and the query-string builder.
#include "net/http/http_results.h"

#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "foundation/strings/encoding.h"
#include "net/http/text_helpers.h"

namespace zp {

// Turns an HTTP outcome into text and back, and builds query strings. SavetoString writes four
// named fields, this marker and then the raw content; LoadFromString splits at the marker and
// reads the fields by name, so names and marker must stay the same in both or stored files no
// longer load properly. Success, Cookies and the object references are not part of the text, and
// loading leaves them untouched.
const UnicodeString HTTPContentMarker =
    u"\u2840\u28C0\u28C4\u28E4\u28E6\u28F6\u28F7\u28FFBegin-"
    u"Content\u28FF\u28F7\u28F6\u28E6\u28E4\u28C4\u28C0\u2840";

bool THTTPResults::ContentTypeIsText() const {
  // Searching backwards from position 0 can match only at the very start.
  return ContentType.rfind(u"text/", 0) == 0 || ContentType.find(u"urlencoded") != UnicodeString::npos;
}

Int64 THTTPResults::StatusCode() const {
  if (ResultCode != 0) return ResultCode;
  const UnicodeString prefix = u"Unexpected response status code: ";
  Int64 code = 0;
  // This prefix must equal the message the transport's header callback writes. Other errors, such
  // as a time-out, do not match and give 0.
  if (Error.starts_with(prefix) && TryStrToInt64(Trim(UnicodeStringView(Error).substr(prefix.size())), code))
    return code;
  return 0;
}

UnicodeString THTTPResults::SavetoString() const {
  UnicodeString s;
  s += u"ResultCode=" + IntToStr(ResultCode) + u"\r\n";
  s += u"ContentType=" + ContentType + u"\r\n";
  s += u"ContentRange=" + ContentRange + u"\r\n";
  s += u"Error=" + Error + u"\r\n";
  s += HTTPContentMarker + u"\r\n";
  // Comes last and unescaped: the loader splits at the first marker, so a marker inside the
  // content does no harm.
  s += Content;
  return s;
}

void THTTPResults::LoadFromString(UnicodeStringView text) {
  const size_t m = text.find(HTTPContentMarker);
  UnicodeStringView head = text;
  if (m == UnicodeString::npos) {
    Content.clear();
  } else {
    head = text.substr(0, m);
    UnicodeStringView rest = text.substr(m + HTTPContentMarker.size());
    // Removes just the one line break SavetoString adds, so content that itself begins with blank
    // lines keeps them.
    if (rest.substr(0, 2) == u"\r\n") rest.remove_prefix(2);
    Content = UnicodeString(rest);
  }
  auto nvp = NVPStr(head);
  TNameValuePairList* l = nvp->o();
  ResultCode = l->Has(u"ResultCode") ? StrToInt64(l->GetItemEx(u"ResultCode", u"")) : 0;
  ContentType = l->Has(u"ContentType") ? l->GetItemEx(u"ContentType", u"") : UnicodeString(u"text/plain");
  ContentRange = l->GetItemEx(u"ContentRange", u"");
  Error = l->GetItemEx(u"Error", u"");
}

UnicodeString TNameAndValue::toQueryString(const std::vector<TNameAndValue>& list, UnicodeStringView prefix) {
  UnicodeString r;
  for (size_t i = 0; i < list.size(); ++i) {
    // The prefix goes before the first pair only: a=1 and b=2 give "?a=1&b=2". Names and values
    // are encoded separately, so an "&" inside one becomes "%26" and cannot split the pair.
    r += i == 0 ? UnicodeString(prefix) : UnicodeString(u"&");
    r += web::detail::Ascii(UrlEncode(list[i].Name)) + u"=" + web::detail::Ascii(UrlEncode(list[i].Value));
  }
  return r;
}

}  // namespace zp
