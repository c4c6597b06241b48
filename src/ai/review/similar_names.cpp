/*
 * Finds pending songs that closely resemble another song of the catalogue and lets a chat model
 * decide whether the two are merged. A pass reads the pending rows, loads the catalogue into one
 * vector and has workers scan it, each for its own pending song. A match above the bound becomes a
 * row of a shared pair set, which the row review turns into web searches, a prompt and at most one
 * merge. The merged song's Done flag then hides it from scans that have not reached it yet. The
 * vector must be filled before the first scan and keep its size.
 */
#include "ai/review/similar_names.h"

#include <algorithm>
#include <mutex>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "ai/clients/ls_client.h"
#include "ai/review/song_ai_tests.h"
#include "data/backend/name_helpers.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/number_text.h"
#include "foundation/strings/string_clean.h"
#include "songbook/search_updater.h"
#include "songbook/songbook_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using namespace songbook_sql;

namespace {

// The highest score the comparison of two lower-cased texts of these lengths can give: a prefix scores
// shorter/longer, and an edit distance of at least the length difference keeps any other pair at or
// below that. A little headroom covers the rounding of the score's own formula.
inline double LengthBound(size_t a, size_t b) {
  // Two empty texts would give 0/0 below; one empty text gives a bound of 0.
  if (a == 0 && b == 0) return 1;
  const size_t s = std::min(a, b), l = std::max(a, b);
  return static_cast<double>(s) / static_cast<double>(l) * (1 + 1e-9);
}

// Takes the larger ratio of the two prepared forms: Lower lengths 8 and 10 with NormalLower
// lengths 9 and 10 give about 0.9, not 0.8. A blank normal form leaves only the first ratio. Never
// gives 0, which the scan skips because its best similarity starts at 0.
inline double SimilarityBound(const TSimilarityName& a, const TSimilarityName& b) {
  if (a.Never || b.Never) return 0;
  const double first = LengthBound(a.Lower.size(), b.Lower.size());
  if (a.NormalBlank || b.NormalBlank) return first;
  return std::max(first, LengthBound(a.NormalLower.size(), b.NormalLower.size()));
}

// The option numbers are tied to AIAssistSimilarSongNamesRow, which reads an answer from 1 to 6
// and merges on 3 (keeps ent1) and 4 (keeps ent2). Reordering the options without changing that
// code would delete the wrong song.
const UnicodeString PromptTemplate =
    u"WEB SEARCH DATA for ENTRY-A: ($$$ent1$$$)\n"
    u"$$$ws1$$$\n"
    u"END WEB SEARCH DATA\n"
    u"WEB SEARCH DATA for ENTRY-B: ($$$ent2$$$)\n"
    u"$$$ws2$$$\n"
    u"END WEB SEARCH DATA\n"
    u"*** WELCOME TO THE DATA ENTRY TERMINAL ***\n"
    u"*** you are connected at 300 baud ***\n"
    u"Above is some RAW web search data to help you answer the following questions.\n"
    u"Loading entry ... done\n"
    u"---\n"
    u"We've identified these two song records that are filed differently but similar.\n"
    u"A) $$$ent1$$$\n"
    u"B) $$$ent2$$$\n"
    u"The database policy is that each song should have only ONE filing in the database.\n"
    u"Choose from the following options with the contextual help of the web search data:\n"
    u"1) \"$$$ent1$$$\" is a \"cover\" of \"$$$ent2$$$\"\n"
    u"2) \"$$$ent2$$$\" is a \"cover\" of \"$$$ent1$$$\"\n"
    u"3) \"$$$ent2$$$\" is misfiled and would be better filed as \"$$$ent1$$$\"\n"
    u"4) \"$$$ent1$$$\" is misfiled and would be better filed as \"$$$ent2$$$\"\n"
    u"5) The songs and/or artists are completely different and should be left alone\n"
    u"6) I don't have enough information to make a decision.\n"
    u"Enter your choice";

const UnicodeString MarkerLine = u"`ce`<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";

// The head must end with an open bracket, because the score and the closing bracket follow it
// directly.
UnicodeString PairLine(const UnicodeString& head, const TLightWeightStructure& a,
                       const TLightWeightStructure& b, double s) {
  return head + FloatPrecision(s, 2) + u"): `ce`" + cEnc(a.ArtistName) + u"`cf` - `cd`" + cEnc(a.SongName) +
         u"`cf` <-> `ce`" + cEnc(b.ArtistName) + u"`cf` - `cd`" + cEnc(b.SongName);
}

// Both queries of a pass start with this text, so their rows carry the same column aliases for
// Fill. The inner join leaves out songs without an artist row. Callers append their own clauses
// and must begin them with a space.
constexpr const char16_t* CatalogueFields =
    u"select song.name as songname, artist.name as artistname, song.songid as songid, artist.artistid as "
    u"artistid from song join artist on song.artistid=artist.artistid";

}  // namespace

// asPending must match the side the element takes in NamesSimilarity: true for the pending song
// (first argument), false for catalogue elements (second).
void TLightWeightStructure::Fill(Int64 songid, const UnicodeString& songName, const UnicodeString& artistName,
                                 bool asPending) {
  SongID = songid;
  SongName = songName;
  ArtistName = artistName;
  NormSongName = LimitToAnumeric(songName);
  NormArtistName = LimitToAnumeric(artistName);
  NormEntry = LimitToAnumeric(artistName + u" " + songName);
  Key = PrepareSimilarityName(NormEntry, asPending);
  Done.store(false, std::memory_order_relaxed);
}

TSimilarBest FindMostSimilarSong(const std::vector<TLightWeightStructure>& catalogue,
                                 const TLightWeightStructure& pending, const TSimilarBetterProc& better,
                                 Int64* compared) {
  TSimilarBest best;
  Int64 calls = 0;
  const Int64 n = static_cast<Int64>(catalogue.size());
  for (Int64 i = 0; i < n; ++i) {
    const TLightWeightStructure& c = catalogue[static_cast<size_t>(i)];
    if (c.SongID == pending.SongID || c.Done.load(std::memory_order_relaxed)) continue;
    // Skipping on equality loses nothing, since a candidate must score strictly higher to replace
    // the best. With a best of 0.9, lengths 10 and 20 bound the score at about 0.5 and the
    // costlier comparison is saved.
    if (SimilarityBound(pending.Key, c.Key) <= best.Similarity) continue;
    ++calls;
    const double s = NamesSimilarity(pending.Key, c.Key);
    // The strict test lets the earliest of several equal scores win, so the result follows
    // catalogue order.
    if (s > best.Similarity) {
      best.Similarity = s;
      best.Index = i;
      if (better) better(c, s);
    }
  }
  if (compared) *compared = calls;
  return best;
}

UnicodeString SimilarNamesEntryText(TzpVospaBase& z, Int64 songid, const UnicodeString& songName,
                                    const UnicodeString& artistName) {
  UnicodeString s = songName + u" [by] " + artistName;
  IPtr<IHolder<TSERowSet>> feats = z.GetFeatsOfSong(songid, true);
  // Without a feats row set the loop does not run and the entry is just song and artist.
  TSERowSet* f = feats ? feats->o() : nullptr;
  for (Int64 y = 0; f && y < f->GetRowCount(); ++y)
    s += u" [featuring] " + Text(f->GetValuesByFieldName(u"name", y));
  return s;
}

// Puts both questions to one chat, so the confirmation is asked with the first answer in its
// history. Failures leave as exceptions, and the calling pass tells a chat outage from other
// errors by their type.
bool AIAssistSimilarSongNamesRow(TzpVospaBase& z, Int64 row, TSERowSet& pairs,
                                 const std::function<void(Int64 songid)>& merged) {
  const TModelHost model = GPTP->FindModel(0, 350);
  IPtr<IHolder<TStatefulChatClient>> chatH = TStatefulChatClient::CreateH(GetVantorelKey());
  TStatefulChatClient* chat = chatH->o();
  chat->SetModel(model);
  // Low temperature and top-p keep the answers close to repeatable, which matters for a choice
  // that can delete a song.
  chat->Temperature = 0.02f;
  chat->TopP = 0.02f;
  chat->ChuffForTerminal();

  const Int64 song1 = Int(pairs.GetValuesByFieldName(u"songid1", row));
  const Int64 song2 = Int(pairs.GetValuesByFieldName(u"songid2", row));
  const UnicodeString ent1 =
      SimilarNamesEntryText(z, song1, Text(pairs.GetValuesByFieldName(u"songname1", row)),
                            Text(pairs.GetValuesByFieldName(u"artistname1", row)));
  const UnicodeString ent2 =
      SimilarNamesEntryText(z, song2, Text(pairs.GetValuesByFieldName(u"songname2", row)),
                            Text(pairs.GetValuesByFieldName(u"artistname2", row)));

  IPtr<IHolder<TLSClient>> ls = TLSClient::CreateH(u"");
  UnicodeString ws1, ws2;
  // Each search writes its own string; both must be finished before the prompt is filled in.
  Concur({[&] { ws2 = ls->o()->SearchSummary(ent2); }, [&] { ws1 = ls->o()->SearchSummary(ent1); }});

  UnicodeString prompt = PromptTemplate;
  // The entries go in before the web data, so text in the search results that looks like an entry
  // placeholder is not expanded.
  prompt = detail::ReplaceAllText(prompt, u"$$$ent1$$$", ent1, true);
  prompt = detail::ReplaceAllText(prompt, u"$$$ent2$$$", ent2, true);
  prompt = detail::ReplaceAllText(prompt, u"$$$ws1$$$", ws1, true);
  prompt = detail::ReplaceAllText(prompt, u"$$$ws2$$$", ws2, true);
  z.Log(chat->DebugPrompt());

  const Int64 choice = chat->ReadIntRange(1, 6, prompt);
  z.Log(chat->DebugPrompt() + u"\r\n" + MarkerLine);

  // Just these two answers can change the song book, and they need a second, explicit yes.
  if (choice == 3 || choice == 4) {
    const bool keepFirst = choice == 3;
    const UnicodeString& gone = keepFirst ? ent2 : ent1;
    const bool yes = chat->ReadBoolean(u"Are you sure? this cannot be undone and will result in " + gone +
                                       u" being deleted!");
    z.Log(chat->DebugPrompt() + u"\r\n" + MarkerLine);
    // Choice 3 moves song2 into song1, choice 4 song1 into song2. This must agree with the entry
    // named in the confirmation question.
    const Int64 from = keepFirst ? song2 : song1, into = keepFirst ? song1 : song2;
    if (yes) {
      Log(u"`cB`MERGE : `ce`" + cEnc(ent1) + (keepFirst ? u"`cf` <<<<<< `ce`" : u"`cf` >>>>>> `ce`") +
          cEnc(ent2));
      z.MergeSongs(from, into);
      // Called after MergeSongs, so a merge that throws does not hide the song from the other
      // scans.
      if (merged) merged(from);
      SetAITestBit(z, 2, into);
    } else {
      // On a refusal the song that would have gone is marked as tested. After choice 3 that is the
      // catalogue song, which later passes then do not read as pending.
      SetAITestBit(z, 2, from);
    }
  } else {
    // Cover answers (1 and 2) end here together with 5 and 6: both songs stay, and no merge or bit
    // is written.
    Log(u"`cB`DIFFERENT : `ce`" + cEnc(ent1) + u"`cf` <> `ce`" + cEnc(ent2));
  }
  return true;
}

bool AIAssistSimilarSongNames(TzpVospaBase& z, const TSimilarNamesLog&) {
  TDBHolder db = z.NeedRWH(nrBookBuilding, 20);
  // The 4 is the value of bit 2, which SetAITestBit(z, 2, ...) sets. A song with aitested 9 (bits
  // 0 and 3) is read, one with 13 is not, and null counts as 0.
  IPtr<IHolder<TSERowSet>> pendingH = db->o()->ReadQueryH(
      UnicodeString(CatalogueFields) +
      u" where (0=(coalesce(song.aitested,0) & 4)) order by song.name,artist.name limit " +
      I(SimilarNamesPendingLimit));
  TSERowSet& pending = *pendingH->o();
  const Int64 pendingCount = pending.GetRowCount();
  Log(u"`c9`AIAssistSimilarSongNames — " + I(pendingCount) + u" pending songs");
  if (pendingCount == 0) {
    Log(u"`c9`AIAssistSimilarSongNames — 0 pending, skipping full song catalog load");
    return false;
  }
  // No filter here: a pending song is compared with tested and untested songs alike, and its own
  // row is left out by id during the scan.
  IPtr<IHolder<TSERowSet>> catalogueH =
      db->o()->ReadQueryH(UnicodeString(CatalogueFields) + u" order by song.name,artist.name");
  TSERowSet& catalogueRows = *catalogueH->o();
  const Int64 total = catalogueRows.GetRowCount();

  TSERowSet* pairs = New<TSERowSet>();
  IPtr<IHolder<TSERowSet>> pairsH = MakeHolder(pairs);
  for (const char16_t* f :
       {u"songid1", u"songid2", u"songname1", u"songname2", u"artistname1", u"artistname2"})
    pairs->AddField()->Name = f;
  std::mutex pairsLock;

  // Sized once, up front: the atomic Done makes the elements neither copyable nor movable, so the
  // vector could not grow. Workers also hold references into it.
  std::vector<TLightWeightStructure> catalogue(static_cast<size_t>(total));
  Log(u"`c9`AIAssistSimilarSongNames START — " + I(total) + u" total songs, pending query next");
  // Row i fills element i, so no two workers write the same element and catalogue order stays
  // query order.
  catalogueRows.IterateMT(1, [&](Int64 i) {
    catalogue[static_cast<size_t>(i)].Fill(Int(catalogueRows.GetValuesByFieldName(u"songid", i)),
                                           Text(catalogueRows.GetValuesByFieldName(u"songname", i)),
                                           Text(catalogueRows.GetValuesByFieldName(u"artistname", i)), false);
  });

  const auto mergedAway = [&catalogue](Int64 songid) {
    for (TLightWeightStructure& c : catalogue)
      if (c.SongID == songid) c.Done.store(true, std::memory_order_relaxed);
  };

  std::atomic<bool> examined{false};
  // Chat outages in a row; at the limit the pass takes up no further song, and songs whose review met
  // an outage keep their bit clear so that a later pass reviews them.
  std::atomic<int> outages{0};
  pending.IterateMT(1, [&](Int64 row) {
    // Returning ends just this row; the remaining rows come through here too and return at once
    // with their bits clear.
    if (outages.load() >= SimilarNamesOutageLimit) return;
    const Int64 songid = Int(pending.GetValuesByFieldName(u"songid", row));
    // A song whose lease is not granted is passed over without setting its bit, so it stays
    // pending.
    if (!z.TryGetLockLease(u"similarnames " + I(songid), z.LocalNow() + 0.1)) return;
    Log(u"`c9`OUTER " + I(row));
    TLightWeightStructure own;
    own.Fill(songid, Text(pending.GetValuesByFieldName(u"songname", row)),
             Text(pending.GetValuesByFieldName(u"artistname", row)), true);
    const TSimilarBest best =
        FindMostSimilarSong(catalogue, own, [&](const TLightWeightStructure& c, double s) {
          Log(PairLine(u"`ca`similar PENDING (", own, c, s));
        });
    bool outage = false;
    // A score of exactly 0.85 does not qualify. The index test guards the vector access when no
    // candidate was found.
    if (best.Index >= 0 && best.Similarity > SimilarNamesBound) {
      const TLightWeightStructure& c = catalogue[static_cast<size_t>(best.Index)];
      Log(PairLine(u"`ca`similar FINAL (", own, c, best.Similarity));
      Int64 pairRow;
      {
        std::lock_guard<std::mutex> g(pairsLock);
        pairRow = pairs->AddRow();
        pairs->SetValuesByFieldName(u"songid1", pairRow, Variant(own.SongID));
        pairs->SetValuesByFieldName(u"songid2", pairRow, Variant(c.SongID));
        pairs->SetValuesByFieldName(u"songname1", pairRow, Variant(own.SongName));
        pairs->SetValuesByFieldName(u"songname2", pairRow, Variant(c.SongName));
        pairs->SetValuesByFieldName(u"artistname1", pairRow, Variant(own.ArtistName));
        pairs->SetValuesByFieldName(u"artistname2", pairRow, Variant(c.ArtistName));
      }
      try {
        AIAssistSimilarSongNamesRow(z, pairRow, *pairs, mergedAway);
        // A completed review resets the count, so scattered outages do not add up to the limit.
        outages.store(0);
      } catch (const EChatTransport& e) {
        outage = true;
        outages.fetch_add(1);
        Log(u"`cE`AIAssistSimilarSongNamesRow error for songid " + I(songid) + u": " + e.Message() +
            u" (chat service unreachable; the song stays pending)");
      } catch (const std::exception& e) {
        // Other errors leave outage false, so the song is marked below and not retried by later
        // passes.
        Log(u"`cE`AIAssistSimilarSongNamesRow error for songid " + I(songid) + u": " +
            UTF8ToString(e.what()));
      }
    }
    if (outage) return;
    // Reached by songs without a close match too; otherwise each pass would scan the catalogue for
    // them again.
    SetAITestBit(z, 2, songid);
    examined.store(true);
  });
  Log(u"`c9`AIAssistSimilarSongNames END — completed");
  return examined.load();
}

// The installed function captures nothing, so it does not depend on the lifetime of any local
// object. It dereferences z, which must not be null.
void InstallSimilarNamesReviewHook(TKSearchUpdater& updater) {
  updater.AIAssistSimilarSongNames = [](TzpQuandrel* z,
                                        const std::function<void(const UnicodeString&)>& log) {
    return AIAssistSimilarSongNames(*z, log);
  };
}

}  // namespace zp
