#include "foundation/objects/object_pool.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

void TGiver::BeforeReturn(TObject* /*obj*/, bool& /*keep*/) {}
void TGiver::AfterReturn(TObject* /*obj*/) {}
bool TGiver::GivenIsGivable(TObject* /*obj*/) {
  return true;
}

namespace {

TBetterObject* AsBetter(TObject* o) {
  return dynamic_cast<TBetterObject*>(o);
}

bool IsGivable(TObject* o) {
  TBetterObject* b = AsBetter(o);
  return !b || (!b->IsBusted && b->ShouldGive());
}

}  // namespace

void FreeEachLogged(const std::vector<TObject*>& objs, UnicodeStringView owner) {
  for (TObject* o : objs) {
    const UnicodeString name = o ? o->ClassName() : UnicodeString(u"nil");
    try {
      FreeObject(o);
    } catch (const std::exception& e) {
      Log(u"Unable to free " + name + u" from " + UnicodeString(owner) + u": " + ExceptionText(e));
    } catch (...) {
      Log(u"Unable to free " + name + u" from " + UnicodeString(owner));
    }
  }
}

void TGiver::Return(TBetterObject* obj, UnicodeStringView context) {
  // Liveness is answered by the registry, without touching either object's memory.
  if (!IsLiveObject(this)) throw ECritical(u"giver is dead");
  if (!IsLiveObject(obj)) throw ECritical(u"object is dead");
  DoReturn(obj, obj, context);
}

void TGiver::Return(TObject* obj, UnicodeStringView context) {
  if (!IsLiveObject(this)) throw ECritical(u"giver is dead");
  if (TBetterObject* b = AsBetter(obj)) {
    Return(b, context);
    return;
  }
  DoReturn(obj, nullptr, context);
}

void TGiver::DoReturn(TObject* obj, TBetterObject* b, UnicodeStringView context) {
  UnicodeString ctx(context);
  if (auto* c = dynamic_cast<TObjectWithContext*>(obj)) ctx = c->GetContext();
  // An object may refuse to be filed again (a client whose connection had errors): it is freed.
  const bool refuses = b && !b->ShouldReturn();
  bool kept = false;
  {
    TObjectLockGuard g(this);
    bool keep = MaxPoolSize == 0 || static_cast<NativeInt>(PoolList.size()) < MaxPoolSize;
    BeforeReturn(obj, keep);
    if (b && (b->IsBusted || refuses)) keep = false;
    if (keep) {
      PoolList.emplace_back(ctx, obj);
      kept = true;
      AfterReturn(obj);
    }
  }
  if (!kept) FreeObject(obj);
}

LongInt TGiver::PoolCount() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(PoolList.size());
}

std::vector<TObject*> TGiver::TakeUngivable() {
  std::vector<TObject*> out;
  TObjectLockGuard g(this);
  for (NativeInt i = static_cast<NativeInt>(PoolList.size()) - 1; i >= 0; --i) {
    TObject* o = PoolList[i].second;
    if (AsBetter(o) && !IsGivable(o)) {
      out.push_back(o);
      PoolList.erase(PoolList.begin() + i);
    }
  }
  return out;
}

LongInt TGiver::Prune() {
  const std::vector<TObject*> bad = TakeUngivable();
  FreeEachLogged(bad, ClassName());
  return static_cast<LongInt>(bad.size());
}

TObject* TGiver::TakeFiled(UnicodeStringView context) {
  std::vector<TObject*> discard;
  TObject* found = nullptr;
  {
    TObjectLockGuard g(this);
    for (;;) {
      auto it = PoolList.begin();
      while (it != PoolList.end() && !SameText(it->first, context)) ++it;
      if (it == PoolList.end()) break;
      TObject* o = it->second;
      PoolList.erase(it);
      if (IsGivable(o)) {
        found = o;
        break;
      }
      discard.push_back(o);
    }
  }
  FreeEachLogged(discard, ClassName());
  return found;
}

void TGiver::DoDangerousDestruction() {
  TSharedObject::DoDangerousDestruction();
  // Last filed first; one object that fails to go does not keep the others alive.
  std::vector<TObject*> all;
  {
    TObjectLockGuard g(this);
    for (auto it = PoolList.rbegin(); it != PoolList.rend(); ++it) all.push_back(it->second);
    PoolList.clear();
  }
  for (TObject* o : all)
    if (auto* b = AsBetter(o)) Disown(b);
  FreeEachLogged(all, ClassName());
}

// ---------------------------------------------------------------------------------------------------

void TAutoScope::Track(const IPtr<IUnknown>& /*intf*/) {}

void TAutoScope::DoDangerousDestruction() {
  TSharedObject::DoDangerousDestruction();
  for (auto it = Tracked.rbegin(); it != Tracked.rend(); ++it) {
    TObject* o = *it;
    const UnicodeString name = o ? o->ClassName() : UnicodeString(u"nil");
    try {
      FreeObject(o);
    } catch (...) {
      Log(u"Unable to free " + name +
          u" from TAutoScope.  Exceptions raised during destruction may yield unexpected behavior by rule.  "
          u"Destruction of other objects in the the scope WILL continue, however the object in question may "
          u"have leaked.  Try ensuring no exceptions are raised during destruction.");
    }
  }
  Tracked.clear();
}

IPtr<IAutoScope> AutoScope() {
  TAutoScope* s = New<TAutoScope>();
  IPtr<IAutoScope> r(static_cast<IAutoScope*>(s));
  s->_Release();  // the creator's own reference: the scope now lives as long as its interface references
  return r;
}

}  // namespace zp
