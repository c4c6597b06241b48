// The main of a benchmark program whose code needs started units: the master pool and thread manager
// (borrowed and listener threads) and, unless told otherwise, the command processors. The units are
// started before the benchmarks run and shut down after them, in the program's own order; afterRun, when
// given, runs between the two (what the benchmarks set up that must go before the units do).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "foundation/commands/commands_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/threads_units.h"

namespace zp::bench {

inline int RunBenchmarksWithUnits(int argc, char** argv, bool commands = true,
                                  const std::function<void()>& afterRun = {}) {
  RegisterUnit_systemx();
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  if (commands) RegisterUnits_Commands();
  CheckAllMetFatal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (afterRun) afterRun();
  InitShutdown();
  return 0;
}

}  // namespace zp::bench
