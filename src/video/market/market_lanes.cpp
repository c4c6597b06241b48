// Jobs of one publish or install run side by side on a few pooled queue threads, while the caller's
// thread waits for them and reports their summed progress and polls the stop.
#include <algorithm>
#include <atomic>

#include "foundation/platform/system_info.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"
#include "video/market/market_internal.h"

namespace zp::mkt {

namespace {
std::atomic<int> GLanes{0};
}  // namespace

int LaneCount() {
  const int set = GLanes.load();
  if (set > 0) return set;
  return static_cast<int>(std::clamp<Int64>(GetOnlineProcessorCount(), 1, kMktInFlight));
}

}  // namespace zp::mkt

namespace zp {

void MktSetLaneCount(int lanes) {
  mkt::GLanes = lanes;
}

}  // namespace zp

namespace zp::mkt {

TLanes::TLanes(int lanes, const TMktProgressProc& progress, const TMktCancelFunc& cancel, Int64 total)
    : FProgress(progress), FCancel(cancel), FTotal(total) {
  if (!TPM()) lanes = 1;
  for (int i = 1; i < lanes; ++i) {
    TSimpleQueue* q = TPM()->NeedThread<TSimpleQueue>(nullptr);
    if (!q) break;
    q->SetName(u"Market lane");
    q->Start();
    FQueues.push_back(q);
  }
  FIdle = static_cast<int>(FQueues.size());
}

TLanes::~TLanes() {
  {
    std::unique_lock<std::mutex> g(FLock);
    FStop = true;
    FHalt = true;
    FWaiting.clear();
    FChanged.wait(g, [&] { return FIdle == static_cast<int>(FQueues.size()); });
  }
  for (TSimpleQueue* q : FQueues) {
    if (!q->IsShutDown()) q->Stop(false);
    q->WaitForFinish();
    if (TPM()) TPM()->NoNeedThread(q);
  }
}

size_t TLanes::Add(TJob job) {
  std::unique_lock<std::mutex> g(FLock);
  const size_t index = FJobs.size();
  FJobs.push_back(std::make_unique<TSlot>());
  FJobs.back()->Job = std::move(job);
  FWaiting.push_back(index);
  // A lane that is idle is woken; a busy one takes the job when it is through with its own.
  for (size_t i = 0; i < FQueues.size() && FIdle > 0; ++i)
    if (!FBusy.count(i)) {
      FBusy.insert(i);
      --FIdle;
      TLanes* self = this;
      auto token = std::make_shared<TLaneToken>(self, i);
      FQueues[i]->QueueAnonymous(true, [self, token] {
        token->Ran = true;
        self->LaneLoop(token->Lane);
      });
      break;
    }
  return index;
}

TLanes::TLaneToken::~TLaneToken() {
  // A lane item dropped by its queue (shut down before it ran) gives the lane back; the caller then
  // runs the waiting jobs itself.
  if (Ran) return;
  std::lock_guard<std::mutex> g(Owner->FLock);
  Owner->FBusy.erase(Lane);
  ++Owner->FIdle;
  Owner->FChanged.notify_all();
}

TLanes::TSlot* TLanes::TakeWaiting() {
  if (FStop || FWaiting.empty()) return nullptr;
  TSlot* slot = FJobs[FWaiting.front()].get();
  FWaiting.pop_front();
  slot->Running = true;
  return slot;
}

void TLanes::LaneLoop(size_t lane) {
  std::unique_lock<std::mutex> g(FLock);
  // The slot is taken under the lock: the caller may be adding jobs (growing the list) meanwhile.
  for (TSlot* slot; (slot = TakeWaiting()) != nullptr;) {
    g.unlock();
    Run(*slot, false);
    g.lock();
  }
  FBusy.erase(lane);
  ++FIdle;
  FChanged.notify_all();
}

void TLanes::Run(TSlot& slot, bool here) {
  Int64 done = 0;
  // A lane's progress is handed to the caller's thread; on the caller's thread it is reported at once.
  TMktProgressProc progress = [this, &slot, here](const UnicodeString& text, Int64 d, Int64) {
    Int64 now = 0;
    {
      std::lock_guard<std::mutex> g(FLock);
      FBase += d - slot.Done;
      slot.Done = d;
      now = FBase;
      if (!here) {
        FText = text;
        FReport = true;
        FChanged.notify_all();
      }
    }
    if (here) Report(FProgress, text, now, FTotal);
  };
  // On the caller's thread the caller's own stop is asked too; a lane asks only for the stop the
  // caller's thread hands on.
  TMktCancelFunc cancel = [this, here] { return FHalt.load() || (here && FCancel && FCancel()); };
  std::exception_ptr failure;
  try {
    slot.Job(progress, cancel, done);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard<std::mutex> g(FLock);
  if (!failure) {
    FBase += done - slot.Done;
    slot.Done = done;
  }
  slot.Running = false;
  slot.Finished = true;
  if (failure && !FFailure && !FHalt.load()) {
    // The first failure stops the other jobs; theirs ("Stopped") are not the cause.
    FFailure = failure;
    FHalt = true;
  }
  FChanged.notify_all();
}

void TLanes::WaitFor(size_t index) {
  std::unique_lock<std::mutex> g(FLock);
  for (;;) {
    if (FFailure) {
      WaitIdle(g);
      std::rethrow_exception(FFailure);
    }
    if (FJobs[index]->Finished) {
      ReportNow(g);
      // A stop asked for meanwhile (from the progress, say) holds before the caller goes on.
      g.unlock();
      CheckCancel(FCancel);
      return;
    }
    // The caller's thread is one of the lanes: it takes the next job that no lane has taken yet.
    if (TSlot* next = TakeWaiting()) {
      g.unlock();
      Run(*next, true);
      g.lock();
      continue;
    }
    FChanged.wait(g);
    ReportNow(g);
    if (!FHalt.load()) {
      g.unlock();
      const bool stop = ApplicationShutdown.load() || (FCancel && FCancel());
      g.lock();
      if (stop && !FHalt.load()) {
        FHalt = true;
        FStopped = true;
      }
    }
    if (FStopped) {
      WaitIdle(g);
      throw EMarket(u"Stopped");
    }
  }
}

void TLanes::WaitAll() {
  for (size_t i = 0; i < Count(); ++i) WaitFor(i);
}

void TLanes::AddDone(Int64 bytes, const UnicodeString& text) {
  Int64 now = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    FBase += bytes;
    now = FBase;
  }
  Report(FProgress, text, now, FTotal);
}

size_t TLanes::Count() {
  std::lock_guard<std::mutex> g(FLock);
  return FJobs.size();
}

void TLanes::WaitIdle(std::unique_lock<std::mutex>& g) {
  FHalt = true;
  FWaiting.clear();
  FChanged.wait(g, [&] {
    for (const auto& s : FJobs)
      if (s->Running) return false;
    return true;
  });
}

void TLanes::ReportNow(std::unique_lock<std::mutex>& g) {
  if (!FReport) return;
  FReport = false;
  const UnicodeString text = FText;
  const Int64 done = FBase;
  g.unlock();
  Report(FProgress, text, done, FTotal);
  g.lock();
}

}  // namespace zp::mkt
