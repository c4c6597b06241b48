#include "foundation/objects/better_object.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
// Live-object registry: answers "is this object alive?" and remembers the class names of recently
// destroyed objects for the double-free message, without touching the objects' memory.
namespace {

constexpr size_t kShards = 64;
constexpr size_t kGraveyardSize = 4096;

struct TLiveShard {
  std::mutex Lock;
  std::unordered_set<const void*> Live;
  std::unordered_map<const void*, const char16_t*> Dead;
  std::deque<const void*> DeadOrder;
};

TLiveShard* Shards() {
  static TLiveShard* shards = new TLiveShard[kShards];  // lives to the very end of the process
  return shards;
}

TLiveShard& ShardOf(const void* p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return Shards()[(v >> 4 ^ v >> 12) % kShards];
}

std::atomic<Int64> gLiveCount{0};

void RegisterLive(const void* p) {
  TLiveShard& s = ShardOf(p);
  std::lock_guard g(s.Lock);
  s.Live.insert(p);
  s.Dead.erase(p);
  ++gLiveCount;
}

void RegisterDead(const void* p, const char16_t* className) {
  TLiveShard& s = ShardOf(p);
  std::lock_guard g(s.Lock);
  s.Live.erase(p);
  --gLiveCount;
  if (s.Dead.emplace(p, className).second) {
    s.DeadOrder.push_back(p);
    if (s.DeadOrder.size() > kGraveyardSize / kShards + 1) {
      s.Dead.erase(s.DeadOrder.front());
      s.DeadOrder.pop_front();
    }
  }
}

UnicodeString DeadClassName(const void* p) {
  TLiveShard& s = ShardOf(p);
  std::lock_guard g(s.Lock);
  auto it = s.Dead.find(p);
  return it != s.Dead.end() ? UnicodeString(it->second) : UnicodeString(u"an unknown class");
}

std::mutex gInterfaceLock;
std::vector<std::pair<TGUID, TInterfaceCaster>>& InterfaceIds() {
  static std::vector<std::pair<TGUID, TInterfaceCaster>> v;
  return v;
}

}  // namespace

bool IsLiveObject(const TBetterObject* obj) {
  if (!obj) return false;
  TLiveShard& s = ShardOf(obj);
  std::lock_guard g(s.Lock);
  return s.Live.count(obj) != 0;
}

Int64 LiveObjectCount() {
  return gLiveCount.load();
}

void RegisterInterfaceId(const TGUID& iid, TInterfaceCaster caster) {
  std::lock_guard g(gInterfaceLock);
  for (auto& [id, c] : InterfaceIds())
    if (id == iid) {
      c = caster;
      return;
    }
  InterfaceIds().emplace_back(iid, caster);
}

void ReportReleaseFailure(const char* where) noexcept {
  try {
    throw;
  } catch (const EAbort& e) {
    Log(UTF8ToString(where) + u": " + e.Message());
  } catch (const std::exception& e) {
    Log(UTF8ToString(where) + u": exception while releasing a reference: " + ExceptionText(e));
  } catch (...) {
    Log(UTF8ToString(where) + u": unknown exception while releasing a reference");
  }
}

void TFreeDeleter::operator()(TObject* obj) const noexcept {
  try {
    FreeObject(obj);
  } catch (...) {
    ReportReleaseFailure("TFreeDeleter");
  }
}

bool TClass::InheritsFrom(const TClass& other) const {
  for (const TClass* c = this; c; c = c->FParent)
    if (c == &other) return true;
  return false;
}

const TClass& TObject::StaticClass() {
  static const TClass cls(u"TObject", nullptr, &detail::MakeDefault<TObject>);
  return cls;
}

// ---------------------------------------------------------------------------------------------------

TBetterObject::TBetterObject() {
  RegisterLive(this);
}

TBetterObject::~TBetterObject() {
  Liveness = DEAD_WORD;
  RegisterDead(this, FDeathClassName ? FDeathClassName : ClassType().Name());
}

HRESULT TBetterObject::QueryInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  if (iid == IUnknown::IID) {
    *obj = static_cast<IUnknown*>(this);
  } else {
    TInterfaceCaster caster = nullptr;
    {
      std::lock_guard g(gInterfaceLock);
      for (auto& [id, c] : InterfaceIds())
        if (id == iid) caster = c;
    }
    if (caster) *obj = caster(this);
  }
  if (!*obj) return E_NOINTERFACE;
  _AddRef();
  return S_OK;
}

bool TBetterObject::IsInterface(const TGUID& iid) {
  void* p = nullptr;
  if (QueryInterface(iid, &p) != S_OK) return false;
  _Release();
  return true;
}

LongInt TBetterObject::_AddRef() {
  if (!IsLiveObject(this)) throw ECritical(u"trying to add a reference to a dead object");
  return ++FRefCount;
}

LongInt TBetterObject::_RefCount() const {
  return FRefCount.load();
}

LongInt TBetterObject::_Release() {
  if (!IsLiveObject(this)) throw ECritical(u"trying to release a dead object");
  // Read before the decrement: once it is done, another thread's release may free the object. At 0 this
  // thread held the last reference, so the flag can still be read then.
  const Int64 freeAt = FreeAtCount;
  const LongInt n = --FRefCount;
  if (static_cast<Int64>(n) == freeAt || (n == 0 && FFreeWithReferences)) {
    if (!FDestroying.exchange(true)) DestroyObject();
  }
  return n;
}

void TBetterObject::Free() {
  if (!IsLiveObject(this)) throw ECritical(u"Double-free attempt detected in " + DeadClassName(this));
  if (FDestroying) return;
  Detach();
  // The creator's reference is counted unless it was given up by an earlier refused free.
  const LongInt n = FRefCount.load();
  const bool othersHold = FOwnerReleased ? n > 0 : n > 1;
  if (othersHold) {
    FFreeWithReferences = true;
    // Give up the creator's reference, so the object dies with the last interface reference.
    if (!FOwnerReleased.exchange(true)) _Release();
    throw EAbort(u"Trying to free " + ClassName() + u" with more than 1 reference");
  }
  if (!FDestroying.exchange(true)) DestroyObject();
}

void TBetterObject::SafeFree() {
  if (!IsLiveObject(this)) throw ECritical(u"Double-free attempt detected in " + DeadClassName(this));
  Detach();
  const LongInt n = FRefCount.load();
  const bool othersHold = FOwnerReleased ? n > 0 : n > 1;
  if (othersHold) {
    FFreeWithReferences = true;
    if (!FOwnerReleased.exchange(true)) _Release();
  } else {
    Free();
  }
}

void TBetterObject::DetachAndFree() {
  Detach();
  Free();
}

void TBetterObject::PreFree() {
  Detach();
  DoDangerousDestruction();
}

void TBetterObject::BeginDetach() {
  Detaching = true;
}
void TBetterObject::EndDetach() {
  DetachEnded = true;
}

void TBetterObject::Detach() {
  if (Detached) return;
  BeginDetach();
  EndDetach();
  Detached = true;
}

void TBetterObject::DoDangerousDestruction() {
  DeadCheck();
}

void TBetterObject::DestroyDangerous() {
  if (DangerousDone) return;
  try {
    DoDangerousDestruction();
  } catch (const Exception& e) {
    DangerousDone = true;
    Log(u"Exception in " + ClassName() +
        u".DestroyDangerous was SUPPRESSED because raising Exceptions during Destruction is a very bad "
        u"thing.  This object will potentially be leaked.");
    Log(u"The Exception was: " + e.Message());
    Log(u"Since there might be other functionality dependent on this failed ");
    Log(u"destruction, the proper resolution for this issue is considered \"undefined\" by rule. ");
    Log(u"Recommended action is to do dangerous destruction via public methods before actual calls to "
        u"Destroy() or Free()");
  }
  DangerousDone = true;
}

void TBetterObject::DeadCheck() const {
  if (!IsLiveObject(this)) throw ECritical(u"Double-free attempt detected in " + DeadClassName(this));
}

TBetterObject* TBetterObject::Busted() {
  IsBusted = true;
  return this;
}

void TBetterObject::Return() {
  if (!IsLiveObject(this)) throw ECritical(u"trying to return a dead object");
  if (!Pool) {
    Free();
    return;
  }
  Pool->Return(this, u"");
}

UnicodeString TBetterObject::GetObjectDebug() const {
  return ClassName() + u"@" + UTF8ToString(std::to_string(reinterpret_cast<std::uintptr_t>(this)));
}

bool TBetterObject::IsDead() const {
  return !IsLiveObject(this);
}

void TBetterObject::DestroyObject() {
  FDestroying = true;
  // A failing detach does not stop the destruction: the object is always released, and the first
  // error passes on to whoever dropped the deciding reference.
  std::exception_ptr failure;
  try {
    Detach();
  } catch (...) {
    failure = std::current_exception();
    Detached = true;
  }
  DestroyDangerous();
  FDeathClassName = ClassType().Name();
  delete this;
  if (failure) std::rethrow_exception(failure);
}

void TBetterObject::DestroyAfterFailedInit() {
  FDestroying = true;
  FDeathClassName = ClassType().Name();
  delete this;
}

void TLightObject::Free() {
  if (!FDetached) Detach();
  delete this;
}

void TTestObject::Init() {
  Log(u"created " + ClassName());
}

void TTestObject::Detach() {
  if (!Detached) Log(u"detach " + ClassName());
  TBetterObject::Detach();
}

TTestObject::~TTestObject() {
  Log(u"destroying " + ClassName());
}

}  // namespace zp
