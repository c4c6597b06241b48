// The destruction queue DQ: frees objects on a thread of its own, one per work cycle, in the order
// they were added, so that code which must not block can hand an object over and go on. A tear-down
// that raises is logged and the queue goes on with the next object.
#pragma once

#include <deque>
#include <mutex>

#include "foundation/threads/managed_thread.h"

namespace zp {

class TDestructionQueue : public TManagedThread {
  ZP_CLASS(TDestructionQueue, TManagedThread)
 public:
  void Init() override;
  void InitFromPool() override;
  // Hands an object over; nobody may use it afterwards.
  void Add(TObject* obj);
  // Raises EDestructionQueueError while objects wait in the work list.
  void Detach() override;
  Int64 WorkCount();
  Int64 IncomingCount();

 protected:
  void DoExecute() override;

 private:
  std::mutex FLock;  // guards both lists
  std::deque<TObject*> FWorkList;
  std::deque<TObject*> FIncoming;
};

// The global queue, or nullptr before start-up and after shutdown.
TDestructionQueue* DQ();
// The "DestructionQueue" unit.
void DestructionQueue_Init();
void DestructionQueue_Finalize();
void DestructionQueue_LateFinalize();

}  // namespace zp
