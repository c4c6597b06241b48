#include "songbook/spiders/catalogue_spiders.h"

#include <mutex>
#include <random>

#include "data/rowset/sql_literals.h"
#include "data/sql/xml_tools.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/html_url.h"
#include "songbook/spiders/song_book_spiders.h"

namespace zp {

namespace {

UnicodeString Enc(const UnicodeString& s) {
  return UTF8ToString(UrlEncode(s));
}

UnicodeString Lit(const UnicodeString& s) {
  return gvs(Variant(s));
}

}  // namespace

// ---- TKarafunCrawler ----

void TKarafunCrawler::Crawl() {
  for (const char16_t c : SpiderSearchAlphabet) {
    const UnicodeString ch(1, c);
    if (LocalNow() - GetTimeLastSearched(BookID, ch) <= ThrottleDays) continue;
    TPagingGuard guard(*this, u"KaraFun search " + cEnc(ch), Spider.PageCap);
    FGuard = &guard;
    for (Int64 page = 1;; ++page) {
      if (page > Spider.PageCap) {
        guard.Admit(page, {});
        break;
      }
      if (CrawlPage(
              SiteAddress(Spider.KarafunURL, u"search/?query=" + Enc(ch) + u"&page=" + IntToStr(page))) == 0)
        break;
    }
    FGuard = nullptr;
    RecordSearchThrottle(BookID, ch);
  }
  zp::Log(u"finished with karafun");
}

LongInt TKarafunCrawler::CrawlPage(const UnicodeString& url) {
  static const UnicodeString titleMark = u"song__title-container \">";
  static const UnicodeString artistMark = u"song__artist-container\">";
  LongInt count = 0;
  try {
    const THTTPResults r = SpiderGet(url);
    const UnicodeString& body = r.Content;
    // A page that repeats the one before it (a site that ignores "page=") ends the paging.
    if (FGuard) {
      const size_t pagePos = url.rfind(u"&page=");
      const Int64 page = pagePos == UnicodeString::npos ? 1 : StrToInt64Def(url.substr(pagePos + 6), 1);
      if (!FGuard->Admit(page, body)) return 0;
    }
    UnicodeString lastArtist;
    size_t at = body.find(titleMark);
    while (at != UnicodeString::npos) {
      const size_t start = at + titleMark.size();
      const size_t close = body.find(u"</div>", start);
      if (close == UnicodeString::npos) break;
      const size_t open = body.find(u"<div>", start);
      const size_t end = open != UnicodeString::npos && open < close ? open : close;
      UnicodeString title = body.substr(start, end - start);
      const size_t nextTitle = body.find(titleMark, close + 6);
      const size_t a = body.find(artistMark, close + 6);
      // A title whose artist is missing before the next title is skipped.
      if (a == UnicodeString::npos || (nextTitle != UnicodeString::npos && a > nextTitle)) {
        at = nextTitle;
        continue;
      }
      const size_t aEnd = body.find(u"</div>", a + artistMark.size());
      if (aEnd == UnicodeString::npos) break;
      UnicodeString artist = body.substr(a + artistMark.size(), aEnd - a - artistMark.size());
      // Plain text: the tags dropped and the character references read ("&amp;" is "&").
      title = Trim(HTMLDecode(HTMLToPlainText(Trim(title))));
      artist = Trim(HTMLDecode(HTMLToPlainText(Trim(artist))));
      if (artist != lastArtist) {
        Log(cEnc(artist));
        lastArtist = artist;
      }
      Log(u"  " + cEnc(title));
      ++count;
      RecordSong(BookID, artist, title);
      at = body.find(titleMark, aEnd + 6);
    }
  } catch (const std::exception& e) {
    zp::Log(u"*************** FAILED to crawl " + url + u" *********** " + ExceptionMessage(e));
  }
  return count;
}

// ---- TSongsTubeSpider ----

std::vector<std::pair<UnicodeString, UnicodeString>> SongsTubeCards(const UnicodeString& html,
                                                                    const UnicodeString& endMarker) {
  static const UnicodeString startMarker = u"<div class=\"container-fluid\">";
  static const UnicodeString card = u"<div class=\"card";
  static const UnicodeString href = u"<a href=\"";
  std::vector<std::pair<UnicodeString, UnicodeString>> out;
  const size_t s = html.find(startMarker);
  if (s == UnicodeString::npos) return out;
  const size_t e = html.find(endMarker, s + startMarker.size());
  if (e == UnicodeString::npos) return out;
  const UnicodeString list = html.substr(s + startMarker.size(), e - s - startMarker.size());
  for (size_t at = list.find(card); at != UnicodeString::npos; at = list.find(card, at)) {
    const size_t h = list.find(href, at + card.size());
    if (h == UnicodeString::npos) break;
    const size_t q = list.find(u'"', h + href.size());
    if (q == UnicodeString::npos) break;
    const size_t gt = list.find(u'>', q);
    if (gt == UnicodeString::npos) break;
    const size_t lt = list.find(u'<', gt + 1);
    if (lt == UnicodeString::npos) break;
    out.emplace_back(list.substr(h + href.size(), q - h - href.size()),
                     Trim(TSongsTubeSpider::FixStr(list.substr(gt + 1, lt - gt - 1))));
    at = lt;
  }
  return out;
}

UnicodeString TSongsTubeSpider::FixStr(const UnicodeString& s) {
  static const UnicodeString dash = u"\u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u20AC\u009D";
  static const UnicodeString quote = u"\u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u201E\u00A2";
  UnicodeString out = s;
  for (size_t at = out.find(dash); at != UnicodeString::npos; at = out.find(dash, at + 1))
    out.replace(at, dash.size(), u"-");
  for (size_t at = out.find(quote); at != UnicodeString::npos; at = out.find(quote, at + 1))
    out.replace(at, quote.size(), u"'");
  return out;
}

UnicodeString TSongsTubeSpider::URL(const UnicodeString& path) const {
  return SiteAddress(Spider.SongsTubeURL, path);
}

void TSongsTubeSpider::Crawl() {
  QuickMutate(u"alter table thirdparty_n  ON CLUSTER 'sar'  delete where party=" + Lit(u"songstube"));
  Log(u"crawling symbols");
  CrawlURL(u"artist_symbol.php");
  ForX(
      97, 123, 1, [this](Int64 c) { CrawlURL(u"artist_letter.php?artist=" + UnicodeString(1, char16_t(c))); },
      TForXOptions{fxNoCPUExpense});
}

void TSongsTubeSpider::CrawlURL(const UnicodeString& url) {
  CrawlPage(GetCached(URL(url)).Content);
}

void TSongsTubeSpider::CrawlPage(const UnicodeString& html) {
  const auto cards = SongsTubeCards(html, u"<!-- end artist list -->");
  ForX(
      0, static_cast<Int64>(cards.size()), 1,
      [&](Int64 i) {
        const auto& [link, name] = cards[static_cast<size_t>(i)];
        const size_t dash = link.find(u'-');
        if (dash == UnicodeString::npos) return;
        try {
          CrawlSongsURL(name, u"artist.php?id=" + Enc(link.substr(0, dash)));
        } catch (const std::exception& e) {
          Log(u"error crawling songs for artist " + cEnc(ExceptionMessage(e)));
        }
      },
      TForXOptions{fxNoCPUExpense, fxLimit64Threads});
}

void TSongsTubeSpider::CrawlSongsURL(const UnicodeString& artist, const UnicodeString& url) {
  const THTTPResults r = GetCached(URL(url));
  Log(u"crawl songs of artist " + cEnc(artist));
  CrawlSongsPage(artist, r.Content);
}

void TSongsTubeSpider::CrawlSongsPage(const UnicodeString& artist, const UnicodeString& html) {
  const UnicodeString corrected = GetCorrectedArtist(artist);
  std::vector<UnicodeString> batch;
  auto commit = [&] {
    UnicodeString q = u"insert into thirdparty values ";
    for (size_t i = 0; i < batch.size(); ++i) q += (i ? u"," : u"") + batch[i];
    // The table lives only in the column store.
    NeedCH_DBH(nrBookBuilding, -2)->o()->WriteQuery(q);
    batch.clear();
  };
  auto tuple = [&](const UnicodeString& song) {
    return u"(" + chKeys(static_cast<Int64>(batch.size())) + u"," + Lit(artist) + u"," + Lit(corrected) +
           u"," + Lit(song) + u"," + Lit(song) + u"," + Lit(u"songstube") + u")";
  };
  for (const auto& card : SongsTubeCards(html, u"<!-- end songs list -->")) {
    batch.push_back(tuple(card.second));
    if (static_cast<NativeInt>(batch.size()) > BatchLimit) commit();
  }
  batch.push_back(tuple(u""));
  commit();
}

// ---- MusicBrainz, the service object's routines ----

namespace {

THTTPResults MBGet(TzpVospaBase& z, const TSpiderSettings& s, const UnicodeString& url) {
  z.Log(u"GET " + cEnc(RedactPasswords(url)));
  return SpiderRequest(z, s, u"GET", url, u"", nullptr);
}

NativeInt MBReadPage(TzpVospaBase& z, const UnicodeString& url, const UnicodeString& body,
                     NativeInt startRank) {
  const size_t t = body.find(u"<table");
  if (t == UnicodeString::npos) return 0;
  const size_t te = body.find(u"</table>", t);
  const UnicodeString table =
      body.substr(t + 6, te == UnicodeString::npos ? UnicodeString::npos : te - t - 6);
  size_t at = table.find(u"<tr");
  if (at == UnicodeString::npos) return 0;
  at += 3;  // past the header row's start
  NativeInt rank = startRank, count = 0;
  for (;;) {
    const size_t tr = table.find(u"<tr", at);
    if (tr == UnicodeString::npos) break;
    const size_t bdi = table.find(u"<bdi>", tr + 3);
    if (bdi == UnicodeString::npos) break;
    const size_t td = table.find(u"<td>", bdi + 5);
    if (td == UnicodeString::npos) break;
    const size_t tdEnd = table.find(u"</td>", td + 4);
    if (tdEnd == UnicodeString::npos) break;
    const UnicodeString text = table.substr(td + 4, tdEnd - td - 4);
    z.Log(u"Musicbrainz: " + cEnc(text));
    z.AddPublicIndex(u"musicbrainz", url, AmpDecode(text), u"artist", u"", u"", u"", u"", rank);
    ++count;
    ++rank;
    at = tdEnd + 5;
  }
  return count;
}

}  // namespace

NativeInt TzpVospaBase::MB_CrawlAPI(const UnicodeString& /*text*/, NativeInt /*limit*/) {
  return 0;
}

NativeInt TzpVospaBase::MB_CrawlURL(const UnicodeString& url, NativeInt startRank) {
  const THTTPResults r = MBGet(*this, TSpiderSettings::FromAppSettings(), url);
  return MBReadPage(*this, url, r.Content, startRank);
}

NativeInt TzpVospaBase::MB_CrawlPages(const UnicodeString& search) {
  const TSpiderSettings s = TSpiderSettings::FromAppSettings();
  if (GetTimeLastSearched(MBThrottleBook, search) + MBThrottleDays > LocalNow()) return 0;
  RecordSearchThrottle(MBThrottleBook, search);
  TPagingGuard guard(*this, u"MusicBrainz search " + cEnc(search), s.PageCap);
  NativeInt total = 0;
  for (Int64 page = 1;; ++page) {
    const UnicodeString url =
        SiteAddress(s.MusicBrainzURL, u"search?query=" + search +
                                          u"&type=artist&limit=100&method=indexed&page=" + IntToStr(page));
    if (page > s.PageCap) {
      guard.Admit(page, {});
      break;
    }
    const THTTPResults r = MBGet(*this, s, url);
    if (!guard.Admit(page, r.Content)) break;
    const NativeInt n = MBReadPage(*this, url, r.Content, 1);
    if (n == 0) break;
    total += n;
  }
  return total;
}

void TzpVospaBase::MB_CrawlSongAPI(const UnicodeString& search, NativeInt limit) {
  const TSpiderSettings s = TSpiderSettings::FromAppSettings();
  TSpiderCookies ownBrowser;
  thread_local std::mt19937_64 random{std::random_device{}()};
  Int64 offset = 0, total = 0;
  for (;;) {
    const UnicodeString url = SiteAddress(
        s.MusicBrainzURL, u"ws/2/recording?query=" + Enc(search) + u"&limit=" +
                              IntToStr(std::min<Int64>(limit, 1000)) + u"&offset=" + IntToStr(offset));
    THTTPResults r;
    {
      // One web-service request at a time in the process, pauses included.
      TNamedLockHold hold(u"musicbrainz");
      const TDateTime first = LocalNow();
      for (;;) {
        r = SpiderRequest(*this, s, u"GET", url, u"", &ownBrowser);
        if (r.ResultCode == 200) break;
        if ((LocalNow() - first) * 86400000.0 >= static_cast<double>(MBRetryWindowMs)) {
          Log(u"MusicBrainz: no answer to " + cEnc(url) + u" within " + IntToStr(MBRetryWindowMs) +
              u" ms; giving up");
          Log(u"MusicBrainz: " + IntToStr(total) + u" recordings");
          return;
        }
        Log(u"`cC`" + IntToStr(r.ResultCode) + u"`cf`");
        Pause(std::uniform_int_distribution<Int64>(4000, 18999)(random));
      }
    }
    auto doc = ParseXML(r.Content);
    if (offset == 0) total = doc->o()->ReadNode(u"metadata:recording-list.count", Int64(0));
    TXMLElement* meta = doc->o()->GetElements(u"metadata");
    TXMLElement* list = meta ? meta->GetElements(u"recording-list") : nullptr;
    const NativeInt n = list ? list->GetElementNameCount(u"recording") : 0;
    for (NativeInt j = 0; j < n; ++j) {
      TXMLElement* rec = list->GetElements(u"recording", j);
      TXMLElement* titleE = rec->GetElements(u"title");
      const UnicodeString title = titleE ? AmpDecode(titleE->GetValue()) : UnicodeString();
      TXMLElement* credits = rec->GetElements(u"artist-credit");
      const NativeInt nc = credits ? credits->GetElementCount() : 0;
      for (NativeInt k = 0; k < nc; ++k) {
        try {
          TXMLElement* artist = credits->GetElementsByIndex(k)->GetElements(u"artist");
          if (!artist) continue;
          TXMLElement* nameE = artist->GetElements(u"name");
          if (!nameE) continue;
          const UnicodeString name = AmpDecode(nameE->GetValue());
          TXMLElement* sortE = artist->GetElements(u"sort-name");
          const UnicodeString sortName = sortE ? AmpDecode(sortE->GetValue()) : name;
          AddPublicIndex(u"musicbrainz", AmpDecode(search), name, u"artist_of", title, u"song_of", sortName,
                         u"", offset + j);
        } catch (const std::exception& e) {
          Log(u"MusicBrainz: a credit of " + cEnc(title) + u" skipped: " + cEnc(ExceptionMessage(e)));
        }
      }
    }
    offset += 1000;
    if (!(total >= offset && offset < limit)) break;
  }
  Log(u"MusicBrainz: " + IntToStr(total) + u" recordings");
}

}  // namespace zp
