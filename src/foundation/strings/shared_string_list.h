// TSharedStringList: a string list that any thread may use; every operation runs under the object's
// (re-entrant) lock. TStringObjectList<T>: objects under exact string keys in insertion order, with
// a choice of what adding an existing key does; the base of the JSON document's member lists.
#pragma once

#include "foundation/objects/shared_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TSharedStringList : public TSharedObject {
  ZP_CLASS(TSharedStringList, TSharedObject)
 public:
  TSharedStringList();
  ~TSharedStringList() override;

  NativeInt Add(const UnicodeString& s);
  void Delete(NativeInt idx);
  // Removes the first string equal to s (the list's case-insensitive comparison).
  void Remove(UnicodeStringView s);
  NativeInt IndexOf(UnicodeStringView s);
  UnicodeString GetItem(NativeInt idx);
  void SetItem(NativeInt idx, const UnicodeString& s);
  NativeInt GetCount();
  UnicodeString GetText();
  void SetText(UnicodeStringView s);
  bool GetSorted();
  void SetSorted(bool b);
  TDuplicates GetDuplicates();
  void SetDuplicates(TDuplicates d);
  void Sort();
  void Clear();
  void LoadFromFile(const UnicodeString& fileName);
  void SaveToFile(const UnicodeString& fileName);
  // Copies every string into a new list in a holder and empties this list, in one locked step.
  IPtr<IHolder<TStringList>> Drain();
  // Hands the inner list to the caller and starts a new one with the standard defaults.
  TStringList* StealStringList();
  // The inner list itself; use it only while holding Lock.
  TStringList* GetStringList_UseOnlyUnderLock() { return FList; }

 private:
  TStringList* FList;
};

template <class T>
class TStringObjectList : public TBetterObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TStringObjectList", &TBetterObject::StaticClass(), nullptr);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  TStringObjectList() : FList(New<TStringList>()) { FList->SetCaseSensitive(true); }
  ~TStringObjectList() override { FreeObject(FList); }

  // When set, deleting or clearing an entry frees its object. The owner sets it directly.
  bool OwnsObjects = false;

  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }

  // dupIgnore: an existing key takes obj (SetItem) and nothing is added; dupAccept: a second entry;
  // dupError: ECritical "<class> already has item with key <key>".
  void Add(const UnicodeString& key, T* obj) {
    if (FDuplicates != dupAccept && IndexOfKey(key) >= 0) {
      if (FDuplicates == dupError) throw ECritical(ClassName() + u" already has item with key " + key);
      SetItem(key, obj);
      return;
    }
    FList->AddObject(key, obj);
  }
  // The object of the first entry with key; ECritical when there is none.
  T* GetItem(UnicodeStringView key) const {
    NativeInt i = IndexOfKey(key);
    if (i < 0)
      throw ECritical(u"no object named " + UnicodeString(key) + u" was found in " + ClassName() + u" " +
                      DebugString());
    return GetItemByIndex(i);
  }
  // The first entry with key takes obj (the old object is not freed); nothing when key is absent.
  void SetItem(UnicodeStringView key, T* obj) {
    NativeInt i = IndexOfKey(key);
    if (i >= 0) FList->SetObjects(i, obj);
  }
  UnicodeString GetKey(NativeInt idx) const { return FList->GetStrings(idx); }
  T* GetItemByIndex(NativeInt idx) const { return static_cast<T*>(FList->GetObjects(idx)); }
  NativeInt IndexOfKey(UnicodeStringView key) const { return FList->IndexOf(key); }
  NativeInt IndexOfObject(const T* obj) const { return FList->IndexOfObject(obj); }
  NativeInt Count() const { return FList->GetCount(); }
  void Delete(NativeInt idx) {
    T* obj = GetItemByIndex(idx);  // raises the index error for a bad index
    // The entry goes first, so that a failing free leaves no dangling entry behind.
    FList->Delete(idx);
    if (OwnsObjects) FreeObject(obj);
  }
  void Remove(T* obj) {
    NativeInt i = IndexOfObject(obj);
    if (i >= 0) Delete(i);
  }
  void Clear() {
    if (OwnsObjects)
      for (NativeInt i = FList->GetCount() - 1; i >= 0; --i) Delete(i);
    FList->Clear();
  }
  virtual UnicodeString DebugString() const { return {}; }

 protected:
  void DoDangerousDestruction() override {
    Clear();
    TBetterObject::DoDangerousDestruction();
  }

 private:
  TStringList* FList;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace zp
