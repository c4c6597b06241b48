/*
 * Follows pooled objects from hand-out to return and checks when they are filed, reused or freed,
 * and then checks the scope that frees what it tracks. An object leaves through Need, which gives
 * a holder, or through GiveEx, which gives a bare pointer; its Pool field leads it back when the
 * holder goes or Return is called. PoolCount covers idle objects only, not those handed out. The
 * tests keep raw pointers past the object's life and ask IsLiveObject about them.
 */
#include "foundation/objects/object_pool.h"

#include <gtest/gtest.h>

#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A pooled object whose two switches let a test make it refuse to be handed out or to go back.
class TConnection : public TObjectWithContext {
  ZP_CLASS(TConnection, TObjectWithContext)
 public:
  bool Givable = true;
  bool Returnable = true;
  // The base answer still counts, so the switch can only withhold an object, not revive one that
  // the base refuses.
  bool ShouldGive() override { return Givable && TObjectWithContext::ShouldGive(); }
  bool ShouldReturn() override { return Returnable; }
  // Atomic because objects may be destroyed on several threads. It is shared by all tests, so a
  // test must reset it or compare with an earlier value.
  static inline std::atomic<int> Destroyed{0};
  void DoDangerousDestruction() override {
    TObjectWithContext::DoDangerousDestruction();
    ++Destroyed;
  }
};

using TConnectionPool = TGiverOf<TConnection>;

TEST(ObjectPool, NeedHandsOutByContextAndHolderReturnsToPool) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  TConnection* first;
  {
    auto h = pool->Need(u"db=a");
    first = h->o();
    EXPECT_EQ(first->Pool, pool.get());
    // The context is set on the object itself, and the later request for the same context finds it
    // by that.
    first->SetContext(u"db=a");
  }
  EXPECT_TRUE(IsLiveObject(first));
  EXPECT_EQ(pool->PoolCount(), 1);
  {
    auto other = pool->Need(u"db=b");
    // An idle object exists, but its context differs, so a new one is made. The request after it
    // matches in spite of the different case and empties the pool.
    EXPECT_NE(other->o(), first);
    other->o()->SetContext(u"db=b");
    auto same = pool->Need(u"DB=A");
    EXPECT_EQ(same->o(), first);
    EXPECT_EQ(pool->PoolCount(), 0);
  }
  EXPECT_EQ(pool->PoolCount(), 2);
}

TEST(ObjectPool, BrokenObjectsAreFreedNotFiled) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  TConnection* c;
  {
    auto h = pool->Need(u"");
    c = h->o();
    c->Busted();
  }
  EXPECT_FALSE(IsLiveObject(c));
  EXPECT_EQ(pool->PoolCount(), 0);
  // So is one that refuses to go back.
  {
    auto h = pool->Need(u"");
    c = h->o();
    c->Returnable = false;
  }
  EXPECT_FALSE(IsLiveObject(c));
  EXPECT_EQ(pool->PoolCount(), 0);

  // A filed object that went bad is skipped (and freed) by the next hand-out.
  TConnection* kept;
  {
    auto h = pool->Need(u"");
    kept = h->o();
  }
  // Switched off after it was filed, so the refusal can only be noticed at the next hand-out.
  kept->Givable = false;
  const int before = TConnection::Destroyed;
  auto h = pool->Need(u"");  // may reuse the freed object's address, so count destructions
  EXPECT_EQ(TConnection::Destroyed, before + 1);
  EXPECT_EQ(pool->PoolCount(), 0);
}

TEST(ObjectPool, MaxPoolSizeFreesTheSurplus) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  pool->MaxPoolSize = 1;
  // Both holders must be alive together, or the second Need would reuse the first object. They are
  // then released in order: the first fills the single place and the second finds the pool full.
  auto a = pool->Need(u"x");
  auto b = pool->Need(u"x");
  TConnection* second = b->o();
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(pool->PoolCount(), 1);
  EXPECT_FALSE(IsLiveObject(second));
}

TEST(ObjectPool, PruneFreesTheUngivable) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  std::vector<TConnection*> cs;
  for (int i = 0; i < 3; ++i) {
    auto* c = New<TConnection>();
    // These objects are made by hand, so Pool must be set for Return to reach this pool.
    c->Pool = pool.get();
    cs.push_back(c);
  }
  for (auto* c : cs) c->Return();
  // Spoiled only after filing, once by Busted and once by the switch. Prune returns the number
  // freed, 2, and the middle object stays.
  cs[0]->Busted();
  cs[2]->Givable = false;
  EXPECT_EQ(pool->Prune(), 2);
  EXPECT_EQ(pool->PoolCount(), 1);
  EXPECT_FALSE(IsLiveObject(cs[0]));
  EXPECT_TRUE(IsLiveObject(cs[1]));
  EXPECT_FALSE(IsLiveObject(cs[2]));
}

TEST(ObjectPool, ReturnOfADeadObjectIsRefused) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  auto* c = New<TConnection>();
  c->Free();
  try {
    pool->Return(static_cast<TBetterObject*>(c), u"");
    FAIL() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"object is dead");
  }
  EXPECT_EQ(pool->PoolCount(), 0);
}

// One object that refuses to go does not keep the others alive when the pool is destroyed.
TEST(ObjectPool, DestroyingThePoolFreesEveryOtherObjectWhenOneFails) {
  test::TLogCapture log;
  auto* pool = New<TConnectionPool>();
  std::vector<TConnection*> cs;
  for (int i = 0; i < 3; ++i) {
    auto* c = New<TConnection>();
    c->Pool = pool;
    c->Return();
    cs.push_back(c);
  }
  // The object in the middle is the one held, so whichever end the pool starts from, another
  // object still has to be freed after the failure.
  IPtr<IUnknown> extra(static_cast<TBetterObject*>(cs[1]));  // makes its free refused
  pool->Free();
  EXPECT_FALSE(IsLiveObject(cs[0]));
  EXPECT_FALSE(IsLiveObject(cs[2]));
  EXPECT_TRUE(IsLiveObject(cs[1]));
  EXPECT_TRUE(log.Contains(u"Unable to free TConnection"));
  // This was the last reference, and giving it up frees the object that outlived its pool.
  extra = nullptr;
  EXPECT_FALSE(IsLiveObject(cs[1]));
}

TEST(ObjectPool, NeedAndReturnFromManyThreads) {
  TOwned<TConnectionPool> pool(New<TConnectionPool>());
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        auto h = pool->Need(u"shared");
        h->o()->SetContext(u"shared");
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_GE(pool->PoolCount(), 1);
  // Each thread holds one object at a time and a new one is made only when none is idle, so eight
  // threads never need more than eight.
  EXPECT_LE(pool->PoolCount(), 8);
}

TSharedObject* gPoolWatched = nullptr;
// Starts at -1 so that an Init that never ran cannot pass for a lock count of 0.
Int64 gLockCountSeenByInit = -1;

class TCheckedConnection : public TBetterObject {
  ZP_CLASS(TCheckedConnection, TBetterObject)
 public:
  // Runs while Need is building the object, which is the moment when the pool's lock must be free.
  // The pool has to be in the global before Need is called.
  void Init() override { gLockCountSeenByInit = gPoolWatched->GetLockCount(); }
};

// Building a new object (a network connect, say) must not hold up the pool's other users.
TEST(ObjectPool, NeedCreatesOutsideThePoolLock) {
  TOwned<TGiverOf<TCheckedConnection>> pool(New<TGiverOf<TCheckedConnection>>());
  gPoolWatched = pool.get();
  auto h = pool->Need(u"");
  EXPECT_EQ(gLockCountSeenByInit, 0);
  gPoolWatched = nullptr;
}

class TTracked : public TBetterObject {
  ZP_CLASS(TTracked, TBetterObject)
 public:
  int Id = 0;
  // Not owned, and may be null, in which case the destruction goes unrecorded.
  std::vector<int>* Order = nullptr;
  void DoDangerousDestruction() override {
    TBetterObject::DoDangerousDestruction();
    if (Order) Order->push_back(Id);
  }
};

TEST(AutoScope, FreesTrackedObjectsLastFirstAndGoesOnAfterAFailure) {
  test::TLogCapture log;
  std::vector<int> order;
  std::vector<TTracked*> objs;
  // Declared outside the block so that the reference is still held when the scope ends.
  IPtr<IUnknown> extra;
  {
    IPtr<IAutoScope> scope = AutoScope();
    for (int i = 1; i <= 3; ++i) {
      auto* o = New<TTracked>();
      o->Id = i;
      o->Order = &order;
      scope->Track(o);
      objs.push_back(o);
    }
    extra = IPtr<IUnknown>(static_cast<TBetterObject*>(objs[1]));  // object 2 refuses to be freed
  }
  // The scope frees 3, fails on 2 and goes on to 1. Object 2 is missing here because it is still
  // alive.
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_FALSE(IsLiveObject(objs[0]));
  EXPECT_FALSE(IsLiveObject(objs[2]));
  EXPECT_TRUE(
      log.Contains(u"Unable to free TTracked from TAutoScope.  Exceptions raised during destruction may "
                   u"yield unexpected behavior by rule.  Destruction of other objects in the the scope WILL "
                   u"continue"));
  extra = nullptr;
  EXPECT_FALSE(IsLiveObject(objs[1]));
}

// An object handed out by a pool that has been freed since: its Return frees it instead of reaching the
// dead pool, and a holder that outlives the pool does the same.
TEST(ObjectPool, ReturnAfterThePoolWasFreedFreesTheObject) {
  TConnection::Destroyed = 0;
  auto* pool = New<TConnectionPool>();
  auto* loose = static_cast<TConnection*>(pool->GiveEx(u"db=a"));
  auto held = pool->Need(u"db=b");
  TConnection* heldObj = held->o();
  pool->Free();
  // The dying pool clears the back pointer of objects that are out, both the loose one and the
  // held one; their later return depends on this to free them.
  EXPECT_EQ(loose->Pool, nullptr);
  EXPECT_EQ(heldObj->Pool, nullptr);
  loose->Return();
  EXPECT_FALSE(IsLiveObject(loose));
  held = nullptr;
  EXPECT_FALSE(IsLiveObject(heldObj));
  EXPECT_EQ(TConnection::Destroyed, 2);
}

}  // namespace
}  // namespace zp
