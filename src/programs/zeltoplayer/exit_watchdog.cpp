/*
 * Starts at most one background thread, which ends the process by force if it is still running
 * when the limit has passed.
 */
#include "programs/zeltoplayer/exit_watchdog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

std::atomic<bool> gArmed{false};

class TExitWatchdog : public TThread {
 public:
  explicit TExitWatchdog(Int64 limitMs) : TThread(TThread::DefaultStackSize), FLimit(limitMs) {
    FreeOnTerminate = true;
  }

 protected:
  void Execute() override {
    Int64 waited = 0;
    // Counts in 100 ms steps, so a limit of 250 waits about 300.
    while (waited < FLimit) {
      Sleep(100);
      waited += 100;
    }
    Log(u"LPR: exit watchdog -- finalization still running after " + IntToStr(FLimit) + u" ms, forcing exit");
    Sleep(150);
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips static destructors and atexit handlers, where shutdown may be stuck.
    std::_Exit(GetProcessExitCode());
  }

 private:
  Int64 FLimit;
};

}  // namespace

void StartExitWatchdog(Int64 limitMs) {
  // Tests and sets in one step: later calls return here, their limit ignored.
  if (gArmed.exchange(true)) return;
  auto* w = new TExitWatchdog(limitMs);
  w->Start();
}

bool ExitWatchdogArmed() {
  return gArmed.load();
}

}  // namespace zp
