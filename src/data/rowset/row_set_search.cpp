// Searches, sorts, folding of duplicates and merging by key.
#include <mutex>

#include "data/rowset/row_set.h"
#include "foundation/commands/multi_queue.h"

namespace zp {

namespace {

const Variant& CellOf(const TSERow& r, NativeInt x) {
  static const Variant kEmpty;
  return x >= 0 && x < static_cast<NativeInt>(r.Values.size()) ? r.Values[static_cast<size_t>(x)] : kEmpty;
}

}  // namespace

Int64 TSERowSet::FindValue(UnicodeStringView field, const Variant& value) {
  return FindValueAfter(-1, field, value);
}

Int64 TSERowSet::FindValueAfter(Int64 start, UnicodeStringView field, const Variant& value) {
  WaitForProgressiveFinish();
  const Integer x = FieldOrRaise(field, u"Rowset does not have field ", u"");
  const Int64 n = GetRowCount();
  for (Int64 y = start + 1; y < n; ++y)
    if (CellMatches(GetValues(x, y), value)) return y;
  return -1;
}

bool TSERowSet::SeekValue(UnicodeStringView field, const Variant& value) {
  const Int64 y = FindValue(field, value);
  if (y < 0) return false;
  Cursor = y;
  return true;
}

Int64 TSERowSet::FindValues(const std::vector<UnicodeString>& fields, const std::vector<Variant>& values) {
  WaitForProgressiveFinish();
  if (fields.size() != values.size()) throw ECritical(u"FindValues requires two arrays of equal length");
  std::vector<Integer> xs;
  for (const auto& f : fields) xs.push_back(FieldOrRaise(f, u"field ", u" not found in TSERowSet"));
  const Int64 n = GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    bool all = true;
    for (size_t k = 0; k < xs.size() && all; ++k) all = CellMatches(GetValues(xs[k], y), values[k]);
    if (all) return y;
  }
  return -1;
}

Int64 TSERowSet::FindValuesMT(const std::vector<UnicodeString>& fields, const std::vector<Variant>& values) {
  WaitForProgressiveFinish();
  if (fields.size() != values.size()) throw ECritical(u"FindValuesMT requires two arrays of equal length");
  std::vector<Integer> xs;
  for (const auto& f : fields) xs.push_back(FieldOrRaise(f, u"field ", u" not found in TSERowSet"));
  std::atomic<bool> found{false};
  std::mutex resultLock;
  Int64 result = -1;
  // The calling thread holds the set's lock for the whole search, so no writer can change the rows
  // meanwhile and the workers read the cells without taking the lock each.
  TObjectLockGuard lock(this);
  ForX_QI(
      0, GetRowCount(), 16384,
      [&](Int64 y) {
        if (found.load(std::memory_order_relaxed)) return;
        for (size_t k = 0; k < xs.size(); ++k)
          if (!CellMatches(PeekCell(xs[k], y), values[k])) return;
        std::lock_guard<std::mutex> g(resultLock);
        found.store(true);
        result = y;
      },
      {}, &found);
  std::lock_guard<std::mutex> g(resultLock);
  return result;
}

Variant TSERowSet::PeekCell(Int64 x, Int64 y) const {
  return CellOf(FRows[static_cast<size_t>(GetIndexedRow(y))], static_cast<NativeInt>(x));
}

Int64 TSERowSet::FindValueMT(UnicodeStringView field, const Variant& value) {
  return FindValuesMT({UnicodeString(field)}, {value});
}

Int64 TSERowSet::FindValue_Presorted(UnicodeStringView field, const Variant& value) {
  return FindValues_Presorted({UnicodeString(field)}, {value});
}

Int64 TSERowSet::FindValues_Presorted(const std::vector<UnicodeString>& fields,
                                      const std::vector<Variant>& values) {
  WaitForProgressiveFinish();
  const size_t keys = std::min(fields.size(), values.size());
  // The fields are looked up at the first probe (so an empty set never fails on a missing field), with
  // the message a cell read by name gives.
  std::vector<Integer> xs;
  auto compare = [&](Int64 y) {
    if (xs.empty())
      for (size_t k = 0; k < keys; ++k)
        xs.push_back(FieldOrRaise(fields[k], u"field ", u" not found in rowset"));
    for (size_t k = 0; k < keys; ++k) {
      const int c = VarOrder(values[k], GetValues(xs[k], y));
      if (c != 0) return c;
    }
    return 0;
  };
  const Int64 n = GetRowCount();
  Int64 pos = 0;
  for (int k = 62; k >= 0; --k) {
    const Int64 probe = pos | (Int64(1) << k);
    if (probe >= n) continue;
    const int c = compare(probe);
    if (c >= 0) pos = probe;
    if (c == 0) return probe;
  }
  if (n == 0) return -1;
  return compare(0) == 0 ? pos : -1;
}

Variant TSERowSet::Lookup(UnicodeStringView keyField, const Variant& keyValue, UnicodeStringView returnField,
                          bool quiet) {
  WaitForProgressiveFinish();
  const Int64 r = FindValue(keyField, keyValue);
  const Integer x = IndexOfField(returnField);
  if (x < 0) {
    if (!quiet) throw ECritical(u"Return field " + UnicodeString(returnField) + u" not found.");
    return Variant::Null();
  }
  return r >= 0 ? GetValues(x, r) : Variant::Null();
}

void TSERowSet::SortRange(Int64 lo, Int64 hi, const TRowCompare& compare) {
  const Int64 n = static_cast<Int64>(FRows.size());
  Int64 i = lo, j = hi;
  const Int64 m = lo + (hi - lo) / 2;
  if (m >= n || m < 0) return;
  const TSERow pivot = FRows[static_cast<size_t>(m)];
  do {
    while (i < n && compare(FRows[static_cast<size_t>(i)], pivot) < 0) ++i;
    while (j >= 0 && compare(FRows[static_cast<size_t>(j)], pivot) > 0) --j;
    if (i <= j) {
      if (i != j) std::swap(FRows[static_cast<size_t>(i)], FRows[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortRange(lo, j, compare);
  if (i < hi) SortRange(i, hi, compare);
}

bool TSERowSet::SortAnon(const TRowCompare& compare) {
  const Int64 n = GetRowCount();
  if (n > 0) SortRange(0, n - 1, compare);
  return true;
}

bool TSERowSet::SortAnon_Bubble(const TRowCompare& compare) {
  bool any = false;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 0; i + 1 < FRows.size(); ++i) {
      if (compare(FRows[i], FRows[i + 1]) > 0) {
        std::swap(FRows[i], FRows[i + 1]);
        swapped = any = true;
      }
    }
  }
  return any;
}

void TSERowSet::SortVariant(UnicodeStringView field) {
  const Integer x = IndexOfField(field);
  if (x < 0)
    throw ECritical(u"cannot sort on field " + UnicodeString(field) +
                    u" because it doesn't exist in TSERowset");
  SortAnon([x](const TSERow& a, const TSERow& b) {
    return static_cast<NativeInt>(VarOrder(CellOf(a, x), CellOf(b, x)));
  });
}

void TSERowSet::SumDuplicatesAndDelete(UnicodeStringView keyField, UnicodeStringView sumField) {
  Iterate(TRowNumberProc([&](Int64 x) {
    const Int64 n = GetRowCount();
    for (Int64 i = x + 1; i < n; ++i) {
      if (!(GetValuesByFieldName(keyField, i) == GetValuesByFieldName(keyField, x))) continue;
      const Int64 total =
          GetValuesByFieldName(sumField, x).AsInt64() + GetValuesByFieldName(sumField, i).AsInt64();
      SetValuesByFieldName(sumField, x, Variant(total));
      SetValuesByFieldName(sumField, i, Variant(Int64(0)));
    }
  }));
  for (Int64 y = GetRowCount() - 1; y >= 0; --y)
    if (GetValuesByFieldName(sumField, y) == Variant(Int64(0))) DeleteRow(y);
  const Integer s = IndexOfField(sumField);
  SortAnon([s](const TSERow& a, const TSERow& b) {
    return static_cast<NativeInt>(VarOrder(CellOf(b, s), CellOf(a, s)));
  });
}

void TSERowSet::MergeRowsetByKeyHetero(TSERowSet* source, UnicodeStringView keyField) {
  TObjectLockGuard lock(this);
  const Int64 n = source->GetRowCount();
  for (Int64 j = 0; j < n; ++j) {
    source->Cursor = j;
    const Variant v = source->GetCurRecordFields(keyField);
    const Int64 p = FindValue_Presorted(keyField, v);
    if (p < 0)
      AddRow(false);
    else
      Cursor = p;
    for (NativeInt x = 0; x < source->GetFieldCount(); ++x)
      SetOrAddColumn(source->GetFieldDef(x)->Name, source->GetCurRecordFieldsByIdx(x));
    SortVariant(keyField);
  }
}

}  // namespace zp
