// TFPHTTPClientX on libcurl.
#include "net/http/http_transport.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "net/http/text_helpers.h"

namespace zp {

using web::detail::LowerStr;
using web::detail::SameTextI;
using web::detail::StartsWithI;
using web::detail::TrimCtl;

namespace {

std::once_flag GCurlInit;
std::mutex GCAFileLock;
std::string GCAFile;

std::string CurrentCAFile() {
  std::lock_guard<std::mutex> g(GCAFileLock);
  return GCAFile;
}

// Handles of requests that ended well wait here for the next request: a new handle, and the transfer
// state libcurl builds around it on its first use, cost about as much as a small request's own work. A
// handle is reset when it comes back, and nothing outlives its request that could change the next one:
// every connection is closed when its transfer ends, and names, trusted roots and TLS sessions are not
// kept (see HTTPMethod).
class TCurlHandlePool {
 public:
  CURL* Take() {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (!FFree.empty()) {
        CURL* c = FFree.back();
        FFree.pop_back();
        return c;
      }
    }
    return curl_easy_init();
  }
  void Give(CURL* c) {
    curl_easy_reset(c);
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FFree.size() < kMaxKept) {
        FFree.push_back(c);
        return;
      }
    }
    curl_easy_cleanup(c);
  }

 private:
  static constexpr size_t kMaxKept = 64;
  std::mutex FLock;
  std::vector<CURL*> FFree;
};

// Never destroyed: requests may still end on other threads while the program exits.
TCurlHandlePool& HandlePool() {
  static auto* pool = new TCurlHandlePool();
  return *pool;
}

bool IsRedirectStatus(LongInt code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// "scheme://authority" of a URL, lower case: credentials go only where they were given.
UnicodeString OriginOf(UnicodeStringView url) {
  const size_t ss = url.find(u"//");
  if (ss == UnicodeString::npos) return LowerStr(url);
  size_t end = url.find_first_of(u"/?#", ss + 2);
  if (end == UnicodeString::npos) end = url.size();
  return LowerStr(url.substr(0, end));
}

}  // namespace

struct TFPHTTPClientX::TTransfer {
  TStream* Output = nullptr;
  bool Discard = false;
  Int64 Written = 0;
  const std::vector<LongInt>* Allowed = nullptr;
  // The response being read.
  LongInt Code = 0;
  UnicodeString Reason;
  std::vector<UnicodeString> Lines;
  // Set when a callback refused to go on; the message becomes the failure.
  UnicodeString Failure;
  // The last header block was a final response.
  bool Final = false;
  // When bytes last moved in either direction, for the idle limit.
  Int64 LastMove = 0;
  curl_off_t LastTotal = -1;
};

struct TCurlCallbacks {
  static size_t Header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    auto& t = *self->FTransfer;
    const size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response begins: its status line.
      t.Lines.clear();
      t.Final = false;
      const size_t sp = line.find(' ');
      const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      const size_t sp2 = rest.find(' ');
      t.Code = static_cast<LongInt>(std::atoi(std::string(rest.substr(0, sp2)).c_str()));
      t.Reason = sp2 == std::string_view::npos ? UnicodeString() : UTF8ToString(rest.substr(sp2 + 1));
      return len;
    }
    if (!line.empty()) {
      t.Lines.push_back(UTF8ToString(line));
      return len;
    }
    // The blank line ends a head.
    if (TFPHTTPClientX::IsInterimStatus(t.Code) && !self->GetTerminated()) {
      if (++self->InterimCount > self->MaxInterimResponses) {
        t.Failure = u"Server sent more than " + IntToStr(self->MaxInterimResponses) +
                    u" interim (1xx) responses without a final status";
        return 0;
      }
      if (self->OnHTTPContinue) self->OnHTTPContinue(self, t.Code, t.Reason, t.Lines);
      t.Lines.clear();
      return len;
    }
    t.Final = true;
    self->ResponseStatusCode = t.Code;
    self->ResponseStatusText = t.Reason;
    self->ResponseHeaders = std::move(t.Lines);
    t.Lines.clear();
    self->InterimCount = 0;
    bool hasLocation = false;
    for (const auto& l : self->ResponseHeaders) hasLocation = hasLocation || StartsWithI(l, u"location:");
    t.Discard = self->AllowRedirect && IsRedirectStatus(t.Code) && hasLocation;
    if (!t.Discard && t.Allowed && !t.Allowed->empty()) {
      bool ok = false;
      for (LongInt c : *t.Allowed) ok = ok || c == t.Code;
      if (!ok) {
        t.Failure = u"Unexpected response status code: " + IntToStr(t.Code);
        return 0;
      }
    }
    return len;
  }

  static size_t Write(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    auto& t = *self->FTransfer;
    const size_t len = size * n;
    if (t.Discard || !t.Final) return len;
    t.Written += static_cast<Int64>(len);
    if (self->MaxResponseSize > 0 && t.Written > self->MaxResponseSize) {
      t.Failure = u"Response larger than " + IntToStr(self->MaxResponseSize) + u" bytes";
      return 0;
    }
    if (t.Output && len > 0) t.Output->WriteBuffer(data, static_cast<Int64>(len));
    return len;
  }

  static size_t Read(char* buffer, size_t size, size_t n, void* user) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    const Int64 got = self->RequestBody->Read(buffer, static_cast<Int64>(size * n));
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
  }

  static int Seek(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    self->RequestBody->SetPosition(static_cast<Int64>(offset));
    return CURL_SEEKFUNC_OK;
  }

  static int Prereq(void* user, char* primaryIP, char*, int, int) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    const UnicodeString address = UTF8ToString(primaryIP ? primaryIP : "");
    if (self->CheckPeer && !self->CheckPeer(address)) {
      self->FTransfer->Failure = u"Refused peer address: " + address;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  static int Progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<TFPHTTPClientX*>(user);
    if (self->GetTerminated()) return 1;
    auto& t = *self->FTransfer;
    const Int64 now = GetTicker();
    if (dlnow + ulnow != t.LastTotal) {
      t.LastTotal = dlnow + ulnow;
      t.LastMove = now;
    } else if (self->IOTimeout > 0 && now - t.LastMove > self->IOTimeout) {
      t.Failure = u"Read/write time-out: no data moved for " + IntToStr(self->IOTimeout) + u" ms";
      return 1;
    }
    return 0;
  }
};

TFPHTTPClientX::TFPHTTPClientX() {
  std::call_once(GCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FCurl = HandlePool().Take();
  if (!FCurl) throw EHTTPClient(u"Could not create the HTTP transport");
}

TFPHTTPClientX::~TFPHTTPClientX() {
  if (!FCurl) return;
  // A handle whose request failed midway is not trusted with another.
  if (FReusable)
    HandlePool().Give(static_cast<CURL*>(FCurl));
  else
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

void TFPHTTPClientX::AddHeader(const UnicodeString& name, const UnicodeString& value) {
  for (auto it = FHeaders.rbegin(); it != FHeaders.rend(); ++it)
    if (SameTextI(it->first, name)) {
      *it = {name, value};
      return;
    }
  FHeaders.emplace_back(name, value);
}

UnicodeString TFPHTTPClientX::GetHeader(UnicodeStringView name) const {
  for (auto it = ResponseHeaders.rbegin(); it != ResponseHeaders.rend(); ++it)
    if (it->size() > name.size() && (*it)[name.size()] == u':' && StartsWithI(*it, name))
      return TrimCtl(UnicodeStringView(*it).substr(name.size() + 1));
  return {};
}

void TFPHTTPClientX::HTTPMethod(const UnicodeString& method, const UnicodeString& url, TStream* output,
                                const std::vector<LongInt>& allowedCodes) {
  CURL* c = static_cast<CURL*>(FCurl);
  UnicodeString currentMethod = UpperCase(method);
  std::string currentURL = StringToUTF8(url);
  bool sendBody = RequestBody != nullptr && currentMethod != u"GET" && currentMethod != u"HEAD";
  bool sendCredentials = !UserName.empty() || !Password.empty();
  const UnicodeString firstOrigin = OriginOf(url);
  const std::string caFile = CurrentCAFile();
  char errorBuffer[CURL_ERROR_SIZE];
  const Int64 started = GetTicker();

  // The header lines, the same for every round: written once into one block, each ended by a zero, and
  // handed to libcurl as a list whose nodes point into it (libcurl only reads the list).
  std::string block;
  bool hasAccept = false, hasContentType = false;
  {
    size_t size = 0;
    for (const auto& [n, v] : FHeaders) size += 3 * (n.size() + v.size()) + 3;
    block.reserve(size);
  }
  std::vector<size_t> starts;
  starts.reserve(FHeaders.size());
  for (const auto& [n, v] : FHeaders) {
    hasAccept = hasAccept || SameTextI(n, u"accept");
    hasContentType = hasContentType || SameTextI(n, u"content-type");
    starts.push_back(block.size());
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    AppendUTF8(block, n);
    if (v.empty()) {
      block += ';';
    } else {
      block += ": ";
      AppendUTF8(block, v);
    }
    block += '\0';
  }
  std::vector<curl_slist> nodes(starts.size() + 3);
  size_t used = 0;
  const auto node = [&nodes, &used](const char* text) {
    nodes[used].data = const_cast<char*>(text);
    nodes[used].next = nullptr;
    if (used > 0) nodes[used - 1].next = &nodes[used];
    ++used;
  };
  for (size_t at : starts) node(block.data() + at);
  // Only what the caller asked for: no "Expect: 100-continue", no default Accept or form type.
  node("Expect:");
  if (!hasAccept) node("Accept:");
  if (!hasContentType) node("Content-Type:");
  curl_slist* const headers = &nodes[0];

  FReusable = false;
  for (LongInt redirects = 0;;) {
    // Every round starts from the defaults; a handle that has not sent anything yet has them already.
    if (FHandleUsed) curl_easy_reset(c);
    FHandleUsed = true;
    TTransfer t;
    // An idle transfer ends once nothing moved for IOTimeout (checked by the progress callback, which
    // libcurl calls at least once a second).
    t.LastMove = GetTicker();
    t.Output = output;
    t.Allowed = &allowedCodes;
    FTransfer = &t;
    InterimCount = 0;
    ResponseStatusCode = 0;
    ResponseStatusText.clear();
    ResponseHeaders.clear();
    errorBuffer[0] = 0;

    curl_easy_setopt(c, CURLOPT_URL, currentURL.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Each request on a connection of its own that ends with it; names looked up, trusted roots read
    // and TLS sessions made anew for each, as with a new handle.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(ConnectTimeout > 0 ? ConnectTimeout : 0));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TCurlCallbacks::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TCurlCallbacks::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TCurlCallbacks::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    if (TotalTimeout > 0) {
      const Int64 left = TotalTimeout - (GetTicker() - started);
      if (left <= 0) throw EHTTPClient(u"Request time-out: " + IntToStr(TotalTimeout) + u" ms passed");
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    if (CheckPeer) {
      curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &TCurlCallbacks::Prereq);
      curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
    }
    if (sendCredentials) {
      const std::string user = StringToUTF8(UserName), pass = StringToUTF8(Password);
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
    }
    const std::string methodText = StringToUTF8(currentMethod);
    if (sendBody) {
      RequestBody->SetPosition(0);
      const Int64 size = RequestBody->GetSize();
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      if (auto* mem = dynamic_cast<TCustomMemoryStream*>(RequestBody)) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS,
                         mem->GetMemory() ? reinterpret_cast<const char*>(mem->GetMemory()) : "");
      } else {
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &TCurlCallbacks::Read);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &TCurlCallbacks::Seek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, this);
      }
      if (currentMethod != u"POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methodText.c_str());
    } else if (currentMethod == u"GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (currentMethod == u"HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methodText.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    // A 101 answer is a final status; libcurl counts its head as interim and reports an empty reply.
    if (rc == CURLE_GOT_NOTHING && t.Final && t.Code == 101) rc = CURLE_OK;
    FTransfer = nullptr;
    if (!t.Failure.empty()) throw EHTTPClient(t.Failure);
    if (FTerminated) throw EHTTPClient(u"Request terminated");
    if (rc != CURLE_OK) {
      const std::string msg = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
      throw EHTTPClient(UTF8ToString(msg));
    }
    if (!t.Discard) {
      FReusable = true;
      return;
    }

    // Follow the redirect.
    if (redirects >= MaxRedirects)
      throw EHTTPClient(u"Maximum allowed redirects reached : " + IntToStr(MaxRedirects));
    ++redirects;
    char* next = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (!next) throw EHTTPClient(u"Redirect without a usable location");
    currentURL = next;
    if (OriginOf(UTF8ToString(currentURL)) != firstOrigin) sendCredentials = false;
    if (t.Code == 303 && currentMethod != u"HEAD") {
      currentMethod = u"GET";
      sendBody = false;
    }
  }
}

void SetHTTPSTrustedCAFile(const UnicodeString& fileName) {
  std::lock_guard<std::mutex> g(GCAFileLock);
  GCAFile = StringToUTF8(fileName);
}

}  // namespace zp
