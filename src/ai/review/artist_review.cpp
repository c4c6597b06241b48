/*
 * Settles unverified artists in batches with the help of a chat model. AIAssistUnverifiedArtists
 * first merges flipped names, then selects untested artists by song count and hands each row to
 * AIAssistUnverifiedArtistRow on several threads. A row gathers songs, similar verified names and
 * web text, asks the model for one name, and weighs the answer against the database before it
 * verifies, renames, merges or leaves the artist. The threads share the batch's stop flag and
 * failure count, the global tallies and the lock taken around merges and renames. A dry run takes
 * the same decisions but skips the writes made here.
 */
#include "ai/review/artist_review.h"

#include "ai/clients/artist_filing_rules.h"
#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "ai/clients/ls_client.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/conversions.h"
#include "songbook/songbook_sql.h"

namespace zp {

using songbook_sql::I;
using songbook_sql::S;

const char16_t* const ArtistReviewModelName = u"Qwen/Qwen3.8-27B-FP8";
// When set, this function receives the idle time in milliseconds and is called in place of Sleep.
std::function<void(Int64 ms)> ArtistReviewSleeper;

namespace {

constexpr const char16_t* kCRLF = u"\r\n";

void IdleSleep() {
  if (ArtistReviewSleeper)
    ArtistReviewSleeper(ArtistReviewIdleSleepMs);
  else
    Sleep(ArtistReviewIdleSleepMs);
}

// The query must return a column called name. No rows give an empty string, which callers use to
// tell that there is nothing to list.
UnicodeString Lines(Tkvnxdb* db, const UnicodeString& query) {
  UnicodeString out;
  IPtr<IHolder<TSERowSet>> rs = db->ReadQueryH(query);
  for (Int64 y = 0; y < rs->o()->GetRowCount(); ++y)
    out += u"  - " + rs->o()->GetValuesByFieldName_Str(u"name", y) + kCRLF;
  return out;
}

// The longest and second-longest words (4 characters or more) of the name's key, earlier words winning
// ties.
void LongestWords(const UnicodeString& key, UnicodeString& longest, UnicodeString& second) {
  size_t at = 0;
  while (at < key.size()) {
    size_t end = key.find(u' ', at);
    if (end == UnicodeString::npos) end = key.size();
    const UnicodeString w = key.substr(at, end - at);
    at = end + 1;
    // Also drops the empty words that doubled spaces produce.
    if (w.size() < 4) continue;
    // The old longest word moves down to second place. "the rolling stones band" gives "rolling"
    // and then "stones": "the" is too short, and "band" with 4 letters doesn't beat the 6 of
    // "stones".
    if (w.size() > longest.size()) {
      second = longest;
      longest = w;
    } else if (w.size() > second.size()) {
      second = w;
    }
  }
}

// Peels matching outer quotes layer by layer and trims after each: "'Abba'" becomes Abba, while
// "Abba' stays as it is because its ends differ.
UnicodeString Unquoted(UnicodeString a) {
  while (a.size() >= 2 && (a.front() == u'"' || a.front() == u'\'') && a.back() == a.front())
    a = Trim(UnicodeStringView(a).substr(1, a.size() - 2));
  return a;
}

bool HasLineBreak(const UnicodeString& s) {
  return s.find(u'\r') != UnicodeString::npos || s.find(u'\n') != UnicodeString::npos;
}

UnicodeString Upper(const UnicodeString& s) {
  UnicodeString u = s;
  for (char16_t& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return u;
}

}  // namespace

// The web text is fenced by marker lines to keep it apart from the database entry, and the prompt
// ends on an open "Primary artist name >" for the model to complete.
UnicodeString ArtistReviewPrompt(const UnicodeString& webText, const UnicodeString& name, Int64 songs,
                                 const UnicodeString& songList, const UnicodeString& similarList) {
  UnicodeString p =
      u"You are filing artists in a karaoke song database. Decide the correct PRIMARY ARTIST name "
      u"for one database entry.\r\n\r\n";
  p += ArtistFilingRulesText;
  p += u"--BEGIN WEB SEARCH DATA--\r\n";
  p += webText + kCRLF + u"--END WEB SEARCH DATA--" + kCRLF + kCRLF;
  p += UnicodeString(u"DATABASE ENTRY (currently unverified)") + kCRLF + u"Artist name as filed: " + name +
       kCRLF;
  // The 20 named here has to match the limit of the song query in AIAssistUnverifiedArtistRow, or
  // the model is told a wrong list size.
  p += u"Songs filed under it (" + I(songs) + u" total, showing up to " + u"20" + u"):" + kCRLF + songList +
       kCRLF;
  if (!similarList.empty())
    p += UnicodeString(u"VERIFIED artists already in the database with similar names:") + kCRLF +
         similarList + kCRLF;
  p += UnicodeString(u"Answer with EXACTLY ONE LINE and nothing else:") + kCRLF;
  p += UnicodeString(
           u"- the correct primary artist name, written per the rules above. If the name as filed is "
           u"already correct, repeat it exactly as filed.") +
       kCRLF;
  p += UnicodeString(
           u"- if this is the same act as one of the VERIFIED database artists listed, answer with that "
           u"artist's name exactly as listed.") +
       kCRLF;
  p +=
      UnicodeString(
          u"- a single question mark (?) if you are not confident, or if the entry is NOT one single "
          u"act. THIS OVERRIDES THE RULES ABOVE: ") +
      u"answer ? when the \"artist\" is really a song title (the \"songs\" listed look like artist names), "
      u"when "
      u"it is a collaboration of " +
      u"separate artists (feat./featuring/with/vs/duet/&) rather than one group, when it is a compilation or "
      u"generic label " +
      u"(Various, Standard, Traditional, Karaoke, Soundtrack, Unknown), or when it is junk. Those are "
      u"handled "
      u"later, song by song." +
      kCRLF;
  p += UnicodeString(u"Do not explain. This is a terminal, not a human.") + kCRLF + u"Primary artist name >";
  return p;
}

void AIAssistUnverifiedArtistRow(TzpVospaBase& z, const TArtistStageStatus& status, Int64 row,
                                 TSERowSet& rows, bool dryRun, TArtistReviewBatch* batch) {
  // The flag is read only on entry, so rows already under way when the batch stops still run to
  // their end.
  if (batch && batch->Stopped.load()) return;
  const Int64 artistid = rows.GetValuesByFieldName_Int(u"artistid", row);
  const UnicodeString name = rows.GetValuesByFieldName_Str(u"name", row);
  const Int64 songs = rows.GetValuesByFieldName_Int(u"songs", row);
  const UnicodeString tag = u"[artist " + I(artistid) + u" \"" + name + u"\" " + I(songs) + u" songs] ";
  TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* db = h->o();
  // The lease keeps other workers off this artist; counted in days, 1.0 / 96 is 15 minutes (1440 /
  // 96). A dry run takes none. A refused lease ends the row without a tally or a mark.
  if (!dryRun && !z.TryGetLockLease(u"artiststage:" + I(artistid), z.LocalNow() + 1.0 / 96)) return;
  // The row set was read when the batch began, so the artist may have been verified or merged away
  // since then.
  if (db->FunctionQuery(u"select count(*) from artist where verified=0 and artistid=" + I(artistid),
                        Int64(0)) == 0)
    return;

  // "left" is the starting outcome, so a branch that finds too little evidence only has to set the
  // note.
  UnicodeString outcome = u"left", proposed, note;
  Int64 searchMs = 0, modelMs = 0;
  bool transportFailed = false;
  try {
    const UnicodeString songList =
        Lines(db, u"select name from song where artistid=" + I(artistid) + u" order by name limit " + u"20");
    UnicodeString longest, second, similar;
    LongestWords(ArtistStageNameKey(name), longest, second);
    // A name without a word of 4 characters or more gets no similar list. With two such words a
    // candidate must contain both, which narrows the match.
    if (!longest.empty()) {
      UnicodeString q = u"select name from artist where verified=1 and artistid<>" + I(artistid) +
                        u" and name like " + S(u"%" + longest + u"%");
      if (!second.empty()) q += u" and name like " + S(u"%" + second + u"%");
      similar = Lines(db, q + u" order by length(name), artistid limit 12");
    }
    UnicodeString web;
    const Int64 searchStart = GetTicker();
    // A failed search has its own handler because the model can still be asked, just with empty
    // web text.
    try {
      web = TLSClient::CreateH(APGet(u"langsearch_key", u""))->o()->SearchSummary(name + u" music artist");
    } catch (const std::exception& e) {
      status(tag + u"LANG SEARCH FAIL! " + ExceptionMessage(e));
      web.clear();
    }
    // Caps the web part of the prompt at 6000 UTF-16 units.
    if (web.size() > 6000) web.resize(6000);
    searchMs = GetTimeSince(searchStart);

    TModelHost model = GPTP->FindModel(0, 400);
    model.Name = ArtistReviewModelName;
    auto chat = TStatefulChatClient::CreateH(GetVantorelKey());
    TStatefulChatClient* c = chat->o();
    c->SetModel(model);
    // Low values for both settings keep the answers close to repeatable.
    c->Temperature = 0.02f;
    c->TopP = 0.02f;
    c->AddChat(TChatHistoryRecord::Nu(u"user", ArtistReviewPrompt(web, name, songs, songList, similar)));
    const Int64 modelStart = GetTicker();
    c->LimitGPTResponsesToSingleLine();
    UnicodeString answer = Trim(c->SubmitSimple());
    // A multi-line answer gets one more try in the same conversation; if that fails too, the check
    // below leaves the artist undecided.
    if (HasLineBreak(answer)) {
      c->AddChat(TChatHistoryRecord::Nu(
          u"user",
          u"*ERR This is a terminal. ONE line only: the artist name, or ?\r\nPrimary artist name >"));
      answer = Trim(c->SubmitSimple());
    }
    modelMs = GetTimeSince(modelStart);
    answer = Unquoted(answer);
    proposed = answer;
    // "?" is the prompt's own sign for no single act. An answer that is empty, has several lines,
    // contains a bar or exceeds 120 units is treated the same way.
    if (answer.empty() || answer == u"?" || HasLineBreak(answer) ||
        answer.find(u'|') != UnicodeString::npos || answer.size() > 120) {
      note = u"model could not name one single act";
    } else if (answer == name) {
      // This needs an exact match; an answer that differs only in letter case goes on to the
      // similarity checks below.
      outcome = u"verified";
      note = u"name already correct";
      if (!dryRun) z.VerifyArtist(artistid, true);
    } else {
      const double sim = ArtistStageNameSimilarity(name, proposed);
      // Looks for another artist that already has the proposed name, a verified one first and then
      // the lowest artistid. Leaving out the artist itself matters where the collation matches its
      // own name in another case.
      IPtr<IHolder<TSERowSet>> ex =
          db->ReadQueryH(u"select artistid, name, verified from artist where name=" + S(proposed) +
                         u" and artistid<>" + I(artistid) + u" order by verified desc, artistid limit 1");
      if (ex->o()->GetRowCount() > 0) {
        const Int64 x = ex->o()->GetValuesByFieldName_Int(u"artistid", 0);
        const UnicodeString n = ex->o()->GetValuesByFieldName_Str(u"name", 0);
        Int64 shared = 0;
        // The song comparison is made only when the names alone don't decide, so a note with
        // similarity 0.85 or more shows shared-titles=0 without any count having been made.
        if (sim < 0.85) shared = ArtistStageSongOverlap(z, artistid, x);
        // Either close names or two common titles justify a merge: similarity 0.70 merges with 2
        // shared titles but not with 1.
        if (sim >= 0.85 || shared >= 2) {
          outcome = u"merged";
          // From here on the stored spelling counts, so the status line and the mark name the
          // artist that really exists.
          proposed = n;
          note = u"into artistid " + I(x) + u" similarity=" + FloatPrecision(sim, 2) + u" shared-titles=" +
                 I(shared);
          if (!dryRun) {
            // Rows run in parallel, so the target is checked again under the lock: another row may
            // have merged it away since the lookup.
            auto lock = z.ReviewLock->o()->LockI();
            if (db->FunctionQuery(u"select count(*) from artist where artistid=" + I(x), Int64(0)) >= 1)
              z.MergeArtists(artistid, x, false);
            // The merge is judged by whether the source artist is gone. Only then is the target
            // verified and the correction recorded; otherwise the outcome falls back to "left".
            if (db->FunctionQuery(u"select count(*) from artist where artistid=" + I(artistid), Int64(0)) ==
                0) {
              z.VerifyArtist(x, true);
              z.SubmitCorrection(x, u"ai-artist", name, n, false, false, 0);
            } else {
              outcome = u"left";
              note = u"merge into artistid " + I(x) + u" did not happen (target changed underneath)";
            }
          }
        } else {
          note = u"model said \"" + proposed + u"\" (exists) but evidence is weak: similarity=" +
                 FloatPrecision(sim, 2) + u" shared-titles=" + I(shared);
        }
      } else if (sim >= 0.6) {
        // A name new to the database has no songs to compare, so similarity alone decides, from
        // 0.6 upwards.
        outcome = u"renamed";
        note = u"similarity=" + FloatPrecision(sim, 2);
        if (!dryRun) {
          auto lock = z.ReviewLock->o()->LockI();
          z.MergeOrRenameArtist(artistid, proposed);
          // The name may now belong to a different artistid than the one passed in, so it is
          // looked up again; 0 means that no artist has it.
          const Int64 id = db->FunctionQuery(
              u"select artistid from artist where name=" + S(proposed) + u" order by artistid limit 1",
              Int64(0));
          if (id != 0) {
            z.VerifyArtist(id, true);
            z.SubmitCorrection(id, u"ai-artist", name, proposed, false, false, 0);
          } else {
            outcome = u"left";
            note = u"rename to \"" + proposed + u"\" did not take";
          }
        }
      } else {
        note = u"model said \"" + proposed + u"\" (new) but it is too unlike the filed name: similarity=" +
               FloatPrecision(sim, 2);
      }
    }
  } catch (const EChatTransport& e) {
    // Kept apart from other errors because a transport failure must be neither tallied nor marked.
    transportFailed = true;
    note = u"error: " + ExceptionMessage(e);
  } catch (const std::exception& e) {
    // The outcome may already say "verified", "renamed" or "merged" when a database call raises,
    // so it is set back before the tally and the mark.
    outcome = u"left";
    note = u"error: " + ExceptionMessage(e);
  }

  const UnicodeString timing = u"  [search " + FloatPrecision(static_cast<double>(searchMs) / 1000.0, 1) +
                               u"s, model " + FloatPrecision(static_cast<double>(modelMs) / 1000.0, 1) +
                               u"s]";
  if (transportFailed) {
    // An outage of the chat service decides nothing: the artist stays selectable for a later run.
    status(UnicodeString(dryRun ? u"DRY RUN " : u"") + tag + u"NOT REVIEWED  (" + note + u")" + timing);
    // The count runs over all threads in order of completion, not per artist. Only the thread that
    // turns Stopped from false to true writes the closing line, so it appears once.
    if (batch && batch->TransportFailuresInRow.fetch_add(1) + 1 >= ArtistReviewTransportFailureLimit &&
        !batch->Stopped.exchange(true))
      status(u"artist stage 2: " + I(ArtistReviewTransportFailureLimit) +
             u" chat service failures in a row; ending this batch");
    return;
  }
  // Any row that gets past a transport failure breaks the streak, even one left undecided or ended
  // by another error.
  if (batch) batch->TransportFailuresInRow.store(0);
  // Dry runs are tallied as well, so their figures show what a real run would have decided.
  if (outcome == u"verified")
    ArtistStageTallyVerified.fetch_add(1);
  else if (outcome == u"renamed")
    ArtistStageTallyRenamed.fetch_add(1);
  else if (outcome == u"merged")
    ArtistStageTallyMerged.fetch_add(1);
  else
    ArtistStageTallyLeft.fetch_add(1);
  UnicodeString line = UnicodeString(dryRun ? u"DRY RUN " : u"") + tag + Upper(outcome);
  if (outcome == u"renamed" || outcome == u"merged") line += u" -> \"" + proposed + u"\"";
  if (!note.empty()) line += u"  (" + note + u")";
  status(line + timing);
  // The mark keeps the artist out of later batches, whatever the outcome, through the join on
  // artistaitest.
  if (!dryRun) ArtistStageMark(z, artistid, outcome, proposed, note);
}

// Returns true when the caller should come back for another batch; a dry run always returns false.
bool AIAssistUnverifiedArtists(TzpVospaBase& z, const TArtistStageStatus& status, bool dryRun, Int64 limit,
                               Int64 offset) {
  // Accepts an empty status function, so the row code can call it without a check. The row threads
  // call it too, so the function passed in must bear concurrent calls.
  const TArtistStageStatus log = [&](const UnicodeString& line) {
    if (status) status(line);
    Log(line);
  };
  bool exists;
  {
    TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
    exists = h->o()->FunctionQuery(
                 u"select count(*) from information_schema.tables where "
                 u"table_schema=database() and table_name='artistaitest'",
                 Int64(0)) > 0;
  }
  // A dry run doesn't create the table; while it is missing, the query below leaves out the join
  // and the test on it.
  if (!exists && !dryRun) {
    z.MyMutate(
        u"create table if not exists artistaitest (artistid bigint not null primary key, tested datetime, "
        u"outcome varchar(20), proposed varchar(255), note varchar(255))");
    exists = true;
  }
  auto stage2Sum = [] {
    return ArtistStageTallyVerified.load() + ArtistStageTallyRenamed.load() + ArtistStageTallyMerged.load() +
           ArtistStageTallyLeft.load();
  };
  // The tallies are global and carry over between calls, so only the difference from this value
  // tells whether this batch decided anything.
  const Int64 before = stage2Sum();
  const Int64 merged = ArtistStageMergeFlipped(z, log, dryRun, static_cast<NativeInt>(limit));
  Int64 size = dryRun ? 25 : 400;
  // A limit of 0 or less keeps the default of 25 rows for a dry run and 400 otherwise.
  if (limit > 0) size = limit;
  // The inner join on song means that an artist without songs is never selected.
  UnicodeString q =
      u"select a.artistid as artistid, a.name as name, count(s.songid) as songs from artist a join song "
      u"s on s.artistid=a.artistid ";
  if (exists) q += u"left join artistaitest t on t.artistid=a.artistid ";
  q += u"where a.verified=0 ";
  if (exists) q += u"and t.artistid is null ";
  // Leaves out names with exactly one comma whose flipped form belongs to another artist, since
  // those are the flip merge's business. A name like "A, B, C" has two commas and stays in.
  q += u"and not (a.name like '%,%' and a.name not like '%,%,%' and exists (select 1 from artist v " +
       UnicodeString(u"where v.artistid<>a.artistid and v.name = ") + ArtistStageFlipSQL(u"a.name") + u")) ";
  // The artistid breaks ties between equal song counts, which gives the dry run's offset a steady
  // order to page through.
  q += u"group by a.artistid, a.name order by songs desc, a.artistid limit " + I(size);
  // Only a dry run needs an offset: real runs mark their artists, so the next selection moves on
  // by itself.
  if (dryRun && offset > 0) q += u" offset " + I(offset);
  log(q);
  IPtr<IHolder<TSERowSet>> rows;
  {
    TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
    rows = h->o()->ReadQueryH(q);
  }
  TSERowSet* r = rows->o();
  if (r->GetRowCount() == 0) {
    log(u"artist stage 2: no untested unverified artists left");
    // Sleeps only when the flip merge found nothing either; after merges the method returns true
    // at once, as they may have changed what can be selected.
    if (merged == 0 && !dryRun) IdleSleep();
    return merged > 0 && !dryRun;
  }
  log(u"artist stage 2: " + I(r->GetRowCount()) + u" artist(s) in this batch, largest has " +
      I(r->GetValuesByFieldName_Int(u"songs", 0)) + u" songs");
  TArtistReviewBatch batch;
  r->IterateMT(1,
               [&](Int64 y) {
                 // The row code queries the database before its own try block begins, so errors
                 // from there are caught here and cost one row instead of the batch.
                 try {
                   AIAssistUnverifiedArtistRow(z, log, y, *r, dryRun, &batch);
                 } catch (const std::exception& e) {
                   log(u"artist stage 2: row " + I(y) + u" failed: " + ExceptionMessage(e));
                 }
               },
               {fxLimit8Threads});
  log(u"AIAssistUnverifiedArtists tallies (this run): inverted-merged=" +
      I(ArtistStageTallyFlipMerged.load()) + u" verified=" + I(ArtistStageTallyVerified.load()) +
      u" renamed=" + I(ArtistStageTallyRenamed.load()) + u" merged=" + I(ArtistStageTallyMerged.load()) +
      u" left-for-song-stage=" + I(ArtistStageTallyLeft.load()));
  if (dryRun) return false;
  // If every row was skipped or hit a transport failure, the tallies haven't moved, and the pause
  // keeps a caller that loops on true from spinning.
  if (stage2Sum() == before) IdleSleep();
  return true;
}

}  // namespace zp
