/*
 * Both processor counts come from one routine, so a hook changes them together.
 */
#include "foundation/commands/cpu_info.h"

#include <unistd.h>

#include <atomic>

namespace zp {

namespace {
std::atomic<TCommandCPUCountHook> gHook{nullptr};
}

void SetCommandCPUCountHook(TCommandCPUCountHook hook) {
  gHook = hook;
}

LongInt CommandLogicalProcessors() {
  Int64 n = 0;
  if (TCommandCPUCountHook h = gHook.load())
    n = h();
  else
    n = static_cast<Int64>(::sysconf(_SC_NPROCESSORS_ONLN));
  // sysconf gives -1 on failure and a hook may return anything: -1, 0 and 70000 all become 1, so
  // the count stays positive.
  if (n < 1 || n > 65536) n = 1;
  return static_cast<LongInt>(n);
}

NativeInt CommandEnabledCPUCount() {
  return CommandLogicalProcessors();
}
LongInt CommandCPUThreadCount() {
  return CommandLogicalProcessors();
}
Int64 CommandPhysicalMemory() {
  return 2000000000LL;
}

}  // namespace zp
