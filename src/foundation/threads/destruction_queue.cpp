#include "foundation/threads/destruction_queue.h"

#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
std::atomic<TDestructionQueue*> gDQ{nullptr};
}

TDestructionQueue* DQ() {
  return gDQ.load();
}

void TDestructionQueue::Init() {
  inherited::Init();
  Loop = true;
}

// Taken from the pool again, the queue cycles until stopped, as a new one does.
void TDestructionQueue::InitFromPool() {
  inherited::InitFromPool();
  Loop = true;
}

void TDestructionQueue::Add(TObject* obj) {
  if (!obj) {
    Log(this, u"Why are you adding a nil object to the DQ?");
    return;
  }
  std::lock_guard g(FLock);
  FIncoming.push_back(obj);
  SetHasWork(true);
}

Int64 TDestructionQueue::WorkCount() {
  std::lock_guard g(FLock);
  return static_cast<Int64>(FWorkList.size());
}

Int64 TDestructionQueue::IncomingCount() {
  std::lock_guard g(FLock);
  return static_cast<Int64>(FIncoming.size());
}

void TDestructionQueue::DoExecute() {
  inherited::DoExecute();
  TObject* obj = nullptr;
  {
    std::lock_guard g(FLock);
    if (FWorkList.empty()) {
      FWorkList.insert(FWorkList.end(), FIncoming.begin(), FIncoming.end());
      FIncoming.clear();
      SetHasWork(!FWorkList.empty());
      return;
    }
    obj = FWorkList.front();
    FWorkList.pop_front();
  }
  const UnicodeString cls = obj->ClassName();
  Log(u"DQ: Destroy " + cls);
  // One object's failing tear-down must not stop the queue: it is logged and the next one follows.
  try {
    if (auto* b = dynamic_cast<TBetterObject*>(obj)) b->Detach();
    obj->Free();
  } catch (const EAbort& e) {
    Log(u"DQ: " + cls + u" " + e.Message());
  } catch (const std::exception& e) {
    Log(u"DQ: exception while destroying " + cls + u": " + ExceptionText(e));
  } catch (...) {
    Log(u"DQ: unknown exception while destroying " + cls);
  }
}

void TDestructionQueue::Detach() {
  if (Detached) return;
  {
    std::lock_guard g(FLock);
    if (!FWorkList.empty())
      throw EDestructionQueueError(u"Cannot detach the destruction queue until its objects are destroyed.");
  }
  inherited::Detach();
}

void DestructionQueue_Init() {
  if (gDQ.load() || !TPM()) return;
  auto* q = TPM()->NeedThread<TDestructionQueue>(nullptr);
  q->SetStartingState();
  gDQ = q;
  q->BeginStart();
}

void DestructionQueue_Finalize() {
  TDestructionQueue* q = gDQ.load();
  if (!q) return;
  try {
    if (TPM()) {
      q->Stop(false);
      q->SafeWaitFor(0);
      TPM()->NoNeedThread(q);
    }
  } catch (const std::exception& e) {
    Log(u"DestructionQueue finalize: " + ExceptionText(e));
  }
  gDQ = nullptr;
}

void DestructionQueue_LateFinalize() {
  gDQ = nullptr;
}

}  // namespace zp
