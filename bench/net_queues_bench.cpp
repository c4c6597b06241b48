// The network layer's containers beside plain standard-library equivalents:
// - 16 MiB through a byte ring from one producer thread to one consumer thread, vs. a std::mutex +
//   std::deque of 4 KiB chunks with a condition variable;
// - 16 MiB in 8 KiB chunks through a data queue, vs. the same mutex + deque queue;
// - a lock queue handed between 4 threads (1000 takes each), vs. std::mutex;
// - 100,000 fat messages posted by one thread and drained by another, vs. a mutex + deque of closures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/objects/holders.h"
#include "net/byte_ring.h"
#include "net/fat_messages.h"
#include "net/lock_queues.h"

namespace zp {
namespace {

// Moves the same load through the network layer's queues and locks and through standard-library
// counterparts, one benchmark for each. The transfer rows start a producer thread and consume on
// the benchmark thread until the byte or message count is reached, so a lost item would leave the
// consumer looping or blocked. Containers and threads are created inside the timed loop, except in
// the two uncontended lock rows, so their setup is part of the figure. A producer is joined before
// the queue it refers to goes out of scope.
constexpr Int64 kBytes = 16 << 20;
constexpr Int64 kPiece = 4096;

// The reference: a mutex + deque of byte chunks with a condition variable for the reader.
class TRefQueue {
 public:
  // The inner scope releases the mutex before the notify, so the woken reader does not run
  // straight into a lock still held here.
  void Push(std::vector<Byte> b) {
    {
      std::lock_guard g(FLock);
      FItems.push_back(std::move(b));
    }
    FCV.notify_one();
  }
  // Testing the predicate under the lock covers both spurious wake-ups and a chunk pushed before
  // the wait began. There is no timeout or closed state, so a caller must pop no more chunks than
  // are pushed.
  std::vector<Byte> Pop() {
    std::unique_lock g(FLock);
    FCV.wait(g, [this] { return !FItems.empty(); });
    auto b = std::move(FItems.front());
    FItems.pop_front();
    return b;
  }

 private:
  std::mutex FLock;
  std::condition_variable FCV;
  std::deque<std::vector<Byte>> FItems;
};

void BM_RingSPSC(benchmark::State& state) {
  for (auto _ : state) {
    TOwned<net::TRingBuffer> ring(New<net::TRingBuffer>());
    std::thread producer([&] {
      std::vector<Byte> piece(kPiece, 7);
      Int64 sent = 0;
      while (sent < kBytes) {
        // The ring may take fewer bytes than offered, so sent advances by the returned count.
        // Restarting from the front of piece is fine because its bytes are all 7. The min keeps
        // the total at exactly kBytes.
        const Int64 n = ring->BufferData(piece.data(), std::min(kPiece, kBytes - sent));
        sent += n;
        // Waits only after a call that stored nothing. The loop then tries again whatever the
        // wait's outcome, so a timeout costs one more attempt and no data.
        if (n == 0) ring->WaitForSpace(kPiece, 1000);
      }
    });
    std::vector<Byte> buf(kPiece);
    Int64 got = 0;
    while (got < kBytes) {
      const Int64 n = ring->GetData(buf.data(), kPiece);
      got += n;
      if (n == 0) ring->WaitForData(1000);
    }
    producer.join();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_RefQueueSPSC(benchmark::State& state) {
  const Int64 piece = state.range(0);
  for (auto _ : state) {
    TRefQueue q;
    std::thread producer([&] {
      // Pushes 4096 chunks at a piece of 4096 and 2048 at 8192. Each chunk is a newly allocated
      // vector, and that allocation is part of the reference's cost.
      for (Int64 sent = 0; sent < kBytes; sent += piece)
        q.Push(std::vector<Byte>(static_cast<size_t>(piece), 7));
    });
    std::vector<Byte> buf(static_cast<size_t>(piece));
    for (Int64 got = 0; got < kBytes;) {
      auto b = q.Pop();
      // Copies into a buffer that is reused, as the ring and data queue rows do, so the reference
      // also pays for the copy out.
      std::memcpy(buf.data(), b.data(), b.size());
      got += static_cast<Int64>(b.size());
    }
    producer.join();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_DataQueue8K(benchmark::State& state) {
  constexpr LongInt chunk = 8192;
  for (auto _ : state) {
    TOwned<TDataQueue> q(New<TDataQueue>());
    std::thread producer([&] {
      std::vector<Byte> piece(chunk, 7);
      for (Int64 sent = 0; sent < kBytes; sent += chunk) q->Enqueue(piece.data(), chunk);
    });
    std::vector<Byte> buf(chunk);
    for (Int64 got = 0; got < kBytes;) {
      // Progress follows the returned count rather than the size asked for; zero means nothing was
      // ready, and the loop waits before asking again.
      const LongInt n = q->Dequeue(buf.data(), chunk);
      got += n;
      if (n == 0) q->WaitForData(1000);
    }
    producer.join();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

constexpr int kTakes = 1000;

void BM_LockQueueHandOver4(benchmark::State& state) {
  for (auto _ : state) {
    TOwned<TlockQueue> q(New<TlockQueue>());
    // A plain integer shared by four threads, so the queue's lock is all that keeps the increments
    // apart. It ends at 4 * 1000 = 4000.
    Int64 counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&] {
        for (int i = 0; i < kTakes; ++i) {
          // The returned lock object identifies this take and must be handed back to UnlockLock by
          // the same pass.
          TLock* l = q->GetLock();
          ++counter;
          q->UnlockLock(l);
        }
      });
    for (auto& t : ts) t.join();
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * 4 * kTakes);
}

void BM_StdMutex4(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex m;
    Int64 counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&] {
        for (int i = 0; i < kTakes; ++i) {
          std::lock_guard g(m);
          ++counter;
        }
      });
    for (auto& t : ts) t.join();
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * 4 * kTakes);
}

void BM_LockQueueUncontended(benchmark::State& state) {
  TOwned<TlockQueue> q(New<TlockQueue>());
  for (auto _ : state) q->UnlockLock(q->GetLock());
  state.SetItemsProcessed(state.iterations());
}

void BM_StdMutexUncontended(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int kMessages = 100000;

void BM_FatQueuePostDrain(benchmark::State& state) {
  for (auto _ : state) {
    IFatMessageQueue q = MakeHolder<TFatMessageQueue>(New<TFatMessageQueue>());
    int handled = 0;
    // Does nothing on a post, because the draining loop below polls and yields instead of waiting
    // for a signal.
    q->o()->OnPosted = [] {};
    // Counts the message and returns true, since handled is at least 1 after the increment. The
    // draining loop ends on this count.
    q->o()->OnMessage = [&](TFatMessageQueue*, const IFatMessage&) { return ++handled > 0; };
    std::thread producer([&] {
      for (int i = 0; i < kMessages; ++i) q->o()->QuickPost(u"Tick", {u"1"});
    });
    while (handled < kMessages)
      if (!q->o()->ProcessNextMessage()) std::this_thread::yield();
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_RefClosureQueue(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex m;
    std::deque<std::function<void()>> items;
    int handled = 0;
    std::thread producer([&] {
      for (int i = 0; i < kMessages; ++i) {
        std::u16string name = u"Tick";
        std::vector<std::u16string> params{u"1"};
        // The strings are built before the lock is taken, but the closure's copies of them are
        // made while it is held.
        std::lock_guard g(m);
        // Adds exactly 1 per closure: "Tick" has 4 characters and there is 1 parameter, and 5 > 0
        // is true.
        items.emplace_back(
            [&handled, name, params] { handled += static_cast<int>(name.size() + params.size()) > 0; });
      }
    });
    while (handled < kMessages) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard g(m);
        // Takes the whole backlog in one short lock, so the closures run without blocking the
        // producer. Only this thread changes handled, which is why it needs no lock.
        batch.swap(items);
      }
      if (batch.empty()) std::this_thread::yield();
      for (auto& f : batch) f();
    }
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Real time is used where other threads share the work, since the default CPU time covers the
// benchmark thread alone and would miss theirs.
BENCHMARK(BM_RingSPSC)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefQueueSPSC)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DataQueue8K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefQueueSPSC)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockQueueHandOver4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdMutex4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockQueueUncontended);
BENCHMARK(BM_StdMutexUncontended);
BENCHMARK(BM_FatQueuePostDrain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefClosureQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
