// The rotation store's single writes: the performer's ban, tips and activity, the slip's file pick, the
// stage-time estimates, group links, the group policies applied to the singers' waits after a song, and
// the saved policy and manual order. Lookups in the rotation happen under the lock on copies; the
// statements run after it is released.
#include <cmath>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/date_text.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}
// Gives the date as text that is spliced straight into a statement, so callers add no quotes of
// their own.
UnicodeString DateText(TDateTime d) {
  return gss(varDate, Variant::FromDate(d));
}
// The text starts with a space because it is appended directly after the last value of an update.
// Both ids have to match, so a performer row of another venue is left alone.
UnicodeString VenuePerf(const TKJSession& session, Int64 perfID) {
  return u" where venueid=" + I(session.VenueID()) + u" and perfid=" + I(perfID);
}

}  // namespace

// Writes the table row only; the performer held in FPerformers is not touched here. The tips and
// undelete writes below work the same way.
void TzpRotation::DB_PostponePerformer(const TKJSession& session, Int64 perfID, TDateTime until) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(u"update liveperformer set banneduntil=" + DateText(until) +
                      VenuePerf(session, perfID));
}

void TzpRotation::DB_SetUnspentTips(const TKJSession& session, Int64 perfID, Int64 tips) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(u"update liveperformer set unspenttips=" + I(tips) + VenuePerf(session, perfID));
}

void TzpRotation::DB_UndeletePerformer(const TKJSession& session, Int64 perfID) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(u"update liveperformer set inactive=0" + VenuePerf(session, perfID));
}

// The statement finds its row by slipid alone, so a slip without a positive id is logged and
// dropped before any connection is taken. Song and artist text goes through gvs, since both are
// free text inside the statement.
void TzpRotation::DB_SaveSongSlip(const TPerformerSong& slip) {
  if (slip.SlipID <= 0) {
    Log(u"!!!DB_SaveSongSlip NO-OP: tarn_slipid<=0 song=\"" + slip.Song + u"\" paramfileid=" +
        I(slip.ParamFileID) + u" -- update lost, will revert on next reload");
    return;
  }
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteBehind(u"update liveperformersong set paramfileid=" + I(slip.ParamFileID) + u",slipsong=" +
                           gvs(Variant(slip.Song)) + u",slipartist=" + gvs(Variant(slip.Artist)) +
                           u",songid=" + IdOrNull(slip.SongID) + u",pitchsemitones=" +
                           gss(varDouble, Variant(slip.PitchSemitones)) + u" where slipid=" + I(slip.SlipID),
                       false);
}

// Builds one update for each song not yet performed while holding the lock, then writes them all
// in one transaction after releasing it. The estimates go to the table only; the songs in memory
// keep their times.
void TzpRotation::DB_PushStageTimeEstimates() {
  std::vector<UnicodeString> updates;
  {
    auto l = LockI();
    // The next line reads the first performer, so an empty rotation has to leave here.
    if (FPerformers.empty()) return;
    // The time the first performer has waited so far serves as the estimated length of one full
    // round for everybody.
    const TDateTime waited = Now() - FPerformers[0].WaitStart;
    for (size_t p = 0; p < FPerformers.size(); ++p) {
      const auto& songs = FPerformers[p].Songs;
      for (size_t i = 0; i < songs.size(); ++i) {
        if (songs[i].Performed) continue;
        // A performer's i-th song is i rounds away, plus one slot for each performer ahead. With a
        // wait of 30 minutes, the second song (i=1) of the third performer (p=2) is placed 30
        // minutes plus two RotationSlotSingle from now. The index i also counts songs already
        // performed.
        const TDateTime at = Now() + static_cast<double>(i) * waited +
                             static_cast<double>(static_cast<float>(p) * RotationSlotSingle);
        updates.push_back(u"update liveperformersong set timeperformed=" + DateText(at) + u" where slipid=" +
                          I(songs[i].SlipID));
      }
    }
  }
  // With nothing left to sing, no connection is taken and no transaction is opened.
  if (updates.empty()) return;
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  // What was written before a failure is committed, then the failure goes on to the caller.
  db->BeginTransaction();
  try {
    for (const auto& u : updates) db->WriteQuery(u);
  } catch (...) {
    db->CommitTransaction();
    throw;
  }
  db->CommitTransaction();
}

// Stores memberID as a member of groupID at position ord; a negative ord means "append at the
// end". A performer can't be linked to itself, and ids below 1 are ignored silently.
void TzpRotation::DB_LinkPerformers(const TKJSession& session, Int64 groupID, Int64 memberID, LongInt ord) {
  if (groupID == memberID || groupID < 1 || memberID < 1) return;
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  // Appending takes the highest position plus one: members at 0, 1 and 2 give 3. A group without
  // members has no maximum, and coalesce turns that into 0.
  if (ord < 0)
    ord = static_cast<LongInt>(db->FunctionQuery(
        u"select coalesce(max(ord)+1,0) from liveperformerlink where groupperfid=" + I(groupID), Int64{0}));
  // With "insert ignore", a row that collides with a unique key is skipped without an error, and
  // the log line below is written either way.
  db->WriteQuery(
      u"insert ignore into liveperformerlink (groupperfid,memberperfid,venueid,ord,created) values (" +
      I(groupID) + u"," + I(memberID) + u"," + I(session.VenueID()) + u"," + I(ord) + u"," + DateText(Now()) +
      u")");
  {
    auto l = LockI();
    FGroupReadFailedAt = 0;
  }
  Log(u"[GROUP] linked perfid " + I(memberID) + u" into " + I(groupID) + u" as #" + I(ord));
}

// Returns an index into FPerformers, which stays meaningful only while the caller holds the lock.
// DB_LinkNamedSingers already holds it when calling, so LockI has to be re-entrant.
NativeInt TzpRotation::FindNamedSinger(const UnicodeString& name) {
  auto l = LockI();
  // A single singer of that name first: a group that carries the name must not hide the singer.
  for (size_t i = 0; i < FPerformers.size(); ++i)
    if (!FPerformers[i].IsGroup() && SameText(FPerformers[i].Name, name)) return static_cast<NativeInt>(i);
  // The fallback can still return a group, so the caller checks IsGroup() before using the result
  // as a member.
  return FindExistingPerformer(name, 0);
}

// Links each name to the group, adding a paper performer for a name that has no single singer yet.
// The position in names becomes the stored order, and the group policies treat the first member
// differently, so the order of names matters.
void TzpRotation::DB_LinkNamedSingers(const TKJSession& session, Int64 groupID,
                                      const std::vector<UnicodeString>& names) {
  for (size_t k = 0; k < names.size(); ++k) {
    Int64 memberID = 0;
    {
      auto l = LockI();
      const NativeInt i = FindNamedSinger(names[k]);
      if (i >= 0) {
        const TPerformer& p = FPerformers[static_cast<size_t>(i)];
        // A match that is the group itself or another group leaves memberID at 0, which leads to a
        // new performer below.
        if (p.PerfID != groupID && !p.IsGroup()) memberID = p.PerfID;
      }
    }
    if (memberID == 0) memberID = DB_AddPaperPerformer(session, names[k]);
    DB_LinkPerformers(session, groupID, memberID, static_cast<LongInt>(k));
  }
}

// Removes just the link row; both performers stay. The remaining positions are not renumbered:
// after removing 1 from 0, 1, 2, the next appended member still gets 3.
void TzpRotation::DB_UnlinkPerformers(const TKJSession& /*session*/, Int64 groupID, Int64 memberID) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(u"delete from liveperformerlink where groupperfid=" + I(groupID) +
                      u" and memberperfid=" + I(memberID));
  Log(u"[GROUP] unlinked perfid " + I(memberID) + u" from " + I(groupID));
}

// Finds or creates the performer that stands for the joined names, links the singers to it, then
// adds the slip under the group's id. The group has to come first because both the links and the
// slip need its id.
TPerfAndSlip TzpRotation::AddToRotationGroup(const TKJSession& session,
                                             const std::vector<UnicodeString>& names,
                                             const UnicodeString& artist, const UnicodeString& song,
                                             double pitch) {
  const UnicodeString groupName = JoinPerformerNames(names);
  Int64 groupID = 0;
  {
    auto l = LockI();
    // The group is looked up by its joined name, so a later slip that joins to the same name
    // reuses the performer. Its links are then requested again, which is why DB_LinkPerformers
    // inserts with "ignore".
    const NativeInt i = FindExistingPerformer(groupName, 0);
    if (i >= 0) groupID = FPerformers[static_cast<size_t>(i)].PerfID;
  }
  if (groupID == 0) groupID = DB_AddPaperPerformer(session, groupName);
  DB_LinkNamedSingers(session, groupID, names);
  Log(u"[GROUP] slip for " + groupName + u" (perfid " + I(groupID) + u"): " + artist + u" " + song);
  TPerfAndSlip r;
  r.PerfID = groupID;
  r.SlipID = DB_AddPaperSlip(groupID, artist, song, groupName, pitch);
  return r;
}

// Writes the row first and the memory copy second, so a write that throws leaves the rotation as
// it was. The inner block gives up the database holder before the lock is taken. A performer no
// longer in the list is updated in the table only.
void TzpRotation::DB_SetWaitStart(Int64 perfID, TDateTime at) {
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    db->o()->WriteQuery(u"update liveperformer set waitstarttime=" + DateText(at) + u" where perfid=" +
                        I(perfID));
  }
  auto l = LockI();
  if (PPerformer p = FindExistingPerformerByPerfIDP(perfID)) p->WaitStart = at;
}

// Moves the wait start later by delay, which shortens the wait counted so far. The delay is a
// fraction of a day, as usual for TDateTime.
void TzpRotation::DB_DelayWait(Int64 perfID, TDateTime delay) {
  // A day has 86400 seconds: a delay of 10 minutes is 10/1440 of a day and gives 600. Rounding
  // avoids losing a second to floating point.
  const Int64 seconds = static_cast<Int64>(std::llround(delay * 86400));
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    // A row without a wait start is counted from now, because adding an interval to null would
    // give null. The shift is relative, so the row's own value is used and not the one in memory.
    db->o()->WriteQuery(u"update liveperformer set waitstarttime=date_add(coalesce(waitstarttime," +
                        DateText(Now()) + u"),interval " + I(seconds) + u" second) where perfid=" +
                        I(perfID));
  }
  auto l = LockI();
  if (PPerformer p = FindExistingPerformerByPerfIDP(perfID)) p->WaitStart += delay;
}

// Adjusts the members' waits after their group has sang, by the policy copied under the lock. A
// failed write is logged and not passed on; members handled before it keep their new wait.
void TzpRotation::DB_ApplyGroupPolicy(const TKJSession& /*session*/, const TPerformer& group) {
  if (group.MemberIDs.empty()) return;
  TGroupPolicy policy;
  double penalty;
  UnicodeString members;
  {
    auto l = LockI();
    policy = FGroupPolicy;
    // Minutes become a fraction of a day, the unit DB_DelayWait expects.
    penalty = GroupPenaltyMin() / 1440;
    members = MemberNames(group);
  }
  try {
    const TDateTime now = Now();
    switch (policy) {
      case gpEveryoneWaits:
        for (Int64 id : group.MemberIDs) DB_SetWaitStart(id, now);
        break;
      case gpFirstSingersTurn:
        DB_SetWaitStart(group.MemberIDs[0], now);
        break;
      case gpFirstWaitsOthersPenalized:
        DB_SetWaitStart(group.MemberIDs[0], now);
        // The penalty halves with each further member. With 10 minutes, the second member is moved
        // by 10, the third by 5 and the fourth by 2.5.
        for (size_t k = 1; k < group.MemberIDs.size(); ++k)
          DB_DelayWait(group.MemberIDs[k], penalty * std::pow(0.5, static_cast<double>(k - 1)));
        break;
      default:
        break;
    }
    Log(u"[GROUP] " + group.Name + u" sang (" + GROUP_POLICY_NAMES[policy % 4] + u"): " + members);
  } catch (const Exception& e) {
    Log(u"[GROUP] policy for " + group.Name + u" failed: " + e.Message());
  }
}

// Does the same for a slip that names several singers but belongs to a single performer. Only the
// other named singers are adjusted here; the wait of singer itself is left alone.
void TzpRotation::DB_ApplySlipPolicy(const TKJSession& /*session*/, const TPerformer& singer,
                                     const UnicodeString& slipName) {
  TGroupPolicy policy;
  double penalty;
  {
    auto l = LockI();
    policy = FGroupPolicy;
    penalty = GroupPenaltyMin() / 1440;
  }
  if (singer.IsGroup() || policy == gpNone) return;
  std::vector<UnicodeString> names = SplitPerformerNames(slipName);
  // One name means nobody sang along, so there is nothing to share out.
  if (names.size() < 2) return;
  bool named = false;
  std::vector<UnicodeString> others;
  for (auto& n : names) {
    if (n.size() == singer.Name.size() && SameText(n, singer.Name))
      named = true;
    else
      others.push_back(n);
  }
  try {
    const TDateTime now = Now();
    for (size_t k = 0; k < others.size(); ++k) {
      Int64 id = 0;
      {
        auto l = LockI();
        const NativeInt i = FindExistingPerformer(others[k], 0);
        if (i >= 0) {
          const TPerformer& p = FPerformers[static_cast<size_t>(i)];
          if (p.PerfID != singer.PerfID && !p.IsGroup()) id = p.PerfID;
        }
      }
      // A name that matches nobody, a group or the singer is skipped but still uses up its place,
      // so those after it get the same penalty as if it had been found.
      if (id == 0) continue;
      // If the singer is among the names, it takes place 0 and the others start at 1. For names A,
      // B, C sung by A, B gets j=1 and the full penalty, C gets j=2 and half. If the singer is not
      // named, A has j=0 and its wait starts anew.
      const size_t j = k + (named ? 1 : 0);
      if (policy == gpEveryoneWaits || j == 0)
        DB_SetWaitStart(id, now);
      else if (policy == gpFirstWaitsOthersPenalized)
        DB_DelayWait(id, penalty * std::pow(0.5, static_cast<double>(j - 1)));
      Log(u"[GROUP] \"" + slipName + u"\" sang (" + GROUP_POLICY_NAMES[policy % 4] + u"): " + others[k] +
          u" is #" + I(static_cast<Int64>(j + 1)));
    }
  } catch (const Exception& e) {
    Log(u"[GROUP] policy for \"" + slipName + u"\" failed: " + e.Message());
  }
}

// Inserts the venue's policy row or updates the existing one. Columns, values and update list are
// built side by side, so a new setting has to be added to all three, in the same order for the
// first two.
void TzpRotation::DB_SaveRotationPolicy(const TKJSession& session) {
  if (session.VenueID() < 1) return;
  UnicodeString columns = u"venueid,grouppolicy,manualorder,grouppenaltymin", values, update;
  {
    auto l = LockI();
    values = I(session.VenueID()) + u"," + I(FGroupPolicy) + u"," + (FManualOrder ? u"1" : u"0") + u"," +
             gss(varDouble, Variant(GroupPenaltyMin()));
    update =
        u"grouppolicy=values(grouppolicy),manualorder=values(manualorder),grouppenaltymin=values("
        u"grouppenaltymin)";
    // The column is mentioned only when the flag says the table has it; otherwise the whole
    // statement would fail on an unknown column.
    if (FHasGroupWaitColumn) {
      columns += u",groupwaitmin";
      values += u"," + gss(varDouble, Variant(FGroupWaitMin));
      update += u",groupwaitmin=values(groupwaitmin)";
    }
  }
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    db->o()->WriteQuery(u"insert into liverotationpolicy (" + columns + u") values (" + values +
                        u") on duplicate key update " + update);
  }
  // The stamp is set only after the write succeeded, since an exception leaves the method earlier.
  auto l = LockI();
  FPolicyChangedAt = Now();
}

// Replaces the venue's stored order with a copy of FOrder, deleting the old rows and inserting the
// new ones inside one Transact call.
void TzpRotation::DB_SaveManualOrder(const TKJSession& session) {
  if (session.VenueID() < 1) return;
  std::vector<Int64> order;
  {
    auto l = LockI();
    order = FOrder;
  }
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  db->Transact([&] {
    db->WriteQuery(u"delete from liveperformerorder where venueid=" + I(session.VenueID()));
    // This leaves only the lambda: an empty order ends as a plain delete, and FOrderChangedAt is
    // still set below.
    if (order.empty()) return;
    UnicodeString q = u"insert into liveperformerorder (perfid,venueid,sortkey) values ";
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0) q += u",";
      // The position becomes the sort key: an order of 7, 3 is stored as 7 with key 0 and 3 with
      // key 1.
      q += u"(" + I(order[i]) + u"," + I(session.VenueID()) + u"," + I(static_cast<Int64>(i)) + u")";
    }
    db->WriteQuery(q);
  });
  auto l = LockI();
  FOrderChangedAt = Now();
}

}  // namespace zp

namespace zp {

// Turns the index into an id under the lock, because an index can point to someone else once the
// lock is released. An index out of range is ignored.
void TzpRotation::DeletePerformer(NativeInt index, const TKJSession& session) {
  Int64 perfID;
  {
    auto l = LockI();
    if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return;
    perfID = FPerformers[static_cast<size_t>(index)].PerfID;
  }
  DeletePerformerByPerfID(perfID, session);
}

// Collects the ids to remove under the lock, the group first and then its members, and keeps no
// pointer into the list beyond it.
void TzpRotation::DeletePerformerByPerfID(Int64 perfID, const TKJSession& session) {
  std::vector<Int64> gone;
  {
    auto l = LockI();
    const PPerformer p = FindExistingPerformerByPerfIDP(perfID);
    if (!p) return;
    gone.push_back(perfID);
    // Members that sing only in this group go with it; a member of another group stays.
    for (Int64 id : p->MemberIDs) {
      const PPerformer m = FindExistingPerformerByPerfIDP(id);
      if (!m || !m->IsLinkedOnly()) continue;
      bool otherGroup = false;
      // When group 5 is deleted, a member with groups 5 and 9 stays, while one with only 5 goes.
      for (Int64 g : m->GroupIDs) otherGroup = otherGroup || g != perfID;
      if (!otherGroup) gone.push_back(id);
    }
  }
  // The statements run after the lock is released; each performer is retired before it leaves the
  // list, so a failing write leaves it (and those after it) in the rotation.
  for (Int64 id : gone) {
    DB_DeletePerformer(session, id);
    // The lock lasts for this pass only, so the next delete statement runs without it. Erasing by
    // id still hits the right entry if the list has shifted.
    auto l = LockI();
    std::erase_if(FPerformers, [&](const TPerformer& x) { return x.PerfID == id; });
  }
}

// Both indexes are checked and resolved under one lock, so performer and song come from the same
// state of the list.
void TzpRotation::DeletePerformerSongByIndexes(NativeInt perfIndex, NativeInt songIndex) {
  Int64 perfID = 0, slipID = 0;
  {
    auto l = LockI();
    if (perfIndex < 0 || perfIndex >= static_cast<NativeInt>(FPerformers.size())) return;
    const TPerformer& p = FPerformers[static_cast<size_t>(perfIndex)];
    if (songIndex < 0 || songIndex >= static_cast<NativeInt>(p.Songs.size())) return;
    perfID = p.PerfID;
    slipID = p.Songs[static_cast<size_t>(songIndex)].SlipID;
  }
  DeletePerformerSongByIDs(perfID, slipID);
}

// Deletes the row first, then the song in memory. The statement asks for both ids, so a slip that
// belongs to another performer is not deleted.
void TzpRotation::DeletePerformerSongByIDs(Int64 perfID, Int64 slipID) {
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    db->o()->WriteQuery(u"delete from liveperformersong where slipid=" + I(slipID) + u" and perfid=" +
                        I(perfID));
  }
  // The rotation may have been reloaded meanwhile: the slip is found again by its ids.
  auto l = LockI();
  const PPerformer p = FindExistingPerformerByPerfIDP(perfID);
  const NativeInt i = p ? p->IndexOfSongWithSlipID(slipID) : -1;
  // A missing performer also gives -1, so p is never null past this check.
  if (i < 0) {
    Log(u"[SLIP] delete: slip " + I(slipID) + u" of perfid " + I(perfID) + u" is no longer in the rotation");
    return;
  }
  p->DeletePerformerSong(i);
}

}  // namespace zp

namespace zp {

// Returns the song id for a file, or 0 whenever there is none: a bad id, no resolver set, no row,
// no such column, or an empty value. Only the first row is read.
Int64 TzpRotation::DB_SongIDForParamFile(Int64 paramFileID) {
  if (paramFileID < 1 || !ResolveSongIDParamFileID) return 0;
  IPtr<IHolder<TSERowSet>> rows = ResolveSongIDParamFileID(KJSess.BookID(), paramFileID);
  if (!rows || rows->o()->GetRowCount() == 0) return 0;
  const Integer x = rows->o()->IndexOfField(u"songid");
  if (x < 0) return 0;
  const Variant v = rows->o()->GetValues(x, 0);
  if (v.IsNull() || v.IsEmpty()) return 0;
  // Read as text: a value that is not a number is no song.
  Int64 id = 0;
  return TryStrToInt64(Trim(v.AsString()), id) ? id : 0;
}

// Adds an unperformed slip for a file and returns its new id. Artist and song come from the song
// tables if the id is found there, else from the file's media name, else both read "unverified".
Int64 TzpRotation::DB_AddPaperSlipFromParamFile(Int64 perfID, Int64 paramFileID, const UnicodeString& name,
                                                double pitch) {
  const Int64 songID = DB_SongIDForParamFile(paramFileID);
  UnicodeString artist = u"unverified", song = u"unverified";
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  auto rows = db->ReadQueryH(
      u"select s.name as song,a.name as artist from song s join artist a on s.artistid=a.artistid where "
      u"s.songid=" +
      I(songID));
  if (rows->o()->GetRowCount() > 0) {
    artist = rows->o()->GetValuesByFieldName(u"artist", 0).AsString();
    song = rows->o()->GetValuesByFieldName(u"song", 0).AsString();
  } else {
    const UnicodeString media = ParamFileMediaName(paramFileID);
    if (!media.empty()) {
      // The media name is not split: all of it goes into the artist and the song stays empty.
      artist = media;
      song.clear();
    }
  }
  // The new id also serves as the sort key, so the slip sorts after those whose key is lower.
  const Int64 id = db->GetNextID(u"slipid", 1);
  db->WriteQuery(
      u"insert into liveperformersong (slipid,perfid,slipartist,slipsong,songid,paramfileid,sortkey,"
      u"timeperformed,performed,customdisplayname,pitchsemitones) values (" +
      I(id) + u"," + I(perfID) + u"," + gvs(Variant(artist)) + u"," + gvs(Variant(song)) + u"," +
      IdOrNull(songID) + u"," + I(paramFileID) + u"," + I(id) + u"," + DateText(0) + u",0," +
      gvs(Variant(name)) + u"," + gss(varDouble, Variant(pitch)) + u")");
  return id;
}

}  // namespace zp
