// The rotation's performer list: counting and finding performers, the start of a show, the intake of
// the venue's online slips, and the two debug texts.
#include <algorithm>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/small_types.h"
#include "foundation/strings/string_list.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// The part of a performer's name before its first " #" (the suffix of a repeated name).
UnicodeStringView BaseName(const UnicodeString& name) {
  const size_t cut = name.find(u" #");
  return cut == UnicodeString::npos ? UnicodeStringView(name) : UnicodeStringView(name).substr(0, cut);
}

// Performers who have waited longer than this many days are left over from an earlier night.
constexpr TDateTime OldTicketAge = 0.66;
constexpr Int64 SlipBatch = 250;

// A cell read as a whole number: NULL, empty or not a number reads as 0.
Int64 CellInt(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return 0;
  if (v.IsText()) {
    Int64 n = 0;
    return TryStrToInt64(Trim(v.AsString()), n) ? n : 0;
  }
  return v.AsInt64();
}
UnicodeString CellText(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}

// One slip row of the intake query.
struct TOnlineSlip {
  Int64 UserID = 0;
  Int64 SlipID = 0;
  Int64 SongID = 0;
  UnicodeString Name;
  UnicodeString Artist;
  UnicodeString Song;
};

}  // namespace

NativeInt TzpRotation::CountExistingPerformer(const UnicodeString& name) {
  auto l = LockI();
  NativeInt n = 0;
  for (const auto& p : FPerformers) n += SameText(BaseName(p.Name), name) ? 1 : 0;
  return n;
}

PPerformer TzpRotation::FindExistingPerformerP(Int64 userID) {
  for (auto& p : FPerformers)
    if (p.UserID == userID) return &p;
  return nullptr;
}

void TzpRotation::CleanOutOldTickets(const TKJSession& session) {
  {
    TDBHolder db = NeedDBH(nrLiveShow, 0);
    db->o()->WriteQuery(u"update liveperformer set inactive=1 where venueid=" +
                        gvs(Variant(session.VenueID())) + u" and waitstarttime<" +
                        gss(varDate, Variant::FromDate(Now() - OldTicketAge)));
  }
  auto l = LockI();
  FPerformers.clear();
}

// The venue's slips not received yet, one run of rows per user (by user, then time, then id). Each
// slip of a known user is taken: the user's performer is found by user id or added under the user's
// name, and a slip the performer does not hold yet is appended after its other slips. A slip without a
// user row is left unreceived (it cannot be placed on a performer; nothing is lost). The performers'
// other slips are kept as they are. New performers are sorted in once per batch, under the lock; the
// lock is not held while the back end is asked. After each batch of 250 rows (and the last, shorter
// one) its slips are marked received; the whole intake is one transaction.
void TzpRotation::GetNewSlipsAndAutoAccept(Int64 venueID) {
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  Int64 unplaced = 0;
  db->Transact([&] {
    auto rows = db->ReadQueryH(
        u"select u.userid as userid,sl.slipid as slipid,sl.dt as dt,u.nickname as name,u.email as email,"
        u"a.name as Artist,s.name as Song,sl.songid as songid from slip sl join song s on s.songid=sl.songid "
        u"join artist a on a.artistid=s.artistid left join user u on u.userid=sl.userid where sl.received=0 "
        u"and sl.venueid=" +
        gvs(Variant(venueID)) + u" order by sl.userid,sl.dt,sl.slipid");
    TSERowSet* rs = rows->o();
    const Int64 xUser = rs->IndexOfField(u"userid"), xSlip = rs->IndexOfField(u"slipid"),
                xName = rs->IndexOfField(u"name"), xArtist = rs->IndexOfField(u"Artist"),
                xSong = rs->IndexOfField(u"Song"), xSongID = rs->IndexOfField(u"songid");
    std::vector<TOnlineSlip> batch;
    rs->IterateAC(
        [&](TStringList* lines) {
          TOnlineSlip s;
          s.UserID = CellInt(rs->GetCurRecordFieldsByIdx(xUser));
          s.SlipID = CellInt(rs->GetCurRecordFieldsByIdx(xSlip));
          AddToRotationOnline(true, CellText(rs->GetCurRecordFieldsByIdx(xName)), s.UserID,
                              CellInt(rs->GetCurRecordFieldsByIdx(xSongID)), s.SlipID);
          // The user row's id is NULL when the slip's user does not exist.
          if (s.UserID <= 0) {
            ++unplaced;
            return;
          }
          s.SongID = CellInt(rs->GetCurRecordFieldsByIdx(xSongID));
          s.Name = CellText(rs->GetCurRecordFieldsByIdx(xName));
          s.Artist = CellText(rs->GetCurRecordFieldsByIdx(xArtist));
          s.Song = CellText(rs->GetCurRecordFieldsByIdx(xSong));
          lines->Add(gvs(Variant(s.SlipID)));
          batch.push_back(std::move(s));
        },
        [&](TStringList* lines) {
          {
            auto l = LockI();
            bool added = false;
            for (const auto& s : batch) {
              PPerformer p = FindExistingPerformerP(s.UserID);
              if (!p) {
                TPerformer fresh;
                fresh.Init(Now());
                fresh.UserID = s.UserID;
                fresh.Name = s.Name;
                FPerformers.push_back(std::move(fresh));
                p = &FPerformers.back();
                added = true;
              }
              if (p->IndexOfSongWithSlipID(s.SlipID) >= 0) continue;
              TPerformerSong song;
              song.Init();
              song.SlipID = s.SlipID;
              song.SongID = s.SongID;
              song.CustomDisplayName = s.Name;
              song.Artist = s.Artist;
              song.Song = s.Song;
              p->AddSong(song);
            }
            if (added) SortPerformers();
          }
          batch.clear();
          UnicodeString ids;
          for (NativeInt i = 0; i < lines->GetCount(); ++i) ids += (i ? u"," : u"") + (*lines)[i];
          db->WriteQuery(u"update slip set received=1 where slipid in (" + ids + u")");
        },
        SlipBatch);
  });
  if (unplaced > 0)
    Log(u"[SLIP] " + I(unplaced) + u" slip(s) of venue " + I(venueID) +
        u" name no known user and were left for later");
}

UnicodeString TzpRotation::GetStateDebug() {
  auto l = LockI();
  auto flag = [](bool b) { return VartoStrEx(Variant(b)); };
  UnicodeString a = u"NONE", b = u"NONE";
  if (!FPerformers.empty()) {
    const TPerformer& p = FPerformers[0];
    a = I(p.PerfID) + u" (" + p.BestSpokenName() + u")";
    if (!p.Songs.empty()) {
      const TPerformerSong& s = p.Songs[0];
      b = s.Song + u" - " + s.Artist + u" (songid=" + I(s.SongID) + u", slipid=" + I(s.SlipID) + u")";
    }
  }
  return u"Rotation State\r\n--------------\r\nCurrentPerformerID=" + a + u"\r\nCurrentPerforming=" + b +
         u"\r\ndontrotate=" + flag(DontRotate) + u"\r\nFObfuscate=" + flag(FObfuscate) +
         u"\r\nFNoSongSortedLast=" + flag(FNoSongSortedLast) + u"\r\nFFlagSingers=" + flag(FFlagSingers) +
         u"\r\nFHideComingUp=" + flag(FHideComingUp) + u"\r\nFHidePerforming=" + flag(FHidePerforming) +
         u"\r\nFHideNoSong=" + flag(FHideNoSong) + u"\r\nPerformanceLock=" + flag(PerformanceLock) + u"\r\n";
}

UnicodeString TzpRotation::GetDebugString() {
  auto l = LockI();
  UnicodeString s;
  for (const auto& p : FPerformers) s += p.GetDebugString() + u"\r\n";
  return s;
}

}  // namespace zp
