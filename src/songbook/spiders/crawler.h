// The web spiders' base: TCrawler, a song-book service object with a page cache on disk, and the one
// bounded download every outside source of the song book goes through (the spiders and the book
// importers). Every page comes from someone else's site, so each request is bounded: a body cap and a
// whole-transfer time cap (settings), a 3xx answer is neither followed nor cached, and a body that is
// not valid UTF-8 is read as Windows-1252. A refused page costs one log line.
//
// Work files live under the user's cache folder ($XDG_CACHE_HOME/ZeltoPlayer/songbook/); the page cache
// is its folder "cache" with one folder per spider class and one file per address, the address
// percent-encoded (a name over 200 bytes keeps its head and gets the address's MD5), written to ".tmp"
// and renamed into place.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/strings/string_list.h"
#include "net/http/http_results.h"
#include "songbook/vospa_base.h"

namespace zp {

// The addresses, accounts and bounds of the spiders (application settings; "" when unset).
struct TSpiderSettings {
  UnicodeString SongBooksSiteURL;       // "songbooks_site_url"
  UnicodeString SongBooksSiteEmail;     // "songbooks_site_email"
  UnicodeString SongBooksSitePassword;  // "songbooks_site_password"
  UnicodeString SongBooksAppEmail;      // "songbooks_app_email"
  UnicodeString SongBooksAppPassword;   // "songbooks_app_password"
  UnicodeString SongBooksLiveURL;       // "songbookslive_url"
  UnicodeString KaraokeBookAppURL;      // "karaokebook_app_url"
  UnicodeString KarafunURL;             // "karafun_url"
  UnicodeString SongsTubeURL;           // "songstube_url"
  UnicodeString MusicBrainzURL;         // "musicbrainz_url"
  // "spider_max_body_bytes", "spider_transfer_timeout_ms", "spider_connect_timeout_ms": the bounds of
  // every download (the spiders' and the book importers'; the transfer cap also bounds the PDF
  // conversion).
  Int64 MaxBodyBytes = Int64(64) * 1024 * 1024;
  Int64 TransferTimeoutMs = 120000;
  Int64 ConnectTimeoutMs = 8000;
  // "spider_page_cap": the most pages one paged search reads.
  Int64 PageCap = 500;
  // Raises ECritical when a bound setting is not a positive whole number.
  static TSpiderSettings FromAppSettings();
};

// A whole-number setting that must be positive: def when it is empty, else raises ECritical
// "the setting <key> is not a positive whole number: <text>".
Int64 PositiveSetting(UnicodeStringView key, Int64 def);

// The search alphabets, 38 characters each.
extern const UnicodeString SpiderSearchAlphabet;  // "zaeiouy0123456789, bcdfghjklmnpqrstvwx"
extern const UnicodeString SpiderLetterAlphabet;  // "aeiouy0123456789 &bcdfghjklmnpqrstvwxz"

// $XDG_CACHE_HOME/ZeltoPlayer/songbook/ (else ~/.cache/...), made when missing, with a trailing "/".
UnicodeString SongBookWorkFolder();
// The cache file name of an address (no folder).
UnicodeString SpiderCacheFileName(const UnicodeString& url);
// The address with the value of every "Password=" (any letter case) replaced by "***".
UnicodeString RedactPasswords(const UnicodeString& text);
// The body as text: UTF-8 when the bytes are valid UTF-8 and no other charset is declared, else
// Windows-1252; legacy tells whether valid UTF-8 was expected and not found.
UnicodeString DecodePageBytes(std::string_view bytes, const UnicodeString& contentType, bool& legacy);
// The bytes as Windows-1252 (the five bytes it leaves undefined read as the C1 controls of that value).
UnicodeString Windows1252ToString(std::string_view bytes);
// Writes the text as UTF-8 (no byte-order mark) to a file of its own beside name ending in ".tmp" and
// renames it to name (WriteFileAtomicUnsynced; raises EStreamError when that fails).
void SaveTextAtomically(const UnicodeString& name, const UnicodeString& text);
// The file's bytes; false when it cannot be opened (a failed read raises EReadError).
bool TryReadFileBytes(const UnicodeString& name, std::string& bytes);
// The file's UTF-8 text; false when it cannot be opened (a failed read raises).
bool TryReadTextFile(const UnicodeString& name, UnicodeString& text);

// Cookies a site set, sent back on the next request of the same spider.
class TSpiderCookies {
 public:
  void Take(const std::vector<UnicodeString>& setCookieValues);
  UnicodeString Header() const;
  void Clear();

 private:
  mutable std::mutex FLock;
  std::vector<std::pair<UnicodeString, UnicodeString>> FCookies;
};

// The final answer of one bounded request, its body as bytes.
struct TBoundedAnswer {
  LongInt Status = 0;
  UnicodeString ContentType;
  UnicodeString Location;
  std::vector<UnicodeString> SetCookies;  // the values of its "Set-Cookie" headers
  std::string Bytes;
};
// The bounded download itself: method "GET" or "POST" (body as the form body), the cookie header when
// not empty, within the settings' body, transfer and connect caps, no redirect followed. Raises
// EHTTPClient for a failed connection, a body over the cap, a transfer over the time cap, or (when
// allowedCodes is not empty) a status outside allowedCodes ("Unexpected response status code: ").
TBoundedAnswer BoundedRequest(const TSpiderSettings& settings, const UnicodeString& method,
                              const UnicodeString& url, const UnicodeString& body,
                              const UnicodeString& cookieHeader, const std::vector<LongInt>& allowedCodes);

// One bounded request, as the spiders make it. method "GET" or "POST" (body as the form body). The answer's
// code, cookies, content type and text; ResultCode 0 and Error set when it failed (too large, too slow,
// refused). A 3xx answer comes back with its code and no content. Every failure, redirect and legacy body is
// logged once through owner's log; nothing here raises.
THTTPResults SpiderRequest(TzpTarnBase& owner, const TSpiderSettings& settings, const UnicodeString& method,
                           const UnicodeString& url, const UnicodeString& body, TSpiderCookies* cookies);

// Where the spiders' songs go. Empty members use the service object's raw book records.
struct TRawBookSink {
  std::function<void(TStringList& lines, Int64 bookID)> PushTransFile;
  std::function<void(Int64 bookID, const UnicodeString& artist, const UnicodeString& song)> Record;
};

// A paged crawl's guard: stops when a page repeats the page before it or the cap is reached (each
// logged once).
class TPagingGuard {
 public:
  TPagingGuard(TzpTarnBase& owner, const UnicodeString& what, Int64 cap)
      : FOwner(owner), FWhat(what), FCap(cap) {}
  // True when the page (its body) may be read; false ends the paging.
  bool Admit(Int64 page, const UnicodeString& body);

 private:
  TzpTarnBase& FOwner;
  UnicodeString FWhat;
  Int64 FCap;
  UnicodeString FLastDigest;
};

class TCrawler : public TzpVospaBase {
  ZP_CLASS(TCrawler, TzpVospaBase)
 public:
  void Init() override;
  // The launcher's settings, clock, sleeper and console (its log) on this spider.
  void TakeFrom(TzpTarnBase& launcher);

  // The spider's cache folder with a trailing separator (made when missing).
  UnicodeString dataCacheDir();
  // The page at url: from the cache when present (code 200, nothing else set), else fetched with
  // SpiderGet and stored when it answers 200.
  THTTPResults GetCached(const UnicodeString& url);
  // A GET paced like TzpTarnBase::Get (GetIntervalMs), one at a time under the object's lock, logged as
  // "GET " and the address with its passwords redacted.
  THTTPResults SpiderGet(const UnicodeString& url);
  THTTPResults SpiderPost(const UnicodeString& url, const UnicodeString& data);
  // The same through the spider's own browser: its cookies, no pacing and no object lock.
  THTTPResults BrowserGet(const UnicodeString& url);
  THTTPResults BrowserPost(const UnicodeString& url, const UnicodeString& data);

  void PushTransFile(TStringList& lines, Int64 bookID);
  void RecordSong(Int64 bookID, const UnicodeString& artist, const UnicodeString& song);

  TSpiderSettings Spider;
  TRawBookSink Sink;
  // The folder of the class folders: "" for SongBookWorkFolder() + "cache/".
  UnicodeString CacheRoot;
  TSpiderCookies Cookies;

 private:
  std::mutex FPaceLock;
  TDateTime FLastGet = 0;
  UnicodeString FMadeCacheDir, FMadeFor;
};

}  // namespace zp
