// The rotation's back-end store: the load that rebuilds the rotation from the live tables, the pending
// song picks that bridge a pick and its arrival in the back end, and the writes of paper performers and
// slips, penalties and the end of a performance.
//
// Every value of a statement passes through gvs/gss; every insert names its columns. No statement runs
// while the rotation's lock is held: the load queries first and takes the lock only to rebuild.
#include <chrono>
#include <cmath>
#include <exception>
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
struct TRowReader {
  TSERowSet* Rows;
  Integer Field(UnicodeStringView name) const { return Rows->IndexOfField(name); }
  Variant At(Integer x, Int64 y) const { return x < 0 ? Variant::Null() : Rows->GetValues(x, y); }
  Int64 Int(Integer x, Int64 y) const {
    const Variant v = At(x, y);
    if (v.IsNull() || v.IsEmpty()) return 0;
    if (v.IsText() && Trim(v.AsString()).empty()) return 0;
    return v.AsInt64();
  }
  double Real(Integer x, Int64 y) const {
    const Variant v = At(x, y);
    if (v.IsNull() || v.IsEmpty()) return 0;
    if (v.IsText() && Trim(v.AsString()).empty()) return 0;
    return v.AsDouble();
  }
  bool Flag(Integer x, Int64 y) const { return Int(x, y) != 0; }
  UnicodeString Str(Integer x, Int64 y) const {
    const Variant v = At(x, y);
    return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
  }
  TDateTime Date(Integer x, Int64 y) const {
    const Variant v = At(x, y);
    if (v.IsNull() || v.IsEmpty()) return 0;
    if (v.IsText()) {
      const UnicodeString s = Trim(v.AsString());
      return s.empty() ? 0 : MySQLDateTimeToDateTime(s);
    }
    return v.AsDouble();
  }
};

// One answer of a pipelined read: its rows, or why there are none.
struct TPipelinedAnswer {
  IPtr<IHolder<TSERowSet>> Rows;
  std::exception_ptr Failure;
};

// Sends every query before reading the first answer (one round trip for all of them), then reads every
// answer, also after one has failed, so that the connection goes back to its pool with nothing pending.
// A query that could not be sent, and every one after it, is answered with that failure.
std::vector<TPipelinedAnswer> ReadPipelined(Tkvnxdb* db, const std::vector<UnicodeString>& queries) {
  std::vector<TPipelinedAnswer> answers(queries.size());
  size_t sent = 0;
  try {
    for (; sent < queries.size(); ++sent) db->ReadQuery_Begin(queries[sent], 0);
  } catch (...) {
    for (size_t i = sent; i < queries.size(); ++i) answers[i].Failure = std::current_exception();
  }
  for (size_t i = 0; i < sent; ++i) {
    try {
      answers[i].Rows = db->ReadQueryH_End();
    } catch (...) {
      answers[i].Failure = std::current_exception();
    }
  }
  return answers;
}

}  // namespace

// ---- the load ----

void TzpRotation::DB_LoadRotation(const TKJSession& session) {
  const Int64 venue = session.VenueID();
  const UnicodeString query =
      u"select lp.*,lps.*,lps.slipid as rightslipid from liveperformer lp left join liveperformersong lps on "
      u"lp.perfid=lps.perfid where lp.inactive=0 and lp.bookid=" +
      I(session.BookID()) + u" and lp.venueid=" + I(venue) + u" order by lp.perfid,lps.sortkey,lps.slipid";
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
  IPtr<IHolder<TSERowSet>> rows;
  std::vector<TPipelinedAnswer> answers;
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    answers = ReadPipelined(db->o(), queries);
    rows = answers[0].Rows;
    if (!answers[0].Failure) {
      BackendOK(db->o()->GetContext());
    } else {
      // Read again the usual way (its retries, backoff and failure), then the groups after it, so that
      // a connection that failed under all four does not count as a failed read of the groups.
      rows = db->o()->ReadQueryH(query);
      const std::vector<UnicodeString> rest(queries.begin() + 1, queries.end());
      std::vector<TPipelinedAnswer> again = ReadPipelined(db->o(), rest);
      for (size_t i = 0; i < again.size(); ++i) answers[i + 1] = std::move(again[i]);
    }
  }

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

  TRowReader r{rows->o()};
  const Int64 n = r.Rows->GetRowCount();
  const Integer xPerf = r.Field(u"perfid"), xUser = r.Field(u"userid"), xAnon = r.Field(u"anonid"),
                xName = r.Field(u"displayname"), xNotes = r.Field(u"notes"), xTips = r.Field(u"unspenttips"),
                xBanned = r.Field(u"banneduntil"), xPen = r.Field(u"timepenalties"),
                xInactive = r.Field(u"inactive"), xWait = r.Field(u"waitstarttime"),
                xSlip = r.Field(u"rightslipid"), xSong = r.Field(u"slipsong"),
                xArtist = r.Field(u"slipartist"), xSongID = r.Field(u"songid"),
                xCustom = r.Field(u"customdisplayname"), xParams = r.Field(u"paramfileid"),
                xPerformedAt = r.Field(u"timeperformed"), xPerformed = r.Field(u"performed"),
                xPitch = r.Field(u"pitchsemitones");
  // The settings' folders of the slips' params files are read once for the whole load.
  const TParamsFolders folders = CurrentParamsFolders();

  // The rows become performers before the lock is taken (the media names of "unverified" slips are read
  // from their params files then); under it only what depends on the rotation's state is laid over them
  // (who is on stage and which of their slips is being sung, the pending picks, the links). Its log lines
  // are made there and written after it.
  std::vector<TPerformer> fresh;
  {
    TPerformer cur;
    bool have = false;
    Int64 lastPerf = 0;
    for (Int64 y = 0; y < n; ++y) {
      const Int64 perf = r.Int(xPerf, y);
      if (!have || perf != lastPerf) {
        if (have) fresh.push_back(std::move(cur));
        cur = TPerformer{};
        cur.Init(now);
        cur.PerfID = perf;
        cur.UserID = r.Int(xUser, y);
        cur.AnonID = r.Int(xAnon, y);
        cur.Name = r.Str(xName, y);
        cur.Notes = r.Str(xNotes, y);
        cur.UnspentTips = r.Int(xTips, y);
        cur.BannedUntil = r.Date(xBanned, y);
        cur.TimePenalties = r.Date(xPen, y);
        cur.Inactive = r.Flag(xInactive, y);
        cur.WaitStart = r.Date(xWait, y);
        have = true;
        lastPerf = perf;
      }
      if (r.At(xSlip, y).IsNull()) continue;
      TPerformerSong s;
      s.Init();
      s.SlipID = r.Int(xSlip, y);
      s.Song = r.Str(xSong, y);
      s.Artist = r.Str(xArtist, y);
      const Int64 paramFileID = r.Int(xParams, y);
      const bool performed = r.Flag(xPerformed, y);
      // An "unverified" slip waiting to be sung shows its params file's media name.
      if (!performed && SameText(s.Song, u"unverified") && SameText(s.Artist, u"unverified")) {
        UnicodeString media = ParamFileMediaName(paramFileID, folders);
        if (!media.empty()) {
          s.Song = std::move(media);
          s.Artist.clear();
        }
      }
      s.SongID = r.Int(xSongID, y);
      s.CustomDisplayName = r.Str(xCustom, y);
      s.SetParamFileID(paramFileID, folders);
      s.TimePerformed = r.Date(xPerformedAt, y);
      s.PitchSemitones = r.Real(xPitch, y);
      if (performed) {
        s.Performed = true;
        cur.SungSongs.push_back(std::move(s));
        ++cur.TimesSung;
        continue;
      }
      s.Performed = false;
      cur.Songs.push_back(std::move(s));  // as AddSong, without the copy
    }
    if (have) fresh.push_back(std::move(cur));
  }

  std::vector<UnicodeString> lines;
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
    FPerformers = std::move(fresh);

    if (onStageID != 0) {
      bool found = false;
      for (const auto& p : FPerformers) found = found || p.OnStage;
      if (!found)
        lines.push_back(u"!!!DB_LOAD LOST ONSTAGE PERFORMER perfid=" + I(onStageID) +
                        u" -- row absent from reload (inactive? wrong venue/book?)");
    }
    auto logLines = [&](const UnicodeString& prefix) {
      for (const auto& p : FPerformers) {
        UnicodeString line = prefix + I(p.PerfID) + u" -> ";
        for (const auto& s : p.Songs) line += I(s.SlipID) + u":" + s.Artist + u" - " + s.Song + u" | ";
        lines.push_back(std::move(line));
      }
    };
    logLines(u"DB_LOAD(post-iterate,pre-sort) perfid=");
    SortPerformers();
    logLines(u"DB_LOAD(post-SortPerformers) perfid=");
    FLastLoadLockUs.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - lockedAt)
            .count(),
        std::memory_order_relaxed);
  }
  for (const UnicodeString& line : lines) Log(line);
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
      I(id) + u"," + I(session.VenueID()) + u"," + I(session.BookID()) + u",0," + I(id) + u"," +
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
      I(id) + u"," + I(perfID) + u"," + Text(artist) + u"," + Text(song) + u",0,0," + I(id) + u"," +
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
