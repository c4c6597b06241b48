// Searches, sorts, folding of duplicates and merging by key.
#include <array>
#include <limits>
#include <memory>
#include <mutex>

#include "data/rowset/row_set.h"
#include "foundation/commands/multi_queue.h"

namespace zp {

namespace {

const Variant kEmptyCell;

inline const Variant& CellOf(const TSERow& r, NativeInt x) {
  return x >= 0 && x < static_cast<NativeInt>(r.Values.size()) ? r.Values[static_cast<size_t>(x)]
                                                               : kEmptyCell;
}

// The integer types that the variant order compares by their stored value (every ordinal type but the
// unsigned 64-bit one, which compares as a double).
inline bool IsSignedOrdinal(const Variant& v) {
  switch (v.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varUInt32:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// VarOrder, with two such integers compared in line.
inline int CellOrder(const Variant& a, const Variant& b) {
  if (IsSignedOrdinal(a) && IsSignedOrdinal(b)) {
    const Int64 x = a.StoredInt(), y = b.StoredInt();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return VarOrder(a, b);
}

// A sort key and its row. Once the keys are sorted, the row field serves the move of the rows (SetRow).
template <class K>
struct TSortKey {
  K Key;
  LongWord Row;
  LongWord RowOf() const { return Row; }
  void SetRow(LongWord r) { Row = r; }
};

// An integer sort key and its row in one word: the key, less the column's smallest, in the high half and
// the row in the low half. Used when every key lies within 2^32 - 1 of the smallest (ids, counts, dates
// as numbers): the sort then moves half the memory. SetRow drops the key, which the move of the rows
// no longer needs.
struct TNarrowKey {
  UInt64 Bits;
  LongWord Key() const { return static_cast<LongWord>(Bits >> 32); }
  LongWord RowOf() const { return static_cast<LongWord>(Bits); }
  void SetRow(LongWord r) { Bits = r; }
};

// Lists the places k < count where stops(k) holds, in order, into off; returns how many. Each place is
// written and the count raised by the test's outcome, so the loop has no branch per key.
template <class Stops>
int ListStops(int count, unsigned char* off, Stops stops) {
  int found = 0;
  for (int k = 0; k < count; ++k) {
    off[found] = static_cast<unsigned char>(k);
    found += stops(k);
  }
  return found;
}

// The exchanges of one partition of the quicksort below, found a block of keys at a time: the scans'
// stops (a key not less than the pivot from the left, one not greater from the right) are listed for a
// block on each side without a branch per key, and the k-th stop on the left is exchanged with the k-th
// on the right, as the scans pair them. A block is taken only while at least one key stays between the
// blocks, so the scans could never have crossed by then; i and j are then moved to the first stop not yet
// used on each side, from where the scans go on one key at a time.
template <class E, class Less>
void PartitionInBlocks(E* a, Int64& i, Int64& j, const E& pivot, Less less) {
  constexpr int kBlock = 64;
  unsigned char offL[kBlock], offR[kBlock];
  int usedL = 0, foundL = 0, usedR = 0, foundR = 0;
  Int64 nextL = i, nextR = j;  // the first keys not yet looked at from each side
  Int64 baseL = i, baseR = j;  // where the current blocks start (the right one counts downwards)
  for (;;) {
    if (usedL == foundL) {
      if (nextR - nextL + 1 <= (usedR == foundR ? 2 * kBlock : kBlock)) break;
      baseL = nextL;
      usedL = 0;
      foundL = ListStops(kBlock, offL, [&](int k) { return !less(a[baseL + k], pivot); });
      nextL += kBlock;
    }
    if (usedR == foundR) {
      if (nextR - nextL + 1 <= kBlock) break;
      baseR = nextR;
      usedR = 0;
      foundR = ListStops(kBlock, offR, [&](int k) { return !less(pivot, a[baseR - k]); });
      nextR -= kBlock;
    }
    const int pairs = std::min(foundL - usedL, foundR - usedR);
    for (int t = 0; t < pairs; ++t) std::swap(a[baseL + offL[usedL + t]], a[baseR - offR[usedR + t]]);
    usedL += pairs;
    usedR += pairs;
  }
  // Between the last exchange and these stops lie only keys the scans pass over.
  i = usedL < foundL ? baseL + offL[usedL] : nextL;
  j = usedR < foundR ? baseR - offR[usedR] : nextR;
}

// The partition of a range of at most 256 keys, found from two lists of the scans' stops over the keys as
// they stand (a key not less than the pivot from the left, one not greater from the right, each listed
// without a branch per key). The t-th stops from the left and from the right are the scans' t-th pair
// and are exchanged as long as the left one lies before the right one. At the first pair that does not,
// the scans cross: the left scan stops at its next listed stop, or at the last exchange's right place
// (which holds a key it stops at) if that comes first; the right scan likewise. The result is the
// row-by-row scans' own, exchanges and final i and j alike.
template <class E, class Less>
void PartitionShort(E* a, Int64 lo, Int64 hi, Int64& i, Int64& j, const E& pivot, Less less) {
  unsigned char offL[256], offR[256];
  const int m = static_cast<int>(hi - lo + 1);
  const int foundL = ListStops(m, offL, [&](int k) { return !less(a[lo + k], pivot); });
  const int foundR = ListStops(m, offR, [&](int k) { return !less(pivot, a[hi - k]); });
  // Both lists hold the pivot's own place at least.
  const int pairs = std::min(foundL, foundR);
  int t = 0;
  for (; t < pairs && lo + offL[t] < hi - offR[t]; ++t) std::swap(a[lo + offL[t]], a[hi - offR[t]]);
  if (t == 0) {
    i = lo + offL[0];
    j = hi - offR[0];
  } else {
    const Int64 lastL = lo + offL[t - 1], lastR = hi - offR[t - 1];
    i = t < foundL && lo + offL[t] < lastR ? lo + offL[t] : lastR;
    j = t < foundR && hi - offR[t] > lastL ? hi - offR[t] : lastL;
  }
  if (i == j) {  // the scans met on one key: it stays, and both step past it
    ++i;
    --j;
  }
}

// The quicksort of SortAnon (middle pivot taken once, both scans stop at keys equal to it, equal keys
// exchanged) over keys with a strict "less" order: cmp(a, pivot) < 0 is less(a, pivot) and
// cmp(a, pivot) > 0 is less(pivot, a). The smaller part is sorted first by recursion and the larger one
// by the loop, which bounds the depth; the parts are disjoint, so the result is the same. With a strict
// weak order neither scan can leave the range (each stops at the pivot's value or at the key the last
// exchange put behind it): ranges of over 256 keys are then partitioned in blocks and ranges of 16 to 256
// keys from lists of the scans' stops (the same exchanges). kBounded keeps the scans inside the array for
// an order that may not be one (the variant order).
template <bool kBounded, class E, class Less>
void QuickSortRange(E* a, Int64 count, Int64 lo, Int64 hi, Less less) {
  while (lo < hi) {
    Int64 i = lo, j = hi;
    const Int64 m = lo + (hi - lo) / 2;
    const E pivot = a[m];
    bool parted = false;
    if constexpr (!kBounded) {
      if (hi - lo >= 256) {
        PartitionInBlocks(a, i, j, pivot, less);
      } else if (hi - lo >= 15) {
        PartitionShort(a, lo, hi, i, j, pivot, less);
        parted = true;
      }
    }
    if (!parted) {
      do {
        while ((!kBounded || i < count) && less(a[i], pivot)) ++i;
        while ((!kBounded || j >= 0) && less(pivot, a[j])) --j;
        if (i <= j) {
          if (i != j) std::swap(a[i], a[j]);
          ++i;
          --j;
        }
      } while (i <= j);
    }
    if (j - lo < hi - i) {
      if (lo < j) QuickSortRange<kBounded>(a, count, lo, j, less);
      lo = i;
    } else {
      if (i < hi) QuickSortRange<kBounded>(a, count, i, hi, less);
      hi = j;
    }
  }
}

// rows[i] := the old rows[keys[i].RowOf()], in place: every row moves once and no second array of rows
// is made (the fresh pages of a new array of a million rows cost more than the moves themselves).
//
// Following a cycle of the permutation is a chain of misses, each address read from the last, so
// kWalks walks run side by side from positions of their own, one step each in turn, and each step
// fetches the memory of the walk's next step, which has arrived by the time the walk's turn comes
// round again. A walk holds the row of its start aside and moves rows along its cycle until it reaches
// the start of a walk (its own, or another's in the same cycle): it gives that walk's held row to the
// last position it filled. Walks in one cycle thus fill it piece by piece, each piece ending where the
// next begins. A walk that ends frees one held row and the walk started in its place takes that room,
// so kWalks rows are held at most and nothing is allocated once rows move: the permutation cannot stop
// half-way.
template <class E>
void PermuteRows(std::vector<TSERow>& rows, E* order) {
  const size_t n = rows.size();
  constexpr int kWalks = 16;
  // The sorted keys' row fields serve as the list of moves: order[i] tells where the row for position i
  // comes from; i once position i has its row (or had it already); kStart | slot where a walk began,
  // its row held in held[slot].
  constexpr LongWord kStart = 0x80000000u;
  std::array<TSERow, kWalks> held;
  auto fetch = [&](size_t from) {
    __builtin_prefetch(&order[from]);
    const char* row = reinterpret_cast<const char*>(&rows[from]);
    __builtin_prefetch(row);
    __builtin_prefetch(row + sizeof(TSERow) - 1);
  };
  struct TWalk {
    size_t To;    // the position filled next
    size_t From;  // where its row comes from
  };
  TWalk walks[kWalks];
  int active = 0;
  size_t scan = 0;
  // Starts walk w at the next position still waiting for its row, holding that row in held[slot];
  // false when no position is left.
  auto start = [&](TWalk& w, LongWord slot) {
    while (scan < n && (order[scan].RowOf() == scan || (order[scan].RowOf() & kStart) != 0)) ++scan;
    if (scan == n) return false;
    held[slot] = std::move(rows[scan]);
    w = {scan, order[scan].RowOf()};
    order[scan].SetRow(kStart | slot);
    fetch(w.From);
    ++scan;
    return true;
  };
  while (active < kWalks && start(walks[active], static_cast<LongWord>(active))) ++active;
  while (active > 0) {
    for (int k = 0; k < active;) {
      TWalk& w = walks[k];
      const LongWord next = order[w.From].RowOf();
      if ((next & kStart) == 0) {
        rows[w.To] = std::move(rows[w.From]);
        order[w.From].SetRow(static_cast<LongWord>(w.From));
        w = {w.From, next};
        fetch(next);
        ++k;
        continue;
      }
      // w.From is where a walk began: the piece ends with that walk's held row.
      const LongWord slot = next & ~kStart;
      rows[w.To] = std::move(held[slot]);
      if (start(w, slot)) {
        ++k;
      } else {
        w = walks[--active];  // the last walk takes this one's place (and its turn)
      }
    }
  }
}

// Sorts the keys (less compares two of them) and moves the rows into their order.
template <bool kBounded, class E, class Less>
void SortRowsByKeys(std::vector<TSERow>& rows, E* keys, Less less) {
  const auto n = static_cast<Int64>(rows.size());
  if (n > 1) QuickSortRange<kBounded>(keys, n, 0, n - 1, less);
  PermuteRows(rows, keys);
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
  return PresortedSearch(&field, &value, 1);
}

Int64 TSERowSet::FindValues_Presorted(const std::vector<UnicodeString>& fields,
                                      const std::vector<Variant>& values) {
  const size_t keys = std::min(fields.size(), values.size());
  std::vector<UnicodeStringView> names(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(keys));
  return PresortedSearch(names.data(), values.data(), keys);
}

namespace {

constexpr Int64 kNotNear = std::numeric_limits<Int64>::min();
// How far past the last search's row the near answer looks before the full search takes over.
constexpr Int64 kNearWindow = 32;

// The row the bit-by-bit descent of PresortedSearch answers for a value whose equal rows are lo..hi:
// its probes follow the prefixes of hi's binary digits, so the first one inside lo..hi is hi with as
// many of its lowest set bits cleared as keep it at or above lo (and above 0: every probe is).
Int64 DescentAnswer(Int64 lo, Int64 hi) {
  Int64 t = hi;
  for (Int64 next = t & (t - 1); next != 0 && next >= lo; next = t & (t - 1)) t = next;
  return t;
}

}  // namespace

// The answer of the full search when the value lies within a few rows after the last search's row (its
// result exactly, duplicates included); kNotNear when it does not, or the hint is out of range. Two
// comparisons tell whether the value lies in the window; the rows in it are then walked in order, which
// the processor reads ahead, and the walk itself shows where a run of equal rows begins.
template <class TCompare>
Int64 TSERowSet::NearHintAnswer(Int64 n, TCompare& compare) {
  const Int64 h = FPresortedHint;
  if (h < 0 || h >= n) return kNotNear;
  const int first = compare(h);
  if (first < 0) return kNotNear;  // the value is before the hint's row
  const Int64 edge = h + kNearWindow;
  if (edge < n && compare(edge) >= 0) return kNotNear;  // at or past the window's edge
  Int64 firstEqual = first == 0 ? h : -1;
  Int64 hi = h;
  while (hi + 1 < n && hi + 1 < edge) {
    const int c = compare(hi + 1);
    if (c < 0) break;
    if (c == 0 && firstEqual < 0) firstEqual = hi + 1;
    ++hi;
  }
  FPresortedHint = hi;
  if (firstEqual < 0) return -1;
  // A run of equal rows that began at or before the hint's row: find its start (a short way only).
  Int64 lo = firstEqual;
  if (lo == h)
    while (lo > 0 && compare(lo - 1) == 0)
      if (hi - --lo > kNearWindow) return kNotNear;
  return DescentAnswer(lo, hi);
}

namespace {

// The bit-by-bit descent of the presorted search over n rows: each probe adds the next lower bit to the
// position while the row there is not after the value, and the first equal row probed is the answer.
// prefetch(pos, probe, k) may fetch what the next probes read.
template <class TCompare, class TPrefetch>
Int64 DescentSearch(Int64 n, TCompare& compare, TPrefetch&& prefetch, Int64& hint) {
  Int64 pos = 0;
  for (int k = 62; k >= 0; --k) {
    const Int64 probe = pos | (Int64(1) << k);
    if (probe >= n) continue;
    prefetch(pos, probe, k);
    const int c = compare(probe);
    if (c >= 0) pos = probe;
    if (c == 0) {
      hint = probe;
      return probe;
    }
  }
  if (n == 0) return -1;
  hint = pos;
  return compare(0) == 0 ? pos : -1;
}

}  // namespace

const std::vector<Int64>* TSERowSet::PresortedKeys(Integer x, Int64 n) {
  const UInt64 stamp = FChangeStamp.load(std::memory_order_relaxed);
  // The row count is compared as well, as a second guard.
  if (FKeyColumnStamp == stamp && FKeyColumnField == x &&
      (!FKeyColumnUsable || FKeyColumn.size() == static_cast<size_t>(n)))
    return FKeyColumnUsable ? &FKeyColumn : nullptr;
  if (FSearchStamp != stamp) {
    FSearchStamp = stamp;
    FSearchesAtStamp = 0;
  }
  // Reading the column costs about as much as n / 64 searches through the rows, so it is read once that
  // many have run since the last change: a set that changes between searches (a merge that adds its
  // rows) keeps searching the rows, at most twice the cost of the searches either way.
  if (++FSearchesAtStamp < 4 + n / 64) return nullptr;
  FSearchesAtStamp = 0;
  ++FKeyColumnReads;
  FKeyColumnStamp = stamp;
  FKeyColumnField = x;
  FKeyColumnUsable = false;
  FKeyColumn.resize(static_cast<size_t>(n));
  for (size_t y = 0; y < static_cast<size_t>(n); ++y) {
    const Variant& c = CellOf(FRows[y], x);
    if (!IsSignedOrdinal(c)) {
      // The variant order of other cells is not the integers'; a later change may make it usable.
      FKeyColumn.clear();
      return nullptr;
    }
    FKeyColumn[y] = c.StoredInt();
  }
  FKeyColumnUsable = true;
  return &FKeyColumn;
}

Int64 TSERowSet::PresortedSearch(const UnicodeStringView* fields, const Variant* values, size_t keys) {
  WaitForProgressiveFinish();
  // One lock for the whole search; the cells are compared where they lie.
  TObjectLockGuard lock(this);
  const bool indexed = FCurrentIndex >= 0;
  const Int64 n = static_cast<Int64>(FRows.size());
  // A search on one integer column in row order runs over the column's keys in a contiguous copy, with
  // the same probes as over the rows and so the same answer, duplicates and an unsorted set included.
  if (keys == 1 && !indexed && n > 0 && IsSignedOrdinal(values[0])) {
    const Integer x = FieldOrRaise(fields[0], u"field ", u" not found in rowset");
    if (const std::vector<Int64>* column = PresortedKeys(x, n)) {
      const Int64* k = column->data();
      const Int64 v = values[0].StoredInt();
      auto compare = [k, v](Int64 y) { return v < k[y] ? -1 : (v > k[y] ? 1 : 0); };
      if (const Int64 near = NearHintAnswer(n, compare); near != kNotNear) return near;
      return DescentSearch(
          n, compare, [](Int64, Int64, int) {}, FPresortedHint);
    }
  }
  // The fields are looked up at the first probe (so an empty set never fails on a missing field), with
  // the message a cell read by name gives.
  constexpr size_t kInline = 8;
  Integer inlineXs[kInline];
  std::vector<Integer> manyXs;
  Integer* xs = nullptr;
  auto compare = [&](Int64 y) {
    if (!xs) {
      if (keys > kInline) manyXs.resize(keys);
      Integer* found = keys > kInline ? manyXs.data() : inlineXs;
      for (size_t k = 0; k < keys; ++k)
        found[k] = FieldOrRaise(fields[k], u"field ", u" not found in rowset");
      xs = found;
    }
    if (!IsRow(y)) RaiseNoRow(y);
    const TSERow& r = FRows[static_cast<size_t>(indexed ? GetIndexedRow(y) : y)];
    for (size_t k = 0; k < keys; ++k) {
      const int c = CellOrder(values[k], CellOf(r, xs[k]));
      if (c != 0) return c;
    }
    return 0;
  };
  if (const Int64 near = NearHintAnswer(n, compare); near != kNotNear) return near;
  // The next probe is one of two rows whatever this one answers, the one after it one of four: the four
  // row records are fetched now, and the first key cell of the two next candidates, whose records were
  // fetched a probe ago, so that the misses of both levels overlap this comparison's.
  auto prefetch = [&](Int64 pos, Int64 probe, int k) {
    if (indexed || k == 0) return;
    const Int64 half = Int64(1) << (k - 1);
    if (k > 1) {
      const Int64 quarter = half >> 1;
      for (const Int64 next : {pos | quarter, pos | half | quarter, probe | quarter, probe | half | quarter})
        if (next < n) __builtin_prefetch(&FRows[static_cast<size_t>(next)]);
    }
    if (xs && keys > 0) {
      for (const Int64 next : {pos | half, probe | half}) {
        if (next >= n) continue;
        const TSERow& r = FRows[static_cast<size_t>(next)];
        if (static_cast<size_t>(xs[0]) < r.Values.size())
          __builtin_prefetch(&r.Values[static_cast<size_t>(xs[0])]);
      }
    }
  };
  return DescentSearch(n, compare, prefetch, FPresortedHint);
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
  NoteChange();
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
  NoteChange();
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
  const size_t n = FRows.size();
  if (n < 2) return;
  NoteChange();
  // The same quicksort as SortAnon (so rows with equal cells end in the same order), run over compact
  // keys and row numbers; the rows themselves move once, at the end. Two integers (other than unsigned
  // 64-bit ones) compare by their stored value; two texts by their code units; anything else by the
  // variant order.
  // One pass over the cells reads the integer keys, as long as they are integers, and their range, into
  // the buffer whose words then become the narrow keys in place. The key buffers are not cleared first:
  // each key is written once, and a page is first touched by the keys it holds.
  auto narrow = std::make_unique_for_overwrite<TNarrowKey[]>(n);
  size_t ints = 0;
  Int64 lowest = 0, highest = 0;
  for (; ints < n; ++ints) {
    // The cells of the rows ahead are fetched while this one is read (the address is worked out as a
    // number: the row ahead may be narrower).
    if (ints + 16 < n)
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(FRows[ints + 16].Values.data()) +
                                        static_cast<std::uintptr_t>(x) * sizeof(Variant)));
    const Variant& v = CellOf(FRows[ints], x);
    if (!IsSignedOrdinal(v)) break;
    const Int64 k = v.StoredInt();
    lowest = ints == 0 || k < lowest ? k : lowest;
    highest = ints == 0 || k > highest ? k : highest;
    narrow[ints].Bits = static_cast<UInt64>(k);
  }
  if (ints == n && static_cast<UInt64>(highest) - static_cast<UInt64>(lowest) <= 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i)
      narrow[i].Bits = ((narrow[i].Bits - static_cast<UInt64>(lowest)) << 32) | i;
    SortRowsByKeys<false>(FRows, narrow.get(),
                          [](const TNarrowKey& a, const TNarrowKey& b) { return a.Key() < b.Key(); });
    return;
  }
  if (ints == n) {
    auto keys = std::make_unique_for_overwrite<TSortKey<Int64>[]>(n);
    for (size_t i = 0; i < n; ++i) keys[i] = {static_cast<Int64>(narrow[i].Bits), static_cast<LongWord>(i)};
    narrow.reset();
    SortRowsByKeys<false>(FRows, keys.get(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
    return;
  }
  narrow.reset();
  {
    auto keys = std::make_unique_for_overwrite<TSortKey<const UnicodeString*>[]>(n);
    size_t i = 0;
    for (; i < n; ++i) {
      const Variant& v = CellOf(FRows[i], x);
      if (!v.IsText()) break;
      keys[i] = {&v.StoredText(), static_cast<LongWord>(i)};
    }
    if (i == n) {
      SortRowsByKeys<false>(FRows, keys.get(), [](const auto& a, const auto& b) { return *a.Key < *b.Key; });
      return;
    }
  }
  auto keys = std::make_unique_for_overwrite<TSortKey<const Variant*>[]>(n);
  for (size_t i = 0; i < n; ++i) keys[i] = {&CellOf(FRows[i], x), static_cast<LongWord>(i)};
  SortRowsByKeys<true>(FRows, keys.get(), [](const auto& a, const auto& b) { return *a.Key < *b.Key; });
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
