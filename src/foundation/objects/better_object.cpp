#include "foundation/objects/better_object.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/platform/system_info.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
// Live-object registry: answers "is this object alive?" and remembers the class names of recently
// destroyed objects for the double-free message, without touching the objects' memory.
//
// Objects at addresses the map of live addresses (further below) does not cover are kept here. Every
// create and free passes here, so neither allocates: the addresses are spread over shards, each an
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

[[gnu::noinline]] void ShardRegisterLive(const void* p) {
  const std::uint64_t h = HashOf(p);
  TLiveShard& s = ShardOf(h);
  TShardWriter w(s);
  TSlotTable* t = s.Table.load(std::memory_order_relaxed);
  if ((s.Used + 1) * 4 > t->Capacity() * 3) Rebuild(s, t);
  PlaceInto(*t, p, s.Used);
  s.Live.store(s.Live.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

[[gnu::noinline]] void ShardRegisterDead(const void* p, const char16_t* className) {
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

const char16_t* ShardDeadClassName(const void* p) {
  TLiveShard& s = ShardOf(HashOf(p));
  TShardWriter w(s);
  // Newest first: an address used again died last as its latest object.
  for (size_t n = 1; n <= kShardGraves; ++n) {
    const TGrave& g = s.Graves[(s.NextGrave + kShardGraves - n) % kShardGraves];
    if (g.Address == p && g.ClassName) return g.ClassName;
  }
  return nullptr;
}

[[gnu::noinline]] bool ShardIsLive(const void* obj) {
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

// ---------------------------------------------------------------------------------------------------
// The map of live addresses. Every address below 2^48 (all the user space the kernel hands out unless
// asked for more) has one entry per 32-byte granule in a two-level radix map. An entry's low three bits
// tell which 8-byte position of the granule holds a live object, or 0; the bits above count the lives
// that began in the granule (its generation, kept when the object dies). Two live objects never start
// in one granule (an object is larger than that), so creating and destroying an object is one plain
// load and store of the entry that no other thread writes at the same time: no lock, no atomic
// read-modify-write. The thread that makes the next object in a granule reads the entry after the
// last one's death (the memory passed from the freeing thread to it), so generations grow along the
// order in which the granule's objects lived, whichever threads they lived on. The leaves are made on
// first use and never freed; their untouched pages take no memory. Addresses above 2^48 use the
// sharded tables above.
//
// The class names of recent deaths (for the double-free message) and the live counts are kept per
// thread, each block written only by its thread; blocks of ended threads go to the next new thread.
// Each death records the generation of the life that ended, so that among deaths at one address
// recorded on several threads the latest is known.

constexpr unsigned kGranuleBits = 5;
constexpr unsigned kRegionBits = 28;  // one leaf: 256 MiB of addresses, 16 MiB of map
constexpr size_t kLeafSize = size_t{1} << (kRegionBits - kGranuleBits);
constexpr size_t kTopSize = size_t{1} << (48 - kRegionBits);

using TEntry = std::uint16_t;
using TLeaf = std::atomic<TEntry>;
constexpr TEntry kPositionMask = 7;
constexpr TEntry kGenerationStep = 8;
constexpr unsigned kGenerationShift = 3;
constexpr TEntry kGenerationMask = 0xFFFF >> kGenerationShift;
using TTop = std::atomic<TLeaf*>;
// The top table (8 MiB) is mapped on first use like the leaves: as a global it would be zeroed and
// scanned for pointers in every process, objects or not.
constinit std::atomic<TTop*> gTop{nullptr};

// Zeroed pages straight from the system, installed in slot once: a table costs memory only where it
// is written. They are not heap memory, so a leak checker does not read them all at exit (the leaves
// hold no pointers, and the top table points only at leaves); under AddressSanitizer that scan cost
// each test process about a second. A thread that loses the race gives its pages back.
template <class T>
T* InstallMapped(std::atomic<T*>& slot, size_t count) {
  T* have = slot.load(std::memory_order_acquire);
  if (have) return have;
  auto* made = static_cast<T*>(MapZeroedPages(count * sizeof(T)));
  if (!made) throw std::bad_alloc();
  if (slot.compare_exchange_strong(have, made, std::memory_order_acq_rel, std::memory_order_acquire))
    return made;
  UnmapPages(made, count * sizeof(T));
  return have;
}

inline bool InMap(std::uintptr_t a) {
  return (a >> 48) == 0;
}

// The position bits of a live object at a: its 8-byte position within the granule, plus 1.
inline TEntry MarkOf(std::uintptr_t a) {
  return static_cast<TEntry>(1 + ((a >> 3) & ((1u << (kGranuleBits - 3)) - 1)));
}

inline bool IsMarked(TEntry e, std::uintptr_t a) {
  return (e & kPositionMask) == MarkOf(a);
}

// The entry of a new life at a: the granule's next generation, marked at a's position.
inline TEntry NextLife(TEntry e, std::uintptr_t a) {
  return static_cast<TEntry>(((e & ~kPositionMask) + kGenerationStep) | MarkOf(a));
}

inline TEntry GenerationOf(TEntry e) {
  return static_cast<TEntry>(e >> kGenerationShift);
}

// The byte of address a, or nullptr while its leaf does not exist.
inline TLeaf* FindByte(std::uintptr_t a) {
  TTop* top = gTop.load(std::memory_order_acquire);
  if (!top) return nullptr;
  TLeaf* leaf = top[a >> kRegionBits].load(std::memory_order_acquire);
  if (!leaf) return nullptr;
  return &leaf[(a >> kGranuleBits) & (kLeafSize - 1)];
}

// Makes the leaf of address a (and the top table on first use).
[[gnu::noinline]] TLeaf* MakeLeaf(std::uintptr_t a) {
  TTop* top = InstallMapped(gTop, kTopSize);
  return InstallMapped(top[a >> kRegionBits], kLeafSize);
}

inline TLeaf* MakeByte(std::uintptr_t a) {
  if (TLeaf* byte = FindByte(a)) return byte;
  return &MakeLeaf(a)[(a >> kGranuleBits) & (kLeafSize - 1)];
}

constexpr size_t kThreadGraves = 128;

// A grave's key: the address below bit 48, the generation of the life that ended above it.
constexpr unsigned kKeyGenerationShift = 48;
constexpr std::uintptr_t kKeyAddressMask = (std::uintptr_t{1} << kKeyGenerationShift) - 1;

inline std::uintptr_t GraveKey(std::uintptr_t a, TEntry generation) {
  return a | (static_cast<std::uintptr_t>(generation) << kKeyGenerationShift);
}

struct TThreadGrave {
  std::atomic<std::uintptr_t> Key{0};
  std::atomic<const char16_t*> ClassName{nullptr};
};

// Creations and deaths on this block's threads; the count of deaths also places the next grave.
struct TThreadBlock {
  std::atomic<UInt64> Created{0};
  std::atomic<UInt64> Died{0};
  TThreadGrave Graves[kThreadGraves];
  TThreadBlock* NextBlock = nullptr;  // in the list of all blocks
};

std::mutex& BlocksLock() {
  static auto* m = new std::mutex;
  return *m;
}
TThreadBlock* gAllBlocks = nullptr;       // under BlocksLock
std::vector<TThreadBlock*>* gFreeBlocks;  // under BlocksLock
thread_local TThreadBlock* tBlock = nullptr;

// Gives the thread's block back when the thread ends. (A thread that creates objects again in a
// later thread-exit step takes a new block, which it keeps.)
struct TBlockRelease {
  TThreadBlock* Block = nullptr;
  ~TBlockRelease() {
    if (!Block) return;
    std::lock_guard g(BlocksLock());
    if (!gFreeBlocks) gFreeBlocks = new std::vector<TThreadBlock*>;
    gFreeBlocks->push_back(Block);
    Block = nullptr;
    tBlock = nullptr;
  }
};
thread_local TBlockRelease tBlockRelease;

[[gnu::noinline]] TThreadBlock& AcquireBlock() {
  TThreadBlock* b = nullptr;
  {
    std::lock_guard g(BlocksLock());
    if (gFreeBlocks && !gFreeBlocks->empty()) {
      b = gFreeBlocks->back();
      gFreeBlocks->pop_back();
    } else {
      b = new TThreadBlock();
      b->NextBlock = gAllBlocks;
      gAllBlocks = b;
    }
  }
  tBlockRelease.Block = b;
  tBlock = b;
  return *b;
}

inline TThreadBlock& MyBlock() {
  TThreadBlock* b = tBlock;
  return b ? *b : AcquireBlock();
}

// Only the block's thread writes its counters: a plain load and store, no read-modify-write.
inline void CountCreated(TThreadBlock& b) {
  b.Created.store(b.Created.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The slow ways of the three operations below: addresses outside the map, a thread without its block
// yet, a leaf not yet made. Kept out of line so that the usual path is a few instructions inlined into
// the constructor, Free and the destructor.
[[gnu::noinline]] void RegisterLiveSlow(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (!InMap(a)) {
    ShardRegisterLive(p);
    return;
  }
  TThreadBlock& b = MyBlock();
  TLeaf* entry = MakeByte(a);
  entry->store(NextLife(entry->load(std::memory_order_relaxed), a), std::memory_order_release);
  CountCreated(b);
}

// The entry's store publishes the mark with release; a check on another thread reads it with acquire,
// so whoever sees the object marked also sees what its constructor wrote before. Only the creating
// thread writes a live object's entry, and only the destroying thread clears its mark, after every other
// holder has let go (the reference count or the owner's Free decides that), so plain stores suffice.
[[gnu::always_inline]] inline void RegisterLive(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  TThreadBlock* b = tBlock;
  TLeaf* byte = InMap(a) && b ? FindByte(a) : nullptr;
  if (!byte) [[unlikely]] {
    RegisterLiveSlow(p);
    return;
  }
  byte->store(NextLife(byte->load(std::memory_order_relaxed), a), std::memory_order_release);
  CountCreated(*b);
}

// Ends the life marked in entry (read as e) and notes the death of the object at a in the thread's
// ring of recent deaths.
[[gnu::always_inline]] inline void Bury(TThreadBlock& b, TLeaf* entry, TEntry e, std::uintptr_t a,
                                        const char16_t* className) {
  entry->store(static_cast<TEntry>(e & ~kPositionMask), std::memory_order_release);
  const UInt64 died = b.Died.load(std::memory_order_relaxed);
  b.Died.store(died + 1, std::memory_order_relaxed);
  TThreadGrave& g = b.Graves[died % kThreadGraves];
  // A reader takes a grave whose key it reads the same before and after the class name.
  g.Key.store(0, std::memory_order_relaxed);
  g.ClassName.store(className, std::memory_order_release);
  g.Key.store(GraveKey(a, GenerationOf(e)), std::memory_order_release);
}

[[gnu::noinline]] void RegisterDeadSlow(const void* p, const char16_t* className) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (!InMap(a)) {
    ShardRegisterDead(p, className);
    return;
  }
  TLeaf* byte = FindByte(a);
  if (!byte) return;
  const TEntry e = byte->load(std::memory_order_relaxed);
  if (!IsMarked(e, a)) return;
  Bury(MyBlock(), byte, e, a, className);
}

[[gnu::always_inline]] inline void RegisterDead(const void* p, const char16_t* className) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  TThreadBlock* b = tBlock;
  TLeaf* byte = InMap(a) && b ? FindByte(a) : nullptr;
  if (!byte) [[unlikely]] {
    RegisterDeadSlow(p, className);
    return;
  }
  const TEntry e = byte->load(std::memory_order_relaxed);
  if (!IsMarked(e, a)) [[unlikely]]
    return;
  Bury(*b, byte, e, a, className);
}

[[gnu::always_inline]] inline bool MapIsLive(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (!InMap(a)) [[unlikely]]
    return ShardIsLive(p);
  const TLeaf* byte = FindByte(a);
  return byte && IsMarked(byte->load(std::memory_order_acquire), a);
}

// The latest death at address a among those a block's ring holds: the newest such grave of the ring
// (a thread's deaths are in its ring in the order they happened).
struct TFoundGrave {
  const char16_t* ClassName = nullptr;
  TEntry Generation = 0;
};

TFoundGrave SearchGraves(const TThreadBlock& b, std::uintptr_t a) {
  const size_t next = static_cast<size_t>(b.Died.load(std::memory_order_relaxed) % kThreadGraves);
  for (size_t n = 1; n <= kThreadGraves; ++n) {
    const TThreadGrave& g = b.Graves[(next + kThreadGraves - n) % kThreadGraves];
    const std::uintptr_t key = g.Key.load(std::memory_order_acquire);
    if ((key & kKeyAddressMask) != a) continue;
    const char16_t* cls = g.ClassName.load(std::memory_order_acquire);
    if (cls && g.Key.load(std::memory_order_acquire) == key)
      return {cls, static_cast<TEntry>(key >> kKeyGenerationShift)};
  }
  return {};
}

// The class of the object that last died at p. Each thread's ring gives its latest death there; of
// those, the one whose generation is closest behind the granule's present generation died last. (Two
// are equally close only when the granule's generation count went all the way round between them;
// the calling thread's is taken then.)
UnicodeString DeadClassName(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const char16_t* cls = nullptr;
  if (!InMap(a)) {
    cls = ShardDeadClassName(p);
  } else {
    const TLeaf* entry = FindByte(a);
    const TEntry now = entry ? GenerationOf(entry->load(std::memory_order_acquire)) : 0;
    TEntry bestAge = 0;
    auto consider = [&](const TThreadBlock& b) {
      const TFoundGrave found = SearchGraves(b, a);
      if (!found.ClassName) return;
      const auto age = static_cast<TEntry>((now - found.Generation) & kGenerationMask);
      if (!cls || age < bestAge) {
        cls = found.ClassName;
        bestAge = age;
      }
    };
    std::lock_guard g(BlocksLock());
    if (tBlock) consider(*tBlock);
    for (const TThreadBlock* b = gAllBlocks; b; b = b->NextBlock)
      if (b != tBlock) consider(*b);
  }
  return UnicodeString(cls ? cls : u"an unknown class");
}

std::mutex gInterfaceLock;
std::vector<std::pair<TGUID, TInterfaceCaster>>& InterfaceIds() {
  static std::vector<std::pair<TGUID, TInterfaceCaster>> v;
  return v;
}

}  // namespace

bool IsLiveObject(const TBetterObject* obj) {
  return obj && MapIsLive(obj);
}

namespace {
// The object whose destruction this thread is running, from its detach to its destructors. Nothing
// else can destroy it meanwhile (its destroying flag is taken), so it is alive, and its own dead check
// in the dangerous destruction is answered without asking the map again. Compared as an address only.
constinit thread_local const TBetterObject* tDestroying = nullptr;

struct TDestroyingMark {
  explicit TDestroyingMark(const TBetterObject* obj) : Previous(tDestroying) { tDestroying = obj; }
  ~TDestroyingMark() { tDestroying = Previous; }
  TDestroyingMark(const TDestroyingMark&) = delete;
  TDestroyingMark& operator=(const TDestroyingMark&) = delete;
  const TBetterObject* const Previous;
};

// The dead-object checks' failures, kept out of the inlined checks.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseDoubleFree(const TBetterObject* obj) {
  throw ECritical(u"Double-free attempt detected in " + DeadClassName(obj));
}
[[noreturn, gnu::noinline, gnu::cold]] void RaiseDeadObject(const char16_t* message) {
  throw ECritical(message);
}
}  // namespace

Int64 LiveObjectCount() {
  Int64 n = 0;
  for (size_t i = 0; i < kShards; ++i) n += Shards()[i].Live.load(std::memory_order_relaxed);
  std::lock_guard g(BlocksLock());
  for (const TThreadBlock* b = gAllBlocks; b; b = b->NextBlock)
    n += static_cast<Int64>(b->Created.load(std::memory_order_relaxed) -
                            b->Died.load(std::memory_order_relaxed));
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
  obj->FEverPooled.store(true, std::memory_order_release);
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
  if (!obj->FEverPooled.load(std::memory_order_acquire)) return;
  std::lock_guard g(PoolLinks());
  if (obj->Pool) obj->Pool->FAdopted.erase(obj);
}

TObjectPoolBase::~TObjectPoolBase() {
  std::lock_guard g(PoolLinks());
  for (TBetterObject* obj : FAdopted)
    if (obj->Pool == this) obj->Pool = nullptr;
}

TBetterObject::~TBetterObject() {
  if (FEverPooled.load(std::memory_order_acquire)) TObjectPoolBase::ObjectGone(this);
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
  if (!MapIsLive(this)) [[unlikely]]
    RaiseDeadObject(u"trying to add a reference to a dead object");
  return ++FRefCount;
}

LongInt TBetterObject::_RefCount() const {
  return FRefCount.load();
}

LongInt TBetterObject::_Release() {
  if (!MapIsLive(this)) [[unlikely]]
    RaiseDeadObject(u"trying to release a dead object");
  // Read before the decrement: once it is done, another thread's release may free the object. At 0 this
  // thread held the last reference, so the flag can still be read then.
  const Int64 freeAt = FreeAtCount;
  const LongInt n = --FRefCount;
  if (static_cast<Int64>(n) == freeAt || (n == 0 && FFreeWithReferences)) {
    if (!FDestroying.exchange(true)) DestroyObject();
  }
  return n;
}

// A failing detach does not stop the destruction: the object is always released, and the first error
// passes on to whoever dropped the deciding reference.
std::exception_ptr TBetterObject::DetachForDestruction() {
  try {
    Detach();
  } catch (...) {
    Detached.store(true, std::memory_order_release);
    return std::current_exception();
  }
  return nullptr;
}

namespace {
[[gnu::noinline, gnu::cold]] void LogSuppressedDangerous(const TBetterObject& obj, const Exception& e) {
  Log(u"Exception in " + obj.ClassName() +
      u".DestroyDangerous was SUPPRESSED because raising Exceptions during Destruction is a very bad "
      u"thing.  This object will potentially be leaked.");
  Log(u"The Exception was: " + e.Message());
  Log(u"Since there might be other functionality dependent on this failed ");
  Log(u"destruction, the proper resolution for this issue is considered \"undefined\" by rule. ");
  Log(u"Recommended action is to do dangerous destruction via public methods before actual calls to "
      u"Destroy() or Free()");
}
}  // namespace

// The bodies of DeadCheck and DestroyDangerous, inlined into the destruction that Free and the last
// release run.
[[gnu::always_inline]] inline void TBetterObject::CheckAlive() const {
  if (this != tDestroying && !MapIsLive(this)) [[unlikely]]
    RaiseDoubleFree(this);
}

[[gnu::always_inline]] inline void TBetterObject::RunDangerousOnce() {
  if (DangerousDone) return;
  try {
    DoDangerousDestruction();
  } catch (const Exception& e) {
    DangerousDone = true;
    LogSuppressedDangerous(*this, e);
  }
  DangerousDone = true;
}

// The destruction proper: detach unless done, the dangerous destruction once, then the destructors.
[[gnu::always_inline]] inline void TBetterObject::DestroyNow() {
  FDestroying.store(true, std::memory_order_release);
  std::exception_ptr failure;
  if (!Detached.load(std::memory_order_acquire)) [[unlikely]]
    failure = DetachForDestruction();
  {
    TDestroyingMark mark(this);
    RunDangerousOnce();
  }
  FDeathClassName = ClassType().Name();
  delete this;
  if (failure) [[unlikely]]
    std::rethrow_exception(failure);
}

void TBetterObject::Free() {
  if (!MapIsLive(this)) [[unlikely]]
    RaiseDoubleFree(this);
  if (FDestroying.load(std::memory_order_acquire)) return;
  Detach();
  // The creator's reference is counted unless it was given up by an earlier refused free.
  const LongInt n = FRefCount.load(std::memory_order_acquire);
  const bool othersHold = FOwnerReleased.load(std::memory_order_acquire) ? n > 0 : n > 1;
  if (othersHold) [[unlikely]]
    RefuseFree();
  // While the creator's reference is counted and no other is, no other thread holds the object and
  // none can be destroying it; once the creator gave its reference up, a last interface release may
  // be racing with this free, and only one of them may destroy.
  if (FOwnerReleased.load(std::memory_order_acquire)) {
    if (FDestroying.exchange(true)) return;
  }
  DestroyNow();
}

// Other references hold the object: the creator's reference is given up, so the object dies with the
// last interface reference, and the free is refused.
void TBetterObject::RefuseFree() {
  FFreeWithReferences = true;
  if (!FOwnerReleased.exchange(true)) _Release();
  throw EAbort(u"Trying to free " + ClassName() + u" with more than 1 reference");
}

void TBetterObject::SafeFree() {
  if (!MapIsLive(this)) [[unlikely]]
    RaiseDoubleFree(this);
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
  CheckAlive();
}

void TBetterObject::DestroyDangerous() {
  RunDangerousOnce();
}

void TBetterObject::DeadCheck() const {
  CheckAlive();
}

TBetterObject* TBetterObject::Busted() {
  IsBusted = true;
  return this;
}

void TBetterObject::Return() {
  if (!MapIsLive(this)) [[unlikely]]
    RaiseDeadObject(u"trying to return a dead object");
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
  return !MapIsLive(this);
}

void TBetterObject::DestroyObject() {
  DestroyNow();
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
