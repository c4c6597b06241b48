#include "songbook/spiders/song_book_spiders.h"

#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list_routines.h"

namespace zp {

namespace {

UnicodeString Enc(const UnicodeString& s) {
  return UTF8ToString(UrlEncode(s));
}

// The text after the first marker at or after from, up to the next end marker; false when either is
// missing. next is where the scan goes on (after the end marker).
bool Between(const UnicodeString& s, size_t from, const UnicodeString& start, const UnicodeString& end,
             UnicodeString& out, size_t& next) {
  const size_t a = s.find(start, from);
  if (a == UnicodeString::npos) return false;
  const size_t b = s.find(end, a + start.size());
  if (b == UnicodeString::npos) return false;
  out = s.substr(a + start.size(), b - a - start.size());
  next = b + end.size();
  return true;
}

}  // namespace

UnicodeString SiteAddress(const UnicodeString& base, const UnicodeString& path) {
  if (base.empty()) return path;
  if (base.back() == u'/') return base + path;
  return base + u"/" + path;
}

// ---- TSongBooksSpider ----

UnicodeString TSongBooksSpider::SiteURL(const UnicodeString& path) const {
  return SiteAddress(Spider.SongBooksSiteURL, path);
}

void TSongBooksSpider::Crawl() {
  UseApp = true;
  Cookies.Clear();
  PreCrawl();
  CrawlRecursive(u"", 0);
}

void TSongBooksSpider::LoginApp() {
  auto lock = LockI();
  Log(u"logging into songbooksapp");
  const THTTPResults r =
      BrowserPost(SiteURL(u"pg/index.php"), u"Email=" + Spider.SongBooksAppEmail + u"&Password=" +
                                                Enc(Spider.SongBooksAppPassword) + u"&action=login");
  Log(IntToStr(r.ResultCode) + u" " + cEnc(r.Content));
  AppLoginJSON = StrToJSONH(r.Content);
}

UnicodeString TSongBooksSpider::AppPIndex() {
  if (!AppLoginJSON) return {};
  TJSON* p = AppLoginJSON->o()->FindMember(u"PIndex");
  return p ? p->GetAsString() : UnicodeString();
}

void TSongBooksSpider::SelectShowApp() {
  const THTTPResults r =
      BrowserPost(SiteURL(u"pg/index.php"), u"ShowID=" + Enc(ShowID) + u"&PIndex=" + Enc(AppPIndex()) +
                                                u"&PushToken=&Device=Android&Version=1.50&action=SelectShow");
  Log(IntToStr(r.ResultCode) + u" " + cEnc(r.Content));
  AppShowJSON = StrToJSONH(r.Content);
}

UnicodeString TSongBooksSpider::SearchApp(const UnicodeString& srch) {
  const THTTPResults r =
      BrowserPost(SiteURL(u"pg/index.php"), u"SearchText=" + srch + u"&showid=" + Enc(ShowID) + u"&PIndex=" +
                                                Enc(AppPIndex()) + u"&Kiosk=0&action=Search");
  Log(IntToStr(r.ResultCode) + u" " + cEnc(r.Content));
  return r.Content;
}

void TSongBooksSpider::Login() {
  auto lock = LockI();
  Log(u"logging into songbooksonline");
  const THTTPResults r =
      BrowserGet(SiteURL(u"index.php?Email=" + Enc(Spider.SongBooksSiteEmail) + u"&Password=" +
                         Enc(Spider.SongBooksSitePassword) + u"&action=login&submit=Login&rememberme=FALSE"));
  Log(IntToStr(r.ResultCode));
}

void TSongBooksSpider::PreCrawl() {
  if (UseApp) {
    LoginApp();
    SelectShowApp();
    return;
  }
  Login();
  Log(u"selecting show " + cEnc(ShowID));
  const THTTPResults r =
      SpiderGet(SiteURL(u"index.php?ShowID=" + Enc(ShowID) + u"&action=SelectShow&submit=Continue"));
  Log(IntToStr(r.ResultCode));
}

std::vector<TSongBookShow> TSongBooksSpider::CrawlShowList() {
  Login();
  return {};
}

TShouldSearch TSongBooksSpider::ShouldSearch(const UnicodeString& term) {
  const UnicodeString pattern = gvs(Variant(LowerCase(term) + u"%"));
  auto db = NeedRWH(nrBookBuilding, 20);
  const Int64 a =
      db->o()->FunctionQuery(u"select count(*) from artist where (name) like " + pattern, Int64(0));
  const Int64 s = db->o()->FunctionQuery(u"select count(*) from song where (name) like " + pattern, Int64(0));
  const Int64 n = a + s;
  if (n == 0) return ssSkip;
  return n <= CatalogueSplit ? ssYes : ssRecurse;
}

void TSongBooksSpider::CrawlRecursive(const UnicodeString& prefix, NativeInt depth) {
  ForXFake(
      0, static_cast<Int64>(SpiderSearchAlphabet.size()), 1,
      [&](Int64 i) {
        const UnicodeString term = prefix + SpiderSearchAlphabet[static_cast<size_t>(i)];
        for (int attempt = 0; attempt < 4; ++attempt) {
          try {
            TermTick = GetTicker();
            switch (ShouldSearch(term)) {
              case ssSkip:
                break;
              case ssRecurse:
                CrawlRecursive(term, depth + 1);
                break;
              case ssYes: {
                bool tooGeneral = false, skipped = false;
                auto list = CrawlSearchResults(term, tooGeneral, skipped);
                if (list->o()->GetCount() > 0) {
                  if (!tooGeneral)
                    PushTransFile(*list->o(), BookID);
                  else
                    CrawlRecursive(term, depth + 1);
                }
                if (!skipped) RecordSearchThrottle(BookID, term);
                break;
              }
            }
            return;
          } catch (const std::exception& e) {
            const auto* ex = dynamic_cast<const Exception*>(&e);
            Log(u"`cC`Bad Stuff: " + cEnc(ex ? ex->Message() : UTF8ToString(e.what())) + u"`cF`");
            Pause(attempt * 500);
          }
          // A fresh login before the next attempt; its own failure ends the crawl.
          if (attempt < 3) PreCrawl();
        }
      },
      TForXOptions{fxNoCPUExpense});
}

IPtr<IHolder<TStringList>> TSongBooksSpider::CrawlSearchResults(const UnicodeString& term, bool& tooGeneral,
                                                                bool& skipped) {
  tooGeneral = false;
  skipped = false;
  auto result = NewStringListH();
  TStringList* list = result->o();
  const TDateTime last = GetTimeLastSearched(BookID, term);
  if (LocalNow() - last < ThrottleDays) {
    Log(u"  Skipping due to throttle " + cEnc(term));
    skipped = true;
    return result;
  }
  Log(u"Crawling Search: " + cEnc(term));
  const Int64 waited = GetTicker() - TermTick;
  if (waited < 1000) Pause(1000 - waited);

  const UnicodeString key = Enc(Trim(term));
  UnicodeString answer;
  if (UseApp)
    answer = SearchApp(key);
  else
    answer = SpiderGet(SiteURL(u"index.php?action=Search&SearchText=" + key + u"&submit=Search")).Content;
  const UnicodeString lower = LowerCase(answer);
  const bool hasSelection = lower.find(u"desired selection to send request") != UnicodeString::npos;
  const bool noResults = lower.find(u"notfounddiv") != UnicodeString::npos ||
                         lower.find(u"no selections found matching search") != UnicodeString::npos;
  const bool general =
      lower.find(u"search term(s) too general. first 200 matches returned.") != UnicodeString::npos;
  if (!hasSelection && !noResults) {
    skipped = true;
    return result;
  }
  tooGeneral = general && !noResults;
  if (noResults) return result;

  UnicodeString lastArtist;
  bool anyArtist = false;
  auto add = [&](const UnicodeString& artistText, const UnicodeString& titleText) {
    const UnicodeString artist = Trim(artistText);
    if (!anyArtist || artist != lastArtist) {
      list->Add(artist);
      Log(cEnc(artist));
      lastArtist = artist;
      anyArtist = true;
    }
    const UnicodeString line = u"  " + Trim(titleText);
    list->Add(line);
    Log(cEnc(line));
  };
  if (UseApp) {
    static const UnicodeString entry = u"<h2 id=\"searchdiv";
    size_t at = answer.find(entry);
    while (at != UnicodeString::npos) {
      size_t p = answer.find(u'>', at + entry.size());
      if (p == UnicodeString::npos) break;
      size_t q = answer.find(u'<', p + 1);
      if (q == UnicodeString::npos) break;
      const UnicodeString title = answer.substr(p + 1, q - p - 1);
      p = answer.find(u"<p style=\"", q);
      if (p == UnicodeString::npos) break;
      p = answer.find(u'>', p + 10);
      if (p == UnicodeString::npos) break;
      q = answer.find(u'<', p + 1);
      if (q == UnicodeString::npos) break;
      add(answer.substr(p + 1, q - p - 1), title);
      at = answer.find(entry, q);
    }
  } else {
    static const UnicodeString form = u"<form id=\"form1\"";
    auto lines = NewStringListH();
    lines->o()->SetText(answer);
    for (NativeInt li = 0; li < lines->o()->GetCount(); ++li) {
      const UnicodeString line = lines->o()->GetStrings(li);
      const size_t f = line.find(form);
      if (f == UnicodeString::npos) continue;
      size_t h = line.find(u"<h2>", f + form.size());
      while (h != UnicodeString::npos) {
        const size_t e = line.find(u"</h2>", h + 4);
        if (e == UnicodeString::npos) break;
        const UnicodeString title = line.substr(h + 4, e - h - 4);
        const size_t next = line.find(u"<h2>", e + 5);
        const size_t hid = line.find(u"hidden;\">", e + 5);
        // A title without its artist paragraph before the next title is skipped.
        if (hid != UnicodeString::npos && (next == UnicodeString::npos || hid < next)) {
          const size_t pe = line.find(u"</p>", hid + 9);
          if (pe == UnicodeString::npos) break;
          UnicodeString artist = line.substr(hid + 9, pe - hid - 9);
          for (size_t w = artist.find(u" W-Vocal"); w != UnicodeString::npos; w = artist.find(u" W-Vocal"))
            artist.erase(w, 8);
          add(artist, title);
          h = line.find(u"<h2>", pe + 4);
        } else {
          h = next;
        }
      }
    }
  }
  Log(IntToStr(std::max<Int64>(list->GetCount() - 1, 0)) + u" songs found.");
  return result;
}

// ---- TKararaokeBookAppSpider ----

void TKararaokeBookAppSpider::Crawl() {
  ForX(
      0, static_cast<Int64>(SpiderLetterAlphabet.size()), 1,
      [this](Int64 i) {
        const char16_t letter = SpiderLetterAlphabet[static_cast<size_t>(i)];
        try {
          CrawlLetter(letter);
        } catch (const std::exception& e) {
          const auto* ex = dynamic_cast<const Exception*>(&e);
          Log(ClassName() + u" " + cEnc(ImportCode) + u" letter " + UnicodeString(1, letter) + u" failed: " +
              cEnc(ex ? ex->Message() : UTF8ToString(e.what())));
        }
      },
      TForXOptions{fxNoCPUExpense});
}

void TKararaokeBookAppSpider::CrawlLetter(char16_t letter) {
  const UnicodeString l(1, letter);
  Log(ClassName() + u" " + cEnc(ImportCode) + u" crawling letter " + l);
  // The letter is percent-encoded: "&" and the space would break the query otherwise.
  const THTTPResults r =
      SpiderRequest(*this, Spider, u"GET",
                    SiteAddress(Spider.KaraokeBookAppURL,
                                Enc(ImportCode) + u"/ajaxbrowse?letter=" + Enc(l) + u"&browseBy=artist"),
                    u"", nullptr);
  auto holder = NewStringListH();
  TStringList* list = holder->o();
  if (r.ResultCode == 200) {
    TJSONHolder doc = StrToJSONH(r.Content);
    TJSON* data = doc->o()->FindMember(u"data");
    UnicodeString lastArtist;
    bool any = false;
    const NativeInt n = data ? data->GetICount() : 0;
    for (NativeInt i = 0; i < n; ++i) {
      TJSON* e = data->ElementAt(i);
      TJSON* song = e ? e->FindMember(u"song") : nullptr;
      if (!song) continue;
      auto lines = NewStringListH();
      lines->o()->SetText(song->GetAsString());
      if (lines->o()->GetCount() < 2) continue;
      const UnicodeString artist = lines->o()->GetStrings(0);
      const UnicodeString second = lines->o()->GetStrings(1);
      const size_t dash = second.find(u" - ");
      if (dash == UnicodeString::npos) continue;
      if (!any || artist != lastArtist) {
        list->Add(artist);
        lastArtist = artist;
        any = true;
      }
      list->Add(u"  " + second.substr(dash + 3));
    }
  }
  PushTransFile(*list, BookID);
}

// ---- TSongBooksLiveSpider ----

UnicodeString TSongBooksLiveSpider::ParseHiddenFormParams(const UnicodeString& sBody) {
  static const UnicodeString input = u"<input type=\"hidden\"";
  UnicodeString out;
  size_t at = sBody.find(input);
  while (at != UnicodeString::npos) {
    const size_t tagEnd = sBody.find(u'>', at);
    const size_t next = sBody.find(input, at + input.size());
    // The name and value are read inside this input's tag only; an input without them is skipped.
    const UnicodeString tag =
        sBody.substr(at, tagEnd == UnicodeString::npos ? UnicodeString::npos : tagEnd - at);
    UnicodeString name, value;
    size_t dummy = 0;
    if (Between(tag, 0, u"name=\"", u"\"", name, dummy) &&
        Between(tag, 0, u"value=\"", u"\"", value, dummy)) {
      const UnicodeString pair = name + u"=" + Enc(value);
      Log(cEnc(pair));
      out += (out.empty() ? u"" : u"&") + pair;
    }
    at = next;
  }
  return out;
}

void TSongBooksLiveSpider::Crawl() {
  const UnicodeString home = SiteAddress(Spider.SongBooksLiveURL, u"");
  const UnicodeString book = SiteAddress(Spider.SongBooksLiveURL, u"ViewBook.aspx");
  THTTPResults r = SpiderGet(home);
  UnicodeString hidden = ParseHiddenFormParams(r.Content);
  r = SpiderPost(home, u"__LASTFOCUS=&__EVENTTARGET=&__EVENTARGUMENT=&ctl00$MainContent$txtAccountName=" +
                           Enc(AccountName) + u"&ctl00$MainContent$cmdView=View&" + hidden);
  if (r.ResultCode >= 400) Log(cEnc(r.Content));
  SaveTextAtomically(SongBookWorkFolder() + u"junk.html", r.Content);
  hidden = ParseHiddenFormParams(r.Content);
  r = SpiderGet(book);
  hidden = ParseHiddenFormParams(r.Content);
  if (r.Content.find(u"Enter search") == UnicodeString::npos)
    throw ECritical(u"unexpected result from sonbookslive");
  const UnicodeString post = u"__LASTFOCUS=" + UnicodeString(u"&") + hidden + u"&__EVENTTARGET=" +
                             u"&__EVENTARGUMENT=" + u"&cmdListAll.x=41" + u"&cmdListAll.y=54" +
                             u"&txtSearchBox=dick";
  Log(u"---topost---");
  Log(cEnc(post));
  r = SpiderPost(book, post);
  hidden = ParseHiddenFormParams(r.Content);
  r = SpiderGet(home);
  hidden = ParseHiddenFormParams(r.Content);
  Log(cEnc(r.Content));
}

}  // namespace zp
