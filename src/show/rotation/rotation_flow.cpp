// The performance flow: finishing a performance (sung, stopped to fix the song, missed), rotating the
// singer who sang, clearing the stage, the no-shows, pushing back, reinstating, moving a slip to the top
// and sending the host's flags on the song just sung. The memory changes are made under the lock; the
// back-end calls run outside it, and what they change in memory afterwards is found again by performer
// and slip id.
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// In days, as TDateTime counts, so 0.000001 is 0.0864 seconds. It keeps the push-back time in
// PushBackByID just short of the slot it aims for, so that it does not tie with the singer due in
// that slot.
constexpr TDateTime SlotGap = 0.000001;

}  // namespace

// The first performer is copied under the lock, and the copy feeds the back-end calls, because the
// list may be reordered while they run. With pfNormal the slip is dropped and the singer rotated;
// with the other finishes only the result is recorded and the stage cleared, so singer and slip
// keep their place.
void TzpRotation::PerformanceFinished(TPerformanceFinish finish, const TKJSession& session) {
  TPerformer sang;
  {
    auto l = LockI();
    // Released even when the list is empty, since RotateAt throws while it is set.
    PerformanceLock = false;
    if (FPerformers.empty()) return;
    SaveLastPerformance();
    // Zeroed before the copy is taken, so the list and the copy handed to the policy calls agree.
    FPerformers[0].UnspentTips = 0;
    sang = FPerformers[0];
  }
  if (sang.HasSong()) {
    DB_PerformanceFinished(session, sang.PerfID, sang.Songs[0].SlipID, finish);
    if (finish == pfNormal) {
      DB_ApplyGroupPolicy(session, sang);
      DB_ApplySlipPolicy(session, sang, sang.Songs[0].CustomDisplayName);
      bool manual;
      {
        auto l = LockI();
        manual = FManualOrder;
        // The singer who sang gives up the place the host chose; the next sort puts them back by
        // fairness. The flag is copied so that the delete below can run without the lock.
        if (manual) {
          std::erase(FOrder, sang.PerfID);
          FOrderChangedAt = Now();
        }
      }
      if (manual) {
        // A failed delete is only logged: the rotation in memory below must still take place.
        try {
          TDBHolder db = NeedRWH(nrLiveShow, 0);
          db->o()->WriteQuery(u"delete from liveperformerorder where venueid=" +
                              gvs(Variant(session.VenueID())) + u" and perfid=" + gvs(Variant(sang.PerfID)));
        } catch (const Exception& e) {
          Log(u"[GROUP] manual order: " + e.Message());
        }
      }
    }
  }
  auto l = LockI();
  // Comes before the rotation because a song still marked Performing would make the sort pin this
  // singer to the top again.
  ClearOnStage();
  if (finish != pfNormal) return;
  const NativeInt i = IndexOfPerfID(sang.PerfID);
  if (i < 0) {
    Log(u"[SLIP] finished: perfid " + I(sang.PerfID) + u" is no longer in the rotation");
    return;
  }
  TPerformer& p = FPerformers[static_cast<size_t>(i)];
  // Looked up by slip id, not taken as the first song, because the songs may have moved during the
  // back-end calls.
  if (sang.HasSong()) p.DeletePerformerSong(p.IndexOfSongWithSlipID(sang.Songs[0].SlipID));
  RotateAt(i);
}

void TzpRotation::Rotate() {
  auto l = LockI();
  RotateAt(0);
}

// Restarts the singer's wait: WaitStart is the last-turn time the turn simulation begins with, so
// setting it to now sends the singer behind those who have waited longer. Sorting has to come
// last, as it moves the performers and leaves p pointing at somebody else.
void TzpRotation::RotateAt(NativeInt i) {
  auto l = LockI();
  if (PerformanceLock) throw ECritical(u"cannot rotate during performance lock");
  if (i < 0 || i >= static_cast<NativeInt>(FPerformers.size())) return;
  TPerformer& p = FPerformers[static_cast<size_t>(i)];
  p.OnStage = false;
  p.RotateSong();
  p.WaitStart = Now();
  p.UnspentTips = 0;
  SortPerformers();
}

// Clears both marks because OnStageID accepts either one as proof that a performer is on stage.
void TzpRotation::ClearOnStage() {
  auto l = LockI();
  PerformanceLock = false;
  for (auto& p : FPerformers) {
    p.OnStage = false;
    for (auto& s : p.Songs) s.Performing = false;
  }
}

void TzpRotation::NoShowPushBack(const TKJSession& session) {
  Int64 perfID;
  const TDateTime until = Now() + RotationSlot;
  {
    auto l = LockI();
    if (FPerformers.empty()) return;
    FPerformers[0].NoShowPushBack(Now());
    perfID = FPerformers[0].PerfID;
  }
  DB_PostponePerformer(session, perfID, until);
  DB_PenalizePerformer(session, perfID, NoShowPushBackPenalty, false);
}

// Acts only while this performer is still first, so a late request cannot push back whoever has
// moved up since.
void TzpRotation::NoShowPushBackByID(Int64 perfID, const TKJSession& session) {
  const TDateTime until = Now() + RotationSlot;
  {
    auto l = LockI();
    if (FPerformers.empty() || FPerformers[0].PerfID != perfID) {
      Log(u"[SLIP] push back: perfid " + I(perfID) + u" is no longer first in the rotation");
      return;
    }
    FPerformers[0].NoShowPushBack(Now());
  }
  DB_PostponePerformer(session, perfID, until);
  DB_PenalizePerformer(session, perfID, NoShowPushBackPenalty, false);
}

// An index holds only under the lock, so it is turned into an id here and looked up again by the
// id version. PushBack and Reinstate do the same.
void TzpRotation::NoShowStrikeOut(NativeInt index, const TKJSession& session) {
  Int64 perfID;
  {
    auto l = LockI();
    if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return;
    perfID = FPerformers[static_cast<size_t>(index)].PerfID;
  }
  NoShowStrikeOutByID(perfID, session);
}

void TzpRotation::NoShowStrikeOutByID(Int64 perfID, const TKJSession& session) {
  {
    auto l = LockI();
    // Points into FPerformers, so it must not be used once the lock is released.
    const PPerformer p = FindExistingPerformerByPerfIDP(perfID);
    if (!p) {
      Log(u"[SLIP] strike out: perfid " + I(perfID) + u" is no longer in the rotation");
      return;
    }
    p->NoShowStrikeOut();
  }
  DB_PenalizePerformer(session, perfID, StrikeOutPenalty, false);
}

void TzpRotation::PushBack(NativeInt index, const TKJSession& session) {
  Int64 perfID;
  {
    auto l = LockI();
    if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return;
    perfID = FPerformers[static_cast<size_t>(index)].PerfID;
  }
  PushBackByID(perfID, session);
}

void TzpRotation::PushBackByID(Int64 perfID, const TKJSession& session) {
  TDateTime until;
  {
    auto l = LockI();
    const NativeInt i = IndexOfPerfID(perfID);
    if (i < 0) {
      Log(u"[SLIP] push back: perfid " + I(perfID) + u" is no longer in the rotation");
      return;
    }
    // Aims just behind the next singer. If that singer is due at now + 1 slot, the result is now +
    // 2 slots less the gap, which falls before a singer due at now + 2 slots. The last performer
    // has nobody to follow and waits one slot from now.
    if (i + 1 < static_cast<NativeInt>(FPerformers.size()))
      until = FPerformers[static_cast<size_t>(i + 1)].EstStageTime + RotationSlot - SlotGap;
    else
      until = Now() + RotationSlot;
  }
  DB_PostponePerformer(session, perfID, until);
  DB_PenalizePerformer(session, perfID, NoShowPushBackPenalty, false);
}

void TzpRotation::Reinstate(NativeInt index, const TKJSession& session) {
  Int64 perfID;
  {
    auto l = LockI();
    if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return;
    perfID = FPerformers[static_cast<size_t>(index)].PerfID;
  }
  ReinstateByID(perfID, session);
}

void TzpRotation::ReinstateByID(Int64 perfID, const TKJSession& session) {
  {
    auto l = LockI();
    if (IndexOfPerfID(perfID) < 0) {
      Log(u"[SLIP] reinstate: perfid " + I(perfID) + u" is no longer in the rotation");
      return;
    }
  }
  // A postponement that ends now leaves no time to wait.
  DB_PostponePerformer(session, perfID, Now());
  DB_PenalizePerformer(session, perfID, 0, true);
}

void TzpRotation::MoveSongToTop(NativeInt row, NativeInt col) {
  Int64 perfID, slipID;
  {
    auto l = LockI();
    if (row < 0 || row >= static_cast<NativeInt>(FPerformers.size())) return;
    const TPerformer& p = FPerformers[static_cast<size_t>(row)];
    if (col < 0 || col >= static_cast<NativeInt>(p.Songs.size())) return;
    perfID = p.PerfID;
    slipID = p.Songs[static_cast<size_t>(col)].SlipID;
    if (perfID == 0) {
      // Not stored in the back end yet: only the order in memory changes.
      FPerformers[static_cast<size_t>(row)].MoveSongToTop(col);
      return;
    }
  }
  MoveSongToTopByIDs(perfID, slipID);
}

// The back end is written first, then the slip's position is looked up afresh, as it may have
// changed during the call.
void TzpRotation::MoveSongToTopByIDs(Int64 perfID, Int64 slipID) {
  if (perfID != 0) DB_MoveSongToTop(perfID, slipID);
  auto l = LockI();
  const PPerformer p = FindExistingPerformerByPerfIDP(perfID);
  // The -1 stands for a missing performer as well as a missing slip, so p is not null past the
  // check below.
  const NativeInt i = p ? p->IndexOfSongWithSlipID(slipID) : -1;
  if (i < 0) {
    Log(u"[SLIP] move to top: slip " + I(slipID) + u" of perfid " + I(perfID) +
        u" is no longer in the rotation");
    return;
  }
  p->MoveSongToTop(i);
}

// Reads the first song of the first performer, so it has to run before PerformanceFinished drops
// that slip. Copying and resetting the flags under one lock sends them once and leaves later flags
// for the next song; without a song they stay set.
void TzpRotation::SubmitThisSongFlags() {
  TPerformerSong slip;
  TLastSongFlags flags;
  {
    auto l = LockI();
    if (FPerformers.empty() || FPerformers[0].Songs.empty()) return;
    slip = FPerformers[0].Songs[0];
    flags = FLastSongFlags;
    FLastSongFlags.Init();
  }
  SubmitSongFlags(ExtractFileName(slip.GetvideoFileName()), slip.Getchecksum(), slip.Getchecksum1(),
                  flags.corrupt, flags.misfiled, flags.toolong, flags.abridged, flags.duet, flags.solo,
                  flags.preferred, flags.poormusic, flags.poorlyrics);
}

}  // namespace zp
