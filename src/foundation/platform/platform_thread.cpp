/*
 * Runs Execute on a pthread that exists from construction but is held at a gate guarded by FGate.
 * The constructor and Run shake hands over FGateCV: Run publishes the thread id, the constructor
 * returns, and Run sleeps until the gate opens. Start opens it for Execute, while WaitFor and the
 * destructor open a still closed gate with FCancelled set, so that Execute is skipped. FJoined,
 * guarded by FJoinLock, records that the handle has been joined or detached, which may happen only
 * once.
 */
#include "foundation/platform/platform_thread.h"

#include <pthread.h>

#include <cstring>
#include <type_traits>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/critical_section.h"

namespace zp {

static_assert(std::is_same_v<pthread_t, unsigned long>, "TThread keeps the pthread_t as an unsigned long");

namespace {
thread_local TThread* tCurrentThread = nullptr;
}

TThread::TThread(size_t stackSize) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  const int rc = pthread_create(&FHandle, &attr, &TThread::Trampoline, this);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno, so the text comes from rc.
  if (rc != 0) throw EOSError(u"Thread creation error: " + UTF8ToString(std::strerror(rc)));
  // The new thread publishes its id before it parks at the gate, so ThreadID is valid at once.
  std::unique_lock g(FGate);
  FGateCV.wait(g, [this] { return FIdPublished; });
}

TThread::~TThread() {
  {
    std::lock_guard g(FGate);
    if (!FGateOpen) {
      FCancelled = true;
      FGateOpen = true;
    }
    FGateCV.notify_all();
  }
  FTerminated = true;
  std::lock_guard j(FJoinLock);
  // A FreeOnTerminate thread gets here from its own Run, and a thread cannot join itself.
  if (!FJoined && !pthread_equal(FHandle, pthread_self())) {
    pthread_join(FHandle, nullptr);
    FJoined = true;
  }
}

void* TThread::Trampoline(void* arg) {
  static_cast<TThread*>(arg)->Run();
  return nullptr;
}

void TThread::Run() {
  {
    std::unique_lock g(FGate);
    FThreadID = GetCurrentThreadID();
    FIdPublished = true;
    FGateCV.notify_all();
    FGateCV.wait(g, [this] { return FGateOpen; });
    // A cancelled thread leaves here, so FFinished stays false and FreeOnTerminate is not acted
    // on.
    if (FCancelled) return;
  }
  tCurrentThread = this;
  try {
    Execute();
  } catch (...) {
    // An exception that escaped the thread's start function would end the whole process, so it is
    // stored for FatalException.
    std::lock_guard g(FFatalLock);
    FFatal = std::current_exception();
  }
  tCurrentThread = nullptr;
  if (FreeOnTerminate) {
    {
      // Detaching uses up the handle, and FJoined tells the destructor not to join it. The lock
      // must be released before the delete, because the destructor takes the same mutex and then
      // destroys it.
      std::lock_guard j(FJoinLock);
      FJoined = true;
      pthread_detach(FHandle);
    }
    FFinished = true;
    delete this;
    return;
  }
  FFinished = true;
}

void TThread::Start() {
  // Notified under the lock: a FreeOnTerminate thread may delete itself as soon as it runs.
  std::lock_guard g(FGate);
  if (FGateOpen) return;
  FGateOpen = true;
  FStarted = true;
  FGateCV.notify_all();
}

void TThread::Terminate() {
  FTerminated = true;
}

void TThread::WaitFor() {
  if (pthread_equal(FHandle, pthread_self())) throw EOSError(u"Cannot call WaitFor on the current thread");
  if (FreeOnTerminate) throw EOSError(u"Cannot call WaitFor on a thread that frees itself");
  std::lock_guard j(FJoinLock);
  if (FJoined) return;
  if (!FStarted) {
    // Never started: release the gate so that the thread can end without running Execute.
    std::lock_guard g(FGate);
    if (!FGateOpen) {
      FCancelled = true;
      FGateOpen = true;
    }
    FGateCV.notify_all();
  }
  // FJoinLock stays held during the join: a second waiter blocks on it and then returns through
  // the FJoined test.
  pthread_join(FHandle, nullptr);
  FJoined = true;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard g(FFatalLock);
  return FFatal;
}

TThread* TThread::CurrentThread() {
  return tCurrentThread;
}

}  // namespace zp
