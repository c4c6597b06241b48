// The web-search client over the process-wide caching HTTP client.
#include "ai/clients/ls_client.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/html_url.h"
#include "net/http/cached_browser.h"
#include "net/http/gateway_settings.h"
#include "net/http/web_strings.h"

namespace zp {

UnicodeString MetasearchEndpoint() {
  // Blanks around the setting would otherwise end up inside the URL, since the callers append
  // their path directly to this value.
  return Trim(APGet(u"metasearch_url", u""));
}

UnicodeString LangSearchEndpoint() {
  return Trim(APGet(u"langsearch_url", u""));
}

namespace {

// Turns a missing global client into an exception instead of a null dereference. Search passes it
// on to its caller, while LocalSummary catches and logs it.
TCachedBrowser& Browser() {
  if (!GCachedBrowser) throw ECritical(u"the unit HTTPCached is not started");
  return *GCachedBrowser;
}

// The closing quote is left out, so an article whose class attribute goes on after "result" with
// further class names matches too.
const UnicodeString kMarker = u"<article class=\"result";

}  // namespace

IPtr<IHolder<TLSClient>> TLSClient::CreateH(const UnicodeString& apiKey) {
  auto* c = New<TLSClient>();
  c->ApiKey = apiKey;
  return MakeHolder(c);
}

TJSONHolder TLSClient::Search(const UnicodeString& query) {
  const UnicodeString url = LangSearchEndpoint() + u"/v1/web-search";
  // Tested before the request is made, because Post hands the key over together with the URL.
  if (!KeyMayTravelTo(url))
    throw ENetworkError(u"refused to send the web-search key in clear to " + URLHostOf(url));
  // JSONValueString supplies the quotes around the query as well as the escapes, which is why the
  // literal has none at that place.
  const UnicodeString body = u"{    \"query\": " + JSONValueString(Variant(query)) +
                             u",    \"freshness\": \"noLimit\",    \"summary\": true,    \"count\": 10}";
  const THTTPResultsEx r = Browser().Post(url, u"application/json", body, ApiKey, 1);
  return StrToJSONH(UnicodeStringView(r.Results.Content));
}

// Asks for JSON first and reads the HTML page only when the service answers with a status other
// than 200. Both ways write the same line format into one list, and the check at the end replaces
// a list without results by a single message.
IPtr<IHolder<TStringList>> TLSClient::LocalSummary(const UnicodeString& query, LongInt limit) {
  auto result = MakeHolder(New<TStringList>());
  TStringList* sl = result->o();
  const UnicodeString header = u"Search Results for :" + query;
  try {
    const UnicodeString base = MetasearchEndpoint() + u"/search?q=" + web::EncodeWebString(query);
    const THTTPResultsEx json = Browser().Get(base + u"&format=json", 0);
    const Int64 status = json.Results.StatusCode();
    // No answer at all (the connection or the transfer failed) is a failure, not a status.
    if (status == 0) throw ENetworkError(json.Results.Error);
    // A 200 answer without a "results" member does not lead to the HTML page; the list stays empty
    // and the closing message is used.
    if (status == 200) {
      TJSONHolder doc = StrToJSONH(UnicodeStringView(json.Results.Content));
      if (TJSON* results = doc->o()->FindMember(u"results")) {
        sl->Add(header);
        for (NativeInt i = 0; i < results->GetICount(); ++i) {
          if (limit >= 1 && i >= limit) break;
          TJSON* item = results->ElementAt(i);
          if (TJSON* t = item->FindMember(u"title")) sl->Add(u"Title: " + t->GetAsString());
          if (TJSON* c = item->FindMember(u"content")) sl->Add(u"Summary: " + c->GetAsString());
          sl->Add(u"---");
        }
      }
    } else {
      Log(u"LocalSummary: HTTP " + IntToStr(status) + u" for " + query + u", trying the HTML results page");
      // The same address without the format parameter, so the page answers the same query.
      const THTTPResultsEx page = Browser().Get(base, 0);
      const Int64 pageStatus = page.Results.StatusCode();
      if (pageStatus == 200) {
        const UnicodeString& text = page.Results.Content;
        size_t at = text.find(kMarker);
        if (at != UnicodeString::npos) sl->Add(header);
        LongInt blocks = 0;
        while (at != UnicodeString::npos) {
          if (limit > 0 && blocks >= limit) break;
          // The search starts behind the current marker, otherwise it would find the same one
          // again. A block runs up to the next marker, and the last block runs to the end of the
          // page.
          const size_t next = text.find(kMarker, at + kMarker.size());
          const UnicodeStringView block = UnicodeStringView(text).substr(
              at, next == UnicodeString::npos ? UnicodeString::npos : next - at);
          const size_t h3 = block.find(u"<h3>"), h3End = block.find(u"</h3>");
          // The 4 is the length of "<h3>". With the tag at 10 and "Cats" as its text, "</h3>"
          // stands at 18 and the length is 18 - 10 - 4 = 4.
          if (h3 != UnicodeString::npos && h3End != UnicodeString::npos && h3 < h3End)
            sl->Add(u"Title: " + Trim(HTMLToPlainText(block.substr(h3 + 4, h3End - h3 - 4))));
          const UnicodeString open = u"<p class=\"content\">";
          const size_t p = block.find(open);
          if (p != UnicodeString::npos) {
            // Searching from p skips the ends of paragraphs that come earlier in the block.
            const size_t pEnd = block.find(u"</p>", p);
            if (pEnd != UnicodeString::npos && pEnd > p)
              sl->Add(u"Summary: " +
                      Trim(HTMLToPlainText(block.substr(p + open.size(), pEnd - p - open.size()))));
          }
          sl->Add(u"---");
          ++blocks;
          at = next;
        }
      } else {
        Log(u"LocalSummary: HTML page HTTP " + IntToStr(pageStatus) + u" for " + query);
      }
    }
  } catch (const Exception& e) {
    // Entries added before the exception stay in the list and are still returned if there is more
    // than the header.
    Log(u"LocalSummary: " + e.Message() + u" for " + query);
  }
  // One line can only be the header, so it counts as nothing found. A result without title and
  // content still adds its "---" and is therefore kept.
  if (sl->GetCount() <= 1) {
    sl->Clear();
    sl->Add(u"No search results available for: " + query);
  }
  return result;
}

UnicodeString TLSClient::SearchSummary(const UnicodeString& query) {
  return LocalSummary(query, 10)->o()->GetText();
}

IPtr<IHolder<TStringList>> TLSClient::Research(const UnicodeString& query, const UnicodeString&,
                                               LongInt limit) {
  return LocalSummary(query, limit);
}

}  // namespace zp
