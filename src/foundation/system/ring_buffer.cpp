#include "foundation/system/ring_buffer.h"

#include <chrono>

namespace zp {

void TRingSignal::SetTo(bool value) {
  {
    std::lock_guard g(FLock);
    FSet = value;
  }
  if (value) FChanged.notify_all();
}

bool TRingSignal::IsSet() const {
  std::lock_guard g(FLock);
  return FSet;
}

bool TRingSignal::Wait(Int64 timeoutMs) {
  std::unique_lock g(FLock);
  return FChanged.wait_for(g, std::chrono::milliseconds(std::max<Int64>(0, timeoutMs)),
                           [this] { return FSet; });
}

}  // namespace zp
