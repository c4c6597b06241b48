// TThreadManager: a registry of managed threads. Every managed thread registers with one manager when
// it is made (the global background manager unless its creator names another) and leaves it when it
// is detached. The manager answers questions about its threads, gives snapshots of their information
// blocks for the thread watcher, and at its destruction terminates and waits for all its threads.
#pragma once

#include <vector>

#include "foundation/threads/managed_thread.h"

namespace zp {

class TThreadManager : public TSharedObject {
  ZP_CLASS(TThreadManager, TSharedObject)
 public:
  // Read and write locks both map onto the object's single lock.
  void LockRead() { Lock(); }
  void UnlockRead() { Unlock(); }
  void LockWrite() { Lock(); }
  void UnlockWrite() { Unlock(); }

  void RegisterThread(TManagedThread* thread);
  void DeregisterThread(TManagedThread* thread);
  LongInt GetCount();
  TManagedThread* GetThreads(LongInt index);
  LongInt GetCountReadyThreads();
  LongInt GetCountActiveThreads();
  bool HasThread(TManagedThread* thread);
  bool HasThreadClass(const TClass& cls);
  LongInt ThreadClassCount(const TClass& cls);
  bool HasThreadName(const UnicodeString& name);
  void AssertEmpty();
  void TerminateAllThreads();
  void WaitForThreads();
  void DetachAllThreads();
  std::vector<TThreadInfo> GetManagedList();
  std::vector<TThreadInfo> GetUnmanagedList(bool managed);
  std::vector<TThreadInfo> GetInfoList();

  // Destruction: terminates and waits for every thread, then detaches them (the Free pipeline).
  void BeginDetach() override;

  std::atomic<bool> ShuttingDown{false};

 private:
  std::vector<TManagedThread*> FThreads;
};

// The process-wide manager, created on first use.
TThreadManager* BackgroundThreadMan();
// Start and stop of the "BackgroundThreads" unit.
void BackgroundThreads_Init();
void BackgroundThreads_Finalize();

}  // namespace zp
