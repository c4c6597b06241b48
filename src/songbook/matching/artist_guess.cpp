// The artist guesses from outside sources: the agreement of the four guesses, the seed list, the
// Wikipedia title of a web search (cached in the public index), MusicBrainz's artist rows of the public
// index, and the split of a name that joins several catalogue artists.
#include "songbook/matching/artist_guess.h"

#include <algorithm>

#include "data/backend/name_pair_features.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/html_url.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/strings/string_parse.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/spiders/catalogue_spiders.h"
#include "songbook/spiders/crawler.h"
#include "songbook/token_index.h"

namespace zp {

using matching::I;
using matching::S;
using matching::Text;

// ---- the record ----

void TMultiArtistGuess::Calc() {
  const UnicodeString g[4] = {GoogleGuess, MBrainzGuess, SeedGuess, WikiGuess};
  IPtr<IHolder<TStringList>> t[4];
  for (int i = 0; i < 4; ++i) t[i] = ParseIntoTokens(g[i]);
  const auto match = [&](int a, int b, bool ignoreCase) {
    return StringListMatchAnyOrder(t[a]->o(), t[b]->o(), ignoreCase);
  };
  AllAgree = match(0, 1, false) && match(1, 2, false) && match(2, 3, false);
  AllAgreeIgnoringCase = match(0, 1, true) && match(1, 2, true) && match(2, 3, true);
  TwoAgree = false;
  for (int a = 0; a < 4 && !TwoAgree; ++a)
    for (int b = a + 1; b < 4 && !TwoAgree; ++b) TwoAgree = match(a, b, true);
  const auto commas = [](const UnicodeString& s) { return std::count(s.begin(), s.end(), u','); };
  const auto mb = commas(g[1]);
  MBrainzListsMore = mb > commas(g[0]) || mb > commas(g[2]) || mb > commas(g[3]);
  WikiSaysArtist = false;
  for (const char16_t* w : {u"artist", u"singer", u"vocalist", u"musician", u"songwriter"})
    if (WikiClassification == w) WikiSaysArtist = true;
  if (TwoAgree) {
    if (MBrainzListsMore) {
      Artist = g[1];
    } else {
      int score[4];
      for (int i = 0; i < 4; ++i) {
        score[i] = 1;
        for (int j = 0; j < 4; ++j)
          if (j != i && g[j] == g[i]) ++score[i];
      }
      int best = 0;
      for (int i : {1, 3, 2})
        if (score[i] > score[best]) best = i;
      Artist = g[best];
    }
  }
  if (LowerCase(g[0]) != u"popular on the web" && t[0]->o()->GetCount() == 1) Artist = g[0];
}

// ---- the search page ----

TWikiFinding ReadWikiSearchPage(const UnicodeString& page) {
  TWikiFinding f;
  const UnicodeString lower = LowerCase(page);
  size_t best = UnicodeString::npos;
  for (const char16_t* w : {u"band", u"artist", u"group", u"singer", u"songwriter", u"vocalist", u"musician",
                            u"duo", u"project"}) {
    const size_t at = lower.find(w);
    if (at < best) {
      best = at;
      f.Classification = w;
    }
  }
  UnicodeString kept, marker;
  if (const size_t em = page.find(u"</em>"); em != UnicodeString::npos) {
    kept = page.substr(0, em);
    marker = u"<span>";
  } else if (const size_t wp = page.find(u" - Wikipedia"); wp != UnicodeString::npos) {
    kept = page.substr(0, wp);
    marker = u">";
  } else {
    return f;
  }
  f.Marker = true;
  const size_t at = kept.rfind(marker);
  if (at != UnicodeString::npos) f.Name = HTMLToPlainText(kept.substr(at + marker.size()));
  return f;
}

namespace {

// The page's bytes as text, as its Content-Type says (UTF-8 unless another charset is declared or the
// bytes are not UTF-8), at most WikiPageLimit characters.
UnicodeString PageText(const THTTPResults& r) {
  UnicodeString text;
  auto* memory = r.Stream ? dynamic_cast<TCustomMemoryStream*>(r.Stream->o()) : nullptr;
  if (memory && memory->GetSize() > 0) {
    const size_t n = std::min(static_cast<size_t>(memory->GetSize()), TzpVospaBase::WikiPageLimit);
    bool legacy = false;
    text = DecodePageBytes(std::string_view(reinterpret_cast<const char*>(memory->GetMemory()), n),
                           r.ContentType, legacy);
  } else {
    text = r.Content;
  }
  if (text.size() > TzpVospaBase::WikiPageLimit) text.resize(TzpVospaBase::WikiPageLimit);
  return text;
}

// The address of a web search for q on the search page of the setting.
UnicodeString WebSearchAddress(const UnicodeString& page, const UnicodeString& q) {
  return page + (page.find(u'?') == UnicodeString::npos ? u"?q=" : u"&q=") + UTF8ToString(UrlEncode(q));
}

}  // namespace

// ---- the guesses ----

UnicodeString TzpVospaBase::Seed_GuessArtist(const UnicodeString& aname) {
  std::vector<UnicodeString> words;
  for (UnicodeString w : SplitAtBlanks(aname)) {
    w.erase(std::remove(w.begin(), w.end(), u','), w.end());
    if (w.size() >= 4) words.push_back(w);
  }
  if (words.empty()) words.push_back(aname);
  UnicodeString where;
  for (const UnicodeString& w : words)
    where = AOR(where, u" or ", u" (lowerUTF8(artist) like (" + S(u"%" + LowerUnicode(w) + u"%") + u"))");
  IPtr<IHolder<TSERowSet>> h = NeedCH_DBH(nrBookBuilding, -2)
                                   ->o()
                                   ->ReadQueryH(u"select distinct artist from thirdparty where " + where);
  TSERowSet* rs = h->o();
  if (rs->GetRowCount() == 0) return u"";
  std::vector<std::pair<double, UnicodeString>> rows;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString a = Text(rs->GetValues(0, y));
    rows.emplace_back(NamesSimilarity(a, aname), a);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& p, const auto& q) { return p.first > q.first; });
  return rows.front().second;
}

UnicodeString TzpVospaBase::Wiki_GetInfo(const UnicodeString& aname, UnicodeString& classification) {
  classification.clear();
  {
    IPtr<IHolder<TSERowSet>> h = NeedCH_DBH(nrBookBuilding, -2)
                                     ->o()
                                     ->ReadQueryH(
                                         u"select name as artist, name2 as classification from isd "
                                         u"where indexservice='wiki' and searchedFor=" +
                                         S(aname));
    TSERowSet* rs = h->o();
    if (rs->GetRowCount() > 0) {
      classification = Text(rs->GetValuesByFieldName(u"classification", 0));
      return Text(rs->GetValuesByFieldName(u"artist", 0));
    }
  }
  const Int64 ban = googleBanTick.load();
  if (ban > 0 && WebSearchTick() - ban < WebSearchBanMs) return u"";
  const UnicodeString page = Trim(APGet(u"google_search_url", u""));
  if (page.empty()) {
    Log(u"no web-search page (setting google_search_url): no Wikipedia guess for " + cEnc(aname));
    return u"";
  }
  const THTTPResults r = Get(WebSearchAddress(page, aname + u" wiki music"));
  const bool refused = r.ResultCode != 200;
  if (refused) {
    Log(u"GOOGLE BAN!");
    googleBanTick.store(WebSearchTick());
  }
  const TWikiFinding f = ReadWikiSearchPage(PageText(r));
  if (!f.Marker) Log(u"no match for wikipedia - " + cEnc(aname));
  classification = f.Classification;
  // A refused search is no answer: nothing is recorded, so the name is asked again after the ban.
  if (!refused)
    AddPublicIndex(u"wiki", aname, f.Name, u"artist", f.Classification, u"classification", u"", u"", 0);
  return f.Name;
}

UnicodeString TzpVospaBase::SuggestArtistNameFromMBrainz(const UnicodeString& name) {
  const UnicodeString q = u"select name from isd where indexservice='musicbrainz' and searchedFor=" +
                          S(name) + u" order by ranking limit 1";
  const UnicodeString found = NeedCH_DBH(nrBookBuilding, -2)->o()->FunctionQuery(q, UnicodeString());
  if (!found.empty()) return found;
  if (LocalNow() - GetTimeLastSearched(MBThrottleBook, u"name") <= MBThrottleDays) return u"";
  zp::Log(u"name=" + name);
  {
    TOwned<TMusicBrainzSpider> spider(New<TMusicBrainzSpider>());
    spider->TakeFrom(*this);
    spider->MB_SearchArtistAPI(name);
  }
  return NeedCH_DBH(nrBookBuilding, -2)->o()->FunctionQuery(q, UnicodeString());
}

UnicodeString TzpVospaBase::SuggestArtistNameFromMBrainz(Int64 aid) {
  const UnicodeString name =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->FunctionQuery(u"select name from artist where artistid=" + I(aid) + u" limit 1", UnicodeString());
  if (name.empty()) return u"";
  return SuggestArtistNameFromMBrainz(name);
}

NativeInt TzpVospaBase::MB_SearchArtistAPI(const UnicodeString& aname) {
  if (aname.empty()) return 0;
  return MB_CrawlAPI(aname, 100);
}

UnicodeString TzpVospaBase::SuggestMultipleArtists(const UnicodeString& sArtName) {
  std::vector<UnicodeString> tokens = SplitAtBlanks(sArtName);
  UnicodeString result;
  while (!tokens.empty()) {
    TArtistRec found;
    for (size_t n = tokens.size(); n >= 1 && found.ArtistID < 0; --n) {
      UnicodeString candidate;
      for (size_t i = 0; i < n; ++i) candidate = AOR(candidate, u" ", tokens[i]);
      found = FindSimilarArtist(candidate, true, 0.9, true);
    }
    if (found.ArtistID < 0) break;
    // The found artist's words leave the list, from its end backwards.
    const std::vector<UnicodeString> theirs = SplitAtBlanks(found.Name);
    bool removed = false;
    for (size_t i = tokens.size(); i-- > 0;)
      for (const UnicodeString& w : theirs)
        if (AreNamesSimilar(tokens[i], w, 0.85f)) {
          tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
          removed = true;
          break;
        }
    result = AOR(result, u"|", found.Name);
    // A find that takes no word away would be found again with the same words: the search ends.
    if (!removed) break;
  }
  return result;
}

}  // namespace zp
