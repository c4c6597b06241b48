/*
 * Stores the resource usages a command declares and the best transfer rates seen per resource,
 * both looked up by lower-cased name so that case does not matter. Admission reads usages through
 * GetResourceUsage and Snapshot, which return copies made under the lock. Rates arrive through
 * ApplyResourceStat, which creates the named entry on first use and lets that entry update itself
 * under its own lock. Both containers own their entries, so the pointers handed out by the find
 * and index methods last only until the container is cleared or destroyed.
 */
#include "foundation/commands/command_resources.h"

#include "foundation/strings/conversions.h"
#include "foundation/base/sysutils.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

TCommandResources::~TCommandResources() {
  for (auto* o : FList) delete o;
}

void TCommandResources::SetResourceUsage(UnicodeStringView name, Single usage, bool flag) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  // An existing entry is overwritten, not added to, so a name occurs once in the list and totals
  // cannot count it twice.
  for (auto* o : FList) {
    if (o->Rec.ResourceName == key) {
      o->Rec.Usage = usage;
      o->Rec.Flag = flag;
      return;
    }
  }
  auto* o = new TCommandResourceObject();
  o->Rec.ResourceName = key;
  o->Rec.Usage = usage;
  o->Rec.Flag = flag;
  FList.push_back(o);
}

TCommandResourceRecord TCommandResources::GetResourceUsage(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  for (auto* o : FList)
    if (o->Rec.ResourceName == key) return o->Rec;
  // An unknown name yields a record with zero usage, so callers can sum without testing for
  // absence.
  TCommandResourceRecord r;
  r.ResourceName = key;
  return r;
}

NativeInt TCommandResources::IndexOfResource(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->Rec.ResourceName == key) return static_cast<NativeInt>(i);
  return -1;
}

TCommandResourceObject* TCommandResources::FindResource(UnicodeStringView name) {
  TObjectLockGuard g(this);
  // IndexOfResource takes the same lock again, so the object lock has to be re-entrant. Holding it
  // across both steps keeps the index valid for the read that follows.
  const NativeInt i = IndexOfResource(name);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)];
}

NativeInt TCommandResources::Count() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FList.size());
}

TCommandResourceObject* TCommandResources::GetResourceByIndex(NativeInt i) {
  TObjectLockGuard g(this);
  // Throws when out of range. A negative index becomes a huge unsigned value and throws as well.
  return FList.at(static_cast<size_t>(i));
}

std::vector<TCommandResourceRecord> TCommandResources::Snapshot() {
  TObjectLockGuard g(this);
  std::vector<TCommandResourceRecord> r;
  r.reserve(FList.size());
  for (auto* o : FList) r.push_back(o->Rec);
  return r;
}

void TCommandResources::Clear() {
  // Deletes the entries themselves, so a pointer from FindResource must not be kept across this
  // call.
  TObjectLockGuard g(this);
  for (auto* o : FList) delete o;
  FList.clear();
}

IPtr<IHolder<TStringList>> TCommandResources::ToStringListH() {
  auto h = MakeHolder(New<TStringList>());
  TObjectLockGuard g(this);
  for (auto* o : FList) h->o()->Add(o->Rec.ResourceName + u"=" + FloatPrecision(o->Rec.Usage, 8));
  return h;
}

// ---------------------------------------------------------------------------------------------------

void TResourceHealthData::ApplyStat(double duration, double amount) {
  TObjectLockGuard g(this);
  // A zero or negative duration is ignored, which also keeps the division below from failing.
  if (duration <= 0) return;
  const Single rate = static_cast<Single>(amount / duration);
  // Large and small transfers have separate records, so the rate of one kind does not hide the
  // other. An amount of exactly 64000 is small; 128000 in 2 seconds is large with a rate of 64000.
  if (amount > 64000) {
    if (rate > BestLargeRate) BestLargeRate = rate;
  } else if (rate > BestSmallRate) {
    BestSmallRate = rate;
  }
}

TResourceHealthStats::~TResourceHealthStats() {
  for (auto* s : FStats) FreeObject(s);
}

NativeInt TResourceHealthStats::IndexOfStat(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  // FKeys and FStats run in parallel: the position of a key is the position of its data, so both
  // must change together.
  for (size_t i = 0; i < FKeys.size(); ++i)
    if (FKeys[i] == key) return static_cast<NativeInt>(i);
  return -1;
}

TResourceHealthData* TResourceHealthStats::FindStat(UnicodeStringView name) {
  TObjectLockGuard g(this);
  const NativeInt i = IndexOfStat(name);
  return i < 0 ? nullptr : FStats[static_cast<size_t>(i)];
}

TResourceHealthData* TResourceHealthStats::ForceStat(UnicodeStringView name) {
  // Held over both the search and the insertion, so two threads asking for the same new name
  // cannot create it twice. Name keeps the caller's spelling, while the key is lower case.
  TObjectLockGuard g(this);
  if (auto* s = FindStat(name)) return s;
  auto* s = New<TResourceHealthData>();
  s->Name = UnicodeString(name);
  FKeys.push_back(LowerCase(name));
  FStats.push_back(s);
  return s;
}

NativeInt TResourceHealthStats::GetStatCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FStats.size());
}

TResourceHealthData* TResourceHealthStats::GetStatByIndex(NativeInt i) {
  TObjectLockGuard g(this);
  return FStats.at(static_cast<size_t>(i));
}

void TResourceHealthStats::ApplyResourceStat(UnicodeStringView name, double duration, double amount) {
  ForceStat(name)->ApplyStat(duration, amount);
}

void TResourceHealthStats::Clear() {
  TObjectLockGuard g(this);
  while (!FStats.empty()) {
    // Shutdown ends the loop early. Each round removes one key and one entry together, so the two
    // lists still match wherever it stops.
    if (ApplicationShutdown) break;
    TResourceHealthData* s = FStats.back();
    FStats.pop_back();
    FKeys.pop_back();
    FreeObject(s);
  }
}

}  // namespace zp
