// The rotation's data model, its file, and the performer and stage operations that work in memory.
#include "show/rotation/rotation.h"

#include <algorithm>

#include "audio/media/media_names.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/catalogue_ids.h"

namespace zp {

// ---- the data model ----

PPerformer TzpRotation::CurrentPerformer() {
  // The pointer goes straight into the vector's storage, so adding, dropping, loading or sorting
  // performers can leave it dangling or aimed at another singer.
  return FPerformers.empty() ? nullptr : &FPerformers[0];
}

void TzpRotation::UpdatePerformer(NativeInt i, const TPerformer& performer) {
  FPerformers[static_cast<size_t>(i)] = performer;
}

void TzpRotation::ValidatePerformers() {
  for (auto& p : FPerformers) p.ValidateSongs();
}

void TzpRotation::New() {
  // The group links, the manual order, the policy and the kept last performance stay as they are;
  // just the two performer lists are emptied.
  auto l = LockI();
  FPerformers.clear();
  FDropped.clear();
}

void TzpRotation::SaveRotation(const UnicodeString& path) {
  auto h = MakeHolder(zp::New<TNameValuePairList>());
  TNameValuePairList* list = h->GetHolding();
  list->AutoAdd = true;
  {
    // The inner block ends the lock before the file is written, so a slow disk does not hold up
    // others that need the rotation.
    auto l = LockI();
    list->Add(u"PerformerCount", IntToStr(static_cast<Int64>(FPerformers.size())));
    // Each performer's keys carry its index, for example "Performer.2." for the third one.
    // LoadRotation builds the same prefix, so the two must change together.
    for (size_t i = 0; i < FPerformers.size(); ++i)
      FPerformers[i].SaveToNVPL(u"Performer." + IntToStr(static_cast<Int64>(i)) + u".", list);
  }
  list->SaveToFile(path);
}

void TzpRotation::LoadRotation(const UnicodeString& path) {
  // Without a file the rotation keeps its present content instead of being emptied.
  if (!FileExistsEx(path)) return;
  auto h = TNameValuePairList::CreateH(path);
  TNameValuePairList* list = h->GetHolding();
  // The entries are placeholders that the back-end load replaces: a corrupt count is clamped to
  // 0..10000 rather than sizing an allocation, and one that is not a number reads as 0.
  Int64 n = 0;
  if (!TryStrToInt64(Trim(list->GetItemEx(u"PerformerCount", u"0")), n)) n = 0;
  // Clamping comes before the cast to size_t, where a negative count would turn into a huge one:
  // -3 gives 0 and 25000 gives 10000.
  n = std::clamp(n, Int64{0}, MaxStoredPerformers);
  auto l = LockI();
  FPerformers.assign(static_cast<size_t>(n), TPerformer{});
  for (size_t i = 0; i < FPerformers.size(); ++i)
    FPerformers[i].LoadFromNVPL(u"Performer." + IntToStr(static_cast<Int64>(i)) + u".", list);
  // This has to follow the loop, since it checks the songs that the loop has just read, and it
  // relies on the lock taken above.
  ValidatePerformers();
}

std::vector<TPerformer> TzpRotation::PerformersCopy() {
  auto l = LockI();
  // The returned copy is complete before the guard is destroyed, so it cannot mix two states of
  // the list.
  return FPerformers;
}

std::vector<TPerformer> TzpRotation::DroppedCopy() {
  auto l = LockI();
  return FDropped;
}

NativeInt TzpRotation::PerformerCount() {
  auto l = LockI();
  return static_cast<NativeInt>(FPerformers.size());
}

// ---- performers and the stage ----

NativeInt TzpRotation::FindExistingPerformer(const UnicodeString& name, Int64 userID) {
  auto l = LockI();
  for (size_t i = 0; i < FPerformers.size(); ++i) {
    const TPerformer& p = FPerformers[i];
    // A nonzero user id decides alone and the name is then ignored. With Ann (id 0) at 0 and Ann
    // (id 7) at 1, "ann" with id 0 gives 0, while "Bob" with id 7 gives 1.
    if (userID != 0 ? p.UserID == userID : SameText(p.Name, name)) return static_cast<NativeInt>(i);
  }
  return -1;
}

PPerformer TzpRotation::FindExistingPerformerByPerfIDP(Int64 perfID) {
  NativeInt i = IndexOfPerfID(perfID);
  return i < 0 ? nullptr : &FPerformers[static_cast<size_t>(i)];
}

void TzpRotation::AddPerformer(const TPerformer& performer) {
  auto l = LockI();
  FPerformers.push_back(performer);
  // The wait is stamped on the stored copy, leaving the caller's record alone, and before the
  // sort, which needs it to place the newcomer. Afterwards the newcomer may no longer be the last
  // element.
  FPerformers.back().WaitStart = Now();
  SortPerformers();
}

void TzpRotation::DropPerformer(NativeInt index) {
  auto l = LockI();
  if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return;
  // The record is moved out before the erase closes the gap. The others keep their order, so no
  // sort is needed: dropping index 1 of A, B, C leaves A, C.
  FDropped.push_back(std::move(FPerformers[static_cast<size_t>(index)]));
  FPerformers.erase(FPerformers.begin() + index);
}

Int64 TzpRotation::GetSelectedPerfID(NativeInt index) {
  auto l = LockI();
  if (index < 0 || index >= static_cast<NativeInt>(FPerformers.size())) return 0;
  return FPerformers[static_cast<size_t>(index)].PerfID;
}

void TzpRotation::LockForPerformance() {
  auto l = LockI();
  // The performance lock is set even when the rotation is empty.
  PerformanceLock = true;
  if (FPerformers.empty()) return;
  TPerformer& p = FPerformers[0];
  p.OnStage = true;
  // Writing every slip also clears marks left from before: three slips end as true, false, false.
  for (size_t i = 0; i < p.Songs.size(); ++i) p.Songs[i].Performing = i == 0;
}

void TzpRotation::CancelCurrentPerformance() {
  auto l = LockI();
  if (FPerformers.empty()) return;
  // Saving comes first so that the kept copy still shows the first slip with its performing mark.
  // It takes the lock a second time, which works because the lock is re-entrant.
  SaveLastPerformance();
  if (!FPerformers[0].Songs.empty()) FPerformers[0].Songs[0].Performing = false;
}

void TzpRotation::SaveLastPerformance() {
  auto l = LockI();
  if (FPerformers.empty()) return;
  // std::vector copies are deep, so the kept record never shares a slip array with the rotation.
  FLastPerformance = FPerformers[0];
  // Saving also resets the last song's flags, so code that needs them must read them before this
  // call.
  FLastSongFlags.Init();
}

TPerformer TzpRotation::LastPerformance() {
  auto l = LockI();
  return FLastPerformance;
}

UnicodeString TzpRotation::ParamFileMediaName(Int64 paramFileID) {
  // Testing here as well as in the other overload avoids fetching the folders for an id that
  // cannot have a file.
  if (paramFileID < 1) return {};
  return ParamFileMediaName(paramFileID, CurrentParamsFolders());
}

UnicodeString TzpRotation::ParamFileMediaName(Int64 paramFileID, const TParamsFolders& folders) {
  if (paramFileID < 1) return {};
  UnicodeString path = ParamsIDToFilename(folders, paramFileID, u".params", true);
  if (!FileExistsEx(path)) return {};
  auto h = TNameValuePairList::CreateH(path);
  UnicodeString file = h->GetHolding()->GetItemEx(u"RelativeFileName", u"");
  if (file.empty()) file = h->GetHolding()->GetItemEx(u"FullFileName", u"");
  UnicodeString name = KaraokeMediaName(file);
  // Without its extension: the part before the last dot, unless that leaves nothing.
  size_t dot = name.rfind(u'.');
  // "Song.v2.mp3" becomes "Song.v2", while ".mp3" and a name without a dot stay whole.
  if (dot != UnicodeString::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace zp

namespace zp {

TzpRotation* ROTATION = nullptr;

UnicodeString RotationFilePath() {
  return Slash(AppDataPath()) + u"KaraokeRotation.nvpl";
}

void RegisterUnit_zpRotation() {
  Init().RegisterProcs(u"zpRotation", TUnitClosure([] {
                         // The pointer is set before the load starts, and it is null before this
                         // step runs and again after shutdown.
                         ROTATION = zp::New<TzpRotation>();
                         ROTATION->LoadRotation(RotationFilePath());
                       }),
                       TUnitClosure([] {
                         if (ROTATION) ROTATION->Free();
                         ROTATION = nullptr;
                       }),
                       u"ManagedThread,ApplicationLayer");
}

}  // namespace zp
