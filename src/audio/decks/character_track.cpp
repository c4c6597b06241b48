/*
 * Keeps timed codes sorted in FList and mirrors them into the track's params. An insertion or
 * removal edits FList under FLock, lowers FDirtyFrom to the position it touched and drops the
 * lock. SaveChanged then takes FSaveLock, copies the list, rewrites the keys from that position on
 * and lets SaveLocked decide whether the file is due. FLock is released before ParamsLock is
 * taken, so a lookup does not wait for file work.
 */
#include "audio/decks/character_track.h"

#include <algorithm>
#include <cmath>

#include "audio/decks/playback_track.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/name_value_list.h"

namespace zp {

namespace {

UnicodeString TimeKey(size_t i) {
  return u"Char" + IntToStr(static_cast<Int64>(i)) + u"Time";
}

UnicodeString CodeKey(size_t i) {
  return u"Char" + IntToStr(static_cast<Int64>(i)) + u"Char";
}

// Strict, so equal times compare as equal; the sort and the insertion search must share this
// order.
bool EarlierTime(const TTrackCharacter& a, const TTrackCharacter& b) {
  return a.Time < b.Time;
}

}  // namespace

std::vector<TTrackCharacter> TCharacterTrack::GetCharacter() const {
  std::lock_guard<std::mutex> g(FLock);
  return FList;
}

NativeInt TCharacterTrack::Count() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<NativeInt>(FList.size());
}

bool TCharacterTrack::SavePending() const {
  std::lock_guard<std::mutex> g(FSaveLock);
  return FPending;
}

void TCharacterTrack::LoadCharacter(TPlaybackTrack& track) {
  std::lock_guard<std::mutex> order(FSaveLock);
  // A save still pending is dropped here, so flush it before loading.
  FPending = false;
  FSaved = false;
  Int64 count = track.GetParamInt(u"CharCount", 0);
  if (count < 0 || count > MaxCharacters) {
    // A damaged count must not size the list: keep what a lookup can tell apart.
    Log(u"DECK: character count " + IntToStr(count) + u" out of range in " + track.GetParamsFile());
    count = std::clamp<Int64>(count, 0, MaxCharacters);
  }
  std::vector<TTrackCharacter> list(static_cast<size_t>(count));
  try {
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].Time = track.GetParam(TimeKey(i), Single(0));
      list[i].Code = static_cast<NativeInt>(track.GetParamInt(CodeKey(i), 0));
    }
  } catch (...) {
    std::lock_guard<std::mutex> g(FLock);
    FList = std::move(list);
    FCursor = 0;
    FDirtyFrom = 0;
    throw;
  }
  if (!list.empty()) {
    // Equal times keep their stored order, and a lookup takes the last of them. Stored times 5 and
    // 2 become 2 and 5, then 0 and 5.
    std::stable_sort(list.begin(), list.end(), EarlierTime);
    // The earliest code is in force from the start of the track.
    list.front().Time = 0;
  }
  std::lock_guard<std::mutex> g(FLock);
  FList = std::move(list);
  FCursor = 0;
  // Sorting and the moved first entry can make every key differ from the params, so the next save
  // rewrites them all.
  FDirtyFrom = 0;
}

void TCharacterTrack::SaveCharacter(TPlaybackTrack& track) {
  {
    // Scoped, because SaveChanged locks FLock again and the mutex is not recursive.
    std::lock_guard<std::mutex> g(FLock);
    FDirtyFrom = 0;
  }
  SaveChanged(track);
}

void TCharacterTrack::SaveChanged(TPlaybackTrack& track) {
  std::lock_guard<std::mutex> order(FSaveLock);
  std::vector<TTrackCharacter> list;
  size_t from = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    list = FList;
    from = std::min(FDirtyFrom, list.size());
    // Marked clean together with the copy: a change made after this lock is released lowers the
    // index again and is picked up by its own save.
    FDirtyFrom = list.size();
  }
  {
    // All keys change under the params lock, so a save on another thread never sees half a list.
    // Entries before the first changed one already hold their keys.
    std::lock_guard<std::recursive_mutex> p(track.ParamsLock);
    for (size_t i = from; i < list.size(); ++i) {
      track.SetParam(TimeKey(i), static_cast<Single>(list[i].Time), false);
      track.SetParam(CodeKey(i), static_cast<Single>(list[i].Code), false);
    }
    // Keys past a shrunken count stay in the params; LoadCharacter reads only this many entries.
    track.SetParam(u"CharCount", IntToStr(static_cast<Int64>(list.size())), false);
  }
  FPending = true;
  SaveLocked(track, false);
}

void TCharacterTrack::FlushCharacterSave(TPlaybackTrack& track, bool force) {
  std::lock_guard<std::mutex> order(FSaveLock);
  SaveLocked(track, force);
}

void TCharacterTrack::SaveLocked(TPlaybackTrack& track, bool force) {
  if (!FPending) return;
  const Int64 now = GetTicker();
  // After a write at tick 5000, a save at 5600 returns still pending and one at 6000 writes.
  // FSaved is false after a load, so the first save is not delayed.
  if (!force && FSaved && now - FLastSaveTick < SaveIntervalMs) return;
  {
    std::lock_guard<std::recursive_mutex> p(track.ParamsLock);
    if (track.Params == nullptr) return;
    if (track.Params->FileName.empty()) track.Params->FileName = track.GetParamsFile();
    if (!track.Params->FileName.empty()) track.Params->SaveToFile();
  }
  // Only a write that succeeded ends the pending state; a failed one is tried again by the next flush.
  FPending = false;
  FSaved = true;
  FLastSaveTick = now;
}

void TCharacterTrack::SetCharacterAtTime(TPlaybackTrack& track, double time, NativeInt code, bool addSync,
                                         double sync) {
  const double t = addSync ? time + sync : time;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (static_cast<NativeInt>(FList.size()) >= MaxCharacters) {
      Log(u"DECK: character track full, code " + IntToStr(code) + u" not recorded");
      return;
    }
    // After every entry of the same time: the order a stable sort of the appended list gives.
    const TTrackCharacter c = TTrackCharacter::Nu(t, code);
    // With times 0, 4, 4, 9 a new 4 goes to index 3. Keys are numbered by position, so those from
    // 3 on must be rewritten.
    const auto at = FList.insert(std::upper_bound(FList.begin(), FList.end(), c, EarlierTime), c);
    FDirtyFrom = std::min(FDirtyFrom, static_cast<size_t>(at - FList.begin()));
  }
  SaveChanged(track);
}

// The entry lies at nowTime + sync, but the result leaves sync out: 12.0 with sync 0.25 stamps
// 12.25 and returns 12.0.
double TCharacterTrack::SetCharacterAtNowTime(TPlaybackTrack& track, NativeInt code, double nowTime,
                                              double sync) {
  SetCharacterAtTime(track, nowTime, code, true, sync);
  return nowTime;
}

NativeInt TCharacterTrack::CharacterAtTime(Single time) {
  std::lock_guard<std::mutex> g(FLock);
  if (FList.empty()) return 0;
  const NativeInt last = static_cast<NativeInt>(FList.size()) - 1;
  const double t = time;
  // A removal may have left the cursor past the end.
  FCursor = std::clamp<NativeInt>(FCursor, 0, last);
  if (t < FList[0].Time) {
    FCursor = 0;
    return 0;
  }
  // Walks back after a seek to an earlier time, else forward. With times 0, 3, 7, codes 65, 66, 67
  // and the cursor at 0, time 3.5 stops at index 1 and gives 65536 + 66 = 65602.
  NativeInt i = FCursor;
  while (i > 0 && FList[static_cast<size_t>(i)].Time > t) --i;
  while (i < last && FList[static_cast<size_t>(i + 1)].Time <= t) ++i;
  FCursor = i;
  return i * 65536 + FList[static_cast<size_t>(i)].Code;
}

void TCharacterTrack::DeleteNearestCharacterToTime(TPlaybackTrack& track, double time) {
  {
    std::lock_guard<std::mutex> g(FLock);
    double best = 999999999;
    NativeInt found = -1;
    for (size_t i = 0; i < FList.size(); ++i) {
      const double d = std::fabs(FList[i].Time - time);
      if (!(d < best)) break;
      best = d;
      found = static_cast<NativeInt>(i);
    }
    // An empty list ends here, without touching the params or the file.
    if (found < 0) return;
    FList.erase(FList.begin() + found);
    // Later entries move down one: removing index 1 of 4 rewrites keys 1 and 2.
    FDirtyFrom = std::min(FDirtyFrom, static_cast<size_t>(found));
  }
  SaveChanged(track);
}

}  // namespace zp
