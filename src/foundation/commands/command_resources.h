// What running a command costs: the named custom resources a command declares (TCommandResources),
// and the per-processor record of observed throughput per resource (TResourceHealthStats).
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

struct TCommandResourceRecord {
  UnicodeString ResourceName;  // always lower case
  Single Usage = 0;
  bool Flag = false;
};

class TCommandResourceObject : public TObject {
  ZP_CLASS(TCommandResourceObject, TObject)
 public:
  TCommandResourceRecord Rec;
};

class TCommandResources : public TSharedObject {
  ZP_CLASS(TCommandResources, TSharedObject)
 public:
  ~TCommandResources() override;

  void SetResourceUsage(UnicodeStringView name, Single usage, bool flag);
  TCommandResourceRecord GetResourceUsage(UnicodeStringView name);
  NativeInt IndexOfResource(UnicodeStringView name);
  TCommandResourceObject* FindResource(UnicodeStringView name);
  NativeInt Count();
  TCommandResourceObject* GetResourceByIndex(NativeInt i);
  // Copies of every entry, taken under the lock.
  std::vector<TCommandResourceRecord> Snapshot();
  void Clear();
  // One line per entry: name + "=" + usage with eight decimals.
  IPtr<IHolder<TStringList>> ToStringListH();

 private:
  std::vector<TCommandResourceObject*> FList;
};

class TResourceHealthData : public TSharedObject {
  ZP_CLASS(TResourceHealthData, TSharedObject)
 public:
  UnicodeString Name;
  Single BestLargeRate = 0;
  Single BestSmallRate = 0;
  // duration in seconds, amount in bytes: the best rate of large (> 64000 bytes) and small transfers.
  void ApplyStat(double duration, double amount);
};

class TResourceHealthStats : public TSharedObject {
  ZP_CLASS(TResourceHealthStats, TSharedObject)
 public:
  ~TResourceHealthStats() override;

  TResourceHealthData* GetStatForResource(UnicodeStringView name) { return ForceStat(name); }
  TResourceHealthData* ForceStat(UnicodeStringView name);
  TResourceHealthData* FindStat(UnicodeStringView name);
  NativeInt IndexOfStat(UnicodeStringView name);
  NativeInt GetStatCount();
  TResourceHealthData* GetStatByIndex(NativeInt i);
  void ApplyResourceStat(UnicodeStringView name, double duration, double amount);
  void Clear();

 private:
  std::vector<UnicodeString> FKeys;
  std::vector<TResourceHealthData*> FStats;
};

}  // namespace zp
