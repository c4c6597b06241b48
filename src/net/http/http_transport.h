// The HTTP transport on libcurl: one object per request, which sends one method with an optional body,
// writes the response body into a stream and keeps the final response's status and header lines.
// Interim 1xx answers are counted and skipped (at most MaxInterimResponses of them); redirects are
// followed here rather than inside libcurl, so that a 303 becomes a GET without a body while 301, 302,
// 307 and 308 repeat the method with the body, and credentials never travel to another host.
// Environment proxies are not used, only http and https are spoken, and HTTPS peers are verified
// against the system's trusted roots and the host name.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/platform/stream.h"

namespace zp {

ZP_EXCEPTION(EHTTPClient, Exception);

class TFPHTTPClientX;

using TOnHTTPContinueProc =
    std::function<void(TFPHTTPClientX* client, LongInt code, const UnicodeString& statusText,
                       const std::vector<UnicodeString>& headers)>;

// Responses held in memory by the HTTP layer are refused beyond this size (bytes).
constexpr Int64 MaxHTTPMemoryResponse = Int64(512) * 1024 * 1024;

class TFPHTTPClientX : public TObject {
  ZP_CLASS(TFPHTTPClientX, TObject)
 public:
  TFPHTTPClientX();
  ~TFPHTTPClientX() override;

  TOnHTTPContinueProc OnHTTPContinue;
  Int64 InterimCount = 0;
  Int64 MaxInterimResponses = 64;
  static bool IsInterimStatus(LongInt code) { return code == 100 || (code >= 102 && code <= 199); }

  // Request settings. A header whose name matches an earlier one (letter case ignored) replaces the
  // latest such header where it stands.
  void AddHeader(const UnicodeString& name, const UnicodeString& value);
  const std::vector<std::pair<UnicodeString, UnicodeString>>& GetRequestHeaders() const { return FHeaders; }
  Int64 ConnectTimeout = 3000;  // milliseconds
  Int64 IOTimeout = 0;          // milliseconds without any progress before the transfer ends; 0 = none
  bool AllowRedirect = false;
  LongInt MaxRedirects = 16;
  UnicodeString UserName;
  UnicodeString Password;
  // Sent from its start for methods with a body; the caller owns it.
  TStream* RequestBody = nullptr;
  // Bytes of response body accepted; 0 = no bound.
  Int64 MaxResponseSize = 0;
  // Milliseconds the whole request may take, redirects included; 0 = no bound.
  Int64 TotalTimeout = 0;
  // Asked with the numeric address of every peer connected to (each redirect's too) before the request
  // is sent; false ends the request with "Refused peer address: " and the address.
  std::function<bool(const UnicodeString& address)> CheckPeer;

  // Sends method to url and writes the final response's body into output (which may be null). When
  // allowedCodes is not empty, a final status outside it fails with "Unexpected response status code: "
  // and the body is not read. Raises EHTTPClient on every failure.
  void HTTPMethod(const UnicodeString& method, const UnicodeString& url, TStream* output,
                  const std::vector<LongInt>& allowedCodes);
  void Terminate() { FTerminated = true; }
  bool GetTerminated() const { return FTerminated.load(); }

  LongInt ResponseStatusCode = 0;
  UnicodeString ResponseStatusText;
  // "Name: value" lines of the final response, in arrival order.
  std::vector<UnicodeString> ResponseHeaders;
  // The value of the last response header of that name (letter case ignored), trimmed; "" when none.
  UnicodeString GetHeader(UnicodeStringView name) const;

 private:
  friend struct TCurlCallbacks;
  std::vector<std::pair<UnicodeString, UnicodeString>> FHeaders;
  std::atomic<bool> FTerminated{false};
  void* FCurl = nullptr;
  bool FHandleUsed = false;
  // The last request ended well: the handle may serve another request.
  bool FReusable = true;
  // State of the transfer under way (used by the libcurl callbacks).
  struct TTransfer;
  TTransfer* FTransfer = nullptr;
};

// Test seam: a CA bundle that replaces the system's trusted roots ("" restores them).
void SetHTTPSTrustedCAFile(const UnicodeString& fileName);

}  // namespace zp
