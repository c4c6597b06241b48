// The plain HTTP(S) operations of the importers, spiders and the station: quick calls that give the body
// as text with a yes/no answer, calls that fill a THTTPResults, and a command that performs one request on
// a command processor (with a variant that saves the body to a file). They send no User-Agent and follow
// no redirects; connecting may take 3000 ms, and a transfer ends once nothing has moved for 300000 ms.
#pragma once

#include <string>
#include <vector>

#include "foundation/commands/command.h"
#include "net/http/http_results.h"

namespace zp {

enum THttpsMethod : Byte { mGet, mPost, mPatch };

struct THTTPSRequest {
  UnicodeString HeaderName;
  UnicodeString HeaderValue;
  THttpsMethod Method = mGet;
  UnicodeString AcceptRanges;
  Int64 ContentLength = 0;
  UnicodeString Range;
  UnicodeString URL;
  UnicodeString PostData;
  UnicodeString Referer;
  UnicodeString Cookie;
  UnicodeString ContentType;
  UnicodeString Spare;
};

// Connect time-out and idle limit of these operations (milliseconds).
constexpr Int64 HttpsConnectTimeout = 3000;
constexpr Int64 HttpsIdleLimit = 300000;

// The quick calls: true only for a final status of 200; Text receives the body or "error " + the
// failure's message. A GET fails on any status other than 200; a POST takes every status.
bool QuickHttpsPost(const std::string& url, const std::string& body, UnicodeString& text,
                    const UnicodeString& contentType, const UnicodeString& headerName = u"",
                    const UnicodeString& headerValue = u"");
bool QuickHttpsPost(const std::string& url, const std::string& body, UnicodeString& text,
                    const UnicodeString& contentType, const std::vector<TExtraHeader>& headers);
bool QuickHttpsGet(const std::string& url, UnicodeString& text, const std::vector<TExtraHeader>& headers);
bool QuickHttpsGet(const std::string& url, UnicodeString& text, const UnicodeString& headerName = u"",
                   const UnicodeString& headerValue = u"");

// The calls that fill results (apart from the browser's functions of the same names). The results are
// not reset first; a failure sets Error to "Local error: " + the message and ResultCode to 0. The body
// stream is left positioned after its last byte.
namespace https {
void HttpsGet(THTTPResults& results, const UnicodeString& url, const UnicodeString& headerName = u"",
              const UnicodeString& headerValue = u"");
void HttpsPost(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
               const UnicodeString& contentType);
void HttpsPost(THTTPResults& results, const UnicodeString& url, const TBytes& body,
               const UnicodeString& contentType);
}  // namespace https

class Tcmd_HTTPS : public TCommand {
  ZP_CLASS(Tcmd_HTTPS, TCommand)
 public:
  void Init() override;
  THTTPSRequest Request;
  THTTPResults Results;
  // The failure's message of a GET; the command itself does not fail for it.
  UnicodeString ErrorText;

 protected:
  void DoExecute() override;
};

// Downloads SourceURL into TargetFile. The file is written (through a temporary file renamed into
// place) only when the download succeeded; a failed download leaves an existing file alone.
class Tcmd_HTTPsToFile : public Tcmd_HTTPS {
  ZP_CLASS(Tcmd_HTTPsToFile, Tcmd_HTTPS)
 public:
  UnicodeString SourceURL;
  bool SkipIfExists = false;
  UnicodeString TargetFile;

 protected:
  void DoExecute() override;
};

}  // namespace zp
