// The plain HTTP(S) calls and the request commands on the libcurl transport.
#include "net/http/https_commands.h"

#include <memory>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "net/http/http_transport.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

std::unique_ptr<TFPHTTPClientX> NewTransport() {
  auto t = std::make_unique<TFPHTTPClientX>();
  t->ConnectTimeout = HttpsConnectTimeout;
  t->IOTimeout = HttpsIdleLimit;
  t->AllowRedirect = false;
  return t;
}

UnicodeString BytesAsText(TCustomMemoryStream* m) {
  return UTF8ToString(
      std::string_view(reinterpret_cast<const char*>(m->GetMemory()), static_cast<size_t>(m->GetSize())));
}

bool QuickCall(const UnicodeString& method, const std::string& url, const std::string* body,
               UnicodeString& text, const std::vector<TExtraHeader>& headers) {
  try {
    auto t = NewTransport();
    TMemoryStream request, response;
    for (const auto& h : headers) t->AddHeader(h.Name, h.Value);
    if (body) {
      if (!body->empty()) request.WriteBuffer(body->data(), static_cast<Int64>(body->size()));
      t->RequestBody = &request;
    }
    t->MaxResponseSize = MaxHTTPMemoryResponse;
    std::vector<LongInt> allowed;
    if (!body) allowed.push_back(200);
    t->HTTPMethod(method, UTF8ToString(url), &response, allowed);
    text = BytesAsText(&response);
    return t->ResponseStatusCode == 200;
  } catch (const std::exception& e) {
    text = u"error " + ExceptionMessage(e);
    return false;
  }
}

void ResultsCall(THTTPResults& results, const UnicodeString& method, const UnicodeString& url,
                 const TBytes* body, const std::vector<TExtraHeader>& headers) {
  try {
    auto t = NewTransport();
    TMemoryStream request;
    auto holder = MakeHolder<TStream>(New<TMemoryStream>());
    for (const auto& h : headers) t->AddHeader(h.Name, h.Value);
    if (body) {
      if (!body->empty()) request.WriteBuffer(body->data(), static_cast<Int64>(body->size()));
      t->RequestBody = &request;
    }
    t->MaxResponseSize = MaxHTTPMemoryResponse;
    std::vector<LongInt> allowed;
    if (!body) allowed.push_back(200);
    t->HTTPMethod(method, url, holder->o(), allowed);
    results.Success = t->ResponseStatusCode == 200;
    results.ResultCode = t->ResponseStatusCode;
    results.Error = t->ResponseStatusText;
    results.ContentType = t->GetHeader(u"Content-Type");
    results.ContentRange = t->GetHeader(u"Content-Range");
    if (results.ContentTypeIsText())
      results.Content = BytesAsText(static_cast<TCustomMemoryStream*>(holder->o()));
    results.Stream = holder;
  } catch (const std::exception& e) {
    results.Error = u"Local error: " + ExceptionMessage(e);
    results.ResultCode = 0;
  }
}

std::vector<TExtraHeader> OneHeader(const UnicodeString& name, const UnicodeString& value) {
  if (name.empty()) return {};
  return {TExtraHeader::Make(name, value)};
}

}  // namespace

bool QuickHttpsPost(const std::string& url, const std::string& body, UnicodeString& text,
                    const UnicodeString& contentType, const UnicodeString& headerName,
                    const UnicodeString& headerValue) {
  std::vector<TExtraHeader> h = {TExtraHeader::Make(u"Content-Type", contentType)};
  for (auto& e : OneHeader(headerName, headerValue)) h.push_back(e);
  return QuickCall(u"POST", url, &body, text, h);
}

bool QuickHttpsPost(const std::string& url, const std::string& body, UnicodeString& text,
                    const UnicodeString& contentType, const std::vector<TExtraHeader>& headers) {
  std::vector<TExtraHeader> h = {TExtraHeader::Make(u"Content-Type", contentType)};
  h.insert(h.end(), headers.begin(), headers.end());
  return QuickCall(u"POST", url, &body, text, h);
}

bool QuickHttpsGet(const std::string& url, UnicodeString& text, const std::vector<TExtraHeader>& headers) {
  return QuickCall(u"GET", url, nullptr, text, headers);
}

bool QuickHttpsGet(const std::string& url, UnicodeString& text, const UnicodeString& headerName,
                   const UnicodeString& headerValue) {
  return QuickCall(u"GET", url, nullptr, text, OneHeader(headerName, headerValue));
}

namespace https {

void HttpsGet(THTTPResults& results, const UnicodeString& url, const UnicodeString& headerName,
              const UnicodeString& headerValue) {
  ResultsCall(results, u"GET", url, nullptr, OneHeader(headerName, headerValue));
}

void HttpsPost(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
               const UnicodeString& contentType) {
  const std::string bytes = StringToUTF8(body);
  HttpsPost(results, url, TBytes(bytes.begin(), bytes.end()), contentType);
}

void HttpsPost(THTTPResults& results, const UnicodeString& url, const TBytes& body,
               const UnicodeString& contentType) {
  ResultsCall(results, u"POST", url, &body, {TExtraHeader::Make(u"Content-Type", contentType)});
}

}  // namespace https

// ---- commands ----

void Tcmd_HTTPS::Init() {
  TCommand::Init();
  Request.ContentType = u"application/x-www-form-urlencoded";
}

void Tcmd_HTTPS::DoExecute() {
  if (Request.Method == mPost) {
    THTTPResults fresh;
    https::HttpsPost(fresh, Request.URL, Request.PostData, Request.ContentType);
    Results = fresh;
    return;
  }
  // A PATCH is not sent: the command leaves Results as they were.
  if (Request.Method != mGet) return;
  try {
    auto t = NewTransport();
    auto holder = MakeHolder<TStream>(New<TMemoryStream>());
    const std::pair<UnicodeString, UnicodeString> headers[] = {
        {u"Content-Length", IntToStr(Request.ContentLength)},
        {u"Content-Type", Request.ContentType},
        {u"Accept-Ranges", Request.AcceptRanges},
        {u"Range", Request.Range},
        {u"Referer", Request.Referer},
        {u"Cookie", Request.Cookie},
        {u"CookieEx", Request.Cookie},
        {Request.HeaderName, Request.HeaderValue},
    };
    for (const auto& [name, value] : headers)
      if (!name.empty() && !value.empty()) t->AddHeader(name, value);
    t->MaxResponseSize = MaxHTTPMemoryResponse;
    t->HTTPMethod(u"GET", Request.URL, holder->o(), {200});
    Results.Success = t->ResponseStatusCode == 200;
    Results.ResultCode = t->ResponseStatusCode;
    Results.ContentRange = t->GetHeader(u"Content-Range");
    Results.ContentType = t->GetHeader(u"Content-Type");
    const UnicodeString cookie = t->GetHeader(u"Set-Cookie");
    if (!cookie.empty()) Results.AddCookieHeader(cookie);
    Results.Stream = holder;
    if (Results.ContentTypeIsText())
      Results.Content = BytesAsText(static_cast<TCustomMemoryStream*>(holder->o()));
  } catch (const std::exception& e) {
    ErrorText = ExceptionMessage(e);
    Results.Content = u"error " + ErrorText;
  }
}

void Tcmd_HTTPsToFile::DoExecute() {
  Request.URL = SourceURL;
  if (SkipIfExists && FileExistsEx(TargetFile)) return;
  Tcmd_HTTPS::DoExecute();
  if (!Results.Success || !Results.Stream || !Results.Stream->o()) return;
  TStream* body = Results.Stream->o();
  const UnicodeString temp = TargetFile + u".tmp";
  {
    TFileStream out(temp, fmCreate);
    body->SetPosition(0);
    out.CopyFrom(body, 0);
  }
  if (!RenameFile_Verify(temp, TargetFile)) {
    DeleteFile(temp);
    throw EFCreateError(u"Cannot create file \"" + TargetFile + u"\".");
  }
}

}  // namespace zp
