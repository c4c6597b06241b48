// A test thread that runs posted steps one after another, so a test can hold a lock on a second thread
// across several steps and see whether a step is still blocked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace zp::test {

class TStepThread {
 public:
  TStepThread() : FThread([this] { Loop(); }) {}
  ~TStepThread() {
    {
      std::lock_guard g(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TStepThread(const TStepThread&) = delete;
  TStepThread& operator=(const TStepThread&) = delete;

  // Posts a step; the future is ready when it has run (and carries its exception).
  std::future<void> Post(std::function<void()> step) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(step));
    auto f = task->get_future();
    {
      std::lock_guard g(FLock);
      FSteps.emplace_back([task] { (*task)(); });
    }
    FWake.notify_all();
    return f;
  }
  // Runs a step and waits for it.
  void Run(std::function<void()> step) { Post(std::move(step)).get(); }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock g(FLock);
        FWake.wait(g, [this] { return FStop || !FSteps.empty(); });
        if (FSteps.empty()) return;
        step = std::move(FSteps.front());
        FSteps.pop_front();
      }
      step();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FSteps;
  bool FStop = false;
  std::thread FThread;
};

// True when the step has not finished within a short grace period (it is waiting for a lock).
inline bool StillBlocked(std::future<void>& f) {
  return f.wait_for(std::chrono::milliseconds(60)) != std::future_status::ready;
}

}  // namespace zp::test
