// The cached browser: answers kept as files named by the MD5 digest of their request.
#include "net/http/cached_browser.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/encoding.h"
#include "foundation/streams/text_files.h"
#include "net/http/stateful_browser.h"

namespace zp {

// Serves web answers from disk while they are young enough, and otherwise fetches and stores them.
// Get and Post take the lock named by the URL, turn the request into a digest-named path and let
// TryLoad judge the file's age. On a miss they hand over to Refresh or RefreshPost, which send the
// request without looking for a stored answer and write the outcome through Store. The start
// procedure creates the shared instance and the stop procedure frees it, so GCachedBrowser is null
// outside that span.
TCachedBrowser* GCachedBrowser = nullptr;

namespace {

const UnicodeString kBearerRequired =
    u"currently post requires bearer token for APIs like LangSearch, update to support additional apis or "
    u"give me a "
    u"bearer token";

UnicodeString UserCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME counts as unset, since it would tie the folder to the working
  // directory; ".cache/" under the home folder is used then.
  UnicodeString base = (xdg && xdg[0] == '/') ? Slash(UTF8ToString(xdg)) : GetHomeRoot() + u".cache/";
  return base + ExtractFileName(DLLName()) + u"/HTTPCache/";
}

std::filesystem::path OSPath(const UnicodeString& file) {
  return std::filesystem::path(FileNameToOS(file));
}

}  // namespace

TCachedBrowser::TCachedBrowser() : CacheFolder(UserCacheFolder()), Locks(New<TNamedLocks>()) {}

TCachedBrowser::~TCachedBrowser() {
  if (Locks) Locks->Free();
}

UnicodeString TCachedBrowser::RelativeFileNameForURL(UnicodeStringView key) const {
  const UnicodeString file = HashOf(key) + u".dat";
  // Position 1 skips the first digit: a digest starting "0a1b2c" goes to "a1b2/0a1b2c….dat". Four
  // hexadecimal digits spread the files over at most 65536 sub-folders.
  return file.substr(1, 4) + u"/" + file;
}

UnicodeString TCachedBrowser::FileNameForURL(UnicodeStringView key) const {
  return Slash(CacheFolder) + RelativeFileNameForURL(key);
}

bool TCachedBrowser::TryLoad(const UnicodeString& file, double maxAgeDays, THTTPResultsEx& result) const {
  std::error_code ec;
  const auto path = OSPath(file);
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // The file can vanish after the test above; the error code turns that into a miss instead of an
  // exception.
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  const double ageDays =
      std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - written).count() /
      86400.0;
  // A file written 36 hours ago has age 1.5: a maximum of 2 serves it, a maximum of 1 or exactly
  // 1.5 does not. The negated form also makes a NaN maximum a miss.
  if (!(maxAgeDays > ageDays)) return false;
  // The text exactly as stored (the text-file loader would rewrite its line breaks).
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  result.LoadFromString(DecodeUTF8FileText(bytes));
  return true;
}

void TCachedBrowser::Store(const UnicodeString& file, const THTTPResultsEx& result) const {
  // Every answer is kept, failures included: a failing site is not asked again within the maximum age.
  SaveStringAsFile(file, result.SavetoString());
  std::error_code ec;
  // Runs after the write because the file must exist; a failure lands in ec and is ignored, so the
  // caller still gets the answer.
  std::filesystem::permissions(OSPath(file),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
}

THTTPResultsEx TCachedBrowser::Get(const UnicodeString& url, double maxAgeDays, Int64 timeout,
                                   const THTTPLimits& limits) {
  // Held until return, through the download too: a second caller for the same URL waits, then
  // finds the file the first one stored.
  auto lock = Locks->GetH(url);
  THTTPResultsEx result;
  if (TryLoad(FileNameForURL(url), maxAgeDays, result)) return result;
  return Refresh(url, timeout, limits);
}

THTTPResultsEx TCachedBrowser::Refresh(const UnicodeString& url, Int64 timeout, const THTTPLimits& limits) {
  const UnicodeString file = FileNameForURL(url);
  ForceDirectories(ExtractFilePath(file));
  THTTPResultsEx result;
  HttpsGetEx(result.Results, url, nullptr, 12000, timeout == 0 ? 300000 : timeout, limits);
  // Reached only when the request returns; an exception from it leaves any earlier file as it was.
  Store(file, result);
  return result;
}

THTTPResultsEx TCachedBrowser::Post(const UnicodeString& url, const UnicodeString& contentType,
                                    const UnicodeString& body, const UnicodeString& bearerToken,
                                    double maxAgeDays) {
  // Named by the URL alone, though the file key also covers content type and body, so posts to one
  // URL run one at a time whatever they send.
  auto lock = Locks->GetH(url);
  THTTPResultsEx result;
  if (TryLoad(FileNameForURL(url + contentType + body), maxAgeDays, result)) return result;
  return RefreshPost(url, contentType, body, bearerToken);
}

THTTPResultsEx TCachedBrowser::RefreshPost(const UnicodeString& url, const UnicodeString& contentType,
                                           const UnicodeString& body, const UnicodeString& bearerToken) {
  // Must join the same parts in the same order as Post, or Post would never find what is stored
  // here.
  const UnicodeString file = FileNameForURL(url + contentType + body);
  ForceDirectories(ExtractFilePath(file));
  if (bearerToken.empty()) throw ENotImplemented(kBearerRequired);
  THTTPResultsEx result;
  HttpsPost(result.Results, url, body, contentType,
            {TNameAndValue::New(u"Authorization", u"Bearer " + bearerToken)});
  Store(file, result);
  return result;
}

namespace {
void StartHTTPCached() {
  GCachedBrowser = New<TCachedBrowser>();
}
void StopHTTPCached() {
  if (GCachedBrowser) GCachedBrowser->Free();
  GCachedBrowser = nullptr;
}
}  // namespace

void RegisterUnit_HTTPCached() {
  Init().RegisterProcs(u"HTTPCached", &StartHTTPCached, &StopHTTPCached, u"");
}

}  // namespace zp
