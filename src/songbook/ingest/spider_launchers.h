// The launchers of the web spiders. Each makes the spider, gives it the launcher's console (its log),
// back-end settings, clock and sleeper and its own parameters, runs its crawl and frees it, also when
// the crawl raises (the error then reaches the caller).
#pragma once

#include <functional>

#include "songbook/quandrel.h"

namespace zp {

class TCrawler;

// Called with the spider after its parameters are set and before its crawl (nullptr: nothing).
using TSpiderSetup = std::function<void(TCrawler&)>;

// A TSongBooksSpider over the show code's show, recording into the book.
void GoSongBooks(TzpQuandrel& launcher, Int64 bookID, const UnicodeString& showCode,
                 const TSpiderSetup& setup = nullptr);
// Book 4, show "ZCP366" / book 6, show "ASN140".
void GoOtter(TzpQuandrel& launcher, const TSpiderSetup& setup = nullptr);
void GoVFW(TzpQuandrel& launcher, const TSpiderSetup& setup = nullptr);
// A TKararaokeBookAppSpider for every book whose importtype is 2, in the order read, with its importcode.
void GoKaraokeBooksApp(TzpQuandrel& launcher, const TSpiderSetup& setup = nullptr);
// The catalogue spiders (no book of the batch's fixed order runs them).
void GoKarafunCatalogue(TzpQuandrel& launcher, const TSpiderSetup& setup = nullptr);
void GoSongsTube(TzpQuandrel& launcher, const TSpiderSetup& setup = nullptr);

}  // namespace zp
