// Turns of a side-by-side benchmark: k operations of one side, timed, on the calling thread (Turn) or
// on a thread of its own (TTurnThread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/base/types.h"

namespace zp::bench {

using TTurnClock = std::chrono::steady_clock;

// k operations of one side (side(i) for i in [from, from + k), or side() when it takes no index),
// timed on the calling thread.
template <class Side>
auto Turn(Side& side) {
  return [&side](Int64 from, Int64 k) {
    const auto t0 = TTurnClock::now();
    for (Int64 i = from; i < from + k; ++i) {
      if constexpr (std::is_invocable_v<Side&, Int64>)
        side(i);
      else
        side();
    }
    return TTurnClock::now() - t0;
  };
}

// A thread of its own for the reference's turns: the caller hands it a turn and waits until it is
// done. A client of ours that spins for a moment while it waits for an answer (net/receive_spin.h)
// makes its processor look busy, and the kernel places the threads a client wakes by how busy the
// client's processor looks: a reference run by the same thread would have its peer placed by our
// client's spins, and its figure would then say nothing of the reference.
class TTurnThread {
 public:
  TTurnThread() : FThread([this] { Loop(); }) {}
  ~TTurnThread() {
    {
      std::lock_guard g(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TTurnThread(const TTurnThread&) = delete;
  TTurnThread& operator=(const TTurnThread&) = delete;

  // Runs job on the thread and returns when it has returned.
  void Run(std::function<void()> job) {
    std::unique_lock l(FLock);
    FJob = std::move(job);
    const Int64 ticket = ++FPosted;
    FWake.notify_all();
    FWake.wait(l, [&] { return FDone == ticket; });
  }
  // A turn of side (as Turn), timed on the thread.
  template <class Side>
  auto Timed(Side& side) {
    return [this, &side](Int64 from, Int64 k) {
      TTurnClock::duration d{};
      Run([&] { d = Turn(side)(from, k); });
      return d;
    };
  }

 private:
  void Loop() {
    std::unique_lock l(FLock);
    for (;;) {
      FWake.wait(l, [&] { return FStop || FPosted != FDone; });
      if (FPosted != FDone) {
        std::function<void()> job = std::move(FJob);
        l.unlock();
        job();
        l.lock();
        FDone = FPosted;
        FWake.notify_all();
        continue;
      }
      if (FStop) return;
    }
  }
  std::mutex FLock;
  std::condition_variable FWake;
  std::function<void()> FJob;
  Int64 FPosted = 0, FDone = 0;
  bool FStop = false;
  std::thread FThread;
};

}  // namespace zp::bench
