#include "foundation/threads/gui_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "foundation/platform/critical_section.h"
#include "foundation/platform/system_info.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

// A call waiting for the GUI thread. A synchronous call carries a completion the poster waits on.
struct TGUICall {
  TGUIProc Proc;
  bool Sync = false;
  const void* Owner = nullptr;
  bool Withdrawn = false;
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  std::exception_ptr Failure;
};

struct TGUIQueueState {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<std::shared_ptr<TGUICall>> Calls;
};

TGUIQueueState& State() {
  static TGUIQueueState* s = new TGUIQueueState();  // lives to the end of the process
  return *s;
}

// On Linux the process's first thread has the process id as its thread id.
std::atomic<NativeUInt> gGUIThreadID{static_cast<NativeUInt>(GetCurrentProcessID())};

std::atomic<TGUIWakeHook> gWakeHook{nullptr};

void Post(const std::shared_ptr<TGUICall>& call) {
  TGUIQueueState& s = State();
  {
    std::lock_guard g(s.Lock);
    s.Calls.push_back(call);
  }
  s.Arrived.notify_all();
  if (TGUIWakeHook wake = gWakeHook.load(std::memory_order_acquire)) wake();
}

void RunCall(const std::shared_ptr<TGUICall>& call) {
  std::exception_ptr failure;
  try {
    call->Proc();
  } catch (...) {
    failure = std::current_exception();
  }
  if (call->Sync) {
    {
      std::lock_guard g(call->Lock);
      // The only reference goes to the waiter, which frees the exception after handling it: the
      // exception object is never freed by one thread while another still reads it.
      call->Failure = std::move(failure);
      call->Finished = true;
    }
    call->Done.notify_all();
  }
  // A failing queued call has nobody to report to; it is dropped like the class library does.
}

// Lets the poster of a withdrawn call go on without the call having run.
void Withdraw(const std::shared_ptr<TGUICall>& call) {
  {
    std::lock_guard g(call->Lock);
    call->Withdrawn = true;
    call->Finished = true;
  }
  call->Done.notify_all();
}

}  // namespace

NativeUInt GetGUIThreadID() {
  return gGUIThreadID.load();
}
void SetGUIThreadID(NativeUInt id) {
  gGUIThreadID = id;
}
bool IsGUIThread() {
  return GetCurrentThreadID() == gGUIThreadID.load();
}

void Synchronize(const TGUIProc& proc) {
  Synchronize(proc, nullptr);
}

bool Synchronize(const TGUIProc& proc, const void* owner) {
  if (IsGUIThread()) {
    proc();
    return true;
  }
  auto call = std::make_shared<TGUICall>();
  call->Proc = proc;
  call->Sync = true;
  call->Owner = owner;
  Post(call);
  std::unique_lock g(call->Lock);
  call->Done.wait(g, [&] { return call->Finished; });
  if (call->Withdrawn) return false;
  if (std::exception_ptr failure = std::move(call->Failure)) {
    g.unlock();
    std::rethrow_exception(failure);
  }
  return true;
}

void Queue(TGUIProc proc) {
  if (IsGUIThread()) {
    proc();
    return;
  }
  auto call = std::make_shared<TGUICall>();
  call->Proc = std::move(proc);
  Post(call);
}

bool CheckSynchronize(Int64 timeoutMs) {
  return CheckSynchronize(timeoutMs, nullptr);
}

bool CheckSynchronize(Int64 timeoutMs, const void* withdrawOwner) {
  if (!IsGUIThread()) return false;
  TGUIQueueState& s = State();
  std::deque<std::shared_ptr<TGUICall>> batch, withdrawn;
  {
    std::unique_lock g(s.Lock);
    if (s.Calls.empty() && timeoutMs > 0)
      s.Arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !s.Calls.empty(); });
    // Sorted under the one lock, so a call the owner posts meanwhile is either withdrawn or left for
    // the next pass, never run.
    for (auto& c : s.Calls)
      (withdrawOwner && c->Sync && c->Owner == withdrawOwner ? withdrawn : batch).push_back(std::move(c));
    s.Calls.clear();
  }
  for (auto& c : withdrawn) Withdraw(c);
  for (auto& c : batch) RunCall(c);
  return !batch.empty();
}

Int64 PendingGUICalls() {
  TGUIQueueState& s = State();
  std::lock_guard g(s.Lock);
  return static_cast<Int64>(s.Calls.size());
}

bool PumpGUIUntil(const std::function<bool()>& done, Int64 timeoutMs) {
  const Int64 start = GetTicker();
  for (;;) {
    CheckSynchronize(0);
    if (done()) return true;
    if (GetTicker() - start > timeoutMs) return false;
    CheckSynchronize(1);
  }
}

void SetGUIWakeHook(TGUIWakeHook hook) {
  gWakeHook.store(hook, std::memory_order_release);
}

}  // namespace zp
