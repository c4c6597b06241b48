// TzpRotation: tonight's karaoke singer rotation of the venue the host runs. It holds the performers
// (single singers and groups) in stage order with their waiting and sung slips, the wait, tip and
// penalty data that decide each turn, the group links, the manual order, the group policy and the state
// of the performance on stage. The back end's live tables are its store of record.
//
// Locking: the rotation's lock is its shared-object lock, which is re-entrant (the sort runs inside the
// setters that already hold it). Every access to the performers, the last song's flags, the policy, the
// manual order and the pending picks takes it; a PPerformer is valid only while the lock is held. No
// back-end call is made while the lock is held: an operation copies what it needs under the lock, calls
// the back end, then takes the lock again and applies the change by performer and slip id.
//
// Every "now" of the rotation is Now(), the inherited Clock (the local time when unset).
#pragma once

#include "data/backend/kj_session.h"
#include "data/backend/tarn_base.h"
#include "data/backend/tarn_slips.h"
#include "show/rotation/rotation_records.h"

namespace zp {

class TzpRotation : public TzpTarnBase {
  ZP_CLASS(TzpRotation, TzpTarnBase)
 public:
  ~TzpRotation() override;

  TDateTime Now() const { return LocalNow(); }

  // ---- the data model ----
  // The first performer (on stage or next up), or nil when the rotation is empty. Under the lock only.
  PPerformer CurrentPerformer();
  // Replaces performer i by a copy of the record; the caller holds the lock and passes a valid index.
  void UpdatePerformer(NativeInt i, const TPerformer& performer);
  // Drops every performer's slips whose params file is missing. The caller holds the lock.
  void ValidatePerformers();
  // Empties the rotation and its dropped performers.
  void New();
  // The rotation file: only "PerformerCount" is kept (the performers' data is the back end's).
  void SaveRotation(const UnicodeString& path);
  void LoadRotation(const UnicodeString& path);
  // Copies taken under the lock, for readers on other threads.
  std::vector<TPerformer> PerformersCopy();
  std::vector<TPerformer> DroppedCopy();
  NativeInt PerformerCount();

  // ---- performers and the stage ----
  // The performer with that user id, or (user id 0) the first whose name equals Name ignoring case; -1
  // when none.
  NativeInt FindExistingPerformer(const UnicodeString& name, Int64 userID);
  // Pointer to the performer with that id, or nil. Under the lock only.
  PPerformer FindExistingPerformerByPerfIDP(Int64 perfID);
  // Appends a copy whose wait starts now, then sorts.
  void AddPerformer(const TPerformer& performer);
  // Moves the performer at the index into the dropped performers; an index outside does nothing.
  void DropPerformer(NativeInt index);
  // The performer id at a rotation index; 0 outside the rotation.
  Int64 GetSelectedPerfID(NativeInt index);
  // Marks the first performer on stage and its first slip, and only that slip, performing.
  void LockForPerformance();
  // Keeps the on-stage performer as the last performance and clears the mark of its first slip.
  void CancelCurrentPerformance();
  // A copy of the first performer with its own copies of both slip arrays, kept as the last performance.
  void SaveLastPerformance();
  TPerformer LastPerformance();
  // The media name of a karaoke params file (its relative, else full, file name, without extension);
  // empty below id 1 or when the file does not exist.
  static UnicodeString ParamFileMediaName(Int64 paramFileID);
  UnicodeString GetStateDebug();

  // ---- the turn order ----
  // Orders the performers: simulated turns, stage-time estimates, the performer on stage in front, the
  // fair places, and the manual order when that mode is on. Holds the lock for its whole run.
  void SortPerformers();
  void OrderByTurns(Int64 onStageID);
  void ApplyManualOrder(Int64 onStageID);
  // Fills MemberIDs and GroupIDs of the given array from the rotation's links.
  void ApplyLinks(std::vector<TPerformer>& performers) const;
  bool KeptLast(const TPerformer& p) const { return FGroupPolicy != gpNone && p.IsLinkedOnly(); }
  NativeInt IndexOfPerfID(Int64 id) const;
  // How far the performer at i stands behind (positive) or ahead of (negative) its fair place.
  NativeInt FairnessDelta(NativeInt i) const;
  void SetNoSongSortedLast(bool b);
  void SetRotationPolicy(TGroupPolicy policy, bool manual, double penaltyMin);
  void SetGroupWaitMin(double minutes);
  double GroupPenaltyMin() const { return FGroupPenaltyMin > 0 ? FGroupPenaltyMin : DefaultGroupPenaltyMin; }
  // Puts perfID before beforeID in a manual order built from the current order (at the end when
  // beforeID is not in it) and turns manual-order mode on.
  void MovePerformer(Int64 perfID, Int64 beforeID);
  // Forgets the manual order; with manual mode on the rotation falls back to the fair order.
  void Rebalance();
  UnicodeString MemberNames(const TPerformer& p) const;
  UnicodeString GroupNames(const TPerformer& p) const;
  static std::vector<UnicodeString> SplitPerformerNames(const UnicodeString& text);
  static UnicodeString JoinPerformerNames(const std::vector<UnicodeString>& names);

  // ---- state (read and written under the lock) ----
  bool FObfuscate = false;
  bool FNoSongSortedLast = false;
  bool FFlagSingers = false;
  bool FHideComingUp = false;
  bool FHidePerforming = false;
  bool FHideNoSong = false;
  std::vector<TPendingSlipLink> FPendingLinks;
  TGroupPolicy FGroupPolicy = gpNone;
  bool FManualOrder = false;
  double FGroupPenaltyMin = 0;
  double FGroupWaitMin = 0;
  bool FHasGroupWaitColumn = false;
  TDateTime FPolicyChangedAt = 0;
  TDateTime FOrderChangedAt = 0;
  TDateTime FGroupReadFailedAt = 0;
  std::vector<TPerformerLink> FLinks;
  std::vector<Int64> FOrder;
  std::vector<TPerformer> FDropped;
  std::vector<TPerformer> FPerformers;
  TLastSongFlags FLastSongFlags;
  TPerformer FLastPerformance;
  bool PerformanceLock = false;
  bool DontRotate = false;

 private:
  Int64 OnStageID() const;
};

}  // namespace zp
