#include "net/receive_spin.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/base/tick_count.h"
#include "foundation/platform/sockets.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

std::atomic<Int64> gSpins{0};

// Runs one try after another until it reports done or the bound passes; false when it never did.
template <class TTry>
bool Spin(TSpinHistory& history, TTry&& attempt) {
  const Int64 now = GetTicker();
  const bool busy = history.LastWait >= 0 && now - history.LastWait <= SpinBusyMs;
  history.LastWait = now;
  if (attempt()) return true;
  if (!busy || !ReceiveSpinAllowed()) return false;
  gSpins.fetch_add(1, std::memory_order_relaxed);
  using TClock = std::chrono::steady_clock;
  const auto until = TClock::now() + std::chrono::microseconds(ReceiveSpinMicros);
  do {
    // The processor is offered to any other thread ready to run on it between the tries: the peer
    // this read waits for may have been woken on this very processor, and a plain spin would hold it
    // back until the bound passed.
    std::this_thread::yield();
    if (attempt()) return true;
  } while (TClock::now() < until);
  return false;
}

}  // namespace

bool ReceiveSpinAllowed() {
  return GetEnabledCPUCount() > 1;
}

Int64 ReceiveSpins() {
  return gSpins.load(std::memory_order_relaxed);
}

NativeInt SpinReceive(int fd, void* buffer, NativeInt length, TSpinHistory& history, int flags) {
  NativeInt r = -1;
  Spin(history, [&] {
    r = SockRecv(fd, buffer, length, flags | sflDontWait);
    return r >= 0 || !SockErrorIsWouldBlock(SockLastError());
  });
  return r;
}

bool SpinUntilReadable(int fd, TSpinHistory& history) {
  return Spin(history, [&] {
    TSockPollEntry e{fd, spIn, 0};
    return SockPoll(&e, 1, 0) != 0;
  });
}

}  // namespace zp
