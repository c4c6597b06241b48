// TSharedList<T>: the lock-protected list of object pointers. Every operation runs under the object's
// own re-entrant lock. A list bound to one thread (RestrictedThreadID) reports additions from other
// threads: Add logs and adds all the same, AddList raises ECritical and adds nothing.
#pragma once

#include <atomic>

#include "foundation/objects/better_list.h"
#include "foundation/objects/shared_object.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

template <class T>
class TSharedList : public TSharedObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TSharedList", &TSharedObject::StaticClass(),
                            &detail::MakeDefault<TSharedList<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  // Free the items still listed when the list is destroyed.
  std::atomic<bool> OwnsObjects{false};
  // 0 = not bound; otherwise the only thread that should add.
  std::atomic<NativeUInt> RestrictedThreadID{0};

  T GetItem(NativeInt index) {
    TObjectLockGuard g(this);
    return FList.GetItem(index);
  }
  void SetItem(NativeInt index, T item) {
    TObjectLockGuard g(this);
    FList.SetItem(index, item);
  }
  T operator[](NativeInt index) { return GetItem(index); }
  virtual NativeInt GetCount() {
    TObjectLockGuard g(this);
    return FList.GetCount();
  }
  // The count as of the last change, read without the lock.
  NativeInt GetCachedCount() const { return CachedCount.load(); }

  virtual NativeInt Add(T item) {
    if (const UnicodeString w = ThreadWarning(); !w.empty())
      Log(UnicodeString(1, char16_t(26)) + u"cC" + UnicodeString(1, char16_t(26)) + w);
    TObjectLockGuard g(this);
    const NativeInt i = FList.Add(item);
    Recount();
    return i;
  }
  // Appends the items source held when the call began. Source is locked first, then this list.
  virtual void AddList(TSharedList<T>* source) {
    if (const UnicodeString w = ThreadWarning(); !w.empty()) throw ECritical(w);
    TObjectLockGuard gs(source);
    TObjectLockGuard g(this);
    const NativeInt n = source->GetCount();
    for (NativeInt i = 0; i < n; ++i) Add(source->GetItem(i));
  }
  virtual void Delete(NativeInt index) {
    TObjectLockGuard g(this);
    FList.Delete(index);
    Recount();
  }
  // Removes every entry that holds item.
  virtual void Remove(T item) {
    TObjectLockGuard g(this);
    FList.BetterRemove(item);
    Recount();
  }
  void BetterRemove(T item) { Remove(item); }
  virtual void Insert(NativeInt index, T item) {
    TObjectLockGuard g(this);
    FList.Insert(index, item);
    Recount();
  }
  virtual NativeInt IndexOf(T item) {
    TObjectLockGuard g(this);
    return FList.IndexOf(item);
  }
  virtual bool Has(T item) { return IndexOf(item) >= 0; }
  void Clear() {
    TObjectLockGuard g(this);
    FList.Clear();
    Recount();
  }
  // Frees every item, last first. Each item is taken out under the lock and freed outside it, so two
  // threads clearing at once never free one item twice.
  void FreeAndClear() {
    for (;;) {
      T item;
      {
        TObjectLockGuard g(this);
        if (FList.GetCount() < 1) return;
        item = FList.GetLastItem();
        FList.Delete(FList.GetCount() - 1);
        Recount();
      }
      FreeObject(item);
    }
  }

  void DoDangerousDestruction() override {
    TSharedObject::DoDangerousDestruction();
    if (!OwnsObjects) return;
    for (;;) {
      T item;
      {
        TObjectLockGuard g(this);
        if (FList.GetCount() < 1) break;
        item = FList.GetLastItem();
        FList.Delete(FList.GetCount() - 1);
        Recount();
      }
      try {
        FreeObject(item);
      } catch (const std::exception& e) {
        Log(u"Unable to free an item of " + ClassName() + u": " + ExceptionText(e));
      }
    }
  }

 protected:
  UnicodeString ThreadWarning() const {
    const NativeUInt bound = RestrictedThreadID.load();
    const NativeUInt self = GetCurrentThreadID();
    if (bound == 0 || bound == self) return u"";
    return ClassName() + u" is restricted to thread #" + IntToStr(static_cast<Int64>(bound)) +
           u" but you are accessing it from #" + IntToStr(static_cast<Int64>(self));
  }
  void Recount() { CachedCount = FList.GetCount(); }

  TBetterObjectList<T> FList;
  std::atomic<NativeInt> CachedCount{0};
};

}  // namespace zp
