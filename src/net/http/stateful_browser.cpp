// TStatefulBrowser and the one-off request functions on the libcurl transport.
#include "net/http/stateful_browser.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "net/http/text_helpers.h"

namespace zp {

using web::detail::LowerStr;
using web::detail::StartsWithI;
using web::detail::TrimCtl;

const UnicodeString BrowserUserAgent =
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/139.0.0.0 "
    u"Safari/537.36";

THTTPSecureProtocols Preferred_Protocols() {
  return {TLS12, TLS13};
}

namespace {

enum TRewind : Byte { rwAnyMemory, rwTextOrJson };

constexpr UnicodeStringView kTextOrJson[] = {u"text", u"json"};
constexpr UnicodeStringView kTextJsonOrXml[] = {u"text", u"json", u"xml"};
constexpr UnicodeStringView kBodyAnswerText[] = {u"text", u"json", u"xml", u"urlencoded"};

struct TRequest {
  UnicodeString Method = u"GET";
  UnicodeString URL;
  bool HasBody = false;
  std::string Body;
  // Bytes the caller keeps until the request returns, sent instead of Body when set.
  const std::string_view* CallerBody = nullptr;
  UnicodeString ContentType;
  std::vector<TNameAndValue> Headers;
  Int64 ConnectTimeout = 8000;
  Int64 IOTimeout = 300000;
  bool TakeCredentials = false;
  // The words of a content type whose body is decoded as text.
  std::span<const UnicodeStringView> TextWords;
  TRewind Rewind = rwAnyMemory;
  THTTPLimits Limits;
};

// The request's body as a stream over the bytes it already has, read in place rather than copied.
class TBodyStream : public TCustomMemoryStream {
  ZP_CLASS(TBodyStream, TCustomMemoryStream)
 public:
  explicit TBodyStream(std::string_view body) {
    SetPointer(reinterpret_cast<Byte*>(const_cast<char*>(body.data())), static_cast<Int64>(body.size()));
  }
  Int64 Write(const void*, Int64) override { throw EWriteError(u"Stream write error"); }
};

bool ContainsAny(const UnicodeString& lowerType, std::span<const UnicodeStringView> words) {
  for (const auto& w : words)
    if (lowerType.find(w) != UnicodeString::npos) return true;
  return false;
}

void Perform(THTTPResults& results, const TRequest& req, IPtr<IHolder<TStream>> output) {
  results.Error.clear();
  results.Success = false;
  results.ResultCode = 0;
  IPtr<IHolder<TStream>> holder = output ? output : MakeHolder<TStream>(New<TMemoryStream>());
  TStream* stream = holder->o();
  auto* memory = dynamic_cast<TCustomMemoryStream*>(stream);
  try {
    auto transport = std::make_unique<TFPHTTPClientX>();
    UnicodeString url = req.URL;
    if (req.TakeCredentials) {
      UnicodeString clean, user, pass;
      if (SplitURLCredentials(req.URL, clean, user, pass)) {
        url = clean;
        transport->UserName = user;
        transport->Password = pass;
      }
    }
    TBodyStream body(req.CallerBody ? *req.CallerBody : std::string_view(req.Body));
    transport->AddHeader(u"User-Agent", BrowserUserAgent);
    if (req.HasBody) {
      transport->AddHeader(u"Content-Type", req.ContentType);
      transport->RequestBody = &body;
    }
    for (const auto& h : req.Headers) transport->AddHeader(h.Name, h.Value);
    const THTTPLimits& lim = req.Limits;
    transport->ConnectTimeout = lim.ConnectTimeout > 0 ? lim.ConnectTimeout : req.ConnectTimeout;
    transport->IOTimeout = lim.IOTimeout > 0 ? lim.IOTimeout : req.IOTimeout;
    transport->TotalTimeout = lim.TotalTimeout;
    transport->CheckPeer = lim.CheckPeer;
    transport->AllowRedirect = true;
    if (!output) transport->MaxResponseSize = MaxHTTPMemoryResponse;
    if (lim.MaxResponseSize > 0 &&
        (transport->MaxResponseSize == 0 || lim.MaxResponseSize < transport->MaxResponseSize))
      transport->MaxResponseSize = lim.MaxResponseSize;
    std::vector<LongInt> allowed;
    if (!req.HasBody) allowed.push_back(200);
    transport->HTTPMethod(req.Method, url, stream, allowed);

    results.ResultCode = transport->ResponseStatusCode;
    results.Success = transport->ResponseStatusCode < 400;
    results.Error = transport->ResponseStatusText;
    results.ContentType = transport->GetHeader(u"Content-Type");
    for (const auto& line : transport->ResponseHeaders)
      if (StartsWithI(line, u"set-cookie:"))
        results.AddCookieHeader(TrimCtl(UnicodeStringView(line).substr(11)));
    const UnicodeString lowerType = LowerStr(results.ContentType);
    const bool textual = ContainsAny(lowerType, req.TextWords);
    if (memory && memory->GetSize() > 0 && textual) {
      // Invalid UTF-8 is decoded leniently rather than leaving the content empty.
      results.Content = UTF8ToString(std::string_view(reinterpret_cast<const char*>(memory->GetMemory()),
                                                      static_cast<size_t>(memory->GetSize())));
    }
    if (memory && (req.Rewind == rwAnyMemory || ContainsAny(lowerType, kTextOrJson))) memory->SetPosition(0);
  } catch (const Exception& e) {
    results.ResultCode = 0;
    results.Success = false;
    results.Error = e.Message();
  } catch (const std::exception& e) {
    results.ResultCode = 0;
    results.Success = false;
    results.Error = UTF8ToString(e.what());
  }
  results.Stream = holder;
}

TRequest BodyRequest(const UnicodeString& method, const UnicodeString& url, const UnicodeString& body,
                     const UnicodeString& contentType, const std::vector<TNameAndValue>& headers,
                     Int64 ioTimeout) {
  TRequest r;
  r.Method = method;
  r.URL = url;
  r.HasBody = true;
  r.Body = StringToUTF8(body);
  r.ContentType = contentType;
  r.Headers = headers;
  r.IOTimeout = ioTimeout;
  r.TextWords = kBodyAnswerText;
  return r;
}

std::mutex GBoundaryLock;
std::function<UnicodeString()> GBoundaryHook;
std::atomic<uint64_t> GBoundaryCounter{0};

}  // namespace

bool SplitURLCredentials(const UnicodeString& url, UnicodeString& cleanURL, UnicodeString& user,
                         UnicodeString& password) {
  cleanURL = url;
  user.clear();
  password.clear();
  const size_t ss = url.find(u"//");
  if (ss == UnicodeString::npos) return false;
  size_t end = url.find_first_of(u"/?#", ss + 2);
  if (end == UnicodeString::npos) end = url.size();
  const UnicodeString authority = url.substr(ss + 2, end - ss - 2);
  const size_t at = authority.rfind(u'@');
  if (at == UnicodeString::npos) return false;
  const UnicodeString userInfo = authority.substr(0, at);
  const size_t colon = userInfo.find(u':');
  if (colon == UnicodeString::npos) return false;
  user = userInfo.substr(0, colon);
  password = userInfo.substr(colon + 1);
  cleanURL = url.substr(0, ss + 2) + authority.substr(at + 1) + url.substr(end);
  return true;
}

// ---- TStatefulBrowser ----

IPtr<IHolder<TStatefulBrowser>> TStatefulBrowser::CreateH() {
  return MakeHolder(New<TStatefulBrowser>());
}

void TStatefulBrowser::Get(THTTPResults& results, const UnicodeString& url,
                           const std::vector<TNameAndValue>& headers, IPtr<IHolder<TStream>> output) {
  TRequest r;
  r.URL = url;
  r.Headers = headers;
  r.IOTimeout = 30000;
  r.TextWords = kTextJsonOrXml;
  r.Limits = Limits;
  Perform(results, r, output);
}

void TStatefulBrowser::Get(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output) {
  Get(results, url, {}, output);
}

void TStatefulBrowser::Post(THTTPResults& results, const UnicodeString& url,
                            const std::vector<TNameAndValue>& headers, const UnicodeString& body,
                            const UnicodeString& contentType) {
  TRequest r = BodyRequest(u"POST", url, body, contentType, headers, GetTimeout());
  r.Limits = Limits;
  Perform(results, r, nullptr);
}

void TStatefulBrowser::PostBytes(THTTPResults& results, const UnicodeString& url,
                                 const std::vector<TNameAndValue>& headers, std::string_view body,
                                 const UnicodeString& contentType, IPtr<IHolder<TStream>> output) {
  TRequest r = BodyRequest(u"POST", url, u"", contentType, headers, GetTimeout());
  r.CallerBody = &body;
  r.Limits = Limits;
  Perform(results, r, output);
}

void TStatefulBrowser::Post(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
                            const UnicodeString& contentType) {
  Post(results, url, {}, body, contentType);
}

void TStatefulBrowser::Post(THTTPResults& results, const UnicodeString& url,
                            const std::vector<TNameAndValue>& fields, const UnicodeString& contentType) {
  UnicodeString body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += u'&';
    body += fields[i].Name + u"=" + fields[i].Value;
  }
  Post(results, url, {}, body, contentType);
}

void TStatefulBrowser::Put(THTTPResults& results, const UnicodeString& url,
                           const std::vector<TNameAndValue>& headers, const UnicodeString& body,
                           const UnicodeString& contentType) {
  TRequest r = BodyRequest(u"PUT", url, body, contentType, headers, GetTimeout());
  r.Limits = Limits;
  Perform(results, r, nullptr);
}

void TStatefulBrowser::Patch(THTTPResults& results, const UnicodeString& url,
                             const std::vector<TNameAndValue>& headers, const UnicodeString& body,
                             const UnicodeString& contentType) {
  TRequest r = BodyRequest(u"PATCH", url, body, contentType, headers, GetTimeout());
  r.Limits = Limits;
  Perform(results, r, nullptr);
}

void TStatefulBrowser::PostMultipart(THTTPResults& results, const UnicodeString& url,
                                     const std::vector<TNameAndValue>& headers,
                                     const std::vector<TNameAndValue>& fields,
                                     const std::vector<TMultipartFile>& files) {
  results.Error.clear();
  results.Success = false;
  results.ResultCode = 0;
  const UnicodeString boundary = _NewBoundary();
  auto body = std::make_unique<TMemoryStream>();
  // The whole body is held in memory: reserve it once rather than growing it through the file copies.
  Int64 expected = 256;
  for (const auto& f : fields) expected += 256 + static_cast<Int64>(f.Name.size() + 3 * f.Value.size());
  for (const auto& f : files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(FileNameToOS(f.FilePath)), ec);
    expected += 512 + static_cast<Int64>(f.FieldName.size() + f.FileName.size() + f.FilePath.size()) +
                (ec ? 0 : static_cast<Int64>(size));
  }
  body->SetCapacity(expected);
  for (const auto& f : fields) _AddFormField(body.get(), boundary, f.Name, f.Value);
  for (const auto& f : files)
    _AddFilePart(body.get(), boundary, f.FieldName, f.FilePath, f.FileName, f.ContentType);
  _WriteASCII(body.get(), u"--" + boundary + u"--");
  _WriteCRLF(body.get());
  body->SetPosition(0);

  auto holder = MakeHolder<TStream>(New<TMemoryStream>());
  try {
    auto transport = std::make_unique<TFPHTTPClientX>();
    transport->AddHeader(u"User-Agent", BrowserUserAgent);
    transport->AddHeader(u"Content-Type", u"multipart/form-data; boundary=" + boundary);
    for (const auto& h : headers) transport->AddHeader(h.Name, h.Value);
    transport->ConnectTimeout = 8000;
    transport->IOTimeout = 600000;
    transport->AllowRedirect = true;
    transport->RequestBody = body.get();
    transport->MaxResponseSize = MaxHTTPMemoryResponse;
    transport->HTTPMethod(u"POST", url, holder->o(), {});
    results.ResultCode = transport->ResponseStatusCode;
    results.Success = transport->ResponseStatusCode < 400;
    results.Error = transport->ResponseStatusText;
    results.ContentType = transport->GetHeader(u"Content-Type");
  } catch (const Exception& e) {
    results.ResultCode = 0;
    results.Success = false;
    results.Error = e.Message();
  }
  holder->o()->SetPosition(0);
  results.Stream = holder;
}

void TStatefulBrowser::PostMultipart(THTTPResults& results, const UnicodeString& url,
                                     const std::vector<TNameAndValue>& fields,
                                     const std::vector<TMultipartFile>& files) {
  PostMultipart(results, url, {}, fields, files);
}

// ---- one-off functions ----

void HttpsGetEx(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output,
                Int64 connectTimeout, Int64 ioTimeout, const THTTPLimits& limits) {
  TRequest r;
  r.Limits = limits;
  r.URL = url;
  r.ConnectTimeout = connectTimeout;
  r.IOTimeout = ioTimeout;
  r.TakeCredentials = true;
  r.TextWords = kTextOrJson;
  r.Rewind = rwTextOrJson;
  Perform(results, r, output);
}

void HttpsGet(THTTPResults& results, const UnicodeString& url, IPtr<IHolder<TStream>> output) {
  HttpsGetEx(results, url, output, 8000, 300000);
}

void HttpsPutPatchPost(THTTPResults& results, const UnicodeString& method, const UnicodeString& url,
                       const UnicodeString& body, const UnicodeString& contentType,
                       const std::vector<TNameAndValue>& headers) {
  TRequest r = BodyRequest(UpperCase(method), url, body, contentType, headers, 300000);
  r.TakeCredentials = true;
  Perform(results, r, nullptr);
}

void HttpsPost(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
               const UnicodeString& contentType, const std::vector<TNameAndValue>& headers) {
  HttpsPutPatchPost(results, u"POST", url, body, contentType, headers);
}

void HttpsPatch(THTTPResults& results, const UnicodeString& url, const UnicodeString& body,
                const UnicodeString& contentType, const std::vector<TNameAndValue>& headers) {
  HttpsPutPatchPost(results, u"PATCH", url, body, contentType, headers);
}

// ---- multipart writers ----

void SetMultipartBoundaryHook(std::function<UnicodeString()> hook) {
  std::lock_guard<std::mutex> g(GBoundaryLock);
  GBoundaryHook = std::move(hook);
}

UnicodeString _NewBoundary() {
  {
    std::lock_guard<std::mutex> g(GBoundaryLock);
    if (GBoundaryHook) return GBoundaryHook();
  }
  // A process-wide counter mixed with the object address keeps simultaneous calls apart.
  const uint64_t n = ++GBoundaryCounter;
  const auto unique = static_cast<Int64>((n * 0x9E3779B97F4A7C15ull) >> 32);
  return u"----matchering-" + IntToHex(unique, 8) + u"-" + IntToHex(GetTicker() & 0xFFFFFFFF, 8);
}

void _WriteCRLF(TStream* stream) {
  stream->WriteBuffer("\r\n", 2);
}

void _WriteASCII(TStream* stream, UnicodeStringView text) {
  if (text.empty()) return;
  std::string bytes(text.size(), '?');
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] < 0x80) bytes[i] = static_cast<char>(text[i]);
  stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void _AddFormField(TStream* stream, const UnicodeString& boundary, const UnicodeString& name,
                   const UnicodeString& value) {
  _WriteASCII(stream, u"--" + boundary);
  _WriteCRLF(stream);
  _WriteASCII(stream, u"Content-Disposition: form-data; name=\"" + name + u"\"");
  _WriteCRLF(stream);
  _WriteCRLF(stream);
  const std::string bytes = StringToUTF8(value);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  _WriteCRLF(stream);
}

void _AddFilePart(TStream* stream, const UnicodeString& boundary, const UnicodeString& fieldName,
                  const UnicodeString& filePath, const UnicodeString& fileName,
                  const UnicodeString& contentType) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(FileNameToOS(filePath)), ec))
    throw EFOpenError(u"File not found: " + filePath);
  auto file = std::make_unique<TFileStream>(filePath, static_cast<Word>(fmOpenRead | fmShareDenyNone));
  UnicodeString sent = fileName;
  if (sent.empty()) {
    const size_t s = filePath.rfind(u'/');
    sent = s == UnicodeString::npos ? filePath : filePath.substr(s + 1);
  }
  _WriteASCII(stream, u"--" + boundary);
  _WriteCRLF(stream);
  _WriteASCII(stream,
              u"Content-Disposition: form-data; name=\"" + fieldName + u"\"; filename=\"" + sent + u"\"");
  _WriteCRLF(stream);
  _WriteASCII(stream, u"Content-Type: " +
                          (contentType.empty() ? UnicodeString(u"application/octet-stream") : contentType));
  _WriteCRLF(stream);
  _WriteASCII(stream, u"Content-Transfer-Encoding: binary");
  _WriteCRLF(stream);
  _WriteCRLF(stream);
  std::vector<char> block(65536);
  for (;;) {
    const Int64 n = file->Read(block.data(), static_cast<Int64>(block.size()));
    if (n <= 0) break;
    stream->WriteBuffer(block.data(), n);
  }
  _WriteCRLF(stream);
}

}  // namespace zp
