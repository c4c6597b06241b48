#include "foundation/threads/thread_manager.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
std::mutex gManLock;
TThreadManager* gBackgroundThreadMan = nullptr;
}  // namespace

TThreadManager* BackgroundThreadMan() {
  std::lock_guard g(gManLock);
  if (!gBackgroundThreadMan) gBackgroundThreadMan = New<TThreadManager>();
  return gBackgroundThreadMan;
}

void BackgroundThreads_Init() {
  BackgroundThreadMan();
}

void BackgroundThreads_Finalize() {
  TThreadManager* m;
  {
    std::lock_guard g(gManLock);
    m = gBackgroundThreadMan;
    gBackgroundThreadMan = nullptr;
  }
  if (m) {
    try {
      m->Free();
    } catch (const std::exception& e) {
      Log(u"BackgroundThreads finalize: " + ExceptionText(e));
    }
  }
}

void TThreadManager::RegisterThread(TManagedThread* thread) {
  TObjectLockGuard g(this);
  FThreads.push_back(thread);
}

void TThreadManager::DeregisterThread(TManagedThread* thread) {
  TObjectLockGuard g(this);
  FThreads.erase(std::remove(FThreads.begin(), FThreads.end(), thread), FThreads.end());
}

LongInt TThreadManager::GetCount() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(FThreads.size());
}

TManagedThread* TThreadManager::GetThreads(LongInt index) {
  TObjectLockGuard g(this);
  if (index < 0 || index >= static_cast<LongInt>(FThreads.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FThreads[static_cast<size_t>(index)];
}

LongInt TThreadManager::GetCountReadyThreads() {
  TObjectLockGuard g(this);
  LongInt n = 0;
  for (auto* t : FThreads)
    if (t->GetReady()) ++n;
  return n;
}

LongInt TThreadManager::GetCountActiveThreads() {
  TObjectLockGuard g(this);
  return GetCount() - GetCountReadyThreads();
}

bool TThreadManager::HasThread(TManagedThread* thread) {
  TObjectLockGuard g(this);
  return std::find(FThreads.begin(), FThreads.end(), thread) != FThreads.end();
}

bool TThreadManager::HasThreadClass(const TClass& cls) {
  return ThreadClassCount(cls) > 0;
}

LongInt TThreadManager::ThreadClassCount(const TClass& cls) {
  TObjectLockGuard g(this);
  LongInt n = 0;
  for (auto* t : FThreads)
    if (t->InheritsFrom(cls)) ++n;
  return n;
}

bool TThreadManager::HasThreadName(const UnicodeString& name) {
  TObjectLockGuard g(this);
  for (auto* t : FThreads)
    if (t->GetName() == name) return true;
  return false;
}

void TThreadManager::AssertEmpty() {
  TObjectLockGuard g(this);
  if (!FThreads.empty())
    throw ECritical(FThreads.front()->ClassName() + u" still exists. and is " +
                    FThreads.front()->GetStatus());
}

void TThreadManager::TerminateAllThreads() {
  {
    TObjectLockGuard g(this);
    for (auto it = FThreads.rbegin(); it != FThreads.rend(); ++it) {
      (*it)->Thread->FreeOnTerminate = false;
      (*it)->Terminate();
    }
  }
  WaitForThreads();
}

void TThreadManager::WaitForThreads() {
  while (!ApplicationShutdown) {
    size_t n;
    TManagedThread* remembered = nullptr;
    {
      TObjectLockGuard g(this);
      n = FThreads.size();
      if (n == 0) return;
      TManagedThread* t = FThreads.front();
      if (t->GetOwner() == this) remembered = t;
      t->SetThreadManager(nullptr);
      if (remembered) t->Terminate();
    }
    if (static_cast<size_t>(GetCount()) > n)
      throw Exception(u"a thread was added whilst the thread manager was shutting down");
    if (remembered) {
      try {
        if (remembered->Thread->Suspended()) remembered->Thread->Start();
        remembered->WaitForConclusion();
      } catch (...) {
      }
      remembered->Free();
    }
    while (static_cast<size_t>(GetCount()) == n && !ApplicationShutdown) SleepEx(1, false);
  }
}

void TThreadManager::DetachAllThreads() {
  for (;;) {
    TManagedThread* t;
    {
      TObjectLockGuard g(this);
      if (FThreads.empty()) return;
      t = FThreads.back();
    }
    t->Detach();
    DeregisterThread(t);  // a thread detached earlier may still be listed
  }
}

std::vector<TThreadInfo> TThreadManager::GetManagedList() {
  TObjectLockGuard g(this);
  std::vector<TThreadInfo> r(FThreads.size());
  for (size_t i = 0; i < FThreads.size(); ++i) {
    TManagedThread* t = FThreads[i];
    try {
      r[i] = t->GetInfo();
    } catch (const Exception& e) {
      throw ECritical(u"Exception " + e.Message() + u" getting threadinfo from " + t->ClassName());
    }
    // A thread whose lock was busy stays listed as "blocked"; reading its status would wait for it.
    if (r[i].ThreadID != 0) r[i].Status = t->GetStatus();
    r[i].SignalDebug = t->GetSignalDebug();
  }
  return r;
}

std::vector<TThreadInfo> TThreadManager::GetUnmanagedList(bool) {
  return {};
}

std::vector<TThreadInfo> TThreadManager::GetInfoList() {
  auto r = GetManagedList();
  auto u = GetUnmanagedList(true);
  r.insert(r.end(), u.begin(), u.end());
  return r;
}

void TThreadManager::BeginDetach() {
  ShuttingDown = true;
  TerminateAllThreads();
  DetachAllThreads();
  inherited::BeginDetach();
}

}  // namespace zp
