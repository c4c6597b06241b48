// The spiders of public song catalogues: the KaraFun catalogue into the raw rows of book 8, a karaoke
// song-list site ("songstube") copied whole into the column store's thirdparty table, and the
// MusicBrainz crawl (the page and web-service routines are the service object's own, in
// catalogue_spiders.cpp).
#pragma once

#include "songbook/spiders/crawler.h"

namespace zp {

class TKarafunCrawler : public TCrawler {
  ZP_CLASS(TKarafunCrawler, TCrawler)
 public:
  static constexpr Int64 BookID = 8;
  static constexpr double ThrottleDays = 14;
  // Every character not searched within ThrottleDays: its pages until one records nothing, repeats the
  // page before it or passes the page cap; then the character's throttle row.
  void Crawl();
  // The songs recorded from the page; a failure ends the page with what it had recorded.
  LongInt CrawlPage(const UnicodeString& url);

 private:
  TPagingGuard* FGuard = nullptr;
};

class TSongsTubeSpider : public TCrawler {
  ZP_CLASS(TSongsTubeSpider, TCrawler)
 public:
  // Rows per insert: up to 1001 tuples.
  static constexpr NativeInt BatchLimit = 1000;
  void Crawl();
  void CrawlURL(const UnicodeString& url);
  void CrawlPage(const UnicodeString& html);
  void CrawlSongsURL(const UnicodeString& artist, const UnicodeString& url);
  void CrawlSongsPage(const UnicodeString& artist, const UnicodeString& html);
  // Undoes two twice-misdecoded characters: the em dash to "-", the right single quote to "'".
  static UnicodeString FixStr(const UnicodeString& s);

 private:
  UnicodeString URL(const UnicodeString& path) const;
};

class TMusicBrainzSpider : public TCrawler {
  ZP_CLASS(TMusicBrainzSpider, TCrawler)
};

// A card list of the song-list site: the (link, text) pairs between "<div class=\"container-fluid\">" and
// the end marker; empty without both markers.
std::vector<std::pair<UnicodeString, UnicodeString>> SongsTubeCards(const UnicodeString& html,
                                                                    const UnicodeString& endMarker);

}  // namespace zp
