// TBetterObject: the base of the system's own classes. Intrusive reference count with the creator's
// reference, free-at-count and free-with-references modes, a two-phase Detach, a dangerous-destruction
// step whose failure is logged and suppressed, and dead-object checks answered by a registry of live
// objects (never by reading freed memory).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <unordered_set>

#include "foundation/base/exceptions.h"
#include "foundation/objects/interfaces.h"
#include "foundation/base/object.h"

namespace zp {

class TBetterObject;

// What a pool offers to the objects it created: taking one back. A pool remembers the objects it
// adopted; when it goes, they forget it, so a later Return frees the object instead of reaching a pool
// that no longer exists.
class TObjectPoolBase {
 public:
  virtual void Return(TBetterObject* obj, UnicodeStringView context) = 0;
  // Makes obj one of this pool's objects (obj->Pool = this), leaving any pool it had before.
  void Adopt(TBetterObject* obj);
  // Ends obj's tie to this pool (obj->Pool = nullptr when it was this pool).
  void Disown(TBetterObject* obj);
  // obj's pool, read under the lock that pools take when they go.
  static TObjectPoolBase* PoolOf(const TBetterObject* obj);
  // obj is being destroyed: its pool forgets it.
  static void ObjectGone(TBetterObject* obj);

 protected:
  TObjectPoolBase() = default;
  TObjectPoolBase(const TObjectPoolBase&) = delete;
  TObjectPoolBase& operator=(const TObjectPoolBase&) = delete;
  ~TObjectPoolBase();

 private:
  std::unordered_set<TBetterObject*> FAdopted;
};

namespace detail {
// The blocks of freed objects that a thread keeps for its next objects, one list per size class of
// kGrain bytes (better_object_memory.cpp). Address-sanitizer builds keep none, so that a use of a
// freed object is still reported.
struct TKeptObjectBlocks {
#if defined(ZP_ADDRESS_SANITIZER)
  static constexpr bool kKeep = false;
#else
  static constexpr bool kKeep = true;
#endif
  static constexpr size_t kGrain = 16;
  static constexpr size_t kLargest = 512;
  static constexpr size_t kClasses = kLargest / kGrain;
  static constexpr size_t kThreadBudget = 256 * 1024;
  struct TFree {
    TFree* Next;
  };
  // The class of a block of size bytes (1 to kLargest); size 0 gives a class past the last.
  static size_t ClassOf(std::size_t size) {
    return (size - 1) / kGrain;
  }
  static size_t BytesOf(size_t c) {
    return (c + 1) * kGrain;
  }
  // Puts the block p of class c on its list.
  void Keep(size_t c, void* p) {
    auto* b = static_cast<TFree*>(p);
    b->Next = Head[c];
    Head[c] = b;
    Bytes += BytesOf(c);
  }

  TFree* Head[kClasses];
  size_t Bytes;  // held in all lists
  bool Open;     // the thread's release is set up and the thread is not ending
  bool Closed;   // the thread is ending: blocks go to the heap
};
extern constinit thread_local TKeptObjectBlocks tKeptObjectBlocks;
void* NewObjectBlock(std::size_t size);
void DeleteObjectBlock(void* p, std::size_t size) noexcept;
}  // namespace detail

class TBetterObject : public TObject, public virtual IUnknown {
  ZP_CLASS(TBetterObject, TObject)
 public:
  static constexpr LongWord LIVE_WORD = 0xABBA;
  static constexpr LongWord DEAD_WORD = 0xDEAD;

  TBetterObject();
  ~TBetterObject() override;

  // Objects' memory: each thread keeps the blocks of the objects it freed for the next ones it makes
  // (see better_object_memory.cpp).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* p, std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;

  // IUnknown
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  LongInt _AddRef() final;
  LongInt _Release() final;
  LongInt _RefCount() const;
  bool IsInterface(const TGUID& iid);

  void FreeByInterface() { FreeAtCount = 1; }
  void SetFreeWithReferences(bool b) { FFreeWithReferences = b; }
  bool GetFreeWithReferences() const { return FFreeWithReferences; }

  // Tear-down pipeline: refusal check (other references alive), detach, dangerous destruction, delete.
  void Free() final;
  virtual void SafeFree();
  void DetachAndFree();
  void DNF() { DetachAndFree(); }
  void PreFree();

  virtual void BeginDetach();
  virtual void EndDetach();
  virtual void Detach();
  virtual void DoDangerousDestruction();
  void DestroyDangerous();
  void DeadCheck() const;

  TBetterObject* Busted();
  TBetterObject* Broken() { return Busted(); }
  virtual bool ShouldGive() { return !IsBusted; }
  virtual bool ShouldReturn() { return true; }
  // Back to the pool that created the object, or freed when it has none.
  void Return();

  virtual UnicodeString GetObjectDebug() const;
  bool IsDead() const;
  bool IsGood() const { return !IsDead(); }

  // Fields (public as in the object model; written by the owner).
  std::atomic<LongWord> Liveness{LIVE_WORD};
  Int64 FreeAtCount = 0;
  std::atomic<bool> Detached{false};
  std::atomic<bool> IsBusted{false};
  std::atomic<bool> Detaching{false};
  std::atomic<bool> DetachEnded{false};
  bool DangerousDone = false;
  // The pool the object goes back to on Return; set through the pool's Adopt.
  TObjectPoolBase* Pool = nullptr;
  TBetterObject* NextLink = nullptr;
  TBetterObject* PrevLink = nullptr;

  void DestroyAfterFailedInit() override;

 protected:
  // Destroys the object without the refusal check (the last reference went, or a pool discards it).
  void DestroyObject();

 private:
  [[noreturn, gnu::cold]] void RefuseFree();
  [[gnu::noinline, gnu::cold]] std::exception_ptr DetachForDestruction();
  void DestroyNow();
  void CheckAlive() const;
  void RunDangerousOnce();
  std::atomic<LongInt> FRefCount{1};
  std::atomic<bool> FFreeWithReferences{false};
  std::atomic<bool> FOwnerReleased{false};
  std::atomic<bool> FDestroying{false};
  // Set once a pool has adopted the object: only then does its destruction look for a pool to leave
  // (the pools' shared lock is not taken for every object that dies).
  std::atomic<bool> FEverPooled{false};
  const char16_t* FDeathClassName = nullptr;
  friend class TObjectPoolBase;
};

// The usual take and give are inlined where objects are made and freed; the rest is out of line.
inline void* TBetterObject::operator new(std::size_t size) {
  using K = detail::TKeptObjectBlocks;
  const size_t c = K::ClassOf(size);
  if (K::kKeep && c < K::kClasses) {
    K& k = detail::tKeptObjectBlocks;
    if (K::TFree* b = k.Head[c]) [[likely]] {
      k.Head[c] = b->Next;
      k.Bytes -= K::BytesOf(c);
      return b;
    }
  }
  return detail::NewObjectBlock(size);
}

inline void TBetterObject::operator delete(void* p, std::size_t size) noexcept {
  using K = detail::TKeptObjectBlocks;
  const size_t c = K::ClassOf(size);
  K& k = detail::tKeptObjectBlocks;
  if (K::kKeep && c < K::kClasses && k.Open && k.Bytes + K::BytesOf(c) <= K::kThreadBudget && p) [[likely]] {
    k.Keep(c, p);
    return;
  }
  detail::DeleteObjectBlock(p, size);
}

// True while obj is a constructed, not yet destroyed TBetterObject. Never reads obj's memory.
bool IsLiveObject(const TBetterObject* obj);
// Number of live TBetterObjects (tests and leak reports).
Int64 LiveObjectCount();

// Registry of interface ids for QueryInterface: ZP_INTERFACE_ID(IFoo) once per interface in a .cpp.
using TInterfaceCaster = void* (*)(TBetterObject*);
void RegisterInterfaceId(const TGUID& iid, TInterfaceCaster caster);
template <class I>
bool RegisterInterface() {
  RegisterInterfaceId(I::IID, [](TBetterObject* o) -> void* {
    I* p = dynamic_cast<I*>(o);
    return p ? static_cast<void*>(p) : nullptr;
  });
  return true;
}

// Base with a context text; a pool files objects under their context.
class TObjectWithContext : public TBetterObject {
  ZP_CLASS(TObjectWithContext, TBetterObject)
 public:
  virtual UnicodeString GetContext() const { return FContext; }
  virtual void SetContext(const UnicodeString& s) { FContext = s; }

 protected:
  UnicodeString FContext;
};

// Plain root object without reference count: Detach runs once before destruction.
class TLightObject : public TObject {
  ZP_CLASS(TLightObject, TObject)
 public:
  virtual void Detach() { FDetached = true; }
  void Free() override;

 protected:
  bool FDetached = false;
};

class TLightBetterObject : public TBetterObject {
  ZP_CLASS(TLightBetterObject, TBetterObject)
};

class TOwnableObject : public TBetterObject {
  ZP_CLASS(TOwnableObject, TBetterObject)
 public:
  TObject* Owner = nullptr;
};

// Logs its life: "created X", "detach X" (first Detach only), "destroying X".
class TTestObject : public TBetterObject {
  ZP_CLASS(TTestObject, TBetterObject)
 public:
  void Init() override;
  void Detach() override;
  ~TTestObject() override;
};

}  // namespace zp
