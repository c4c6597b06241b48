// The rotation's back-end store: the load that rebuilds the rotation from the live tables, the pending
// song picks that bridge a pick and its arrival in the back end, and the writes of paper performers and
// slips, penalties and the end of a performance.
//
// Every value of a statement passes through gvs/gss; every insert names its columns. No statement runs
// while the rotation's lock is held: the load queries first and takes the lock only to rebuild.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/date_text.h"
#include "library/catalogue/catalogue_ids.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}
UnicodeString Text(const UnicodeString& s) {
  return gvs(Variant(s));
}
UnicodeString DateText(TDateTime d) {
  return gss(varDate, Variant::FromDate(d));
}

constexpr TDateTime OneMinute = 1.0 / 1440;
constexpr TDateTime GroupRetryAfter = 0.003472222;
constexpr TDateTime MissedCallPenalty = 0.0027777778;

// The cells of a loaded row set. NULL (or an absent column) reads as 0, empty or false in every column:
// the schema sets userid and songid to NULL when the user or the song is deleted, and such a row must not
// stop the rotation from loading.
Int64 CellInt(const Variant& v) {
  if (v.VarType() == varInt64) return v.StoredInt();  // the usual cell, read without a call
  if (v.IsNull() || v.IsEmpty()) return 0;
  if (v.IsText() && Trim(v.StoredText()).empty()) return 0;
  return v.AsInt64();
}
double CellReal(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return 0;
  if (v.IsText() && Trim(v.StoredText()).empty()) return 0;
  return v.AsDouble();
}
UnicodeString CellStr(const Variant& v) {
  if (v.IsText()) return v.StoredText();
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}
TDateTime CellDate(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return 0;
  if (v.IsText()) {
    const UnicodeString s = Trim(v.StoredText());
    return s.empty() ? 0 : MySQLDateTimeToDateTime(s);
  }
  return v.AsDouble();
}

struct TRowReader {
  TSERowSet* Rows;
  Integer Field(UnicodeStringView name) const { return Rows->IndexOfField(name); }
  Variant At(Integer x, Int64 y) const { return x < 0 ? Variant::Null() : Rows->GetValues(x, y); }
  Int64 Int(Integer x, Int64 y) const { return CellInt(At(x, y)); }
  double Real(Integer x, Int64 y) const { return CellReal(At(x, y)); }
  TDateTime Date(Integer x, Int64 y) const { return CellDate(At(x, y)); }
};

// The same readings on one row of a row set whose fill has ended, without copying the cells.
struct TLoadedRow {
  const TSERowVals* Cells;
  const Variant& At(Integer x) const {
    static const Variant null = Variant::Null();
    return x >= 0 && static_cast<size_t>(x) < Cells->size() ? (*Cells)[static_cast<size_t>(x)] : null;
  }
  Int64 Int(Integer x) const { return CellInt(At(x)); }
  double Real(Integer x) const { return CellReal(At(x)); }
  bool Flag(Integer x) const { return Int(x) != 0; }
  UnicodeString Str(Integer x) const { return CellStr(At(x)); }
  TDateTime Date(Integer x) const { return CellDate(At(x)); }
};

// The performer rows in the load's order: perfid, then sortkey, then slipid, a NULL before every value
// (as MariaDB orders them). The rows are put in that order here and not by the server: an ORDER BY over
// columns of both tables makes MariaDB copy every joined row, all its columns, into a temporary table
// and sort that, which took longer than the rest of the load together.
std::vector<const TSERowVals*> InLoadOrder(TSERowSet* rows, Int64 n) {
  const Integer xPerf = rows->IndexOfField(u"perfid"), xSort = rows->IndexOfField(u"sortkey"),
                xSlip = rows->IndexOfField(u"rightslipid");
  struct TKey {
    Int64 Perf, Sort, Slip;
    bool HasSort, HasSlip;
    const TSERowVals* Cells;
  };
  std::vector<TKey> keys;
  keys.reserve(static_cast<size_t>(n));
  for (Int64 y = 0; y < n; ++y) {
    const TLoadedRow r{&rows->GetRowStruct(y)->Values};
    const Variant& sort = r.At(xSort);
    const Variant& slip = r.At(xSlip);
    keys.push_back({r.Int(xPerf), CellInt(sort), CellInt(slip), !sort.IsNull() && !sort.IsEmpty(),
                    !slip.IsNull() && !slip.IsEmpty(), r.Cells});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
    if (a.Perf != b.Perf) return a.Perf < b.Perf;
    if (a.HasSort != b.HasSort) return !a.HasSort;
    if (a.Sort != b.Sort) return a.Sort < b.Sort;
    if (a.HasSlip != b.HasSlip) return !a.HasSlip;
    return a.Slip < b.Slip;
  });
  std::vector<const TSERowVals*> order;
  order.reserve(keys.size());
  for (const TKey& k : keys) order.push_back(k.Cells);
  return order;
}

// One answer of a pipelined read: its rows, or why there are none.
struct TPipelinedAnswer {
  IPtr<IHolder<TSERowSet>> Rows;
  std::exception_ptr Failure;
};

// Sends every query before reading the first answer (one round trip for all of them), then reads every
// answer, also after one has failed, so that the connection goes back to its pool with nothing pending.
// A query that could not be sent, and every one after it, is answered with that failure.
// - whileWaiting runs once the queries are out, while the server works on them; what it raises is raised
//   after the answers have been read.
// - afterFirst runs on the first answer's rows before the next answer is read, while the server answers
//   the others; what it raises is that answer's failure.
std::vector<TPipelinedAnswer> ReadPipelined(Tkvnxdb* db, const std::vector<UnicodeString>& queries,
                                            const std::function<void()>& whileWaiting = {},
                                            const std::function<void(TSERowSet*)>& afterFirst = {}) {
  std::vector<TPipelinedAnswer> answers(queries.size());
  size_t sent = 0;
  try {
    for (; sent < queries.size(); ++sent) db->ReadQuery_Begin(queries[sent], 0);
  } catch (...) {
    for (size_t i = sent; i < queries.size(); ++i) answers[i].Failure = std::current_exception();
  }
  std::exception_ptr waitFailure;
  if (whileWaiting) {
    try {
      whileWaiting();
    } catch (...) {
      waitFailure = std::current_exception();
    }
  }
  for (size_t i = 0; i < sent; ++i) {
    try {
      answers[i].Rows = db->ReadQueryH_End();
      if (i == 0 && afterFirst) afterFirst(answers[i].Rows->o());
    } catch (...) {
      answers[i].Failure = std::current_exception();
    }
  }
  if (waitFailure) std::rethrow_exception(waitFailure);
  return answers;
}

// The performers of the load's rows (all of them in), in perfid order, with their waiting and sung slips.
// The media names of "unverified" slips are read from their params files here.
std::vector<TPerformer> PerformersOfRows(TSERowSet* rs, const TParamsFolders& folders, TDateTime now) {
  const Int64 n = rs->GetRowCount();
  const Integer xPerf = rs->IndexOfField(u"perfid"), xUser = rs->IndexOfField(u"userid"),
                xAnon = rs->IndexOfField(u"anonid"), xName = rs->IndexOfField(u"displayname"),
                xNotes = rs->IndexOfField(u"notes"), xTips = rs->IndexOfField(u"unspenttips"),
                xBanned = rs->IndexOfField(u"banneduntil"), xPen = rs->IndexOfField(u"timepenalties"),
                xInactive = rs->IndexOfField(u"inactive"), xWait = rs->IndexOfField(u"waitstarttime"),
                xSlip = rs->IndexOfField(u"rightslipid"), xSong = rs->IndexOfField(u"slipsong"),
                xArtist = rs->IndexOfField(u"slipartist"), xSongID = rs->IndexOfField(u"songid"),
                xCustom = rs->IndexOfField(u"customdisplayname"), xParams = rs->IndexOfField(u"paramfileid"),
                xPerformedAt = rs->IndexOfField(u"timeperformed"),
                xPerformed = rs->IndexOfField(u"performed"), xPitch = rs->IndexOfField(u"pitchsemitones");
  const std::vector<const TSERowVals*> ordered = InLoadOrder(rs, n);
  std::vector<TPerformer> fresh;
  size_t performers = 0;
  for (size_t i = 0; i < ordered.size(); ++i)
    performers += i == 0 || TLoadedRow{ordered[i]}.Int(xPerf) != TLoadedRow{ordered[i - 1]}.Int(xPerf);
  fresh.reserve(performers);
  TPerformer* cur = nullptr;
  Int64 lastPerf = 0;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const TLoadedRow r{ordered[i]};
    const Int64 perf = r.Int(xPerf);
    if (!cur || perf != lastPerf) {
      cur = &fresh.emplace_back();
      cur->Init(now);
      size_t rowsOfPerf = 1;
      while (i + rowsOfPerf < ordered.size() && TLoadedRow{ordered[i + rowsOfPerf]}.Int(xPerf) == perf)
        ++rowsOfPerf;
      cur->Songs.reserve(rowsOfPerf);
      cur->PerfID = perf;
      cur->UserID = r.Int(xUser);
      cur->AnonID = r.Int(xAnon);
      cur->Name = r.Str(xName);
      cur->Notes = r.Str(xNotes);
      cur->UnspentTips = r.Int(xTips);
      cur->BannedUntil = r.Date(xBanned);
      cur->TimePenalties = r.Date(xPen);
      cur->Inactive = r.Flag(xInactive);
      cur->WaitStart = r.Date(xWait);
      lastPerf = perf;
    }
    const Variant& slipID = r.At(xSlip);
    if (slipID.IsNull() || slipID.IsEmpty()) continue;
    TPerformerSong s;
    s.Init();
    s.SlipID = CellInt(slipID);
    s.Song = r.Str(xSong);
    s.Artist = r.Str(xArtist);
    const Int64 paramFileID = r.Int(xParams);
    const bool performed = r.Flag(xPerformed);
    // An "unverified" slip waiting to be sung shows its params file's media name.
    if (!performed && SameText(s.Song, u"unverified") && SameText(s.Artist, u"unverified")) {
      UnicodeString media = TzpRotation::ParamFileMediaName(paramFileID, folders);
      if (!media.empty()) {
        s.Song = std::move(media);
        s.Artist.clear();
      }
    }
    s.SongID = r.Int(xSongID);
    s.CustomDisplayName = r.Str(xCustom);
    s.SetParamFileID(paramFileID, folders);
    s.TimePerformed = r.Date(xPerformedAt);
    s.PitchSemitones = r.Real(xPitch);
    if (performed) {
      s.Performed = true;
      cur->SungSongs.push_back(std::move(s));
      ++cur->TimesSung;
      continue;
    }
    s.Performed = false;
    cur->Songs.push_back(std::move(s));  // as AddSong, without the copy
  }
  return fresh;
}

}  // namespace

// ---- the load ----

void TzpRotation::DB_LoadRotation(const TKJSession& session) {
  const Int64 venue = session.VenueID();
  const UnicodeString query =
      u"select lp.*,lps.*,lps.slipid as rightslipid from liveperformer lp left join liveperformersong lps on "
      u"lp.perfid=lps.perfid where lp.inactive=0 and lp.bookid=" +
      I(session.BookID()) + u" and lp.venueid=" + I(venue);
  Log(query);
  TDateTime readFailedAt;
  {
    auto l = LockI();
    readFailedAt = FGroupReadFailedAt;
  }
  const TDateTime now = Now();
  // The performers and slips, and (unless their last read failed a moment ago) the group links, the
  // manual order and the policy, in one round trip.
  const bool readGroups = readFailedAt == 0 || now - readFailedAt > GroupRetryAfter;
  std::vector<UnicodeString> queries{query};
  if (readGroups) {
    queries.push_back(
        u"select l.groupperfid,l.memberperfid,l.ord from liveperformerlink l join liveperformer g on "
        u"g.perfid=l.groupperfid and g.inactive=0 join liveperformer m on m.perfid=l.memberperfid and "
        u"m.inactive=0 where l.venueid=" +
        I(venue) + u" order by l.groupperfid,l.ord,l.memberperfid");
    queries.push_back(u"select perfid from liveperformerorder where venueid=" + I(venue) +
                      u" order by sortkey");
    queries.push_back(u"select * from liverotationpolicy where venueid=" + I(venue));
  }
  // The rows become performers before the lock is taken, as soon as they are in (the group answers are
  // on their way meanwhile); under it only what depends on the rotation's state is laid over them (who
  // is on stage and which of their slips is being sung, the pending picks, the links). Its log lines are
  // made there and written after it.
  std::vector<TPerformer> fresh;
  std::exception_ptr walkFailure;
  // The settings' folders of the slips' params files, read once for the whole load while the server
  // works on the queries.
  TParamsFolders folders;
  std::vector<TPipelinedAnswer> answers;
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    answers = ReadPipelined(
        db->o(), queries, [&] { folders = CurrentParamsFolders(); },
        [&](TSERowSet* rows) {
          rows->GetRowCount();  // a read that broke off raises here, as the answer's failure
          try {
            fresh = PerformersOfRows(rows, folders, now);
          } catch (...) {
            walkFailure = std::current_exception();
          }
        });
    if (!answers[0].Failure) {
      BackendOK(db->o()->GetContext());
    } else {
      // Read again the usual way (its retries, backoff and failure), then the groups after it, so that
      // a connection that failed under all four does not count as a failed read of the groups.
      IPtr<IHolder<TSERowSet>> rows = db->o()->ReadQueryH(query);
      const std::vector<UnicodeString> rest(queries.begin() + 1, queries.end());
      std::vector<TPipelinedAnswer> again =
          ReadPipelined(db->o(), rest, [&] { fresh = PerformersOfRows(rows->o(), folders, now); });
      for (size_t i = 0; i < again.size(); ++i) answers[i + 1] = std::move(again[i]);
    }
  }
  if (walkFailure) std::rethrow_exception(walkFailure);

  bool groupsRead = false, policyRow = false, waitColumn = false;
  std::vector<TPerformerLink> links;
  std::vector<Int64> order;
  TGroupPolicy policy = gpNone;
  bool manual = false;
  double penaltyMin = 10, waitMin = 0;
  if (readGroups) {
    try {
      for (size_t i = 1; i < answers.size(); ++i)
        if (answers[i].Failure) std::rethrow_exception(answers[i].Failure);
      const auto& lh = answers[1].Rows;
      TRowReader lr{lh->o()};
      const Integer g = lr.Field(u"groupperfid"), m = lr.Field(u"memberperfid"), o = lr.Field(u"ord");
      for (Int64 y = 0; y < lr.Rows->GetRowCount(); ++y)
        links.push_back({lr.Int(g, y), lr.Int(m, y), static_cast<LongInt>(lr.Int(o, y))});
      TRowReader orr{answers[2].Rows->o()};
      const Integer p = orr.Field(u"perfid");
      for (Int64 y = 0; y < orr.Rows->GetRowCount(); ++y) order.push_back(orr.Int(p, y));
      TRowReader pr{answers[3].Rows->o()};
      const Integer wx = pr.Field(u"groupwaitmin");
      waitColumn = wx >= 0;
      if (pr.Rows->GetRowCount() > 0) {
        policyRow = true;
        const Int64 gp = pr.Int(pr.Field(u"grouppolicy"), 0);
        policy = gp >= 0 && gp <= 3 ? static_cast<TGroupPolicy>(gp) : gpNone;
        manual = pr.Int(pr.Field(u"manualorder"), 0) != 0;
        penaltyMin = pr.Real(pr.Field(u"grouppenaltymin"), 0);
        if (waitColumn) waitMin = pr.Real(wx, 0);
      }
      groupsRead = true;
    } catch (const Exception& e) {
      policyRow = false;
      {
        auto l = LockI();
        FGroupReadFailedAt = now;
      }
      Log(u"[GROUP] could not read the rotation groups: " + e.Message());
    }
  }

  // Made under the lock: the lost stage's line, each performer's waiting slips as the log shows them and
  // the performers' order before and after the sort. The lines are put together and written after it,
  // and the rotation that was replaced is freed after it too.
  UnicodeString lostStage;
  std::vector<UnicodeString> slipTexts;
  std::vector<Int64> unsorted, sorted;
  std::vector<TPerformer> replaced;
  {
    auto l = LockI();
    const auto lockedAt = std::chrono::steady_clock::now();
    Int64 onStageID = OnStageID();
    if (onStageID == 0 && PerformanceLock && !FPerformers.empty() && KaraokeDeckPlaying &&
        KaraokeDeckPlaying())
      onStageID = FPerformers[0].PerfID;
    const PPerformer oldOnStage = onStageID != 0 ? FindExistingPerformerByPerfIDP(onStageID) : nullptr;
    for (TPerformer& p : fresh) {
      p.OnStage = onStageID != 0 && p.PerfID == onStageID;
      if (!p.OnStage || !oldOnStage) continue;
      // The slip being sung keeps its mark and goes first (several: the last one read first).
      std::vector<TPerformerSong> songs = std::move(p.Songs);
      p.Songs.clear();
      for (TPerformerSong& song : songs) {
        if (const TPerformerSong* old = oldOnStage->FindSongWithSlipID(song.SlipID))
          song.Performing = old->Performing;
        if (song.Performing)
          p.AddSongToFront(song);
        else
          p.AddSong(song);
      }
    }

    ApplyPendingLinks(fresh);
    if (groupsRead) {
      FLinks = std::move(links);
      if (!(FOrderChangedAt != 0 && now - FOrderChangedAt < OneMinute)) FOrder = std::move(order);
    }
    ApplyLinks(fresh);
    if (policyRow && (FPolicyChangedAt == 0 || now - FPolicyChangedAt > OneMinute)) {
      FGroupPolicy = policy;
      FManualOrder = manual;
      FGroupPenaltyMin = penaltyMin;
      FGroupWaitMin = waitMin;
    }
    if (groupsRead) FHasGroupWaitColumn = waitColumn;
    replaced = std::exchange(FPerformers, std::move(fresh));

    if (onStageID != 0) {
      bool found = false;
      for (const auto& p : FPerformers) found = found || p.OnStage;
      if (!found)
        lostStage = u"!!!DB_LOAD LOST ONSTAGE PERFORMER perfid=" + I(onStageID) +
                    u" -- row absent from reload (inactive? wrong venue/book?)";
    }
    // The sort moves performers, not their slips: one text per performer serves both lines.
    slipTexts.reserve(FPerformers.size());
    unsorted.reserve(FPerformers.size());
    for (const auto& p : FPerformers) {
      UnicodeString text;
      for (const auto& song : p.Songs) {
        text += I(song.SlipID);
        text += u':';
        text += song.Artist;
        text += u" - ";
        text += song.Song;
        text += u" | ";
      }
      slipTexts.push_back(std::move(text));
      unsorted.push_back(p.PerfID);
    }
    SortPerformers();
    sorted.reserve(FPerformers.size());
    for (const auto& p : FPerformers) sorted.push_back(p.PerfID);
    FLastLoadLockUs.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - lockedAt)
            .count(),
        std::memory_order_relaxed);
  }
  replaced.clear();
  if (!lostStage.empty()) Log(lostStage);
  auto logLine = [&](UnicodeStringView prefix, Int64 perfID, const UnicodeString& slips) {
    UnicodeString line(prefix);
    line += I(perfID);
    line += u" -> ";
    line += slips;
    Log(line);
  };
  for (size_t i = 0; i < unsorted.size(); ++i)
    logLine(u"DB_LOAD(post-iterate,pre-sort) perfid=", unsorted[i], slipTexts[i]);
  // A performer id names one performer of the load.
  std::unordered_map<Int64, size_t> textOf;
  textOf.reserve(unsorted.size());
  for (size_t i = 0; i < unsorted.size(); ++i) textOf.emplace(unsorted[i], i);
  for (Int64 id : sorted) logLine(u"DB_LOAD(post-SortPerformers) perfid=", id, slipTexts[textOf.at(id)]);
}

// ---- pending song picks ----

void TzpRotation::PendingLink_Begin(Int64 slipID, Int64 paramFileID, Int64 songID, double pitch) {
  if (slipID < 1) return;
  auto l = LockI();
  TPendingSlipLink e;
  e.SlipID = slipID;
  e.ParamFileID = paramFileID;
  e.SongID = songID;
  e.PitchSemitones = pitch;
  for (auto& p : FPendingLinks)
    if (p.SlipID == slipID) {
      p = e;
      return;
    }
  FPendingLinks.push_back(e);
}

void TzpRotation::PendingLink_Saved(Int64 slipID, Int64 paramFileID, Int64 songID, const UnicodeString& song,
                                    const UnicodeString& artist) {
  auto l = LockI();
  for (auto& p : FPendingLinks)
    if (p.SlipID == slipID && p.ParamFileID == paramFileID) {
      p.SongID = songID;
      p.Song = song;
      p.Artist = artist;
      p.SavedAt = Now();
    }
}

void TzpRotation::PendingLink_Drop(Int64 slipID, Int64 paramFileID) {
  auto l = LockI();
  std::erase_if(FPendingLinks, [&](const TPendingSlipLink& p) {
    return p.SlipID == slipID && p.ParamFileID == paramFileID;
  });
}

std::vector<TPendingSlipLink> TzpRotation::PendingLinksCopy() {
  auto l = LockI();
  return FPendingLinks;
}

void TzpRotation::ApplyPendingLinks(std::vector<TPerformer>& performers) {
  auto l = LockI();
  const TDateTime now = Now();
  for (NativeInt k = static_cast<NativeInt>(FPendingLinks.size()) - 1; k >= 0; --k) {
    TPendingSlipLink& e = FPendingLinks[static_cast<size_t>(k)];
    TPerformerSong* slip = nullptr;
    for (auto& p : performers)
      if ((slip = p.FindSongWithSlipID(e.SlipID)) != nullptr) break;
    bool remove = false;
    if (slip && slip->ParamFileID != e.ParamFileID) {
      if (e.SavedAt != 0 && now - e.SavedAt > OneMinute) {
        Log(u"[SLIP] pending pick expired: slip=" + I(e.SlipID) + u" paramfileid=" + I(e.ParamFileID) +
            u" (DB still has " + I(slip->ParamFileID) + u")");
        remove = true;
      } else {
        Log(u"[SLIP] reload kept pending pick: slip=" + I(e.SlipID) + u" paramfileid=" + I(e.ParamFileID) +
            u" (DB has " + I(slip->ParamFileID) + u")");
        slip->SetParamFileID(e.ParamFileID);
        slip->PitchSemitones = e.PitchSemitones;
        if (e.SongID > 0) slip->SongID = e.SongID;
        slip->Song = e.Song;
        slip->Artist = e.Artist;
      }
    } else {
      remove = e.SavedAt != 0;
    }
    if (remove) FPendingLinks.erase(FPendingLinks.begin() + k);
  }
}

// ---- paper performers and slips ----

Int64 TzpRotation::DB_AddPaperPerformer(const TKJSession& session, const UnicodeString& name) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  const Int64 id = db->o()->GetNextID(u"liveperfid", 1);
  db->o()->WriteQuery(
      u"insert into liveperformer (perfid,venueid,bookid,userid,anonid,displayname,unspenttips,banneduntil,"
      u"timepenalties,inactive,notes,waitstarttime) values (" +
      I(id) + u"," + I(session.VenueID()) + u"," + I(session.BookID()) + u",NULL," + I(id) + u"," +
      Text(Trim(name)) + u",0," + DateText(0) + u"," + DateText(0) + u",0,''," + DateText(Now()) + u")");
  return id;
}

Int64 TzpRotation::DB_AddPaperSlip(Int64 perfID, const UnicodeString& artist, const UnicodeString& song,
                                   const UnicodeString& name, double pitch) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  const Int64 id = db->o()->GetNextID(u"slipid", 1);
  db->o()->WriteQuery(
      u"insert into liveperformersong (slipid,perfid,slipartist,slipsong,songid,paramfileid,sortkey,"
      u"timeperformed,performed,customdisplayname,pitchsemitones) values (" +
      I(id) + u"," + I(perfID) + u"," + Text(artist) + u"," + Text(song) + u",NULL,0," + I(id) + u"," +
      DateText(0) + u",0," + Text(name) + u"," + gss(varDouble, Variant(pitch)) + u")");
  return id;
}

TPerfAndSlip TzpRotation::AddToRotationPaper(const TKJSession& session, bool useExisting,
                                             const UnicodeString& name, const UnicodeString& artist,
                                             const UnicodeString& song, Int64 paramFileID, double pitch) {
  const UnicodeString trimmed = Trim(name);
  Int64 perfID = 0;
  if (useExisting) {
    auto l = LockI();
    const NativeInt i = FindExistingPerformer(trimmed, 0);
    if (i >= 0) perfID = FPerformers[static_cast<size_t>(i)].PerfID;
  }
  if (perfID == 0) perfID = DB_AddPaperPerformer(session, trimmed);
  TPerfAndSlip r;
  r.PerfID = perfID;
  r.SlipID = DB_AddPaperSlip(perfID, artist, song, trimmed, pitch);
  if (paramFileID > 0) {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    db->o()->WriteQuery(u"update liveperformersong set paramfileid=" + I(paramFileID) + u" where slipid=" +
                        I(r.SlipID));
  }
  return r;
}

// ---- penalties and the end of a performance ----

void TzpRotation::DB_PenalizePerformer(const TKJSession& session, Int64 perfID, TDateTime penalty,
                                       bool replace) {
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  const UnicodeString where = u" where venueid=" + I(session.VenueID()) + u" and perfid=" + I(perfID);
  db->Transact([&] {
    TDateTime old = 0;
    if (!replace) {
      // The row is locked until the commit, so two penalties at once both count.
      auto rows = db->ReadQueryH(u"select timepenalties from liveperformer" + where + u" for update");
      TRowReader rr{rows->o()};
      if (rr.Rows->GetRowCount() > 0) old = rr.Date(rr.Field(u"timepenalties"), 0);
    }
    const TDateTime total = std::max(0.0, old + penalty);
    db->WriteQuery(u"update liveperformer set timepenalties=" + DateText(total) + where);
  });
}

bool TzpRotation::DB_PenalizePerformerIfUnpenalized(const TKJSession& session, Int64 perfID,
                                                    TDateTime penalty) {
  if (perfID == 0) return false;
  TDateTime current = 0;
  {
    TDBHolder h = NeedRWH(nrLiveShow, 0);
    auto rows = h->o()->ReadQueryH(u"select timepenalties from liveperformer where venueid=" +
                                   I(session.VenueID()) + u" and perfid=" + I(perfID));
    TRowReader rr{rows->o()};
    if (rr.Rows->GetRowCount() > 0) current = rr.Date(rr.Field(u"timepenalties"), 0);
  }
  if (current > 0) return false;
  DB_PenalizePerformer(session, perfID, penalty, false);
  return true;
}

void TzpRotation::DB_PerformanceFinished(const TKJSession& session, Int64 perfID, Int64 slipID,
                                         TPerformanceFinish finish) {
  const TDateTime now = Now();
  switch (finish) {
    case pfNormal: {
      // The slip sung and the singer's fresh wait go together: a failure between them must not leave
      // the slip sung while the singer keeps the old wait and comes up again at once.
      TDBHolder h = NeedRWH(nrLiveShow, 0);
      Tkvnxdb* db = h->o();
      db->Transact([&] {
        db->WriteQuery(u"update liveperformersong set timeperformed=" + DateText(now) +
                       u",performed=1 where slipid=" + I(slipID));
        db->WriteQuery(u"update liveperformer set unspenttips=0,waitstarttime=" + DateText(now) +
                       u" where perfid=" + I(perfID));
      });
      Log(u"marked slip " + I(slipID) + u" as performed");
      break;
    }
    case pfFixSong:
      break;
    case pfMissedCall:
      DB_PenalizePerformer(session, perfID, MissedCallPenalty, false);
      break;
    default:
      throw ECritical(u"unimplmented TPerformanceFinish");
  }
}

void TzpRotation::DB_MoveSongToTop(Int64 perfID, Int64 slipID) {
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  // Renumbered in place: a slip that arrives meanwhile is never deleted, it only sorts after these.
  db->Transact([&] {
    auto rows = db->ReadQueryH(u"select slipid from liveperformersong where perfid=" + I(perfID) +
                               u" order by (slipid<>" + I(slipID) + u"),sortkey for update");
    TRowReader rr{rows->o()};
    const Integer x = rr.Field(u"slipid");
    for (Int64 y = 0; y < rr.Rows->GetRowCount(); ++y)
      db->WriteQuery(u"update liveperformersong set sortkey=" + I(y) + u" where slipid=" + I(rr.Int(x, y)));
  });
}

}  // namespace zp
