// The outcome record of every HTTP operation, its text form (the cached browser's file format), the
// request-header record and the query-string builder.
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/platform/stream.h"

namespace zp {

// A slot for a response object; it has no operations of its own.
class IURLResponse : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x3F0C7A12, 0x5D41, 0x4B8E, {0x91, 0x2A, 0x6E, 0x03, 0xC4, 0x55, 0x18, 0x7D}};
};

// The line between a result's header fields and its content in the text form.
extern const UnicodeString HTTPContentMarker;

struct THTTPResults {
  IPtr<IUnknown> Context;
  Int64 ResultCode = 0;
  UnicodeString Content;
  bool Success = false;
  UnicodeString ContentType;
  UnicodeString ContentRange;
  UnicodeString Error;
  std::vector<UnicodeString> Cookies;
  IPtr<IHolder<TStream>> Stream;
  IPtr<IURLResponse> Response;

  void AddCookieHeader(const UnicodeString& value) { Cookies.push_back(value); }
  // True when ContentType begins with "text/" (letter case as written) or contains "urlencoded".
  bool ContentTypeIsText() const;
  // The answer's status code. A GET answer other than 200 is reported only through the error text
  // ("Unexpected response status code: 404"), so the code is read back from there; 0 when no answer came.
  Int64 StatusCode() const;
  UnicodeString SavetoString() const;
  // Reads a text form; raises EConvertError when its ResultCode is not a decimal integer.
  void LoadFromString(UnicodeStringView text);
};

struct THTTPResultsEx {
  THTTPResults Results;
  UnicodeString SavetoString() const { return Results.SavetoString(); }
  void LoadFromString(UnicodeStringView text) { Results.LoadFromString(text); }
};

struct TExtraHeader {
  UnicodeString Name;
  UnicodeString Value;
  static TExtraHeader Make(const UnicodeString& name, const UnicodeString& value) { return {name, value}; }
};

// A header or a form field.
struct TNameAndValue {
  UnicodeString Name;
  UnicodeString Value;
  static TNameAndValue New(const UnicodeString& name, const UnicodeString& value) { return {name, value}; }
  // Prefix, then name=value pairs joined by "&", both parts percent-encoded as UTF-8; "" for no pairs.
  static UnicodeString toQueryString(const std::vector<TNameAndValue>& list, UnicodeStringView prefix = u"?");
};

}  // namespace zp
