// Indexes: permutations of the row numbers that order the rows by fields; while one is current, every
// access by row number goes through it.
#include "data/rowset/btree.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"

namespace zp {

// Keeps lists of row numbers beside the rows, so that ordering by fields moves no row. A build
// appends an identity list to FIndexRows, reorders it by comparing Tbti_Row items, and ends in
// SetIndex, which makes the list current and goes to the first row. From then on GetIndexedRow
// turns a position into a row number through FCurrentIndex. FindRange tests positions one after
// another, so it needs no sorted index.
Integer TSERowSet::AddBlankIndex(UnicodeStringView /*name*/) {
  std::vector<NativeInt> perm(FRows.size());
  for (size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<NativeInt>(i);
  FIndexNames.emplace_back();
  FIndexRows.push_back(std::move(perm));
  return static_cast<Integer>(FIndexRows.size()) - 1;
}

Integer TSERowSet::BuildIndex(UnicodeStringView name, UnicodeStringView fieldList) {
  std::vector<NativeInt> fields;
  std::vector<bool> descending;
  size_t start = 0;
  // The test is <= so that the piece after the last comma is read too; with no comma left, start
  // becomes size + 1 and the loop ends. The list "a,-b" gives a ascending and b descending; blanks
  // are not trimmed.
  while (start <= fieldList.size()) {
    size_t comma = fieldList.find(u',', start);
    if (comma == UnicodeStringView::npos) comma = fieldList.size();
    UnicodeStringView f = fieldList.substr(start, comma - start);
    const bool desc = !f.empty() && f[0] == u'-';
    if (desc) f.remove_prefix(1);
    const Integer x = IndexOfField(f);
    if (x < 0) throw ECritical(u"Field " + UnicodeString(f) + u" could not be found when indexing");
    fields.push_back(x);
    descending.push_back(desc);
    start = comma + 1;
  }
  return BuildIndex(name, fields, descending);
}

Integer TSERowSet::BuildIndex(UnicodeStringView name, const std::vector<NativeInt>& fields,
                              const std::vector<bool>& descending) {
  const Integer idx = AddBlankIndex(name);
  {
    TBTree tree;
    for (size_t y = 0; y < FRows.size(); ++y) {
      auto* item = new Tbti_Row;
      item->Fields = &fields;
      item->Descending = &descending;
      // The items point into FRows and at the two parameter vectors, so none of these may change
      // until the tree has been read out.
      item->Row = &FRows[y];
      item->RowNumber = static_cast<NativeInt>(y);
      tree.Add(item);
    }
    auto& perm = FIndexRows[static_cast<size_t>(idx)];
    size_t k = 0;
    tree.Iterate(
        TSimpleIterateProcedure([&](TBTreeItem* i) { perm[k++] = static_cast<Tbti_Row*>(i)->RowNumber; }));
  }
  SetIndex(idx);
  return idx;
}

Integer TSERowSet::BuildIndex_Bubble(UnicodeStringView name, const std::vector<NativeInt>& fields,
                                     const std::vector<bool>& descending) {
  const Integer idx = AddBlankIndex(name);
  auto& perm = FIndexRows[static_cast<size_t>(idx)];
  auto item = [&](NativeInt row) {
    Tbti_Row r;
    r.Fields = &fields;
    r.Descending = &descending;
    r.Row = &FRows[static_cast<size_t>(row)];
    r.RowNumber = row;
    return r;
  };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 0; i + 1 < perm.size(); ++i) {
      // Only a strictly positive result swaps, so neighbours that compare equal keep their order
      // and the loop can end.
      if (item(perm[i + 1]).Compare(item(perm[i])) > 0) {
        std::swap(perm[i], perm[i + 1]);
        swapped = true;
      }
    }
  }
  SetIndex(idx);
  return idx;
}

void TSERowSet::SetIndex(Integer index) {
  FCurrentIndex = index;
  First();
}

Int64 TSERowSet::GetIndexedRow(Int64 position) const {
  // Without an index a position is the row number itself. With the list 2, 0, 1 position 0 gives
  // row 2.
  if (FCurrentIndex < 0) return position;
  const auto& perm = FIndexRows[static_cast<size_t>(FCurrentIndex)];
  // Rows added after the index was built are not in the permutation: refused like rows that do not exist.
  if (position < 0 || position >= static_cast<Int64>(FRows.size()) ||
      position >= static_cast<Int64>(perm.size()))
    throw ECritical(u"Row index out of bounds " + IntToStr(position));
  return perm[static_cast<size_t>(position)];
}

Integer TSERowSet::GetIndexOfIndex(UnicodeStringView /*name*/) const {
  throw ECritical(u"unimplemented");
}

Int64 TSERowSet::FindRange(UnicodeStringView fieldName, const Variant& low, const Variant& high,
                           Int64 after) {
  WaitForProgressiveFinish();
  const Integer x = FieldOrRaise(fieldName, u"Rowset does not have field ", u"");
  const Int64 n = GetRowCount();
  // The range is half open: with low 10 and high 20 a cell of 10 matches and one of 20 does not.
  // Pass -1 to start at row 0, or the last result to go on from there.
  for (Int64 p = after + 1; p < n; ++p) {
    const Variant v = GetValues(x, p);
    if (v.IsNull()) continue;
    if (!(v < low) && v < high) return p;
  }
  return -1;
}

}  // namespace zp
