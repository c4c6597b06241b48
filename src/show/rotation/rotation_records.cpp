// The record operations of the rotation: slips and performers.
#include "show/rotation/rotation_records.h"

#include "audio/media/media_names.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/record_rendering.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "library/catalogue/catalogue_ids.h"

namespace zp {

// Keeps one performer's slips in sing order and answers the questions the rotation asks about
// them. Songs holds the waiting slips, and the one at index 0 supplies the names shown, spoken and
// published; RotateSong moves slips marked Performing on to SungSongs. A slip is tied to its media
// by ParamFileID: the video name, checksum and validity are looked up from that params file on
// each call, not cached. Penalties and bans change only the record here; writing to the back end
// is done by the store. Nothing here takes a lock.
ZP_RECORD(TPerformerSong, ZP_FIELD(ParamsFile), ZP_FIELD(SongID), ZP_FIELD(SlipID), ZP_FIELD(ParamFileID),
          ZP_FIELD(Song), ZP_FIELD(Artist), ZP_FIELD(FeatNames), ZP_FIELD(TimePerformed), ZP_FIELD(Performed),
          ZP_FIELD(Performing), ZP_FIELD(CustomDisplayName), ZP_FIELD(PitchSemitones), ZP_FIELD(CheckedAt))
// The arrays of a performer are dumped after it (its slips) or left out (sung slips and group ids).
ZP_RECORD(TPerformer, ZP_FIELD(Name), ZP_FIELD(Notes), ZP_FIELD(UserID), ZP_FIELD(PerfID), ZP_FIELD(AnonID),
          ZP_FIELD(Delayed), ZP_FIELD(WaitStart), ZP_FIELD(UnspentTips), ZP_FIELD(BannedUntil),
          ZP_FIELD(TimePenalties), ZP_FIELD(Inactive), ZP_FIELD(VerifiedMark), ZP_FIELD(TimesSung),
          ZP_FIELD(OnStage), ZP_FIELD(LastSong), ZP_FIELD(EstStageTime), ZP_FIELD(TurnKey),
          ZP_FIELD(FairIndex))

// ---- TPerformerSong ----

void TPerformerSong::Init() {
  // FeatNames and CustomDisplayName survive, so reusing a filled record carries them over to the
  // next slip.
  ParamsFile.clear();
  Song.clear();
  Artist.clear();
  SongID = 0;
  SlipID = 0;
  ParamFileID = 0;
  TimePerformed = 0;
  PitchSemitones = 0;
  CheckedAt = 0;
  Performed = false;
  Performing = false;
}

void TPerformerSong::SetParamFileID(Int64 id) {
  ParamFileID = id;
  // The rotation's look-ups log the first local path of the run once.
  ParamsFile = ParamsIDToFilename(id, u".params", true);
}

void TPerformerSong::SetParamFileID(Int64 id, const TParamsFolders& folders) {
  ParamFileID = id;
  ParamsFile = ParamsIDToFilename(folders, id, u".params", true);
}

// Each call builds a new list from the file, so GetvideoFileName followed by Getchecksum reads it
// twice.
IPtr<IHolder<TNameValuePairList>> TPerformerSong::GetParamParams() const {
  return TNameValuePairList::CreateH(ParamsIDToFilename(ParamFileID, u".params"));
}

UnicodeString TPerformerSong::GetvideoFileName() const {
  return GetParamParams()->GetHolding()->GetItemEx(u"relativefilename", u"");
}

UnicodeString TPerformerSong::Getchecksum() const {
  return GetParamParams()->GetHolding()->GetItemEx(u"md5", u"00000000000000000000000000000000");
}

bool TPerformerSong::IsValid() const {
  return FileExistsEx(ParamsIDToFilename(ParamFileID, u".params"));
}

void TPerformerSong::ResolveDataFromParamFile() {
  if (ParamFileID <= 0) return;
  ParamsFile = ParamsIDToFilename(ParamFileID, u".params");
  auto h = TNameValuePairList::CreateH(ParamsFile);
  TNameValuePairList* p = h->GetHolding();
  // The present SongID is the default, so a file without this key keeps the id; artist and title
  // have empty defaults and are overwritten even when the file lacks them.
  SongID = p->GetItemEx(u"tarn_songid", SongID);
  Artist = p->GetItemEx(u"artist", u"");
  Song = p->GetItemEx(u"title", u"");
  if (Trim(Song).empty()) {
    Song = KaraokeMediaName(p->GetItemEx(u"RelativeFileName", u""));
    if (Song.empty()) Song = KaraokeMediaName(p->GetItemEx(u"FullFileName", u""));
  }
}

// ---- TPerformer ----

void TPerformer::Init(TDateTime now) {
  // Name, ids, Notes, BannedUntil and TimePenalties are left alone; the load fills them in after
  // this call, and replaces WaitStart with the stored time.
  OnStage = false;
  WaitStart = now;
  UnspentTips = 0;
  TimesSung = 0;
  Songs.clear();
  SungSongs.clear();
  MemberIDs.clear();
  GroupIDs.clear();
  TurnKey = 0;
  FairIndex = -1;
}

// The returned pointer points into Songs, so a later add, delete or move can invalidate it.
TPerformerSong* TPerformer::AddSong(const TPerformerSong& song) {
  Songs.push_back(song);
  return &Songs.back();
}

TPerformerSong* TPerformer::AddSongToFront(const TPerformerSong& song) {
  Songs.insert(Songs.begin(), song);
  return &Songs.front();
}

void TPerformer::DeletePerformerSong(NativeInt i) {
  if (i >= 0 && i < static_cast<NativeInt>(Songs.size())) Songs.erase(Songs.begin() + i);
}

// A negative count empties the list; shrinking drops slips from the end, growing appends default
// ones.
void TPerformer::SetSongCount(NativeInt n) {
  Songs.resize(static_cast<size_t>(std::max<NativeInt>(0, n)));
}

void TPerformer::MoveSongToTop(NativeInt i) {
  if (i <= 0 || i >= static_cast<NativeInt>(Songs.size())) return;
  // The slip is taken out before the erase shifts the rest down: with A, B, C and i = 2 the list
  // becomes C, A, B.
  TPerformerSong s = std::move(Songs[static_cast<size_t>(i)]);
  Songs.erase(Songs.begin() + i);
  Songs.insert(Songs.begin(), std::move(s));
}

TPerformerSong* TPerformer::FindSongWithSlipID(Int64 id) {
  for (auto& s : Songs)
    if (s.SlipID == id) return &s;
  return nullptr;
}

// Searches from the back because several slips may carry the same song id, and the latest in the
// list wins.
TPerformerSong* TPerformer::FindSongWithID(Int64 id) {
  for (auto it = Songs.rbegin(); it != Songs.rend(); ++it)
    if (it->SongID == id) return &*it;
  return nullptr;
}

NativeInt TPerformer::IndexOfSongWithSlipID(Int64 id) const {
  for (size_t i = 0; i < Songs.size(); ++i)
    if (Songs[i].SlipID == id) return static_cast<NativeInt>(i);
  return -1;
}

NativeInt TPerformer::UnlinkedSongCount() const {
  NativeInt n = 0;
  for (const auto& s : Songs)
    if (s.ParamFileID == 0) ++n;
  return n;
}

UnicodeString TPerformer::TimeWaitingStr(TDateTime now) const {
  return FriendlyTime(TimeWaiting(now));
}

UnicodeString TPerformer::AdjustedWaitTimeStr(TDateTime now) const {
  return FriendlyTime(AdjustedWaitTime(now));
}

UnicodeString TPerformer::BestShortName() const {
  if (!Songs.empty() && Songs[0].CustomDisplayName != Name) return Songs[0].CustomDisplayName;
  return Name;
}

UnicodeString TPerformer::BestSpokenName() const {
  // The spaced form goes first: "Ann + Bob" becomes "Ann and Bob", while "Ann+Bob" becomes "Ann
  // Bob". In the other order the first replacement would never match.
  UnicodeString s = ReplaceAll(BestShortName(), u" + ", u" and ");
  return ReplaceAll(s, u"+", u" ");
}

// With Name "Ann" and a first slip for "Ann + Bob" this gives "Ann + Bob(Ann)", which
// PublishRotation writes as the display name.
UnicodeString TPerformer::CombinedName() const {
  if (!Songs.empty() && Songs[0].CustomDisplayName != Name)
    return Songs[0].CustomDisplayName + u"(" + Name + u")";
  return Name;
}

void TPerformer::RotateSong() {
  // Walking back to front keeps the indexes of the slips still to visit; the first performing slip of
  // the list is visited last, so it decides LastSong.
  for (NativeInt i = static_cast<NativeInt>(Songs.size()) - 1; i >= 0; --i) {
    if (!Songs[static_cast<size_t>(i)].Performing) continue;
    TPerformerSong s = std::move(Songs[static_cast<size_t>(i)]);
    Songs.erase(Songs.begin() + i);
    // Must run before the push_back below, which moves the slip's contents away.
    LastSong = ExtractFileNamePart(s.GetvideoFileName());
    SungSongs.push_back(std::move(s));
  }
}

// Penalties add up over repeated no-shows. A singer with 30 minutes of waiting and no tips drops
// to 30 - 13.5 = 16.5 adjusted minutes, and is also banned for one slot, 4.5 minutes from now.
void TPerformer::NoShowPushBack(TDateTime now) {
  OnStage = false;
  TimePenalties += NoShowPushBackPenalty;
  BannedUntil = now + RotationSlot;
}

void TPerformer::NoShowStrikeOut() {
  OnStage = false;
  // A whole day: 30 minutes of waiting become 30 - 1440 = -1410 until Reinstate clears the
  // penalties.
  TimePenalties += StrikeOutPenalty;
}

void TPerformer::ValidateSongs() {
  // Back to front, so an erase shifts only slips already checked.
  for (NativeInt i = static_cast<NativeInt>(Songs.size()) - 1; i >= 0; --i)
    if (!Songs[static_cast<size_t>(i)].IsValid()) Songs.erase(Songs.begin() + i);
}

UnicodeString TPerformer::GetDebugString() const {
  UnicodeString s = RecToDebugSTring(*this);
  s += u"\r\n songs[] =\r\n";
  for (const auto& song : Songs) s += RecToDebugSTring(song);
  return s;
}

void TPerformer::SaveToNVPL(const UnicodeString& /*prefix*/, TNameValuePairList* /*list*/) const {}

void TPerformer::LoadFromNVPL(const UnicodeString& /*prefix*/, TNameValuePairList* /*list*/) {
  Name = u"nvpl deprecatted";
}

}  // namespace zp
