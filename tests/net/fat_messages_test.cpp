#include "net/fat_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"
#include "support/test_env.h"

namespace zp {
namespace {

using Queue = IFatMessageQueue;

Queue NewQueue() {
  return MakeHolder<TFatMessageQueue>(New<TFatMessageQueue>());
}

// A queue with a listener that counts posts and a handler that records the names it gets.
struct TRecorder {
  std::vector<UnicodeString> Names;
  std::atomic<int> Posts{0};
  void Attach(TFatMessageQueue* q, bool take = true) {
    q->OnPosted = [this] { ++Posts; };
    q->OnMessage = [this, take](TFatMessageQueue*, const IFatMessage& m) {
      Names.push_back(m->o()->Name);
      return take;
    };
  }
};

void Drain(TFatMessageQueue* q) {
  while (q->ProcessNextMessage()) {
  }
}

TEST(FatMessages, OrderIsKeptAlsoForAPostDuringAssimilation) {
  Queue q = NewQueue();
  TRecorder r;
  r.Attach(q->o());
  EXPECT_FALSE(q->o()->ProcessNextMessage());
  q->o()->QuickPost(u"A");
  q->o()->QuickPost(u"B");
  // C arrives while the consumer is assimilating: the producer holds the incoming lock, so the
  // consumer's try fails and it hands out what it already has; C comes on a later call.
  std::atomic<bool> holding{false}, release{false};
  q->o()->OnPosted = [&] {
    holding = true;
    while (!release.load()) std::this_thread::yield();
  };
  std::thread producer([&] { q->o()->QuickPost(u"C"); });
  ASSERT_TRUE(test::WaitUntil([&] { return holding.load(); }));
  EXPECT_FALSE(q->o()->AssimilateIncoming());
  EXPECT_FALSE(q->o()->ProcessNextMessage());  // A and B are still in the incoming list
  release = true;
  producer.join();
  r.Attach(q->o());
  Drain(q->o());
  EXPECT_EQ(r.Names, (std::vector<UnicodeString>{u"A", u"B", u"C"}));
}

TEST(FatMessages, PauseHoldsMessagesBack) {
  Queue q = NewQueue();
  TRecorder r;
  r.Attach(q->o());
  q->o()->SetPause(true);
  q->o()->QuickPost(u"one", {u"1"});
  q->o()->QuickPost(u"two");
  EXPECT_FALSE(q->o()->ProcessNextMessage());
  EXPECT_EQ(q->o()->PendingCount(), 2);
  const int before = r.Posts;
  q->o()->SetPause(false);  // tells the listener that messages may be waiting
  EXPECT_EQ(r.Posts, before + 1);
  Drain(q->o());
  EXPECT_EQ(r.Names, (std::vector<UnicodeString>{u"one", u"two"}));
}

TEST(FatMessages, WithoutAListenerPostsAreDropped) {
  Queue q = NewQueue();
  q->o()->QuickPost(u"lost");
  EXPECT_EQ(q->o()->PendingCount(), 0);
  EXPECT_FALSE(q->o()->ProcessNextMessage());
  // Send needs no listener.
  int got = 0;
  q->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage&) { return ++got > 0; };
  EXPECT_TRUE(q->o()->QuickSend(u"direct"));
  EXPECT_EQ(got, 1);
}

TEST(FatMessages, HasDupClassIgnoresCaseInBothLists) {
  Queue q = NewQueue();
  TRecorder r;
  r.Attach(q->o());
  q->o()->QuickPost(u"JukeboxChange");
  EXPECT_TRUE(q->o()->HasDupClass(u"jukeboxchange"));  // in the incoming list
  q->o()->QuickPost(u"Other");
  ASSERT_TRUE(q->o()->AssimilateIncoming());
  EXPECT_TRUE(q->o()->HasDupClass(u"JUKEBOXCHANGE"));  // now in the working list
  EXPECT_FALSE(q->o()->HasDupClass(u"Missing"));
  EXPECT_TRUE(q->o()->ProcessNextMessage());
  EXPECT_FALSE(q->o()->HasDupClass(u"jukeboxchange"));
}

TEST(FatMessages, SendStopsAtATakingHandlerElseReachesEverySubQueue) {
  Queue root = NewQueue();
  Queue a = root->o()->NewSubQueue(), b = root->o()->NewSubQueue();
  TRecorder ra, rb;
  ra.Attach(a->o(), false);
  rb.Attach(b->o(), true);
  std::vector<const TFatMessage*> seen;
  a->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage& m) {
    seen.push_back(m->o());
    return false;
  };
  b->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage& m) {
    seen.push_back(m->o());
    return true;
  };
  IFatMessage m = TFatMessageQueue::NewMessage();
  m->o()->Name = u"x";
  EXPECT_TRUE(root->o()->Send(m));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], m->o());  // the same message, no copy
  EXPECT_EQ(seen[1], m->o());
  root->o()->OnMessage = [](TFatMessageQueue*, const IFatMessage&) { return true; };
  seen.clear();
  EXPECT_TRUE(root->o()->Send(m));
  EXPECT_TRUE(seen.empty());
  // Released sub-queues are gone from the parent.
  root->o()->OnMessage = nullptr;
  b = nullptr;
  EXPECT_EQ(root->o()->SubQueueCount(), 1);
  EXPECT_FALSE(root->o()->Send(m));
  EXPECT_EQ(seen.size(), 1u);
}

TEST(FatMessages, BroadcastGivesEachOfFiveQueuesItsOwnCopy) {
  Queue root = NewQueue();
  Queue a = root->o()->NewSubQueue(), b = root->o()->NewSubQueue();
  Queue a1 = a->o()->NewSubQueue(), b1 = b->o()->NewSubQueue();
  Queue silent = a1->o()->NewSubQueue();  // no listener: keeps nothing
  std::map<TFatMessageQueue*, std::vector<const TFatMessage*>> got;
  for (Queue* q : {&root, &a, &b, &a1, &b1}) {
    (*q)->o()->OnPosted = [] {};
    (*q)->o()->OnMessage = [&got](TFatMessageQueue* self, const IFatMessage& m) {
      got[self].push_back(m->o());
      EXPECT_EQ(m->o()->Params, std::vector<UnicodeString>{u"p"});
      return true;
    };
  }
  IFatMessage m = TFatMessageQueue::NewMessage();
  m->o()->Name = u"Hello";
  m->o()->Params = {u"p"};
  root->o()->Broadcast(m);
  EXPECT_EQ(silent->o()->PendingCount(), 0);
  std::vector<const TFatMessage*> all;
  for (Queue* q : {&root, &a, &b, &a1, &b1}) {
    EXPECT_EQ((*q)->o()->PendingCount(), 1);
    Drain((*q)->o());
    ASSERT_EQ(got[(*q)->o()].size(), 1u);
    all.push_back(got[(*q)->o()][0]);
  }
  EXPECT_EQ(all[0], m->o());  // the root posts the message itself, the others copies
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
}

TEST(FatMessages, QuickBroadcastGoesToTheMainQueue) {
  const Queue main = MMQ();
  ASSERT_TRUE(main);
  ASSERT_EQ(MainMessageQueue()->o(), main->o());
  Queue sub = main->o()->NewSubQueue();
  TRecorder r;
  r.Attach(sub->o());
  main->o()->OnPosted = [] {};
  sub->o()->QuickBroadcast(u"ToAll", {u"1"});  // called on the sub-queue, starts at the main queue
  EXPECT_EQ(main->o()->PendingCount(), 1);
  Drain(sub->o());
  EXPECT_EQ(r.Names, std::vector<UnicodeString>{u"ToAll"});
  Drain(main->o());
  main->o()->OnPosted = nullptr;
}

// Four producers and one consumer: every message arrives once, each producer's in its own order.
TEST(FatMessages, FourProducersOneConsumer) {
  Queue q = NewQueue();
  std::atomic<int> posted{0};
  q->o()->OnPosted = [&] { ++posted; };
  std::map<UnicodeString, int> lastSeen;
  int count = 0;
  bool ordered = true;
  q->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage& m) {
    const int n = static_cast<int>(StrToInt(m->o()->Params[0]));
    auto it = lastSeen.find(m->o()->Name);
    if (it != lastSeen.end() && it->second >= n) ordered = false;
    lastSeen[m->o()->Name] = n;
    ++count;
    return true;
  };
  constexpr int perProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i) q->o()->QuickPost(u"P" + IntToStr(p), {IntToStr(i)});
    });
  while (count < 4 * perProducer) {
    if (!q->o()->ProcessNextMessage()) std::this_thread::yield();
  }
  for (auto& t : producers) t.join();
  Drain(q->o());
  EXPECT_EQ(count, 4 * perProducer);
  EXPECT_EQ(posted.load(), 4 * perProducer);
  EXPECT_TRUE(ordered);
}

}  // namespace
}  // namespace zp
