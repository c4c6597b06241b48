// The main of a benchmark program around the player's main window: the units the window and its decks
// stand on, the benchmarks, then the forms freed before the units they stand on end.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/commands/commands_units.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "gui/controls/control_classes.h"
#include "gui/lcl/lcl_units.h"
#include "net/fat_messages.h"
#include "net/lightshow/lightshow_server.h"
#include "bench_kvnx_units.h"

namespace zp::bench {

inline int RunWindowBenchmarks(int argc, char** argv) {
  RegisterUnits_Objects();
  RegisterUnits_System();
  RegisterUnits_Threads();
  RegisterUnits_Commands();
  RegisterUnits_Config();
  RegisterUnit_FatMessage();
  RegisterKvnxClientServerUnits();
  RegisterUnit_LightShowServer();
  lcl::RegisterUnits_LCL();
  // The control classes by name: list rows are streamed copies of their templates.
  RegisterUnit_ZDControls();
  CheckAllMetFatal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms())) f->Free();
  InitShutdown();
  return 0;
}

}  // namespace zp::bench
