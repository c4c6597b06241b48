// The records of the singer rotation: a request slip (TPerformerSong), a performer (TPerformer: a single
// singer or a group), a group link, a performer-search candidate, the ids a new slip returns, a pending
// params-file pick, and the group policy and performance-end enumerations with the texts the main window
// shows.
//
// Times are date-time values counted in days: 1 minute is 1/1440. One slot, the time a performer is
// expected to take on stage, is 4.5 minutes kept in single precision. The record operations that need
// the present take it as an argument: the rotation passes its own clock's reading, so every "now" of the
// rotation comes from one overridable clock.
#pragma once

#include <array>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/holders.h"

namespace zp {

class TNameValuePairList;
struct TParamsFolders;

// One slot (4.5 minutes), the push-back penalty (13.5 minutes) and one unspent tip (3 minutes), in days.
// The first two are single-precision constants, widened where they are added to date-times.
inline constexpr float RotationSlotSingle = 0.003125f;
inline constexpr TDateTime RotationSlot = static_cast<double>(RotationSlotSingle);
inline constexpr TDateTime NoShowPushBackPenalty = static_cast<double>(0.009375f);
inline constexpr TDateTime StrikeOutPenalty = 1.0;
inline constexpr TDateTime TipCredit = 3.0 / 1440.0;
inline constexpr double DefaultGroupPenaltyMin = 10.0;

// What the simulated turns do to a group's members.
enum TGroupPolicy : Byte {
  gpNone = 0,
  gpEveryoneWaits = 1,
  gpFirstSingersTurn = 2,
  gpFirstWaitsOthersPenalized = 3,
};
inline constexpr std::array<const char16_t*, 4> GROUP_POLICY_NAMES{
    u"No policy", u"Everyone waits", u"First singer's turn", u"First waits, others penalty"};
inline constexpr std::array<const char16_t*, 4> GROUP_POLICY_HELP{
    u"a group is just another entry: nobody's own turn changes",
    u"a group has waited as long as its singer who sang last; singing together is everyone's turn",
    u"it is the first-named singer's song for the rotation; the others keep their turns",
    u"the first-named waits the whole rotation; the second waits extra minutes, the third half that"};

// How a performance ended: sung, stopped to fix the song (the slip stays), or the singer missed the call.
enum TPerformanceFinish : Byte { pfNormal = 0, pfFixSong = 1, pfMissedCall = 2 };

struct TPerformerSong {
  UnicodeString ParamsFile;
  Int64 SongID = 0;
  Int64 SlipID = 0;
  Int64 ParamFileID = 0;
  UnicodeString Song;
  UnicodeString Artist;
  UnicodeString FeatNames;
  // The estimated stage time while the slip waits; the time it was sung after.
  TDateTime TimePerformed = 0;
  bool Performed = false;
  bool Performing = false;
  UnicodeString CustomDisplayName;
  double PitchSemitones = 0;
  TDateTime CheckedAt = 0;

  // Clears everything but FeatNames and CustomDisplayName (callers start from a fresh record).
  void Init();
  // ParamFileID := id and ParamsFile := the params path of that id (with the settings' folders as read
  // before, for a caller that sets many).
  void SetParamFileID(Int64 id);
  void SetParamFileID(Int64 id, const TParamsFolders& folders);
  // The slip's params file loaded into a new list (empty when the file does not exist).
  IPtr<IHolder<TNameValuePairList>> GetParamParams() const;
  UnicodeString GetvideoFileName() const;
  // The file's "md5"; 32 zeros when it has none.
  UnicodeString Getchecksum() const;
  UnicodeString Getchecksum1() const { return Getchecksum(); }
  // The params file of ParamFileID exists.
  bool IsValid() const;
  // With ParamFileID above 0: song id, artist and title from the params file; an empty title becomes the
  // karaoke media name of the file's relative (else full) file name.
  void ResolveDataFromParamFile();
};

struct TPerformer {
  UnicodeString Name;
  UnicodeString Notes;
  Int64 UserID = 0;
  Int64 PerfID = 0;
  Int64 AnonID = 0;
  // Set by the sort when BannedUntil held the stage-time estimate back.
  bool Delayed = false;
  std::vector<TPerformerSong> Songs;
  std::vector<TPerformerSong> SungSongs;
  TDateTime WaitStart = 0;
  Int64 UnspentTips = 0;
  TDateTime BannedUntil = 0;
  TDateTime TimePenalties = 0;
  bool Inactive = false;
  Int64 VerifiedMark = 0;
  Int64 TimesSung = 0;
  bool OnStage = false;
  UnicodeString LastSong;
  TDateTime EstStageTime = 0;
  std::vector<Int64> MemberIDs;
  std::vector<Int64> GroupIDs;
  TDateTime TurnKey = 0;
  Int64 FairIndex = -1;

  void Init(TDateTime now);
  TPerformerSong* AddSong(const TPerformerSong& song);
  TPerformerSong* AddSongToFront(const TPerformerSong& song);
  void DeletePerformerSong(NativeInt i);
  void SetSongCount(NativeInt n);
  void MoveSongToTop(NativeInt i);
  TPerformerSong* FindSongWithSlipID(Int64 id);
  // The last slip with that song id.
  TPerformerSong* FindSongWithID(Int64 id);
  NativeInt IndexOfSongWithSlipID(Int64 id) const;
  Int64 FirstSlipID() const { return Songs.empty() ? 0 : Songs[0].SlipID; }
  bool HasSong() const { return !Songs.empty(); }
  bool IsGroup() const { return !MemberIDs.empty(); }
  // Sings only inside groups: no slip of its own, a member of at least one group.
  bool IsLinkedOnly() const { return Songs.empty() && !GroupIDs.empty(); }
  bool IsNew() const { return TimesSung == 0; }
  bool IsOnlineLink() const { return UserID != 0; }
  bool SongVerified() const { return VerifiedMark != 0; }
  NativeInt UnlinkedSongCount() const;
  TDateTime TimeWaiting(TDateTime now) const { return now - WaitStart; }
  UnicodeString TimeWaitingStr(TDateTime now) const;
  TDateTime AdjustedWaitTime(TDateTime now) const {
    return TimeWaiting(now) + static_cast<double>(UnspentTips) * TipCredit - TimePenalties;
  }
  UnicodeString AdjustedWaitTimeStr(TDateTime now) const;
  UnicodeString BestShortName() const;
  UnicodeString BestSpokenName() const;
  UnicodeString CombinedName() const;
  // Moves every slip marked Performing to SungSongs; LastSong names the video of the first of them.
  void RotateSong();
  void NoShowPushBack(TDateTime now);
  void NoShowStrikeOut();
  void Reinstate() { TimePenalties = 0; }
  // Drops the slips whose params file is missing.
  void ValidateSongs();
  UnicodeString GetDebugString() const;
  // The rotation file keeps no performer data any more: saving writes nothing, loading marks the name.
  void SaveToNVPL(const UnicodeString& prefix, TNameValuePairList* list) const;
  void LoadFromNVPL(const UnicodeString& prefix, TNameValuePairList* list);
};

using PPerformer = TPerformer*;
using PPerformerSong = TPerformerSong*;

struct TPerformerLink {
  Int64 GroupPerfID = 0;
  Int64 MemberPerfID = 0;
  // The member's position in the group.
  LongInt Ord = 0;
};

struct TPerformerMatchCandidate {
  UnicodeString LowerName;
  UnicodeString Name;
};

struct TPerfAndSlip {
  Int64 PerfID = 0;
  Int64 SlipID = 0;
};

// A song pick made for a slip whose save to the back end may not be visible yet.
struct TPendingSlipLink {
  Int64 SlipID = 0;
  Int64 ParamFileID = 0;
  Int64 SongID = 0;
  double PitchSemitones = 0;
  UnicodeString Song;
  UnicodeString Artist;
  // 0 until the back end has acknowledged the save.
  TDateTime SavedAt = 0;
};

}  // namespace zp
