// The web-search client: short plain-text summaries of web search results for prompts (from the
// metasearch service, JSON answers with a fall-back to its HTML results page), and the LangSearch
// web-search API.
#pragma once

#include "foundation/formats/json.h"
#include "foundation/objects/better_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

// The endpoints (scheme and host): the settings "metasearch_url" and "langsearch_url" ("" when unset).
UnicodeString MetasearchEndpoint();
UnicodeString LangSearchEndpoint();

class TLSClient : public TBetterObject {
  ZP_CLASS(TLSClient, TBetterObject)
 public:
  static IPtr<IHolder<TLSClient>> CreateH(const UnicodeString& apiKey);
  // The LangSearch bearer key (only Search uses it).
  UnicodeString ApiKey;

  // One LangSearch request, its answer parsed; raises on every failure (an empty key among them).
  TJSONHolder Search(const UnicodeString& query);
  // "Search Results for :" + query, then "Title: ", "Summary: " and "---" lines for at most limit results
  // (all when limit is below 1); the single line "No search results available for: " + query when nothing
  // was found. Never raises.
  IPtr<IHolder<TStringList>> LocalSummary(const UnicodeString& query, LongInt limit);
  UnicodeString SearchSummary(const UnicodeString& query);
  IPtr<IHolder<TStringList>> Research(const UnicodeString& query, const UnicodeString& context,
                                      LongInt limit);
};

}  // namespace zp
