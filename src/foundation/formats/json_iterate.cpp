// Walks over a node's elements and members in the calling thread, per-element operations, the sort,
// the join and the document cache.
#include "foundation/formats/json_iterate.h"

#include "foundation/system/tick_count.h"

namespace zp {

void TJSON::ForEachIndexed(const TSimpleJSONIterateProc& proc) {
  const std::vector<TJSON*> elements = FElements;
  for (TJSON* e : elements) proc(e);
}

void TJSON::ForEachIndexed(const TJSONIterateProcEx& proc) {
  const NativeInt count = GetICount();
  for (NativeInt i = 0; i < count; ++i) proc(i, ValsByIndex(i));
}

void TJSON::ForEachIndexedReverse(const TSimpleJSONIterateProc& proc) {
  for (NativeInt i = GetICount() - 1; i >= 0; --i) proc(ValsByIndex(i));
}

void TJSON::ForEachMember(const TSimpleJSONIterateProc& proc) {
  for (NativeInt i = 0; i < GetNCount(); ++i) proc(GetnValuesByIndex(i));
}

void TJSON::ForEachChild(const TSimpleJSONIterateProc& proc) {
  ForEachIndexed(proc);
  ForEachMember(proc);
}

void TJSON::Iterate_CalculateField(UnicodeStringView path, const TIterateCalculateNewFieldProc& proc) {
  for (NativeInt i = 0; i < GetICount(); ++i) {
    TJSON* e = ValsByIndex(i);
    if (!e) continue;
    TJSON* field = e->HasNode(path) ? e->GetNode(path) : e->AddMember(path);
    proc(e, field);
  }
}

void TJSON::Iterate_Filter(const TFilterProcRef& proc) {
  NativeInt i = 0;
  while (i < GetICount()) {
    bool keep = true;
    proc(ValsByIndex(i), keep);
    if (keep)
      ++i;
    else
      DeleteI(i);
  }
}

void TJSON::SortI(UnicodeStringView path, bool descending) {
  auto valueAt = [&](NativeInt i) -> const Variant& {
    TJSON* e = ValsByIndex(i);
    TJSON* n = e ? e->GetNode(path) : nullptr;
    if (!n) throw ECritical(u"subvalue not found: " + UnicodeString(path));
    return n->Value;
  };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (NativeInt i = 0; i + 1 < GetICount(); ++i) {
      const Variant& a = valueAt(i);
      const Variant& b = valueAt(i + 1);
      if (descending ? (a < b) : (a > b)) {
        SwapElements(i, i + 1);
        swapped = true;
      }
    }
  }
}

TJSONHolder JSONUnionOf(TJSON* left, TJSON* right, UnicodeStringView leftKey, UnicodeStringView rightKey) {
  TJSONHolder result = MakeHolder(New<TJSON>());
  result->o()->KindHint = TJSON::khArray;
  for (NativeInt i = 0; i < left->GetICount(); ++i) {
    TJSON* x = left->ValsByIndex(i);
    if (!x) continue;
    const Variant v = x->ValsByString(leftKey)->Value;
    TJSON* m = right->LookupBySubObjectField(rightKey, v, false);
    if (!m) continue;
    TOwned<TJSON> merged = NewOwned<TJSON>();
    merged->AppendFieldsFrom(x);
    merged->AppendFieldsFrom(m);
    result->o()->AddIndexed(merged.get());
  }
  return result;
}

// ---- cache ---------------------------------------------------------------------------------------

TJSONCache::~TJSONCache() {
  FList.clear();
}

NativeInt TJSONCache::IndexOf(UnicodeStringView key) {
  auto lock = LockI();
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Key == key) return static_cast<NativeInt>(i);
  return -1;
}

void TJSONCache::Add(UnicodeStringView key, TJSONHolder json) {
  auto lock = LockI();
  Expire(key);
  FList.push_back({std::move(json), GetTicker(), UnicodeString(key)});
}

TJSONCacheRec TJSONCache::Find(UnicodeStringView key) {
  auto lock = LockI();
  const NativeInt i = IndexOf(key);
  return i < 0 ? TJSONCacheRec{} : FList[static_cast<size_t>(i)];
}

void TJSONCache::Expire(UnicodeStringView key) {
  auto lock = LockI();
  const NativeInt i = IndexOf(key);
  if (i >= 0) FList.erase(FList.begin() + i);
}

void TJSONCache::Expire(Int64 maxAgeMs) {
  auto lock = LockI();
  std::vector<TJSONCacheRec> keep;
  for (TJSONCacheRec& r : FList)
    if (GetTimeSince(r.Ticks) <= maxAgeMs) keep.push_back(std::move(r));
  FList.swap(keep);
}

NativeInt TJSONCache::Count() {
  auto lock = LockI();
  return static_cast<NativeInt>(FList.size());
}

void TJSONCache::Clear() {
  auto lock = LockI();
  FList.clear();
}

}  // namespace zp
