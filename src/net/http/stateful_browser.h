// The player's HTTP client: TStatefulBrowser (GET, POST, PUT, PATCH, multipart POST) and the one-off
// request functions. Every request makes its own transport (a new connection), waits for the whole
// answer on the calling thread and fills a THTTPResults; network, protocol and TLS failures come back in
// the results (ResultCode 0, Success false, Error the message), never as exceptions. Only a missing
// upload file raises.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/better_object.h"
#include "net/http/http_results.h"
#include "net/http/http_transport.h"

namespace zp {

// The User-Agent every request of the browser and of the one-off functions sends.
extern const UnicodeString BrowserUserAgent;

struct TMultipartFile {
  UnicodeString FieldName;
  UnicodeString FilePath;
  UnicodeString ContentType;  // "" = "application/octet-stream"
  UnicodeString FileName;     // "" = the file-name part of FilePath
  static TMultipartFile New(const UnicodeString& fieldName, const UnicodeString& filePath,
                            const UnicodeString& contentType, const UnicodeString& fileName) {
    return {fieldName, filePath, contentType, fileName};
  }
};

// A progress receiver bound to one command: Recv reports the bytes read as the command's step and the
// content length as its step count. No request attaches one by itself.
class THTTPSReceptor : public TObject {
  ZP_CLASS(THTTPSReceptor, TObject)
 public:
  explicit THTTPSReceptor(TCommand* command) : Command(command) {}
  TCommand* Command = nullptr;
  void Recv(TObject* /*sender*/, Int64 contentLength, Int64 readCount, bool& /*abort*/) {
    if (!Command) return;
    Command->SetStep(readCount);
    Command->SetStepCount(contentLength);
  }
};

enum THTTPSecureProtocol : Byte { SSL2, SSL3, TLS1, TLS11, TLS12, TLS13 };
using THTTPSecureProtocols = std::vector<THTTPSecureProtocol>;
THTTPSecureProtocols Preferred_Protocols();

// Bounds a caller may put on a browser's requests; a zero (or empty) field keeps the browser's own value.
struct THTTPLimits {
  Int64 ConnectTimeout = 0;   // milliseconds
  Int64 IOTimeout = 0;        // milliseconds without any progress
  Int64 TotalTimeout = 0;     // milliseconds for the whole request
  Int64 MaxResponseSize = 0;  // bytes of response body
  // See TFPHTTPClientX::CheckPeer.
  std::function<bool(const UnicodeString& address)> CheckPeer;
};

class TStatefulBrowser : public TBetterObject {
  ZP_CLASS(TStatefulBrowser, TBetterObject)
 public:
  static IPtr<IHolder<TStatefulBrowser>> CreateH();
  THTTPLimits Limits;

  virtual void Get(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& headers,
                   IPtr<IHolder<TStream>> output = nullptr);
  void Get(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output = nullptr);
  void Post(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& headers,
            const UnicodeString& body, const UnicodeString& contentType);
  void Post(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
            const UnicodeString& contentType);
  // The same with a body that is bytes already (UTF-8 text, say), sent as they are and read in place
  // (they must stay until the call returns). The answer goes into output when one is given, as Get's
  // does (a memory stream's text is decoded into Content all the same), else into a stream of its own.
  void PostBytes(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& headers,
                 std::string_view body, const UnicodeString& contentType,
                 IPtr<IHolder<TStream>> output = nullptr);
  // The body is the fields joined as name=value with "&", neither part encoded.
  void Post(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& fields,
            const UnicodeString& contentType);
  void Put(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& headers,
           const UnicodeString& body, const UnicodeString& contentType);
  void Patch(THTTPResults& results, const UnicodeString& url, const std::vector<TNameAndValue>& headers,
             const UnicodeString& body, const UnicodeString& contentType);
  // Raises EFOpenError "File not found: <path>" before anything is sent when a file is missing.
  void PostMultipart(THTTPResults& results, const UnicodeString& url,
                     const std::vector<TNameAndValue>& headers, const std::vector<TNameAndValue>& fields,
                     const std::vector<TMultipartFile>& files);
  void PostMultipart(THTTPResults& results, const UnicodeString& url,
                     const std::vector<TNameAndValue>& fields, const std::vector<TMultipartFile>& files);
  // The read/write time-out of requests with a body is fixed: 600000 whatever was set.
  Int64 GetTimeout() const { return 600000; }
  void SetTimeout(Int64 /*value*/) {}
};

// One-off requests; a user name and password before "@" in the URL's authority are sent as Basic
// authentication and taken out of the URL.
void HttpsGetEx(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output,
                Int64 connectTimeout, Int64 ioTimeout, const THTTPLimits& limits = {});
void HttpsGet(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output = nullptr);
void HttpsPutPatchPost(THTTPResults& results, const UnicodeString& method, const UnicodeString& url,
                       const UnicodeString& body, const UnicodeString& contentType,
                       const std::vector<TNameAndValue>& headers);
void HttpsPost(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
               const UnicodeString& contentType, const std::vector<TNameAndValue>& headers);
void HttpsPatch(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
                const UnicodeString& contentType, const std::vector<TNameAndValue>& headers);

// Splits "scheme://user:password@host/..." into the URL without the credentials and the pair. Only the
// authority (between "//" and the first "/", "?" or "#") can carry them; true when it did.
bool SplitURLCredentials(const UnicodeString& url, UnicodeString& cleanURL, UnicodeString& user,
                         UnicodeString& password);

// ---- multipart body writers ----
UnicodeString _NewBoundary();
void _WriteCRLF(TStream* stream);
void _WriteASCII(TStream* stream, UnicodeStringView text);
void _AddFormField(TStream* stream, const UnicodeString& boundary, const UnicodeString& name,
                   const UnicodeString& value);
void _AddFilePart(TStream* stream, const UnicodeString& boundary, const UnicodeString& fieldName,
                  const UnicodeString& filePath, const UnicodeString& fileName,
                  const UnicodeString& contentType);
// Test seam: when set, _NewBoundary returns the hook's value.
void SetMultipartBoundaryHook(std::function<UnicodeString()> hook);

}  // namespace zp
