#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/base/utf.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"
#include "step_thread.h"

namespace zp {
namespace {

struct ICounter : public virtual IUnknown {
  static constexpr TGUID IID{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  virtual int Value() = 0;
};
const bool kICounterRegistered = RegisterInterface<ICounter>();

class TCounted : public TBetterObject, public ICounter {
  ZP_CLASS(TCounted, TBetterObject)
 public:
  int Value() override { return 7; }
  int BeginCount = 0, EndCount = 0;
  void BeginDetach() override {
    ++BeginCount;
    TBetterObject::BeginDetach();
  }
  void EndDetach() override {
    ++EndCount;
    TBetterObject::EndDetach();
  }
};

class TFailingDangerous : public TBetterObject {
  ZP_CLASS(TFailingDangerous, TBetterObject)
 public:
  void DoDangerousDestruction() override { throw ECritical(u"boom"); }
};

TEST(BetterObject, ReferenceCountModes) {
  // Default: the creator's reference keeps the object alive.
  TCounted* a = New<TCounted>();
  EXPECT_EQ(a->_RefCount(), 1);
  {
    IPtr<ICounter> ref(a);
    EXPECT_EQ(a->_RefCount(), 2);
  }
  EXPECT_TRUE(IsLiveObject(a));
  EXPECT_EQ(a->_RefCount(), 1);
  a->Free();
  EXPECT_FALSE(IsLiveObject(a));

  // Free by interface: dies with its last interface reference.
  TCounted* b = New<TCounted>();
  b->FreeByInterface();
  { IPtr<ICounter> ref(b); }
  EXPECT_FALSE(IsLiveObject(b));

  // Never referenced by an interface: alive until freed.
  TCounted* c = New<TCounted>();
  c->FreeByInterface();
  EXPECT_TRUE(IsLiveObject(c));
  c->Free();
  EXPECT_FALSE(IsLiveObject(c));

  // Hand-over: the creator releases its reference right after the first interface reference.
  TCounted* d = New<TCounted>();
  {
    IPtr<ICounter> ref(d);
    d->_Release();
    EXPECT_TRUE(IsLiveObject(d));
  }
  EXPECT_FALSE(IsLiveObject(d));
}

// Two threads drop their interface references at the same moment; the one that does not free the object
// must not look at it after its own decrement (AddressSanitizer and ThreadSanitizer see such a read).
TEST(BetterObject, ConcurrentReleasesNeverReadAFreedObject) {
  for (int round = 0; round < 500; ++round) {
    TCounted* o = New<TCounted>();
    o->FreeByInterface();
    auto* first = new IPtr<ICounter>(o);
    auto* second = new IPtr<ICounter>(o);
    std::latch start(2);
    std::thread a([&] {
      start.arrive_and_wait();
      delete first;
    });
    std::thread b([&] {
      start.arrive_and_wait();
      delete second;
    });
    a.join();
    b.join();
    ASSERT_FALSE(IsLiveObject(o)) << round;
  }
}

TEST(BetterObject, RefusedFreeDiesWithLastReference) {
  TCounted* obj = New<TCounted>();
  IPtr<ICounter> ref(obj);
  try {
    obj->Free();
    FAIL() << "free with a reference outstanding must be refused";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), u"Trying to free TCounted with more than 1 reference");
  }
  EXPECT_TRUE(IsLiveObject(obj));
  EXPECT_TRUE(obj->Detached);
  EXPECT_TRUE(obj->GetFreeWithReferences());
  // A second free while the reference remains is refused again, and nothing is destroyed.
  EXPECT_THROW(obj->Free(), EAbort);
  EXPECT_TRUE(IsLiveObject(obj));
  ref = nullptr;
  EXPECT_FALSE(IsLiveObject(obj));
}

TEST(BetterObject, SafeFreeFreesAtOnceOrWithLastReference) {
  TCounted* alone = New<TCounted>();
  alone->SafeFree();
  EXPECT_FALSE(IsLiveObject(alone));

  TCounted* shared = New<TCounted>();
  IPtr<ICounter> ref(shared);
  shared->SafeFree();
  EXPECT_TRUE(IsLiveObject(shared));
  ref = nullptr;
  EXPECT_FALSE(IsLiveObject(shared));
}

TEST(BetterObject, DetachRunsOnce) {
  TCounted* obj = New<TCounted>();
  obj->Detach();
  obj->Detach();
  EXPECT_EQ(obj->BeginCount, 1);
  EXPECT_EQ(obj->EndCount, 1);
  EXPECT_TRUE(obj->Detaching);
  EXPECT_TRUE(obj->DetachEnded);
  obj->Free();  // must not detach again (the counters would be read after free otherwise)
}

TEST(BetterObject, FailedDangerousDestructionLogsFiveLinesAndStillDestroys) {
  test::TLogCapture log;
  TFailingDangerous* obj = New<TFailingDangerous>();
  obj->Free();
  EXPECT_FALSE(IsLiveObject(obj));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            u"Exception in TFailingDangerous.DestroyDangerous was SUPPRESSED because raising Exceptions "
            u"during Destruction is a very bad thing.  This object will potentially be leaked.");
  EXPECT_EQ(lines[1], u"The Exception was: boom");
  EXPECT_EQ(lines[2], u"Since there might be other functionality dependent on this failed ");
  EXPECT_EQ(lines[3],
            u"destruction, the proper resolution for this issue is considered \"undefined\" by rule. ");
  EXPECT_EQ(lines[4],
            u"Recommended action is to do dangerous destruction via public methods before actual calls "
            u"to Destroy() or Free()");
}

TEST(BetterObject, DeadObjectChecksRaiseWithoutTouchingFreedMemory) {
  struct Case {
    const char* what;
    void (*act)(TCounted*);
    const char16_t* message;
  };
  // A destroyed object's vtable is gone, so the checks are reached through non-virtual calls (a
  // subclass may override _Release; the base's check is what a stale raw pointer meets).
  const Case cases[] = {
      {"release", [](TCounted* o) { o->TBetterObject::_Release(); }, u"trying to release a dead object"},
      {"return", [](TCounted* o) { o->Return(); }, u"trying to return a dead object"},
      {"free", [](TCounted* o) { o->Free(); }, u"Double-free attempt detected in TCounted"},
      {"deadcheck", [](TCounted* o) { o->DeadCheck(); }, u"Double-free attempt detected in TCounted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCounted* obj = New<TCounted>();
    obj->Free();
    EXPECT_TRUE(obj->IsDead());
    try {
      c.act(obj);
      ADD_FAILURE() << "no exception";
    } catch (const ECritical& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Objects made on one thread and freed on another, both threads ended: the live count comes back, every
// one reads dead, and the double-free message still names the class its death recorded.
TEST(BetterObject, LiveCountAndDeathsAcrossThreads) {
  const Int64 before = LiveObjectCount();
  std::vector<TCounted*> objs(300);
  std::thread maker([&] {
    for (auto& o : objs) o = New<TCounted>();
  });
  maker.join();
  EXPECT_EQ(LiveObjectCount(), before + 300);
  for (auto* o : objs) EXPECT_TRUE(IsLiveObject(o));
  std::thread freer([&] {
    for (auto* o : objs) o->Free();
  });
  freer.join();
  EXPECT_EQ(LiveObjectCount(), before);
  for (auto* o : objs) EXPECT_FALSE(IsLiveObject(o));
  try {
    objs.back()->DeadCheck();
    ADD_FAILURE() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"Double-free attempt detected in TCounted");
  }
  // An object on the stack is tracked like one on the heap.
  {
    TCounted local;
    EXPECT_TRUE(IsLiveObject(&local));
    EXPECT_EQ(LiveObjectCount(), before + 1);
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

// Frees another object in its dangerous destruction and records what the dead checks then say.
struct TNestedDeathReport {
  bool OwnCheckRaised = true;
  bool InnerDead = false;
  UnicodeString InnerMessage;
};

class TOuterObject : public TBetterObject {
  ZP_CLASS(TOuterObject, TBetterObject)
 public:
  TCounted* Inner = nullptr;
  TNestedDeathReport* Report = nullptr;
  void DoDangerousDestruction() override {
    TCounted* inner = Inner;
    inner->Free();
    Report->InnerDead = inner->IsDead();
    try {
      inner->DeadCheck();
    } catch (const ECritical& e) {
      Report->InnerMessage = e.Message();
    }
    try {
      DeadCheck();
      Report->OwnCheckRaised = false;
    } catch (const ECritical&) {
    }
    TBetterObject::DoDangerousDestruction();
  }
};

// An object being destroyed passes its own dead check until its destructors have run, while an object
// it frees on the way reads dead at once, and a second free of either is caught.
TEST(BetterObject, DeadChecksDuringNestedDestruction) {
  test::TLogCapture log;
  TNestedDeathReport report;
  TOuterObject* outer = New<TOuterObject>();
  outer->Inner = New<TCounted>();
  outer->Report = &report;
  TCounted* inner = outer->Inner;
  outer->Free();
  EXPECT_FALSE(report.OwnCheckRaised);
  EXPECT_TRUE(report.InnerDead);
  EXPECT_EQ(report.InnerMessage, u"Double-free attempt detected in TCounted");
  EXPECT_TRUE(log.Lines().empty());  // nothing raised inside the dangerous destruction
  EXPECT_FALSE(IsLiveObject(outer));
  EXPECT_FALSE(IsLiveObject(inner));
  try {
    outer->Free();
    ADD_FAILURE() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"Double-free attempt detected in TOuterObject");
  }
}

// Objects that always live in one fixed block, so that a later object takes the address of an earlier
// one whichever thread makes it.
alignas(64) unsigned char gTenantBlock[256];

class TTenant : public TBetterObject {
  ZP_CLASS(TTenant, TBetterObject)
 public:
  static void* operator new(std::size_t size) {
    EXPECT_LE(size, sizeof(gTenantBlock));
    return gTenantBlock;
  }
  static void operator delete(void*, std::size_t) noexcept {}
};
class TFirstTenant : public TTenant {
  ZP_CLASS(TFirstTenant, TTenant)
};
class TSecondTenant : public TTenant {
  ZP_CLASS(TSecondTenant, TTenant)
};

// One address dies on two threads in turn, each thread keeping its own record of the deaths it saw: a
// second free names the class of the latest death there, whichever thread asks (the one that saw an
// older death there too).
TEST(BetterObject, DoubleFreeNamesTheLatestDeathAtAnAddress) {
  test::TStepThread first, second;
  struct Life {
    test::TStepThread* thread;
    TTenant* (*make)();
    const char16_t* message;
  };
  const Life lives[] = {
      {&first, []() -> TTenant* { return New<TFirstTenant>(); },
       u"Double-free attempt detected in TFirstTenant"},
      {&second, []() -> TTenant* { return New<TSecondTenant>(); },
       u"Double-free attempt detected in TSecondTenant"},
      {&first, []() -> TTenant* { return New<TFirstTenant>(); },
       u"Double-free attempt detected in TFirstTenant"},
      {&first, []() -> TTenant* { return New<TSecondTenant>(); },
       u"Double-free attempt detected in TSecondTenant"},
      {&second, []() -> TTenant* { return New<TFirstTenant>(); },
       u"Double-free attempt detected in TFirstTenant"},
  };
  for (size_t i = 0; i < std::size(lives); ++i) {
    SCOPED_TRACE(i);
    TTenant* obj = nullptr;
    lives[i].thread->Run([&] {
      obj = lives[i].make();
      obj->Free();
    });
    ASSERT_EQ(static_cast<void*>(obj), static_cast<void*>(gTenantBlock));
    auto secondFree = [&] {
      try {
        obj->Free();
        return UnicodeString(u"no exception");
      } catch (const ECritical& e) {
        return e.Message();
      }
    };
    UnicodeString onFirst, onSecond;
    first.Run([&] { onFirst = secondFree(); });
    second.Run([&] { onSecond = secondFree(); });
    EXPECT_EQ(onFirst, lives[i].message);
    EXPECT_EQ(onSecond, lives[i].message);
    EXPECT_EQ(secondFree(), lives[i].message);
  }
}

// Objects of several sizes, some in one 16-byte size step and some larger than any kept block.
template <size_t N>
class TSized : public TBetterObject {
  ZP_CLASS(TSized, TBetterObject)
 public:
  unsigned char Payload[N];
};

struct TSizedObject {
  TBetterObject* Obj;
  unsigned char* Payload;
  size_t PayloadSize;
  size_t Size;        // of the whole object
  unsigned char Tag;  // every payload byte
};

template <size_t N>
TSizedObject MakeSized(unsigned char tag) {
  auto* o = New<TSized<N>>();
  std::memset(o->Payload, tag, N);
  return {o, o->Payload, N, sizeof(TSized<N>), tag};
}

// Made on one thread, freed on another whose next objects then take their memory, while the test's
// thread makes its own: every object keeps what was written into it, and no two overlap.
TEST(BetterObject, MemoryOfObjectsFreedOnAnotherThreadServesLaterObjects) {
  using TMaker = TSizedObject (*)(unsigned char);
  const TMaker makers[] = {&MakeSized<1>, &MakeSized<9>, &MakeSized<40>, &MakeSized<200>, &MakeSized<700>};
  const Int64 before = LiveObjectCount();
  auto makeAll = [&](unsigned char firstTag, std::vector<TSizedObject>& into) {
    unsigned char tag = firstTag;
    for (int round = 0; round < 40; ++round)
      for (TMaker make : makers) into.push_back(make(tag++));
  };
  std::vector<TSizedObject> madeThere, madeAgain, madeHere;
  {
    test::TStepThread maker, freer;
    maker.Run([&] { makeAll(1, madeThere); });
    freer.Run([&] {
      for (const TSizedObject& o : madeThere) o.Obj->Free();
      makeAll(101, madeAgain);
    });
    makeAll(201, madeHere);
  }  // both threads end here, with their kept memory
  std::vector<TSizedObject> all = madeAgain;
  all.insert(all.end(), madeHere.begin(), madeHere.end());
  EXPECT_EQ(LiveObjectCount(), before + static_cast<Int64>(all.size()));
  for (const TSizedObject& o : all) {
    EXPECT_TRUE(IsLiveObject(o.Obj));
    EXPECT_EQ(std::count(o.Payload, o.Payload + o.PayloadSize, o.Tag),
              static_cast<std::ptrdiff_t>(o.PayloadSize));
  }
  std::sort(all.begin(), all.end(),
            [](const TSizedObject& x, const TSizedObject& y) { return std::less<>()(x.Obj, y.Obj); });
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(all[i - 1].Obj) + all[i - 1].Size,
              reinterpret_cast<std::uintptr_t>(all[i].Obj));
  for (const TSizedObject& o : all) o.Obj->Free();
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(BetterObject, QueryInterfaceAndDebugText) {
  TCounted* obj = New<TCounted>();
  void* p = nullptr;
  EXPECT_EQ(obj->QueryInterface(ICounter::IID, &p), S_OK);
  EXPECT_EQ(static_cast<ICounter*>(p)->Value(), 7);
  static_cast<ICounter*>(p)->_Release();
  const TGUID unknown{0xDEADBEEF, 1, 2, {0}};
  EXPECT_EQ(obj->QueryInterface(unknown, &p), E_NOINTERFACE);
  EXPECT_TRUE(obj->IsInterface(ICounter::IID));
  EXPECT_EQ(obj->_RefCount(), 1);
  EXPECT_EQ(obj->GetObjectDebug(),
            u"TCounted@" + UTF8ToString(std::to_string(reinterpret_cast<std::uintptr_t>(obj))));
  EXPECT_EQ(obj->ClassName(), u"TCounted");
  EXPECT_TRUE(obj->InheritsFrom(TBetterObject::StaticClass()));
  obj->Free();
}

TEST(BetterObject, ClassReferenceCreatesThroughVirtualConstructor) {
  const TClass& cls = TCounted::StaticClass();
  TObject* made = cls.Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), u"TCounted");
  made->Free();
}

class TTracked : public TBetterObject {
  ZP_CLASS(TTracked, TBetterObject)
 public:
  static inline int Destroyed = 0;
  ~TTracked() override { ++Destroyed; }
};

class TFakePool final : public TObjectPoolBase {
 public:
  std::vector<TBetterObject*> Returned;
  void Return(TBetterObject* obj, UnicodeStringView) override { Returned.push_back(obj); }
};

TEST(Holders, OwnershipRules) {
  TTracked::Destroyed = 0;
  // A holder that nobody keeps dies at once with its object.
  { MakeHolder(New<TTracked>()); }
  EXPECT_EQ(TTracked::Destroyed, 1);

  // Abandon hands the object back to the caller.
  TTracked* kept = New<TTracked>();
  {
    auto h = MakeHolder(kept);
    h->Abandon();
    EXPECT_EQ(h->GetHolding(), nullptr);
  }
  EXPECT_TRUE(IsLiveObject(kept));
  EXPECT_TRUE(kept->GetFreeWithReferences());

  // Replacing the held object leaves the first one alive and unowned.
  TTracked* first = New<TTracked>();
  TTracked* second = New<TTracked>();
  {
    auto h = MakeHolder(first);
    h->SetHolding(second);
  }
  EXPECT_TRUE(IsLiveObject(first));
  EXPECT_FALSE(IsLiveObject(second));
  first->Free();
  kept->Free();

  // A pooled object goes back to its pool instead of being freed.
  TFakePool pool;
  TTracked* pooled = New<TTracked>();
  pooled->Pool = &pool;
  { MakeHolder(pooled); }
  ASSERT_EQ(pool.Returned.size(), 1u);
  EXPECT_TRUE(IsLiveObject(pooled));
  pooled->Pool = nullptr;
  pooled->Free();

  // A holder created empty frees nothing.
  { IPtr<IHolder<TTracked>> h(New<THolder<TTracked>>()); }
}

TEST(Holders, PlainObjectIsFreed) {
  static int destroyed = 0;
  destroyed = 0;  // the test may run more than once in a process (--gtest_repeat)
  struct Plain {
    ~Plain() { ++destroyed; }
  };
  { MakeHolder(new Plain()); }
  EXPECT_EQ(destroyed, 1);
}

TEST(Exceptions, FixedForms) {
  using wyx::ENewException;
  ENewException low(5, u"", u"text");
  EXPECT_EQ(low.Message(), u"text");
  EXPECT_EQ(low.UserMessage, u"An internal Error Occured");
  ENewException high(2000, u"", u"text");
  EXPECT_EQ(high.UserMessage, u"text");
  wyx::EUserError user(u"please");
  EXPECT_EQ(user.ErrorCode, 888);
  EXPECT_EQ(user.Message(), u"Audit:");
  EXPECT_EQ(user.UserMessage, u"please");
  wyx::EMissingInputValue missing(u"name");
  EXPECT_EQ(missing.Message(), u"Missing Input Value: name");
  // The two families are distinct: a handler for one does not catch the other.
  bool caughtByWrongFamily = false;
  try {
    try {
      throw quor::ETransportError(u"x");
    } catch (const wyx::ETransportError&) {
      caughtByWrongFamily = true;
    }
  } catch (const quor::ETransportError&) {
  }
  EXPECT_FALSE(caughtByWrongFamily);
  EXPECT_EQ(ELockTimeout(u"m").ClassName(), u"ELockTimeout");
  EXPECT_STREQ(ECritical(u"é").what(), "é");
}

}  // namespace
}  // namespace zp
