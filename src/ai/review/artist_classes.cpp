#include "ai/review/artist_classes.h"

#include <atomic>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "ai/clients/ls_client.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/small_types.h"
#include "songbook/search_updater.h"
#include "songbook/songbook_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using songbook_sql::I;
using songbook_sql::S;

const char16_t* const ArtistClassNames[16] = {u"Invalid",     u"Person",        u"Artist",  u"Band",
                                              u"FrontedBand", u"Soundtrack",    u"Musical", u"Duo",
                                              u"Supergroup",  u"Traditional",   u"Holiday", u"Jazz Standards",
                                              u"TV",          u"TV Soundtrack", u"Kids",    u"Other"};

namespace {

// Chat-service failures in a row after which no further artist of the run is started.
constexpr int kTransportFailureLimit = 3;

struct TClassRun {
  std::atomic<int> TransportFailuresInRow{0};
  std::atomic<bool> Stopped{false};
};

// Every occurrence of what (ASCII, letter case ignored) replaced by by.
UnicodeString ReplaceIgnoringCase(const UnicodeString& s, UnicodeStringView what, const UnicodeString& by) {
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  UnicodeString out;
  size_t at = 0;
  while (at < s.size()) {
    bool hit = at + what.size() <= s.size();
    for (size_t k = 0; hit && k < what.size(); ++k) hit = lower(s[at + k]) == lower(what[k]);
    if (hit) {
      out += by;
      at += what.size();
    } else {
      out += s[at++];
    }
  }
  return out;
}

UnicodeString Fill(const UnicodeString& q, const UnicodeString& name, const UnicodeString& web) {
  // One pass each, so that a name holding the other placeholder is not expanded again.
  return ReplaceIgnoringCase(ReplaceIgnoringCase(q, u"$$$ws1$$$", web), u"$$$ent1$$$", name);
}

UnicodeString Joined(std::initializer_list<const char16_t*> lines) {
  UnicodeString out;
  for (const char16_t* l : lines) {
    if (!out.empty()) out += u'\n';
    out += l;
  }
  return out;
}

void ClassifyRow(TzpVospaBase& z, TSERowSet& rows, Int64 row) {
  TModelHost model = GPTP->FindModel(0, 350);
  auto chat = TStatefulChatClient::CreateH(GetVantorelKey());
  TStatefulChatClient* c = chat->o();
  c->SetModel(model);
  c->Temperature = 0.02f;
  c->TopP = 0.02f;
  c->ChuffForTerminal();
  const Int64 artistid = rows.GetValuesByFieldName_Int(u"artistid", row);
  const UnicodeString name = NullStr(rows.GetValuesByFieldName(u"name", row));
  UnicodeString web;
  try {
    web = TLSClient::CreateH(u"")->o()->SearchSummary(u"music " + name);
  } catch (const std::exception&) {
    web = u"(web search unavailable)";
  }
  const UnicodeString genre = NullStr(rows.GetValuesByFieldName(u"genre", row));
  const UnicodeString q1 = ArtistClassQuestion1(name, web);
  const UnicodeString q2 = Fill(ArtistClassQuestion2(), name, web);
  z.Log(c->DebugPrompt());
  const Int64 kind = c->ReadIntRange(1, 2, q1);
  z.Log(c->DebugPrompt());
  Int64 cls = 0;
  if (kind == 1) cls = c->ReadIntRange(0, 15, q2);
  const UnicodeString now = gss(varDouble, Variant(static_cast<double>(z.LocalNow())));
  const UnicodeString update = u"update artist set dtf=" + now + u",classification=" +
                               S(ArtistClassNames[cls]) + u" where artistid=" + I(artistid);
  Log(update);
  z.NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(update);
  if (genre.empty()) {
    const UnicodeString answer =
        c->ReadString(u"We don't have a genre for this entry, specify a primary genre for this artist: ");
    z.NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"update artist set  dtf=" + gss(varDouble, Variant(static_cast<double>(z.LocalNow()))) +
                     u",genre=" + S(answer) + u" where artistid=" + I(artistid));
  }
}

}  // namespace

UnicodeString ArtistClassQuestion1(const UnicodeString& name, const UnicodeString& webData) {
  return Fill(Joined({u"WEB SEARCH DATA for ENTRY: ($$$ent1$$$)", u"$$$ws1$$$", u"END WEB SEARCH DATA",
                      u"*** WELCOME TO THE DATA ENTRY TERMINAL ***", u"*** you are connected at 300 baud ***",
                      u"Above is some RAW web search data to help you answer the following questions.",
                      u"Loading entry ... done", u"---",
                      u"We've found an song/artist/band/production entry that has no classification:",
                      u"$$$ent1$$$", u"First of all, is this actually an artist? Or is this a song?",
                      u"1) An Artist", u"2) A Song"}),
              name, webData);
}

UnicodeString ArtistClassQuestion2() {
  return Joined(
      {u"-- Help us decide how to classify this record", u"Enter your choice:",
       u"0) Invalid, this is actually a SONG NAME", u"1) Artist proper surname e.g. Holloway, Greta",
       u"2) Artist \"nick/stage name\", e.g. Kid Lumen", u"3) Band/Group",
       u"4) Band with Featured Frontmn e.g. Ray Dune & The Tides, Mara Vell and the Night Owls",
       u"5) Movie Soundtrack (not a musical)", u"6) Musical", u"7) Duo", u"8) Supergroup",
       u"9) Traditional Standards", u"10) Holiday Standards", u"11) Jazz Standards", u"12) TV Theme",
       u"13) Other TV Related (e.g. American Idol)", u"14) Children's", u"15) Other/Unknown/Ambiguous"});
}

void AIAssistUnclassifiedArtistsRow(TzpVospaBase& z, TSERowSet& rows, Int64 row) {
  ClassifyRow(z, rows, row);
}

void AIAssistUnclassifiedArtists(TzpVospaBase& z, const TArtistClassStatus& status) {
  IPtr<IHolder<TSERowSet>> rows =
      z.NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select * from artist where (isnull(classification) or classification=\"\") or "
              u"isnull(genre) or genre=\"\" order by dtf, artistid LIMIT 50");
  TSERowSet* r = rows->o();
  TClassRun run;
  r->IterateMT(1,
               [&](Int64 i) {
                 if (run.Stopped.load()) return;
                 if (status) status(u"Working on record " + I(i));
                 try {
                   ClassifyRow(z, *r, i);
                   run.TransportFailuresInRow.store(0);
                 } catch (const EChatTransport& e) {
                   if (run.TransportFailuresInRow.fetch_add(1) + 1 >= kTransportFailureLimit &&
                       !run.Stopped.exchange(true))
                     z.Log(u"AIAssistUnclassifiedArtists: " + I(kTransportFailureLimit) +
                           u" chat service failures in a row; no further artist this run: " +
                           ExceptionMessage(e));
                   throw;
                 }
               },
               {fxLimit4Threads});
}

void InstallArtistClassificationHook(TKSearchUpdater& updater) {
  updater.AIAssistUnclassifiedArtists = [](TzpQuandrel* z) {
    if (z) AIAssistUnclassifiedArtists(*z, nullptr);
  };
}

}  // namespace zp
