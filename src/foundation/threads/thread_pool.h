// The master thread pool TPM: the only source of managed threads. A caller asks for a thread of a
// class with NeedThread and gives it back with NoNeedThread. One TThreadPoolBase per class hands out
// resting threads and makes new ones; a cleaner thread moves given-back threads into the pool once
// their hand-back has finished and retires threads that rested longer than the pool's idle limit.
// A thread whose loop has ended (its work raised, or it was terminated) is never pooled or handed out
// again: the pool retires it and the next request gets a new thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

class TManagedThread;
class TExternalEventThread;

// A class reference to TManagedThread or one of its subclasses (what a pool serves).
using TManagedThreadClass = const TClass*;

struct TThreadPoolStats {
  NativeInt Active = 0;
  NativeInt Incoming = 0;
  NativeInt Pooled = 0;
};

class TThreadPoolBase : public TSharedObject {
  ZP_CLASS(TThreadPoolBase, TSharedObject)
 public:
  TManagedThread* BaseNeedThread(TObject* owner);
  void BaseNoNeedThread(TManagedThread* thread);
  // One cleaner step: moves finished incoming threads to Pooled and returns at most one thread to
  // retire (rested too long, or defunct), removed from the lists; nullptr when none or busy.
  TManagedThread* Clean();
  virtual void Clear() { MaxIdleTime = 1000; }
  // Removes the thread from Active, Incoming and Pooled.
  void ForceRemove(TManagedThread* thread);
  bool GetIsEmpty();
  NativeInt GetStats(NativeInt& incoming, NativeInt& active, NativeInt& pooled);
  TThreadPoolStats GetStats();
  UnicodeString GetStatMessage();
  void WakeAndFreeAllThreads(bool wait);
  bool Contains(TManagedThread* thread);

  std::atomic<Int64> MaxIdleTime{60000};
  TManagedThreadClass ThreadClass = nullptr;

 private:
  friend class TMAsterThreadPool;
  std::vector<TManagedThread*> FPooled;
  std::vector<TManagedThread*> FIncoming;
  std::vector<TManagedThread*> FActive;
};

class TMAsterThreadPool : public TSharedObject {
  ZP_CLASS(TMAsterThreadPool, TSharedObject)
 public:
  void Init() override;

  TManagedThread* NeedThread(const TClass& threadClass, TObject* owner);
  template <class T>
  T* NeedThread(TObject* owner);
  void NoNeedThread(TManagedThread* thread);
  TThreadPoolBase* NeedThreadPool(const TClass& threadClass);
  void ForceRemove(TManagedThread* thread);
  bool Clean();
  bool CheckTermList();
  Int64 CountAllThreads();
  UnicodeString GetStatusReport();
  void StartCleaner();
  void StopCleaner();
  void OnThreadExecute(TExternalEventThread* thread);
  void FreeWithThreads() { FreeEmptyPools = true; }
  void WakeAndFreeAllThreads();
  void Clear();
  // Terminates a thread and hands it to the term list, which frees it once its loop has ended.
  void Retire(TManagedThread* thread);
  Int64 TermListCount();
  // The cleaner thread, or nullptr (tests).
  TExternalEventThread* GetCleaner();

  // Destruction: stops the cleaner, retires and frees the resting threads, frees the pools.
  void BeginDetach() override;
  // Retires and frees every resting thread (parked in a pool, its run over) and frees the pools left
  // empty. Runs also once the application is shutting down: a resting thread wakes at once when it is
  // terminated, so none outlives the pool. Threads still handed out are left to end on their own.
  void FreeRestingThreads();

  std::atomic<bool> FreeEmptyPools{false};
  std::atomic<bool> Shutdown{false};
  std::atomic<bool> CleanerBlocked{false};

 private:
  std::vector<TThreadPoolBase*> FPools;
  std::mutex FTermLock;
  std::mutex FTermBusy;
  std::vector<TManagedThread*> FTermList;
  // Threads that gave themselves back once shutdown had begun: a thread cannot free (join) itself, so
  // they wait here until the pool ends, which joins and frees them (under FTermLock).
  std::vector<TManagedThread*> FSelfReturned;
  // Joins and frees the threads in FSelfReturned.
  void FreeSelfReturnedThreads();
  TExternalEventThread* FCleaner = nullptr;
};

// The global master pool; nullptr before start-up and after shutdown.
TMAsterThreadPool* TPM();
// Shutdown tracking stage: 0 normally, 1 while the master pool is freed, 2 after.
extern std::atomic<Int64> ThreadShutdownStage;

// The "ManagedThread" unit: start-up creates TPM and records the GUI thread; pre-finalisation sets
// ApplicationShutdown; finalisation frees TPM and sets Killed. Each runs once.
void ManagedThread_Init();
void ManagedThread_PreFinalize();
void ManagedThread_Finalize();
// Test seam: undoes the finalisation flags so that a test program can start the unit again.
void ManagedThread_ResetForTests();

template <class T>
T* TMAsterThreadPool::NeedThread(TObject* owner) {
  T* t = static_cast<T*>(NeedThread(T::StaticClass(), owner));
  t->SetStartingState();
  return t;
}

}  // namespace zp
