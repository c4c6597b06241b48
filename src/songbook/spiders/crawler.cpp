#include "songbook/spiders/crawler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/memory_text.h"
#include "foundation/strings/validation.h"
#include "net/http/http_transport.h"
#include "net/http/stateful_browser.h"

namespace zp {

const UnicodeString SpiderSearchAlphabet = u"zaeiouy0123456789, bcdfghjklmnpqrstvwx";
const UnicodeString SpiderLetterAlphabet = u"aeiouy0123456789 &bcdfghjklmnpqrstvwxz";

TSpiderSettings TSpiderSettings::FromAppSettings() {
  TSpiderSettings s;
  s.SongBooksSiteURL = Trim(APGet(u"songbooks_site_url", u""));
  s.SongBooksSiteEmail = APGet(u"songbooks_site_email", u"");
  s.SongBooksSitePassword = APGet(u"songbooks_site_password", u"");
  s.SongBooksAppEmail = APGet(u"songbooks_app_email", u"");
  s.SongBooksAppPassword = APGet(u"songbooks_app_password", u"");
  s.SongBooksLiveURL = Trim(APGet(u"songbookslive_url", u""));
  s.KaraokeBookAppURL = Trim(APGet(u"karaokebook_app_url", u""));
  s.KarafunURL = Trim(APGet(u"karafun_url", u""));
  s.SongsTubeURL = Trim(APGet(u"songstube_url", u""));
  s.MusicBrainzURL = Trim(APGet(u"musicbrainz_url", u""));
  s.MaxBodyBytes = PositiveSetting(u"spider_max_body_bytes", s.MaxBodyBytes);
  s.TransferTimeoutMs = PositiveSetting(u"spider_transfer_timeout_ms", s.TransferTimeoutMs);
  s.ConnectTimeoutMs = PositiveSetting(u"spider_connect_timeout_ms", s.ConnectTimeoutMs);
  s.PageCap = PositiveSetting(u"spider_page_cap", s.PageCap);
  return s;
}

Int64 PositiveSetting(UnicodeStringView key, Int64 def) {
  // Zero would lift the bound altogether (no cap on the body or the time), so it is refused with the rest.
  const UnicodeString text = Trim(APGet(key, u""));
  if (text.empty()) return def;
  Int64 v = 0;
  if (!TryStrToInt64(text, v) || v <= 0)
    throw ECritical(u"the setting " + UnicodeString(key) + u" is not a positive whole number: " + text);
  return v;
}

UnicodeString SongBookWorkFolder() {
  const UnicodeString folder = UserCacheBase() + u"ZeltoPlayer/songbook/";
  if (!ForcePrivateDirectories(folder))
    throw EInOutError(u"Cannot create the song book's work folder " + folder);
  return folder;
}

UnicodeString SpiderCacheFileName(const UnicodeString& url) {
  // Percent-encoding keeps every address apart and gives plain ASCII, so cutting it is safe.
  UnicodeString name = FileNameEncode(url);
  constexpr size_t kMaxName = 200;
  if (name.size() > kMaxName) name = name.substr(0, kMaxName - 33) + u"-" + MD5Text(url);
  return name + u".html";
}

UnicodeString RedactPasswords(const UnicodeString& text) {
  static const UnicodeString key = u"password=";
  const UnicodeString lower = LowerCase(text);
  UnicodeString out;
  size_t from = 0;
  for (size_t at = lower.find(key); at != UnicodeString::npos; at = lower.find(key, from)) {
    const size_t value = at + key.size();
    size_t end = value;
    while (end < text.size() && text[end] != u'&' && text[end] != u'#' && text[end] != u' ') ++end;
    out.append(text, from, value - from);
    out += u"***";
    from = end;
  }
  out.append(text, from, UnicodeString::npos);
  return out;
}

namespace {

UnicodeString DeclaredCharset(const UnicodeString& contentType) {
  const UnicodeString lower = LowerCase(contentType);
  const size_t at = lower.find(u"charset=");
  if (at == UnicodeString::npos) return {};
  size_t end = at + 8;
  while (end < lower.size() && lower[end] != u';' && lower[end] != u' ') ++end;
  UnicodeString cs = lower.substr(at + 8, end - at - 8);
  if (!cs.empty() && cs.front() == u'"') cs.erase(0, 1);
  if (!cs.empty() && cs.back() == u'"') cs.pop_back();
  return cs;
}

}  // namespace

UnicodeString Windows1252ToString(std::string_view bytes) {
  // Windows-1252's characters 0x80 to 0x9F; every other byte is the code point of its value.
  static constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  UnicodeString out;
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

UnicodeString DecodePageBytes(std::string_view bytes, const UnicodeString& contentType, bool& legacy) {
  legacy = false;
  const UnicodeString cs = DeclaredCharset(contentType);
  if (cs == u"windows-1252" || cs == u"iso-8859-1" || cs == u"latin1" || cs == u"us-ascii")
    return Windows1252ToString(bytes);
  if (IsValidUTF8(reinterpret_cast<const Byte*>(bytes.data()), bytes.size())) return UTF8ToString(bytes);
  legacy = true;
  return Windows1252ToString(bytes);
}

void SaveTextAtomically(const UnicodeString& name, const UnicodeString& text) {
  // A cache file only saves work, so it is replaced without waiting for the disk; each save writes a
  // temporary file of its own, so two threads that missed the same address never share one and the later
  // rename wins whole.
  WriteFileAtomicUnsynced(name, StringToUTF8(text));
}

void TSpiderCookies::Take(const std::vector<UnicodeString>& setCookieValues) {
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& v : setCookieValues) {
    const UnicodeString pair = Trim(v.substr(0, v.find(u';')));
    const size_t eq = pair.find(u'=');
    if (eq == UnicodeString::npos || eq == 0) continue;
    const UnicodeString name = pair.substr(0, eq), value = pair.substr(eq + 1);
    bool found = false;
    for (auto& c : FCookies)
      if (c.first == name) {
        c.second = value;
        found = true;
      }
    if (!found) FCookies.emplace_back(name, value);
  }
}

UnicodeString TSpiderCookies::Header() const {
  std::lock_guard<std::mutex> g(FLock);
  UnicodeString h;
  for (const auto& c : FCookies) h += (h.empty() ? u"" : u"; ") + c.first + u"=" + c.second;
  return h;
}

void TSpiderCookies::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FCookies.clear();
}

TBoundedAnswer BoundedRequest(const TSpiderSettings& settings, const UnicodeString& method,
                              const UnicodeString& url, const UnicodeString& body,
                              const UnicodeString& cookieHeader, const std::vector<LongInt>& allowedCodes) {
  TMemoryStream received;
  TMemoryStream sent;
  auto t = std::make_unique<TFPHTTPClientX>();
  t->AddHeader(u"User-Agent", BrowserUserAgent);
  if (!cookieHeader.empty()) t->AddHeader(u"Cookie", cookieHeader);
  if (method == u"POST") {
    const std::string bytes = StringToUTF8(body);
    t->AddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    if (!bytes.empty()) sent.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    sent.SetPosition(0);
    t->RequestBody = &sent;
  }
  t->AllowRedirect = false;
  t->ConnectTimeout = settings.ConnectTimeoutMs;
  t->IOTimeout = settings.TransferTimeoutMs;
  t->TotalTimeout = settings.TransferTimeoutMs;
  t->MaxResponseSize = settings.MaxBodyBytes;
  t->HTTPMethod(method, url, &received, allowedCodes);
  TBoundedAnswer a;
  a.Status = t->ResponseStatusCode;
  a.ContentType = t->GetHeader(u"Content-Type");
  a.Location = t->GetHeader(u"Location");
  for (const auto& line : t->ResponseHeaders)
    if (LowerCase(line).rfind(u"set-cookie:", 0) == 0) a.SetCookies.push_back(Trim(line.substr(11)));
  a.Bytes.assign(reinterpret_cast<const char*>(received.GetMemory()),
                 static_cast<size_t>(received.GetSize()));
  return a;
}

THTTPResults SpiderRequest(TzpTarnBase& owner, const TSpiderSettings& settings, const UnicodeString& method,
                           const UnicodeString& url, const UnicodeString& body, TSpiderCookies* cookies) {
  THTTPResults r;
  const UnicodeString shown = cEnc(RedactPasswords(url));
  try {
    const TBoundedAnswer a =
        BoundedRequest(settings, method, url, body, cookies ? cookies->Header() : UnicodeString(), {});
    r.ResultCode = a.Status;
    r.Success = r.ResultCode >= 200 && r.ResultCode < 300;
    r.ContentType = a.ContentType;
    for (const auto& c : a.SetCookies) r.AddCookieHeader(c);
    if (cookies) cookies->Take(r.Cookies);
    if (r.ResultCode >= 300 && r.ResultCode < 400) {
      r.Error = u"Redirect not followed";
      owner.Log(u"Not following the redirect of " + shown + u" (" + IntToStr(r.ResultCode) + u") to " +
                cEnc(RedactPasswords(a.Location)));
      return r;
    }
    bool legacy = false;
    r.Content = DecodePageBytes(a.Bytes, r.ContentType, legacy);
    if (legacy) owner.Log(u"The page " + shown + u" is not valid UTF-8: read as Windows-1252");
  } catch (const std::exception& e) {
    r = THTTPResults();
    r.Error = ExceptionMessage(e);
    owner.Log(u"Fetching " + shown + u" failed: " + cEnc(r.Error));
  }
  return r;
}

bool TPagingGuard::Admit(Int64 page, const UnicodeString& body) {
  if (page > FCap) {
    FOwner.Log(FWhat + u": stopped at the page cap of " + IntToStr(FCap) + u" pages");
    return false;
  }
  const UnicodeString digest = MD5Text(body);
  if (page > 1 && digest == FLastDigest) {
    FOwner.Log(FWhat + u": page " + IntToStr(page) + u" repeats the page before it; paging stopped");
    return false;
  }
  FLastDigest = digest;
  return true;
}

void TCrawler::Init() {
  inherited::Init();
  Spider = TSpiderSettings::FromAppSettings();
}

void TCrawler::TakeFrom(TzpTarnBase& launcher) {
  Settings = launcher.Settings;
  ConfigType = launcher.ConfigType;
  Clock = launcher.Clock;
  Sleeper = launcher.Sleeper;
  ComputerName = launcher.ComputerName;
  OnLog = launcher.OnLog;
  GetIntervalMs = launcher.GetIntervalMs;
  if (auto* v = dynamic_cast<TzpVospaBase*>(&launcher)) ThrottleSpread = v->ThrottleSpread;
}

UnicodeString TCrawler::dataCacheDir() {
  std::lock_guard<std::mutex> g(FPaceLock);
  // Made once per spider and cache root.
  if (!FMadeCacheDir.empty() && FMadeFor == CacheRoot) return FMadeCacheDir;
  UnicodeString root = CacheRoot.empty() ? SongBookWorkFolder() + u"cache/" : CacheRoot;
  if (root.back() != u'/') root += u'/';
  const UnicodeString dir = root + ClassType().Name() + u"/";
  if (!ForcePrivateDirectories(dir)) throw EInOutError(u"Cannot create the page cache folder " + dir);
  FMadeCacheDir = dir;
  FMadeFor = CacheRoot;
  return dir;
}

bool TryReadFileBytes(const UnicodeString& name, std::string& bytes) {
  const std::string path = StringToUTF8(name);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // A folder opens too, and its end is no size to read.
  const auto end = in.tellg();
  std::error_code ec;
  if (end < 0 || std::filesystem::is_directory(path, ec))
    throw EReadError(u"Cannot read file \"" + name + u"\"");
  bytes.assign(static_cast<size_t>(end), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw EReadError(u"Cannot read file \"" + name + u"\"");
  return true;
}

bool TryReadTextFile(const UnicodeString& name, UnicodeString& text) {
  std::string bytes;
  if (!TryReadFileBytes(name, bytes)) return false;
  text = UTF8ToString(bytes);
  return true;
}

THTTPResults TCrawler::GetCached(const UnicodeString& url) {
  const UnicodeString file = dataCacheDir() + SpiderCacheFileName(url);
  THTTPResults r;
  // A file that cannot be opened is not in the cache.
  if (TryReadTextFile(file, r.Content)) {
    r.ResultCode = 200;
    return r;
  }
  r = SpiderGet(url);
  if (r.ResultCode == 200) SaveTextAtomically(file, r.Content);
  return r;
}

THTTPResults TCrawler::SpiderGet(const UnicodeString& url) {
  {
    // The pacing wait comes before the object's lock, so a waiting request holds up no other work.
    std::lock_guard<std::mutex> g(FPaceLock);
    if (GetIntervalMs > 0 && FLastGet > 0) {
      const auto elapsed = static_cast<Int64>((LocalNow() - FLastGet) * 86400000.0);
      if (elapsed < GetIntervalMs) Pause(GetIntervalMs - std::max<Int64>(elapsed, 0));
    }
    FLastGet = LocalNow();
  }
  auto lock = LockI();
  Log(u"GET " + cEnc(RedactPasswords(url)));
  THTTPResults r = SpiderRequest(*this, Spider, u"GET", url, u"", nullptr);
  Log(IntToStr(r.ResultCode) + u" size: " + Commaize(static_cast<Int64>(r.Content.size())));
  return r;
}

THTTPResults TCrawler::SpiderPost(const UnicodeString& url, const UnicodeString& data) {
  auto lock = LockI();
  Log(u"POST " + cEnc(RedactPasswords(url)));
  Log(u"data " + cEnc(RedactPasswords(data)));
  THTTPResults r = SpiderRequest(*this, Spider, u"POST", url, data, nullptr);
  Log(IntToStr(r.ResultCode) + u" size: " + Commaize(static_cast<Int64>(r.Content.size())));
  return r;
}

THTTPResults TCrawler::BrowserGet(const UnicodeString& url) {
  return SpiderRequest(*this, Spider, u"GET", url, u"", &Cookies);
}

THTTPResults TCrawler::BrowserPost(const UnicodeString& url, const UnicodeString& data) {
  return SpiderRequest(*this, Spider, u"POST", url, data, &Cookies);
}

void TCrawler::PushTransFile(TStringList& lines, Int64 bookID) {
  if (Sink.PushTransFile) {
    Sink.PushTransFile(lines, bookID);
    return;
  }
  // A refused insert is logged by the records and ends that list only.
  PushTransFileToRawBook(&lines, bookID);
}

void TCrawler::RecordSong(Int64 bookID, const UnicodeString& artist, const UnicodeString& song) {
  if (Sink.Record) {
    Sink.Record(bookID, artist, song);
    return;
  }
  RecordRawBook(bookID, artist, song);
}

}  // namespace zp
