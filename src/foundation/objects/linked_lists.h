// Doubly linked lists for items that come and go often and are mostly taken from the ends. Each keeps
// a count and a cursor, so walking by index from 0 upwards costs one step per call.
// - TLinkedList<T>: separate nodes; an item may be in several lists and remembers its node per list.
// - TDirectlyLinkedList<T>: links the items themselves through TBetterObject's NextLink/PrevLink.
// - TDirectlyLinkedList_Shared<T>: the same under the object's lock, with consistency checks.
// - TDirectlyLinkedLinkableList: ILinkable references linked through the interface.
#pragma once

#include <map>
#include <type_traits>

#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

// Class name + "@" + decimal address.
UnicodeString LinkDebugName(const TObject* o);

// An item with its two neighbours, for dumps.
class TDebuggableMorph : public TBetterObject {
  ZP_CLASS(TDebuggableMorph, TBetterObject)
 public:
  UnicodeString GetDebug() const;
};

namespace detail {
// Moves a list's cached cursor (cursorIndex, cursorNode) to index: the two ends directly, any other index
// by steps from the cached position (from the first item when nothing is cached). step(node, forward)
// gives the neighbour, or an empty node at the end of the chain; fail(forward, indexReached) raises.
template <class Node, class StepFn, class FailFn>
void MoveCursorTo(NativeInt index, NativeInt count, const Node& first, const Node& last,
                  NativeInt& cursorIndex, Node& cursorNode, StepFn step, FailFn fail) {
  if (index == 0) {
    cursorIndex = 0;
    cursorNode = first;
    return;
  }
  if (index == count - 1) {
    cursorIndex = count - 1;
    cursorNode = last;
    return;
  }
  if (!cursorNode) cursorIndex = -1;
  if (cursorIndex < 0) {
    cursorIndex = 0;
    cursorNode = first;
  }
  while (cursorIndex != index) {
    const bool forward = cursorIndex < index;
    Node next = cursorNode ? step(cursorNode, forward) : Node();
    if (!next) fail(forward, forward ? cursorIndex + 1 : cursorIndex - 1);
    cursorIndex += forward ? 1 : -1;
    cursorNode = next;
  }
}
}  // namespace detail

template <class T>
class TLinkedList;

template <class T>
class TLinkage {
 public:
  TLinkage* Next = nullptr;
  TLinkage* Prev = nullptr;
  T* Item = nullptr;
};

// What an item of TLinkedList<T> offers: its node in each list it belongs to, so that a list finds and
// unlinks it in constant time. The default keeps a map from list to node; an item may keep them its
// own way by overriding the three operations.
template <class T>
class IIndirectlyLinkable {
 public:
  virtual ~IIndirectlyLinkable() = default;
  // The item's node in list, or nullptr.
  virtual TLinkage<T>* GetLinkageFor(const TLinkedList<T>* list) const {
    auto it = FLinkages.find(list);
    return it == FLinkages.end() ? nullptr : it->second;
  }
  virtual void AddLinkage(TLinkage<T>* linkage, const TLinkedList<T>* list) { FLinkages[list] = linkage; }
  virtual void RemoveLinkage(const TLinkedList<T>* list) { FLinkages.erase(list); }

 private:
  std::map<const TLinkedList<T>*, TLinkage<T>*> FLinkages;
};

template <class T>
class TLinkedList : public TObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TLinkedList", &TObject::StaticClass(), nullptr);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }
  ~TLinkedList() override { Sync_DestroyLinkChain(); }

  NativeInt Count = 0;
  NativeInt CursorIndex = -1;
  TLinkage<T>* CursorNode = nullptr;
  TLinkage<T>* First = nullptr;
  TLinkage<T>* Last = nullptr;

  NativeInt GetCount() const { return Count; }
  T* GetItem(NativeInt index) {
    MoveCacheTo(index);
    return CursorNode ? CursorNode->Item : nullptr;
  }
  void Add(T* item) {
    if (Links(item)->GetLinkageFor(this)) return;
    auto* node = NewNode(item);
    if (!First) {
      First = Last = node;
    } else {
      Last->Next = node;
      node->Prev = Last;
      Last = node;
    }
    ++Count;
  }
  void AddFirst(T* item) {
    if (Links(item)->GetLinkageFor(this)) return;
    auto* node = NewNode(item);
    if (!First) {
      First = Last = node;
    } else {
      First->Prev = node;
      node->Next = First;
      First = node;
    }
    ++Count;
    ClearCache();
  }
  void Remove(T* item) {
    TLinkage<T>* node = Links(item)->GetLinkageFor(this);
    if (!node) return;
    Links(item)->RemoveLinkage(this);
    if (node->Prev) node->Prev->Next = node->Next;
    if (node->Next) node->Next->Prev = node->Prev;
    if (First == node) First = node->Next;
    if (Last == node) Last = node->Prev;
    if (CursorNode == node) {
      CursorNode = node->Next;  // the following item now has the cursor's index
      if (!CursorNode) CursorIndex = -1;
    } else {
      ClearCache();
    }
    delete node;
    if (Count > 0) --Count;
  }
  void Delete(NativeInt index) {
    MoveCacheTo(index);
    if (CursorNode) Remove(CursorNode->Item);
  }
  bool Has(T* item) const { return Links(item)->GetLinkageFor(this) != nullptr; }
  void Clear() {
    while (First) Remove(First->Item);
  }
  void ClearCache() {
    CursorIndex = -1;
    CursorNode = nullptr;
  }
  NativeInt SlowCount() const {
    NativeInt n = 0;
    for (auto* p = First; p; p = p->Next) ++n;
    return n;
  }
  // Frees the nodes without touching the items' registrations, the ends or the count.
  void Sync_DestroyLinkChain() {
    for (auto* p = First; p;) {
      auto* next = p->Next;
      delete p;
      p = next;
    }
    First = Last = CursorNode = nullptr;
  }
  void MoveCacheTo(NativeInt index) {
    detail::MoveCursorTo(
        index, Count, First, Last, CursorIndex, CursorNode,
        [](TLinkage<T>* n, bool forward) { return forward ? n->Next : n->Prev; },
        [this](bool forward, NativeInt) {
          ClearCache();
          throw ECritical(forward ? u"seek past end of linked list" : u"seek past start of linked list");
        });
  }

 private:
  // The item's linkage keeping: T itself, or (for a list of a base class) the item's subclass that
  // implements IIndirectlyLinkable<T>.
  static IIndirectlyLinkable<T>* Links(T* item) {
    if constexpr (std::is_base_of_v<IIndirectlyLinkable<T>, T>) {
      return item;
    } else {
      auto* links = dynamic_cast<IIndirectlyLinkable<T>*>(item);
      if (!links)
        throw ECritical(u"linked list item " + LinkDebugName(item) + u" is not indirectly linkable");
      return links;
    }
  }
  TLinkage<T>* NewNode(T* item) {
    auto* node = new TLinkage<T>();
    node->Item = item;
    Links(item)->AddLinkage(node, this);
    return node;
  }
};

namespace detail {

// The chain of a directly linked list: items linked through their NextLink/PrevLink fields.
template <class T>
struct TDirectChain {
  NativeInt Count = 0;
  NativeInt CursorIndex = -1;
  T* CursorNode = nullptr;
  T* First = nullptr;
  T* Last = nullptr;

  static T* Next(T* i) { return static_cast<T*>(i->NextLink); }
  static T* Prev(T* i) { return static_cast<T*>(i->PrevLink); }

  void ClearCache() {
    CursorIndex = -1;
    CursorNode = nullptr;
  }
  void MoveCacheTo(NativeInt index) {
    detail::MoveCursorTo(
        index, Count, First, Last, CursorIndex, CursorNode,
        [](T* n, bool forward) { return forward ? Next(n) : Prev(n); },
        [this](bool, NativeInt at) { SeekError(at); });
  }
  [[noreturn]] void SeekError(NativeInt at) {
    ClearCache();
    throw ECritical(u"seek past end of linked list @" + IntToStr(at) + u" count=" + IntToStr(Count));
  }
  T* GetItem(NativeInt index) {
    MoveCacheTo(index);
    return CursorNode;
  }
  void Add(T* item) {
    if (First) {
      Last->NextLink = item;
      item->PrevLink = Last;
      Last = item;
      item->NextLink = nullptr;
    } else {
      First = Last = item;
      item->NextLink = item->PrevLink = nullptr;
    }
    ++Count;
    ClearCache();
  }
  void AddFirst(T* item) {
    if (Last) {
      First->PrevLink = item;
      item->NextLink = First;
      First = item;
    } else {
      First = Last = item;
      item->NextLink = nullptr;
    }
    item->PrevLink = nullptr;
    ++Count;
    ClearCache();
  }
  void Remove(T* item) {
    if (item == Last) {
      Last = Prev(item);
      if (Last)
        Last->NextLink = nullptr;
      else
        First = nullptr;
    } else if (item == First) {
      First = Next(item);
      if (First)
        First->PrevLink = nullptr;
      else
        Last = nullptr;
    } else {
      if (item->PrevLink) item->PrevLink->NextLink = item->NextLink;
      if (item->NextLink) item->NextLink->PrevLink = item->PrevLink;
    }
    ClearCache();
    if (Count > 0) --Count;
  }
  void Replace(T* oldItem, T* newItem) {
    newItem->NextLink = oldItem->NextLink;
    newItem->PrevLink = oldItem->PrevLink;
    if (newItem->PrevLink) newItem->PrevLink->NextLink = newItem;
    if (newItem->NextLink) newItem->NextLink->PrevLink = newItem;
    if (First == oldItem) First = newItem;
    if (Last == oldItem) Last = newItem;
    if (CursorNode == oldItem) CursorNode = newItem;
    oldItem->NextLink = oldItem->PrevLink = nullptr;
  }
  bool Has(T* item) {
    for (NativeInt i = 0; i < Count; ++i)
      if (GetItem(i) == item) return true;
    return false;
  }
  void Clear() {
    First = Last = nullptr;
    Count = 0;
    ClearCache();
  }
  NativeInt SlowCount() const {
    NativeInt n = 0;
    for (T* p = First; p; p = Next(p)) ++n;
    return n;
  }
  // Appends every item of other after Last and empties other.
  void TakeAll(TDirectChain& other) {
    if (!other.First) return;
    if (Last) {
      Last->NextLink = other.First;
      other.First->PrevLink = Last;
    } else {
      First = other.First;
    }
    Last = other.Last;
    Count += other.Count;
    other.Clear();
  }
  UnicodeString GetDebugString() const {
    UnicodeString s;
    int n = 0;
    for (T* p = First; p && n < 21; p = Next(p), ++n)
      s += u"[" + IntToHex(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(p)), 16) + u"]";
    return s;
  }
};

}  // namespace detail

template <class T>
class TDirectlyLinkedList : public TBetterObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TDirectlyLinkedList", &TBetterObject::StaticClass(),
                            &detail::MakeDefault<TDirectlyLinkedList<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  NativeInt GetCount() const { return C.Count; }
  T* GetFirst() const { return C.First; }
  T* GetLast() const { return C.Last; }
  NativeInt GetCursorIndex() const { return C.CursorIndex; }
  T* GetItem(NativeInt index) { return C.GetItem(index); }
  void Add(T* item) { C.Add(item); }
  void AddFirst(T* item) { C.AddFirst(item); }
  void AddList(TDirectlyLinkedList<T>* other) {
    if (!other->C.First) return;
    if (C.Count > 0 && !C.Last) throw ECritical(u"catastrophe");
    C.TakeAll(other->C);
  }
  // Only items of this list may be passed.
  void Remove(T* item) { C.Remove(item); }
  void Delete(NativeInt index) {
    C.MoveCacheTo(index);
    if (C.CursorNode) C.Remove(C.CursorNode);
  }
  void Replace(T* oldItem, T* newItem) { C.Replace(oldItem, newItem); }
  bool Has(T* item) { return C.Has(item); }
  void Clear() { C.Clear(); }
  void ClearCache() { C.ClearCache(); }
  void MoveCacheTo(NativeInt index) { C.MoveCacheTo(index); }
  NativeInt SlowCount() const { return C.SlowCount(); }
  UnicodeString GetDebugString() const { return C.GetDebugString(); }

 private:
  detail::TDirectChain<T> C;
};

template <class T>
class TDirectlyLinkedList_Shared : public TSharedObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TDirectlyLinkedList_Shared", &TSharedObject::StaticClass(),
                            &detail::MakeDefault<TDirectlyLinkedList_Shared<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  NativeInt GetCount() {
    TObjectLockGuard g(this);
    return C.Count;
  }
  T* GetFirst() {
    TObjectLockGuard g(this);
    return C.First;
  }
  T* GetLast() {
    TObjectLockGuard g(this);
    return C.Last;
  }
  T* GetItem(NativeInt index) {
    TObjectLockGuard g(this);
    return C.GetItem(index);
  }
  void Add(T* item) {
    TObjectLockGuard g(this);
    ValidateFirstLast();
    C.Add(item);
    ValidateFirstLast();
  }
  void AddFirst(T* item) {
    TObjectLockGuard g(this);
    ValidateFirstLast();
    C.AddFirst(item);
    ValidateFirstLast();
  }
  // This list's lock first, then other's.
  void AddList(TDirectlyLinkedList_Shared<T>* other) {
    TObjectLockGuard g(this);
    TObjectLockGuard go(other);
    ValidateFirstLast();
    if (!other->C.First) return;
    if (C.Count > 0 && !C.Last)
      throw ECritical(u"catastrophe 2 first=" + AddrText(C.First) + u" last=" + AddrText(C.Last));
    C.TakeAll(other->C);
    ValidateFirstLast();
  }
  void Remove(T* item) {
    TObjectLockGuard g(this);
    ValidateFirstLast();
    C.Remove(item);
    item->NextLink = item->PrevLink = nullptr;
    ValidateFirstLast();
  }
  void Delete(NativeInt index) {
    TObjectLockGuard g(this);
    ValidateFirstLast();
    C.MoveCacheTo(index);
    if (!C.CursorNode) {
      Log(u"Warning, found nil object in " + ClassName() + u" when trying to delete.");
      if (C.Count > 0) --C.Count;
      return;
    }
    T* item = C.CursorNode;
    C.Remove(item);
    item->NextLink = item->PrevLink = nullptr;
    ValidateFirstLast();
  }
  void Replace(T* oldItem, T* newItem) {
    TObjectLockGuard g(this);
    ValidateFirstLast();
    C.Replace(oldItem, newItem);
    ValidateFirstLast();
  }
  bool Has(T* item) {
    TObjectLockGuard g(this);
    return C.Has(item);
  }
  void Clear() {
    TObjectLockGuard g(this);
    C.Clear();
  }
  void ClearCache() {
    TObjectLockGuard g(this);
    C.ClearCache();
  }
  void MoveCacheTo(NativeInt index) {
    TObjectLockGuard g(this);
    C.MoveCacheTo(index);
  }
  NativeInt SlowCount() {
    TObjectLockGuard g(this);
    return C.SlowCount();
  }
  UnicodeString GetDebugString() {
    TObjectLockGuard g(this);
    return C.GetDebugString();
  }
  UnicodeString DebugContents() {
    TObjectLockGuard g(this);
    UnicodeString s = u" count:" + IntToStr(GetCount()) + u" slowcount:" + IntToStr(SlowCount());
    for (T* p = C.First; p; p = detail::TDirectChain<T>::Next(p)) {
      s += u"[";
      if (p == C.First) s += u"(F)";
      if (p == C.Last) s += u"(L)";
      if (auto* m = dynamic_cast<TDebuggableMorph*>(static_cast<TBetterObject*>(p)))
        s += m->GetDebug();
      else
        s += LinkDebugName(p);
      s += u"]";
    }
    return s;
  }

 private:
  void ValidateFirstLast() const {
    if (C.Last && !C.First) throw ECritical(u"last is set, but first is not");
    if (C.First && !C.Last) throw ECritical(u"first is set, but last is not");
  }
  static UnicodeString AddrText(const void* p) {
    return IntToStr(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(p)));
  }
  detail::TDirectChain<T> C;
};

// ILinkable items linked through the interface. The list holds counted references to its first, last
// and cursor items; the items hold each other through their links.
class TDirectlyLinkedLinkableList : public TBetterObject {
  ZP_CLASS(TDirectlyLinkedLinkableList, TBetterObject)
 public:
  ~TDirectlyLinkedLinkableList() override;
  NativeInt GetCount() const { return Count; }
  IPtr<ILinkable> GetFirst() const { return First; }
  IPtr<ILinkable> GetLast() const { return Last; }
  IPtr<ILinkable> GetItem(NativeInt index);
  void Add(const IPtr<ILinkable>& item);
  void AddFirst(const IPtr<ILinkable>& item);
  void AddList(TDirectlyLinkedLinkableList* other);
  void Remove(const IPtr<ILinkable>& item);
  void Delete(NativeInt index);
  void Replace(const IPtr<ILinkable>& oldItem, const IPtr<ILinkable>& newItem);
  bool Has(const IPtr<ILinkable>& item);
  // Empties the list and unlinks the items from each other, so no reference cycle keeps them alive.
  void Clear();
  void ClearCache();
  void MoveCacheTo(NativeInt index);
  NativeInt SlowCount() const;
  UnicodeString GetDebugString() const { return u"GetDebugString() is Not supported for interface"; }

 private:
  void ForgetAll();
  NativeInt Count = 0;
  NativeInt CursorIndex = -1;
  IPtr<ILinkable> CursorNode, First, Last;
};

}  // namespace zp
