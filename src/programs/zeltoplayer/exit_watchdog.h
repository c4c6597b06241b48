// The exit watchdog: a plain platform thread (it must outlive the master pool, which the units' shutdown
// frees) that ends the process when the shutdown has not finished within its limit. It counts in 100 ms
// steps, then logs, waits 150 ms more for the line to reach the log file and ends the process at once
// with the exit code set at that moment, running no further finalisation. Every exit path of the program
// arms one; arming again keeps the one that runs.
#pragma once
#include "foundation/base/types.h"

namespace zp {

constexpr Int64 ExitWatchdogMs = 6500;

// Starts the watchdog (once per process; later calls do nothing). limitMs is for tests.
void StartExitWatchdog(Int64 limitMs = ExitWatchdogMs);
bool ExitWatchdogArmed();

}  // namespace zp
