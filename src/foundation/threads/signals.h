// Signals: a manual-reset event object, TSignal (a flag that one thread sets or clears and any number
// of threads wait for with a time limit) and TManagedSignal, which refuses to be set, cleared or
// waited on from the wrong thread. Every wait is cut into bounded slices so that time limits,
// termination and application shutdown are noticed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/objects/shared_object.h"

namespace zp {

class TManagedThread;

enum TWaitResult : Byte { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Manual-reset event: a set stays set until reset and releases every waiter. Setting and resetting
// touch only the state while nobody waits; the lock and the wake-up are for waiters.
class TEvent {
 public:
  void SetEvent();
  void ResetEvent();
  // Waits up to ms milliseconds (negative: no limit).
  TWaitResult WaitFor(Int64 ms);
  bool IsSet();

 private:
  std::mutex FLock;
  std::condition_variable FCV;
  std::atomic<bool> FSet{false};
  std::atomic<int> FWaiters{0};  // threads inside WaitFor
};

// Polls done until it returns true or about micros microseconds have passed, pausing the processor
// between polls; the result is done's last answer. For hand-overs that usually complete within
// microseconds, where a sleep and a wake-up would cost more than the wait itself.
template <typename F>
bool SpinUntil(F&& done, Int64 micros) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

class TSignal : public TSharedObject {
  ZP_CLASS(TSignal, TSharedObject)
 public:
  void Init() override;
  void Detach() override;

  virtual bool WaitFor(NativeInt ms);
  virtual void Signal(bool value);
  bool WaitFor();
  void ResetSignal() { Signal(false); }
  bool IsSignaled() const { return FSignaled.load(); }
  NativeInt GetHandle();
  TEvent* Event() { return &FEvent; }

 private:
  static constexpr Int64 kReleaseSpinMicros = 20;
  bool Released();
  TEvent FEvent;
  std::atomic<bool> FSignaled{false};
};

// A thread-id field naming no thread.
constexpr NativeUInt NoThread = 4294967295u;

class TManagedSignal : public TSignal {
  ZP_CLASS(TManagedSignal, TSignal)
 public:
  void Init() override;
  bool WaitFor(NativeInt ms) override;
  void Signal(bool value) override;
  using TSignal::WaitFor;

  void OnlyForThisThread();
  void NotForThisThread();
  UnicodeString GetName() const;
  void SetName(const UnicodeString& s);

  std::atomic<NativeUInt> OnlySetBy{NoThread};
  std::atomic<NativeUInt> OnlyClearedBy{NoThread};
  std::atomic<NativeUInt> NotClearedBy{0};
  std::atomic<NativeUInt> NotSetBy{NoThread};
  std::atomic<NativeUInt> NoWaitBy{0};
  TManagedThread* Owner = nullptr;
  std::atomic<bool> ChecksOff{false};

 private:
  UnicodeString OwnerText() const;
  mutable std::mutex FNameLock;
  UnicodeString FName;
};

// Free routines over a bare event.
bool IsSignaled(TEvent* event);
void Signal(TEvent* event, bool value);
void ResetSignal(TEvent* event);
bool WaitForSignal(TEvent* event, Int64 ms);
// Free routines over a signal.
bool IsSignaled(TSignal* signal);
void Signal(TSignal* signal, bool value);
void ResetSignal(TSignal* signal);
bool WaitForSignal(TSignal* signal, Int64 ms);
// Polls both signals every 1 ms; which receives the signal that was found set (first wins).
bool WaitForAnyOfTwoSignals(TSignal* first, TSignal* second, TSignal*& which, Int64 ms);

}  // namespace zp
