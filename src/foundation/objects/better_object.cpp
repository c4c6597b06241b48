#include "foundation/objects/better_object.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
// Live-object registry: answers "is this object alive?" and remembers the class names of recently
// destroyed objects for the double-free message, without touching the objects' memory.
//
// Every create and free passes here, so neither allocates: the addresses are spread over shards, each an
// open-addressing table of atomic slots (linear probing) and a fixed ring of recent deaths. A shard's
// writers take its sequence word (odd while a writer is inside); readers take no lock: they probe the
// table and retry when the sequence word moved meanwhile. Tables are never freed (a grown shard keeps
// its old table reachable), so a reader that raced with a growth still reads valid memory.
namespace {

constexpr size_t kShards = 64;
constexpr size_t kGraveyardSize = 4096;
constexpr size_t kShardGraves = kGraveyardSize / kShards + 1;
constexpr size_t kFirstCapacity = 64;

// A slot that held an address whose object died; probing runs on past it.
const void* const kTomb = reinterpret_cast<const void*>(std::uintptr_t{1});

struct TSlotTable {
  explicit TSlotTable(size_t capacity, TSlotTable* previous)
      : Mask(capacity - 1), Slots(new std::atomic<const void*>[capacity]()), Previous(previous) {}
  size_t Capacity() const { return Mask + 1; }
  const size_t Mask;
  std::atomic<const void*>* const Slots;
  TSlotTable* const Previous;  // kept reachable: a reader may still be probing it
};

struct TGrave {
  const void* Address = nullptr;
  const char16_t* ClassName = nullptr;
};

struct alignas(64) TLiveShard {
  std::atomic<std::uint32_t> Seq{0};
  std::atomic<TSlotTable*> Table{new TSlotTable(kFirstCapacity, nullptr)};
  // Written under the shard's sequence word; Live is read without it for the total count.
  size_t Used = 0;  // live addresses and tombs
  std::atomic<Int64> Live{0};
  TGrave Graves[kShardGraves];
  size_t NextGrave = 0;
  std::vector<const void*> Scratch;
};

TLiveShard* Shards() {
  static TLiveShard* shards = new TLiveShard[kShards];  // lives to the very end of the process
  return shards;
}

inline std::uint64_t HashOf(const void* p) {
  return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) >> 4) * 0x9E3779B97F4A7C15ULL;
}

inline TLiveShard& ShardOf(std::uint64_t h) {
  return Shards()[h >> 58];
}

inline size_t SlotOf(std::uint64_t h, const TSlotTable& t) {
  return static_cast<size_t>(h >> 20) & t.Mask;
}

// Waiting for a shard's writer: spins briefly, then gives the processor away (the writer may have been
// preempted inside).
void BackOff(unsigned& spins) {
  if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

std::uint32_t LockShard(TLiveShard& s) {
  for (unsigned spins = 0;; BackOff(spins)) {
    std::uint32_t q = s.Seq.load(std::memory_order_relaxed);
    if ((q & 1) == 0 &&
        s.Seq.compare_exchange_weak(q, q + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return q + 1;
    }
  }
}

void UnlockShard(TLiveShard& s, std::uint32_t q) {
  s.Seq.store(q + 1, std::memory_order_release);
}

struct TShardWriter {
  explicit TShardWriter(TLiveShard& s) : Shard(s), Seq(LockShard(s)) {}
  ~TShardWriter() { UnlockShard(Shard, Seq); }
  TShardWriter(const TShardWriter&) = delete;
  TShardWriter& operator=(const TShardWriter&) = delete;
  TLiveShard& Shard;
  const std::uint32_t Seq;
};

// Slots are written with release stores and probed with acquire loads: a reader that sees a slot
// written after a writer's odd sequence word then sees that word (or a later one) when it checks again.
bool Probe(const TSlotTable& t, std::uint64_t h, const void* p) {
  size_t i = SlotOf(h, t);
  for (size_t n = 0; n <= t.Mask; ++n, i = (i + 1) & t.Mask) {
    const void* v = t.Slots[i].load(std::memory_order_acquire);
    if (v == p) return true;
    if (v == nullptr) return false;
  }
  return false;
}

// Puts p into t, which has a free slot and does not hold p. The writer holds the shard.
void PlaceInto(TSlotTable& t, const void* p, size_t& used) {
  size_t i = SlotOf(HashOf(p), t);
  for (;;) {
    const void* v = t.Slots[i].load(std::memory_order_relaxed);
    if (v == nullptr || v == kTomb) {
      if (v == nullptr) ++used;
      t.Slots[i].store(p, std::memory_order_release);
      return;
    }
    i = (i + 1) & t.Mask;
  }
}

// Drops the tombs, and doubles the table when live addresses fill half of it.
void Rebuild(TLiveShard& s, TSlotTable*& t) {
  s.Scratch.clear();
  for (size_t i = 0; i <= t->Mask; ++i) {
    const void* v = t->Slots[i].load(std::memory_order_relaxed);
    if (v != nullptr && v != kTomb) s.Scratch.push_back(v);
  }
  if ((s.Scratch.size() + 1) * 2 > t->Capacity()) {
    auto* grown = new TSlotTable(t->Capacity() * 2, t);
    s.Used = 0;
    for (const void* v : s.Scratch) PlaceInto(*grown, v, s.Used);
    s.Table.store(grown, std::memory_order_release);
    t = grown;
  } else {
    for (size_t i = 0; i <= t->Mask; ++i) t->Slots[i].store(nullptr, std::memory_order_release);
    s.Used = 0;
    for (const void* v : s.Scratch) PlaceInto(*t, v, s.Used);
  }
}

void RegisterLive(const void* p) {
  const std::uint64_t h = HashOf(p);
  TLiveShard& s = ShardOf(h);
  TShardWriter w(s);
  TSlotTable* t = s.Table.load(std::memory_order_relaxed);
  if ((s.Used + 1) * 4 > t->Capacity() * 3) Rebuild(s, t);
  PlaceInto(*t, p, s.Used);
  s.Live.store(s.Live.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void RegisterDead(const void* p, const char16_t* className) {
  const std::uint64_t h = HashOf(p);
  TLiveShard& s = ShardOf(h);
  TShardWriter w(s);
  TSlotTable& t = *s.Table.load(std::memory_order_relaxed);
  size_t i = SlotOf(h, t);
  for (size_t n = 0; n <= t.Mask; ++n, i = (i + 1) & t.Mask) {
    const void* v = t.Slots[i].load(std::memory_order_relaxed);
    if (v == nullptr) break;
    if (v != p) continue;
    if (t.Slots[(i + 1) & t.Mask].load(std::memory_order_relaxed) == nullptr) {
      // No probe runs on past an empty slot: this one and the tombs just before it become empty.
      t.Slots[i].store(nullptr, std::memory_order_release);
      --s.Used;
      for (size_t j = (i - 1) & t.Mask; t.Slots[j].load(std::memory_order_relaxed) == kTomb;
           j = (j - 1) & t.Mask) {
        t.Slots[j].store(nullptr, std::memory_order_release);
        --s.Used;
      }
    } else {
      t.Slots[i].store(kTomb, std::memory_order_release);
    }
    s.Live.store(s.Live.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    break;
  }
  s.Graves[s.NextGrave] = TGrave{p, className};
  s.NextGrave = (s.NextGrave + 1) % kShardGraves;
}

UnicodeString DeadClassName(const void* p) {
  TLiveShard& s = ShardOf(HashOf(p));
  TShardWriter w(s);
  // Newest first: an address used again died last as its latest object.
  for (size_t n = 1; n <= kShardGraves; ++n) {
    const TGrave& g = s.Graves[(s.NextGrave + kShardGraves - n) % kShardGraves];
    if (g.Address == p && g.ClassName) return UnicodeString(g.ClassName);
  }
  return UnicodeString(u"an unknown class");
}

std::mutex gInterfaceLock;
std::vector<std::pair<TGUID, TInterfaceCaster>>& InterfaceIds() {
  static std::vector<std::pair<TGUID, TInterfaceCaster>> v;
  return v;
}

}  // namespace

bool IsLiveObject(const TBetterObject* obj) {
  if (!obj) return false;
  const std::uint64_t h = HashOf(obj);
  TLiveShard& s = ShardOf(h);
  for (unsigned spins = 0;; BackOff(spins)) {
    const std::uint32_t q = s.Seq.load(std::memory_order_acquire);
    if ((q & 1) == 0) {
      const bool found = Probe(*s.Table.load(std::memory_order_acquire), h, obj);
      if (s.Seq.load(std::memory_order_relaxed) == q) return found;
    }
  }
}

Int64 LiveObjectCount() {
  Int64 n = 0;
  for (size_t i = 0; i < kShards; ++i) n += Shards()[i].Live.load(std::memory_order_relaxed);
  return n;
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

// ---------------------------------------------------------------------------------------------------

TBetterObject::TBetterObject() {
  RegisterLive(this);
}

namespace {
// Guards every pool's adopted set and the Pool fields of adopted objects.
std::mutex& PoolLinks() {
  static std::mutex m;
  return m;
}
}  // namespace

void TObjectPoolBase::Adopt(TBetterObject* obj) {
  std::lock_guard g(PoolLinks());
  if (obj->Pool && obj->Pool != this) obj->Pool->FAdopted.erase(obj);
  obj->Pool = this;
  FAdopted.insert(obj);
}

void TObjectPoolBase::Disown(TBetterObject* obj) {
  std::lock_guard g(PoolLinks());
  if (obj->Pool != this) return;
  FAdopted.erase(obj);
  obj->Pool = nullptr;
}

TObjectPoolBase* TObjectPoolBase::PoolOf(const TBetterObject* obj) {
  std::lock_guard g(PoolLinks());
  return obj->Pool;
}

void TObjectPoolBase::ObjectGone(TBetterObject* obj) {
  std::lock_guard g(PoolLinks());
  if (obj->Pool) obj->Pool->FAdopted.erase(obj);
}

TObjectPoolBase::~TObjectPoolBase() {
  std::lock_guard g(PoolLinks());
  for (TBetterObject* obj : FAdopted)
    if (obj->Pool == this) obj->Pool = nullptr;
}

TBetterObject::~TBetterObject() {
  TObjectPoolBase::ObjectGone(this);
  Liveness.store(DEAD_WORD, std::memory_order_release);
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

// The detach flags are release stores: a reader that sees one set sees the work done before it, and
// none of them needs the total order (a full barrier each) of a sequentially consistent store.
void TBetterObject::BeginDetach() {
  Detaching.store(true, std::memory_order_release);
}
void TBetterObject::EndDetach() {
  DetachEnded.store(true, std::memory_order_release);
}

void TBetterObject::Detach() {
  if (Detached.load(std::memory_order_acquire)) return;
  BeginDetach();
  EndDetach();
  Detached.store(true, std::memory_order_release);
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
  TObjectPoolBase* pool = TObjectPoolBase::PoolOf(this);
  // A pool that was freed has cleared Pool: the object is freed like one that never had a pool.
  if (!pool) {
    Free();
    return;
  }
  pool->Return(this, u"");
}

UnicodeString TBetterObject::GetObjectDebug() const {
  return ClassName() + u"@" + UTF8ToString(std::to_string(reinterpret_cast<std::uintptr_t>(this)));
}

bool TBetterObject::IsDead() const {
  return !IsLiveObject(this);
}

void TBetterObject::DestroyObject() {
  FDestroying.store(true, std::memory_order_release);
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
