// The processor and memory facts the schedulers use, with a test seam for the processor count. They
// give the same answers as the system unit's routines (processor count from the platform, 1 when out
// of 1..65536; a fixed physical memory size of 2,000,000,000 bytes).
#pragma once

#include "foundation/objects/types.h"

namespace zp {

LongInt CommandLogicalProcessors();
NativeInt CommandEnabledCPUCount();
LongInt CommandCPUThreadCount();
Int64 CommandPhysicalMemory();
// Test seam: replaces the processor count the schedulers see (nullptr = the platform's).
using TCommandCPUCountHook = Int64 (*)();
void SetCommandCPUCountHook(TCommandCPUCountHook hook);

}  // namespace zp
