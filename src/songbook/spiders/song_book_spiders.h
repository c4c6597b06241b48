// The spiders of other karaoke song-book services, each filling the raw rows of one book:
// TSongBooksSpider searches a song-book site show by show, one letter more per level where the
// catalogue knows more than 200 names; TKararaokeBookAppSpider reads a karaoke book app's artist index
// letter by letter; TSongBooksLiveSpider walks the forms of a live song-book site (it records nothing).
#pragma once

#include <vector>

#include "foundation/formats/json.h"
#include "songbook/spiders/crawler.h"

namespace zp {

enum TShouldSearch : Byte { ssYes, ssSkip, ssRecurse };

struct TSongBookShow {
  UnicodeString Show;
};

class TSongBooksSpider : public TCrawler {
  ZP_CLASS(TSongBooksSpider, TCrawler)
 public:
  // App mode: a fresh browser, the app login and show selection, then every prefix from "".
  void Crawl();
  void PreCrawl();
  void Login();
  void LoginApp();
  void SelectShowApp();
  UnicodeString AppPIndex();
  UnicodeString SearchApp(const UnicodeString& srch);
  void CrawlRecursive(const UnicodeString& prefix, NativeInt depth);
  // One site search as a transcribed song list; skipped: throttled or an answer of unknown shape.
  IPtr<IHolder<TStringList>> CrawlSearchResults(const UnicodeString& term, bool& tooGeneral, bool& skipped);
  // By the catalogue's artists and songs that begin with the term: none skip, up to 200 search, more
  // recurse.
  TShouldSearch ShouldSearch(const UnicodeString& term);
  std::vector<TSongBookShow> CrawlShowList();
  NativeInt CrawlShows(const UnicodeString& /*a*/, const UnicodeString& /*b*/, const UnicodeString& /*c*/) {
    return 0;
  }

  static constexpr Int64 CatalogueSplit = 200;
  static constexpr double ThrottleDays = 14;

  Int64 TermTick = 0;
  TJSONHolder AppLoginJSON;
  TJSONHolder AppShowJSON;
  bool UseApp = false;
  UnicodeString ShowID;
  Int64 BookID = 0;

 private:
  UnicodeString SiteURL(const UnicodeString& path) const;
};

class TKararaokeBookAppSpider : public TCrawler {
  ZP_CLASS(TKararaokeBookAppSpider, TCrawler)
 public:
  // Every letter in parallel; an error in one letter is logged and the others go on.
  void Crawl();
  void CrawlLetter(char16_t letter);
  UnicodeString ImportCode;
  Int64 BookID = 0;
};

class TSongBooksLiveSpider : public TCrawler {
  ZP_CLASS(TSongBooksLiveSpider, TCrawler)
 public:
  void Crawl();
  // Every hidden input's name=value (the value percent-encoded), joined with "&"; inputs without a name
  // or a value are skipped.
  UnicodeString ParseHiddenFormParams(const UnicodeString& sBody);
  UnicodeString AccountName;
};

// Joins a site's address and a path with one "/".
UnicodeString SiteAddress(const UnicodeString& base, const UnicodeString& path);

}  // namespace zp
