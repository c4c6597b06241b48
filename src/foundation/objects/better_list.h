// TBetterList<T>: the general-purpose growable list (bounds-checked items, add, insert, delete,
// remove, search by equality) with membership tests, bulk appends, closure iteration and sorting,
// replace-by-comparison and remove-all-matching. TBetterObjectList<T> holds object pointers, compares
// them by identity and can free them. Neither is thread-safe: TSharedList<T> adds the lock.
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp {

// Raised through RangeError for a bad index or capacity; handlers for EArgumentException catch it
// too.
ZP_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);

// Items are held by value in one vector, so a reference from GetItem or operator[] is good only
// until the list grows, shrinks or is cleared. T needs == for IndexOf, Has and Remove, while
// Replace and BetterRemove use the virtual Compare instead.
template <class T>
class TBetterList : public TObject {
 public:
  static const TClass& StaticClass() {
    // Each T gets its own class object, made on first use, but all carry the same name, so the
    // name does not tell the item type.
    static const TClass cls(u"TBetterList", &TObject::StaticClass(), &detail::MakeDefault<TBetterList<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  using TCompare = std::function<NativeInt(const T&, const T&)>;
  using TIterate = std::function<void(const T&)>;
  using TIterateStop = std::function<void(const T&, bool&)>;

  // The base list.
  NativeInt GetCount() const { return static_cast<NativeInt>(FItems.size()); }
  NativeInt Count() const { return GetCount(); }
  NativeInt GetCapacity() const { return static_cast<NativeInt>(FItems.capacity()); }
  void SetCapacity(NativeInt n) {
    if (n < GetCount()) RangeError();
    if (n == 0) {
      std::vector<T>().swap(FItems);
    } else {
      // A fresh vector is filled because reserve alone never shrinks: 3 items with room for 100
      // can be cut to room for 10 this way. A capacity below the item count raises, so 0 is
      // accepted only for an empty list.
      std::vector<T> copy;
      copy.reserve(static_cast<size_t>(n));
      copy.assign(FItems.begin(), FItems.end());
      FItems.swap(copy);
    }
  }
  const T& GetItem(NativeInt index) const {
    Check(index);
    return FItems[static_cast<size_t>(index)];
  }
  void SetItem(NativeInt index, const T& item) {
    Check(index);
    FItems[static_cast<size_t>(index)] = item;
  }
  const T& operator[](NativeInt index) const { return GetItem(index); }
  // Virtual, and AddList goes through it, so an override sees bulk additions as well; Insert
  // writes to the vector directly.
  virtual NativeInt Add(const T& item) {
    FItems.push_back(item);
    return GetCount() - 1;
  }
  void Insert(NativeInt index, const T& item) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount()) RangeError();
    FItems.insert(FItems.begin() + index, item);
  }
  void Delete(NativeInt index) {
    Check(index);
    FItems.erase(FItems.begin() + index);
  }
  // Removes the first entry equal to item; its former index, or -1.
  NativeInt Remove(const T& item) {
    const NativeInt i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
  }
  NativeInt IndexOf(const T& item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i] == item) return static_cast<NativeInt>(i);
    return -1;
  }
  void Exchange(NativeInt a, NativeInt b) {
    Check(a);
    Check(b);
    std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
  }
  virtual void Clear() {
    FItems.clear();
    // clear keeps the allocated memory; swapping with an empty vector gives it back.
    std::vector<T>().swap(FItems);
  }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  // Additions.
  bool Has(const T& item) const { return IndexOf(item) >= 0; }
  void AddList(const TBetterList<T>& other) {
    // The count is taken first, so adding a list to itself ends: {1, 2} becomes {1, 2, 1, 2}.
    const NativeInt n = other.GetCount();
    for (NativeInt i = 0; i < n; ++i) Add(other.GetItem(i));
    SortIfRequired();
  }
  // On an empty list the index is -1, which raises.
  const T& GetLastItem() const { return GetItem(GetCount() - 1); }
  bool GetKeepSorted() const { return KeepSorted; }
  void SetKeepSorted(bool value) {
    KeepSorted = value;
    if (value) SortVirtual();
  }
  // Sort hooks: the order stays as it is; lists are ordered only by SortAnon and SortAnon_Bubble.
  void SortVirtual() {}
  void SortIfRequired() {}
  virtual void ClassSort(UnicodeStringView /*name*/) {}
  // A list whose class does not override this raises from Replace and BetterRemove as soon as it
  // holds an item.
  virtual NativeInt Compare(const T& /*a*/, const T& /*b*/) { throw ENotImplemented(u"not implemented"); }

  // Not stable: items that compare equal may change places. The result is true even when nothing
  // moved, unlike SortAnon_Bubble.
  bool SortAnon(const TCompare& cmp) {
    QuickSort(0, GetCount() - 1, cmp);
    return true;
  }
  // Swaps only neighbours that are strictly out of order, so equal items keep their order. {3, 1,
  // 2} becomes {1, 2, 3} in the first pass, and a second pass without swaps ends the loop. cmp
  // must be consistent: if it puts both a after b and b after a, the loop does not end.
  bool SortAnon_Bubble(const TCompare& cmp) {
    bool any = false, swapped = true;
    while (swapped) {
      swapped = false;
      for (NativeInt i = 0; i + 1 < GetCount(); ++i)
        if (cmp(GetItem(i), GetItem(i + 1)) > 0) {
          Swap(i, i + 1);
          swapped = any = true;
        }
    }
    return any;
  }
  void Iterate(const TIterate& proc) {
    // The count is fixed at the start: items that proc adds are not visited, and if it removes
    // some, a later GetItem raises.
    const NativeInt n = GetCount();
    for (NativeInt i = 0; i < n; ++i) proc(GetItem(i));
  }
  void Iterate(const TIterateStop& proc) {
    const NativeInt n = GetCount();
    bool stop = false;
    for (NativeInt i = 0; i < n; ++i) {
      proc(GetItem(i), stop);
      // Tested after the call, so the item that sets stop has been handled.
      if (stop) break;
    }
  }
  void Replace(const T& oldItem, const T& newItem) {
    const NativeInt n = GetCount();
    for (NativeInt i = 0; i < n; ++i)
      if (Compare(oldItem, GetItem(i)) == 0) SetItem(i, newItem);
    SortIfRequired();
  }
  void BetterRemove(const T& item) {
    // Runs backwards so that a deletion shifts only items already checked.
    for (NativeInt i = GetCount() - 1; i >= 0; --i)
      if (Compare(GetItem(i), item) == 0) Delete(i);
  }

 protected:
  [[noreturn]] static void RangeError() { throw EArgumentOutOfRangeException(u"Argument out of range"); }
  void Check(NativeInt index) const {
    if (index < 0 || index >= GetCount()) RangeError();
  }

  bool KeepSorted = false;

 private:
  // Two item writes, as an exchange through the list would make.
  void Swap(NativeInt a, NativeInt b) {
    T t = GetItem(a);
    SetItem(a, GetItem(b));
    SetItem(b, t);
  }
  void QuickSort(NativeInt L, NativeInt R, const TCompare& cmp) {
    NativeInt i = L, j = R;
    // The unsigned sum also handles an empty list: 0 and -1 give a huge mid, and the next line
    // returns. For 0 and 5 mid is 2.
    const auto mid = static_cast<NativeInt>((static_cast<NativeUInt>(L) + static_cast<NativeUInt>(R)) >> 1);
    if (mid > GetCount() - 1) return;
    // A copy, since the swaps below may move the item at mid.
    const T pivot = GetItem(mid);
    do {
      while (cmp(GetItem(i), pivot) < 0) {
        ++i;
        // Leaves before cmp would be asked about an index past the end, which GetItem would
        // refuse.
        if (i > GetCount() - 1) break;
      }
      while (cmp(GetItem(j), pivot) > 0) {
        --j;
        if (j < 0) break;
      }
      // Equal indexes also count, so that both move on and the loop ends.
      if (i <= j) {
        Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Now L..j holds nothing above the pivot and i..R nothing below it. {3, 1, 2} has pivot 1:
    // swapping 3 and 1 gives {1, 3, 2} with i = 1 and j = 0, so only 1..2 is sorted further.
    if (L < j) QuickSort(L, j, cmp);
    if (i < R) QuickSort(i, R, cmp);
  }

  std::vector<T> FItems;
};

// A list of object pointers compared by identity; Clear frees the items when OwnsObjects is set.
// Freeing the list itself never frees the items.
template <class T>
class TBetterObjectList : public TBetterList<T> {
  static_assert(std::is_pointer_v<T>, "TBetterObjectList holds object pointers");

 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TBetterObjectList", &TBetterList<T>::StaticClass(),
                            &detail::MakeDefault<TBetterObjectList<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  // Matters only to Clear: Delete, Remove, SetItem and BetterRemove drop a pointer without freeing
  // its object, whatever this says.
  bool OwnsObjects = false;

  NativeInt Compare(const T& a, const T& b) override {
    // Zero exactly when both are the same pointer, which is what Replace and BetterRemove test
    // for.
    return static_cast<NativeInt>(reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b));
  }
  // Frees the objects even when OwnsObjects is off. An object must be listed only once, since
  // every listing is freed.
  void ClearAndFree() {
    while (this->GetCount() > 0) {
      T item = this->GetItem(0);
      // The pointer leaves the list before its object is freed, so a destructor that looks at the
      // list does not find it there.
      this->Remove(item);
      FreeObject(item);
    }
  }
  void Clear() override {
    if (OwnsObjects) ClearAndFree();
    TBetterList<T>::Clear();
  }
};

}  // namespace zp
