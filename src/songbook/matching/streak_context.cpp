// The bucketed streak context.
#include "songbook/matching/streak_context.h"

#include "data/rowset/row_set.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/system/debug_log.h"
#include "foundation/system/systemx.h"

namespace zp {

// Both timing fields start at zero, so a fresh context is due for a load at any clock time above
// zero. BucketHolders owns the lists; Buckets holds plain pointers to them at the same indexes.
void TStreakContext::Init() {
  TSharedObject::Init();
  LastLoad = 0;
  LoadDuration = 0;
  BucketHolders.clear();
  Buckets.clear();
  for (size_t n = 0; n < BucketCount; ++n) {
    TStringList* sl = nullptr;
    BucketHolders.push_back(NewStringListH(sl));
    // Load never empties the buckets, so a reload offers the same streaks again; ignoring
    // duplicates keeps them single.
    sl->SetDuplicates(dupIgnore);
    sl->SetSorted(true);
    Buckets.push_back(sl);
  }
}

TDateTime TStreakContext::NowTime() const {
  return Clock ? Clock() : LogNow();
}

// After a load of 3 seconds this turns true once more than 60 seconds have passed since its end.
bool TStreakContext::IsTimeToLoad() const {
  return NowTime() - LastLoad > ReloadFactor * LoadDuration;
}

void TStreakContext::Load(const TDBHolder& connection) {
  // Taken before the lock, so time spent waiting for another load counts towards LoadDuration.
  const TDateTime start = NowTime();
  TNamedLockHold hold(u"streakload");
  const auto timed = [&] {
    LastLoad = NowTime();
    LoadDuration = LastLoad - start;
  };
  try {
    IPtr<IHolder<TSERowSet>> rows = connection->o()->ReadQueryH(u"select streak from analstreak");
    TSERowSet* rs = rows->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Variant v = rs->GetValuesByFieldName(u"streak", y);
      if (v.IsNull() || v.IsEmpty()) continue;
      const UnicodeString streak = v.AsString();
      if (streak.empty() || streak[0] >= BucketCount) continue;
      Buckets[streak[0]]->Add(streak);
    }
  } catch (...) {
    // A failed read is timed too, which spaces out the next attempt as after a success.
    timed();
    throw;
  }
  timed();
}

void TStreakContext::LoadFrom(TStreakContext* /*other*/) {
  throw ENotImplemented(u"not implemented");
}

void TStreakContext::SaveTo(TStreakContext* /*other*/) {
  throw ENotImplemented(u"not implemented");
}

void TStreakContext::LoadFromMaster(TStreakContext* /*other*/) {
  LoadFrom(Master);
}

TGiverOf<TStreakContext>* NewStreakContextGiver() {
  return New<TGiverOf<TStreakContext>>();
}

}  // namespace zp
