// TCachedBrowser answers a GET, or a POST with a bearer token, from a file on disk when an earlier answer
// to the same request is younger than a maximum age in days; otherwise it asks the web through the HTTP
// client and stores the answer (THTTPResults' text form) for next time. Each answer is one file named
// from the MD5 digest of its key, never from the URL text, in the user's cache folder. Failed requests
// (ResultCode 0) are not stored, so a transient failure is retried on the next call.
#pragma once

#include "foundation/objects/named_locks.h"
#include "foundation/objects/shared_object.h"
#include "net/http/http_results.h"
#include "net/http/stateful_browser.h"

namespace zp {

class TCachedBrowser : public TSharedObject {
  ZP_CLASS(TCachedBrowser, TSharedObject)
 public:
  TCachedBrowser();
  ~TCachedBrowser() override;

  // The "HTTPCache" folder in the user's cache folder ($XDG_CACHE_HOME/<program>/), with a trailing
  // separator. Owners may point it elsewhere before the first request.
  UnicodeString CacheFolder;
  TNamedLocks* Locks = nullptr;

  // The digest's 2nd to 5th hexadecimal digits as a sub-folder, then the digest and ".dat".
  UnicodeString RelativeFileNameForURL(UnicodeStringView key) const;
  UnicodeString FileNameForURL(UnicodeStringView key) const;
  // timeout: read/write time-out in milliseconds, 0 = 300000.
  // limits bound the network request (a stored answer is served whatever they say).
  THTTPResultsEx Get(const UnicodeString& url, double maxAgeDays, Int64 timeout = 0,
                     const THTTPLimits& limits = {});
  THTTPResultsEx Refresh(const UnicodeString& url, Int64 timeout = 0, const THTTPLimits& limits = {});
  // Raises ENotImplemented (before anything is sent) when the bearer token is empty.
  THTTPResultsEx Post(const UnicodeString& url, const UnicodeString& contentType, const UnicodeString& body,
                      const UnicodeString& bearerToken, double maxAgeDays);
  THTTPResultsEx RefreshPost(const UnicodeString& url, const UnicodeString& contentType,
                             const UnicodeString& body, const UnicodeString& bearerToken);

 private:
  // The answer in the file when it is younger than maxAgeDays.
  bool TryLoad(const UnicodeString& file, double maxAgeDays, THTTPResultsEx& result) const;
  void Store(const UnicodeString& file, const THTTPResultsEx& result) const;
};

// The process-wide instance, alive between the start and the stop of the unit "HTTPCached".
extern TCachedBrowser* GCachedBrowser;
void RegisterUnit_HTTPCached();

}  // namespace zp
