// A bucketed in-memory copy of the streak texts of table analstreak: bucket n holds the streaks whose
// first character has code n (a streak whose first character has a code of 256 or more has no bucket).
// A context knows when it is due for another load: once twenty times the last load's duration has
// passed since that load ended. The service object's giver hands contexts out.
#pragma once

#include <functional>
#include <vector>

#include "data/backend/tarn_base.h"
#include "foundation/objects/object_pool.h"
#include "foundation/objects/shared_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TStreakContext : public TSharedObject {
  ZP_CLASS(TStreakContext, TSharedObject)
 public:
  static constexpr size_t BucketCount = 256;
  // How many load durations pass after a load before the next one is due.
  static constexpr double ReloadFactor = 20;

  void Init() override;

  std::vector<IPtr<IHolder<TStringList>>> BucketHolders;
  // Sorted lists that ignore duplicates.
  std::vector<TStringList*> Buckets;
  TDateTime LastLoad = 0;
  TDateTime LoadDuration = 0;
  // A master context, read by LoadFromMaster; nothing sets it.
  TStreakContext* Master = nullptr;
  // The time (the clock when empty); a seam for the reload timing.
  std::function<TDateTime()> Clock;

  bool IsTimeToLoad() const;
  // Adds every non-empty streak of analstreak to its bucket (the buckets are not emptied first), one
  // load in the process at a time (named lock "streakload"). The timing fields are set whether or not
  // the read failed; a failed read then raises again.
  void Load(const TDBHolder& connection);
  // Not available: they raise ENotImplemented.
  void LoadFrom(TStreakContext* other);
  void SaveTo(TStreakContext* other);
  void LoadFromMaster(TStreakContext* other);
  void GiveToMaster(TStreakContext* /*other*/) {}

 private:
  TDateTime NowTime() const;
};

// A giver of streak contexts: it makes one on demand and hands it out in a holder.
TGiverOf<TStreakContext>* NewStreakContextGiver();

}  // namespace zp
