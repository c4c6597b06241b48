// The one-machine back end: zelto-standin with a data folder. See zelto_standin_main.cpp.
#pragma once

#include "standin_options.h"

namespace zp::standin {

// Registers the units the stand-in's services need and checks them (once, before any thread starts).
void RegisterStandInUnits();
// Runs the one-machine back end (or its account commands) and returns the program's exit status.
int RunOneMachine(const TStandInOptions& options);

}  // namespace zp::standin
