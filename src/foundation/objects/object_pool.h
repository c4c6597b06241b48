// Object pools and auto scopes. TGiver files finished objects under a context text and hands them out
// again; TGiverOf<T> creates a T when none is filed and hands it out in a holder whose release brings it
// back. An object knows its pool (TBetterObject::Pool), so its Return files it there; a broken object, or
// one whose ShouldReturn answers false, is freed instead. TAutoScope frees a set of objects together when its
// last reference goes.
#pragma once

#include <utility>
#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

class TGiver : public TSharedObject, public TObjectPoolBase {
  ZP_CLASS(TGiver, TSharedObject)
 public:
  // Most objects kept; 0 means no limit. Set by the pool's owner.
  NativeInt MaxPoolSize = 0;

  virtual TObject* GiveEx(UnicodeStringView context) = 0;
  virtual void BeforeReturn(TObject* obj, bool& keep);
  virtual void AfterReturn(TObject* obj);
  virtual bool GivenIsGivable(TObject* obj);

  // Takes an object back: filed under its own context (or the given one), or freed when broken or
  // when the pool is full.
  void Return(TObject* obj, UnicodeStringView context);
  void Return(TBetterObject* obj, UnicodeStringView context) override;
  LongInt PoolCount();
  std::vector<TObject*> TakeUngivable();
  LongInt Prune();
  void DoDangerousDestruction() override;

 protected:
  // Takes the first filed object of that context out, freeing broken and ungivable ones on the way.
  TObject* TakeFiled(UnicodeStringView context);
  void DoReturn(TObject* obj, TBetterObject* b, UnicodeStringView context);
  std::vector<std::pair<UnicodeString, TObject*>> PoolList;
};

// Frees objects, logging a failure and going on with the next one.
void FreeEachLogged(const std::vector<TObject*>& objs, UnicodeStringView owner);

template <class T>
class TGiverOf : public TGiver {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TGiverOf", &TGiver::StaticClass(), &detail::MakeDefault<TGiverOf<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  TObject* GiveEx(UnicodeStringView context) override {
    if (TObject* o = TakeFiled(context)) return o;
    // Created outside the pool's lock: building a connection must not hold up the other users.
    T* obj = New<T>();
    Adopt(obj);
    return obj;
  }
  IPtr<IHolder<T>> Need(UnicodeStringView context) {
    T* obj = static_cast<T*>(GiveEx(context));
    try {
      return MakeHolder(obj);
    } catch (...) {
      obj->Return();
      throw;
    }
  }
};

class IAutoScope : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x3F1C8E20, 0x5D4A, 0x4B71, {0x8E, 0x02, 0x6B, 0x90, 0x1A, 0x33, 0x7C, 0x10}};
  virtual void Track(TObject* obj) = 0;
  virtual void Track(const IPtr<IUnknown>& intf) = 0;
};

class TAutoScope : public TSharedObject, public IAutoScope {
  ZP_CLASS(TAutoScope, TSharedObject)
 public:
  void Track(TObject* obj) override { Tracked.push_back(obj); }
  void Track(const IPtr<IUnknown>& intf) override;
  void DoDangerousDestruction() override;

  std::vector<TObject*> Tracked;
};

// A new scope that dies with its last interface reference.
IPtr<IAutoScope> AutoScope();

}  // namespace zp
