// Registration of the units that background work needs, shared by the suites whose tests run commands,
// borrowed threads or listener threads.
#pragma once

namespace zp::test {

// Registers the foundation's core units, the master pool ("ManagedThread"), the thread manager
// ("BackgroundThreads") and the command units, and makes the calling thread the GUI thread. Called from
// a suite's RegisterSuiteUnits.
//
// The master pool's unit is registered without its pre-finalisation: that step raises the application's
// shutdown flag, after which the pool no longer frees (and joins) its resting threads, which the thread
// checker would report as leaked threads. The suites let the pool free every thread it holds at the end.
void RegisterCommandUnits();

}  // namespace zp::test
