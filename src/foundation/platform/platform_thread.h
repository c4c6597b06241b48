// TThread: the one wrapper around an operating-system thread (pthreads). A thread is created
// suspended with a 4 MiB stack and waits at a start gate until Start; Terminate only raises the
// Terminated flag that Execute polls; WaitFor joins; a FreeOnTerminate thread deletes itself after
// Execute. This is the only place of the code base that creates operating-system threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "foundation/base/types.h"

namespace zp {

using TThreadMethod = std::function<void()>;

class TThread {
 public:
  static constexpr size_t DefaultStackSize = 4194304;

  // Creates the operating-system thread, suspended at its start gate. Raises EOSError when the
  // system refuses to create it.
  explicit TThread(size_t stackSize = DefaultStackSize);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates and joins a thread that is still running; a suspended thread is released without
  // running Execute. Must not run on the thread itself.
  virtual ~TThread();

  // Opens the start gate: Execute runs. Further calls do nothing.
  void Start();
  void Resume() { Start(); }
  // Sets Terminated; Execute is expected to poll it.
  virtual void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  bool Suspended() const { return !FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  // Waits until Execute has returned and the operating-system thread has ended (joined). On the
  // thread itself, or for a FreeOnTerminate thread, raises EThreadError.
  void WaitFor();
  NativeUInt ThreadID() const { return FThreadID; }
  // An exception that left Execute, kept for the owner.
  std::exception_ptr FatalException() const;

  std::atomic<bool> FreeOnTerminate{false};

  // The TThread running on the calling thread, or nullptr.
  static TThread* CurrentThread();

 protected:
  virtual void Execute() = 0;

 private:
  static void* Trampoline(void* arg);
  void Run();

  // The pthread_t, kept as its integer so that this header does not bring in the system headers.
  unsigned long FHandle{};
  NativeUInt FThreadID = 0;
  std::mutex FGate;
  std::condition_variable FGateCV;
  bool FGateOpen = false;
  bool FCancelled = false;
  bool FIdPublished = false;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::mutex FJoinLock;
  bool FJoined = false;
  mutable std::mutex FFatalLock;
  std::exception_ptr FFatal;
};

}  // namespace zp
