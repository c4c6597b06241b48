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

#include <atomic>

#include "data/backend/kj_session.h"
#include "foundation/commands/command.h"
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
  // The same: the rotation and its dropped performers emptied, the back end untouched.
  void ClearRotation() { New(); }
  // When a show starts: the venue's performers who have waited more than 0.66 days are retired in the
  // back end, then the rotation is emptied.
  void CleanOutOldTickets(const TKJSession& session = KJSess);
  // Takes the venue's new online slips into the rotation and marks them received (see the definition
  // for which slips and where they go).
  void GetNewSlipsAndAutoAccept(Int64 venueID);
  // The general intake of an online slip has no effect in this system.
  void AddToRotationOnline(bool /*checkExisting*/, const UnicodeString& /*name*/, Int64 /*userID*/,
                           Int64 /*songID*/, Int64 /*slipID*/) {}
  // The rotation file: only "PerformerCount" is kept (the performers' data is the back end's); loading
  // makes that many placeholders, at most MaxStoredPerformers.
  static constexpr Int64 MaxStoredPerformers = 10000;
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
  // The performers whose name, cut at its first " #", equals the name ignoring case (so "Bob #2" counts
  // for Bob).
  NativeInt CountExistingPerformer(const UnicodeString& name);
  // Pointer to the first performer with that user id, or nil. Under the lock only.
  PPerformer FindExistingPerformerP(Int64 userID);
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
  // The same with the settings' folders as read before.
  static UnicodeString ParamFileMediaName(Int64 paramFileID, const TParamsFolders& folders);
  // "Rotation State", the first performer and its first slip, then the options and the lock, one line
  // each.
  UnicodeString GetStateDebug();
  // Every performer's debug text, one after another.
  UnicodeString GetDebugString();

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

  // ---- the performance flow (the session is the signed-in one unless given) ----
  // Ends the performance: the last performance kept, tips spent, the end recorded in the back end with
  // the group and slip policies, the stage cleared, and for a sung slip the slip dropped and the singer
  // rotated.
  void PerformanceFinished(TPerformanceFinish finish, const TKJSession& session = KJSess);
  // The first performer's turn is over: its wait starts now, its tips are spent; then the sort. Raises
  // "cannot rotate during performance lock" while a performance runs.
  void Rotate();
  void ClearOnStage();
  void NoShowPushBack(const TKJSession& session = KJSess);
  // The same for the performer with that id while it is the first one (logged and skipped otherwise).
  void NoShowPushBackByID(Int64 perfID, const TKJSession& session = KJSess);
  // By index (0 is the current performer) or by performer id; the id forms log and skip a performer
  // that has gone from the rotation.
  void NoShowStrikeOut(NativeInt index, const TKJSession& session = KJSess);
  void NoShowStrikeOutByID(Int64 perfID, const TKJSession& session = KJSess);
  // Bans the performer until just before the next one's slot after its own (now + one slot when it is
  // last) and adds the push-back penalty.
  void PushBack(NativeInt index, const TKJSession& session = KJSess);
  void PushBackByID(Int64 perfID, const TKJSession& session = KJSess);
  void Push1Back(NativeInt index, const TKJSession& session = KJSess) { PushBack(index, session); }
  // The ban ends now and the penalty becomes 0.
  void Reinstate(NativeInt index, const TKJSession& session = KJSess);
  void ReinstateByID(Int64 perfID, const TKJSession& session = KJSess);
  void MoveSongToTop(NativeInt row, NativeInt col);
  void MoveSongToTopByIDs(Int64 perfID, Int64 slipID);
  // Sends the host's flags with the current performer's first slip and resets them.
  void SubmitThisSongFlags();
  void SubmitLastSongFlags() {}
  void StopPerformanceAndPickDifferentSong() {}

  // ---- the back-end store (live tables, tier 0) ----
  // Rebuilds performers, links, manual order and policy from the back end; queries run before the lock
  // is taken. A failing main query raises and leaves the rotation as it was.
  void DB_LoadRotation(const TKJSession& session);
  // How long the last DB_LoadRotation held the rotation's lock, in microseconds: what a reader on the
  // GUI thread may have waited for it.
  Int64 LastLoadLockMicros() const { return FLastLoadLockUs.load(std::memory_order_relaxed); }
  void PendingLink_Begin(Int64 slipID, Int64 paramFileID, Int64 songID, double pitch);
  void PendingLink_Saved(Int64 slipID, Int64 paramFileID, Int64 songID, const UnicodeString& song,
                         const UnicodeString& artist);
  void PendingLink_Drop(Int64 slipID, Int64 paramFileID);
  std::vector<TPendingSlipLink> PendingLinksCopy();
  // Lays the pending picks over a freshly loaded list (the load's own step).
  void ApplyPendingLinks(std::vector<TPerformer>& performers);
  Int64 DB_AddPaperPerformer(const TKJSession& session, const UnicodeString& name);
  // A slip with song and params id 0, its own id as sort key, not performed.
  Int64 DB_AddPaperSlip(Int64 perfID, const UnicodeString& artist, const UnicodeString& song,
                        const UnicodeString& name, double pitch);
  // The catalogue song id of a params file in the signed-in session's book (through the song book's
  // lookup hook; 0 when it is unset or answers no row).
  Int64 DB_SongIDForParamFile(Int64 paramFileID);
  // A slip for a karaoke params file: song and artist from the catalogue; without a catalogue row the
  // file's media name as artist and an empty song, without that "unverified" for both.
  Int64 DB_AddPaperSlipFromParamFile(Int64 perfID, Int64 paramFileID, const UnicodeString& name,
                                     double pitch);
  TPerfAndSlip AddToRotationPaper(const TKJSession& session, bool useExisting, const UnicodeString& name,
                                  const UnicodeString& artist, const UnicodeString& song, Int64 paramFileID,
                                  double pitch);
  // Adds (or with replace, sets) a time penalty, never leaving the total below 0; the row is read for
  // update so that two penalties at once both count.
  void DB_PenalizePerformer(const TKJSession& session, Int64 perfID, TDateTime penalty, bool replace);
  bool DB_PenalizePerformerIfUnpenalized(const TKJSession& session, Int64 perfID, TDateTime penalty);
  // A normal end marks the slip sung and restarts the singer's wait in one transaction; a missed call
  // adds 4 minutes of penalty; fixing the song writes nothing.
  void DB_PerformanceFinished(const TKJSession& session, Int64 perfID, Int64 slipID,
                              TPerformanceFinish finish);
  // Renumbers the performer's slips in place with the given slip first.
  void DB_MoveSongToTop(Int64 perfID, Int64 slipID);
  void DB_PostponePerformer(const TKJSession& session, Int64 perfID, TDateTime until);
  void DB_SetUnspentTips(const TKJSession& session, Int64 perfID, Int64 tips);
  void DB_UndeletePerformer(const TKJSession& session, Int64 perfID);
  // Writes the slip's file pick, song and pitch behind (queued, not waited for); a slip without an id
  // is logged and not written.
  void DB_SaveSongSlip(const TPerformerSong& slip);
  // Each waiting slip's estimated stage time, computed under the lock, written after it in one
  // transaction.
  void DB_PushStageTimeEstimates();
  // Links a member into a group (ord below 0: the next position); an existing link keeps its ord.
  void DB_LinkPerformers(const TKJSession& session, Int64 groupID, Int64 memberID, LongInt ord);
  // Finds (single singers first) or adds each named singer and links it at its position.
  void DB_LinkNamedSingers(const TKJSession& session, Int64 groupID, const std::vector<UnicodeString>& names);
  void DB_UnlinkPerformers(const TKJSession& session, Int64 groupID, Int64 memberID);
  // A group slip in the back end; the rotation in memory is not changed (the caller reloads).
  TPerfAndSlip AddToRotationGroup(const TKJSession& session, const std::vector<UnicodeString>& names,
                                  const UnicodeString& artist, const UnicodeString& song, double pitch);
  void DB_SetWaitStart(Int64 perfID, TDateTime at);
  // Moves the wait start later by the delay, rounded to whole seconds in the back end.
  void DB_DelayWait(Int64 perfID, TDateTime delay);
  // After a group (or a slip naming several singers) sang: the policy moves the members' waits. Both
  // log and swallow their failures.
  void DB_ApplyGroupPolicy(const TKJSession& session, const TPerformer& group);
  void DB_ApplySlipPolicy(const TKJSession& session, const TPerformer& singer, const UnicodeString& slipName);
  void DB_SaveRotationPolicy(const TKJSession& session);
  void DB_SaveManualOrder(const TKJSession& session);
  // Removes the performer at the index, with its members that sing only in it, from the rotation and
  // marks them inactive in the back end; an index outside does nothing.
  void DeletePerformer(NativeInt index, const TKJSession& session = KJSess);
  // The same for the first performer with that id; an unknown id does nothing.
  void DeletePerformerByPerfID(Int64 perfID, const TKJSession& session = KJSess);
  // Retires a performer of the session's venue (performers are never deleted).
  void DB_DeletePerformer(const TKJSession& session, Int64 perfID);
  // Every column of the venue's retired performers.
  IPtr<IHolder<TSERowSet>> DB_GetDeletedPerformers(const TKJSession& session);
  // Gives the slip the place newIndex (clamped to the list) among its performer's slips and renumbers
  // them from 0, in one transaction; a slip no longer there changes nothing.
  void DB_MoveSong(Int64 perfID, Int64 slipID, LongInt newIndex);
  // Renames the performer and the slips that carried its old name (a slip renamed by hand keeps its
  // name).
  void ChangePerformerName(Int64 perfID, const UnicodeString& newName);
  void ChangePerformerDisplayName(Int64 slipID, const UnicodeString& name);
  // Deletes one slip in the back end and in memory; the ids are taken under the lock and the slip is
  // found again by them after the write (logged and skipped when it has gone meanwhile).
  void DeletePerformerSongByIndexes(NativeInt perfIndex, NativeInt songIndex);
  void DeletePerformerSongByIDs(Int64 perfID, Int64 slipID);
  // Whether the karaoke deck is playing: set by the program (unset: not playing). The load treats the
  // first performer as on stage when the performance lock is set and the deck plays.
  std::function<bool()> KaraokeDeckPlaying;

  // ---- publishing and lookups ----
  // Publishes the current order into the table `rotation` of the venue in a background command (one
  // at a time: while one runs, a new publish is skipped and false returned). Venue below 1: nothing.
  bool PublishRotation(Int64 venueID);
  TCommand* PublishCommand();
  // The web service's automatic-announcement request; every value percent-encoded. The request runs on
  // the caller's thread and its answer is not examined; the address (it holds the session id) is never
  // logged.
  static UnicodeString AutoAnnounceURL(const UnicodeString& baseURL, Int64 songID, Int64 venueID,
                                       Int64 userID, const UnicodeString& performerName,
                                       const UnicodeString& sessionID, const UnicodeString& fileName);
  static void TriggerAutoAnnounce(const UnicodeString& baseURL, Int64 songID, Int64 venueID, Int64 userID,
                                  const UnicodeString& performerName, const UnicodeString& sessionID,
                                  const UnicodeString& fileName);
  // Fills a slip's song and artist from the catalogue (when it has a song id but no artist) and, at most
  // once a day per slip, from the song book's answer for its params file (the hook below).
  void ResolvePerformerSongOnline(TPerformerSong& song);
  // The params file first when the slip has one but no song id; online only for a known song without
  // an artist.
  void ResolvePerformerSongBest(TPerformerSong& song);
  // The song book's song of a params file in a book (rows with songid, songname, artistname,
  // featnames): set by the station; unset, no row.
  std::function<IPtr<IHolder<TSERowSet>>(Int64 bookID, Int64 paramFileID)> ResolveSongIDParamFileID;
  // The performers whose name holds every word of the text (ASCII case ignored), in rotation order.
  std::vector<TPerformerMatchCandidate> PerformerSearch(const UnicodeString& text);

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
  // The background command of the last publish, owned by the rotation.
  TCommand* FPublishCommand = nullptr;

 private:
  std::atomic<Int64> FLastLoadLockUs{0};
  Int64 OnStageID() const;
  void RotateAt(NativeInt i);
  NativeInt FindNamedSinger(const UnicodeString& name);
};

// The one rotation of the program, made by the unit "zpRotation" (after "ManagedThread" and
// "ApplicationLayer"), which loads it from the rotation file and frees it at shutdown.
extern TzpRotation* ROTATION;
// "KaraokeRotation.nvpl" in the application data folder: the rotation file is saved and loaded there.
UnicodeString RotationFilePath();
void RegisterUnit_zpRotation();

}  // namespace zp
