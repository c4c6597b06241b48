// Registration of the units that background work needs, shared by the suites whose tests run commands,
// borrowed threads or listener threads.
#pragma once

namespace zp::test {

// Registers the units of the object, system, thread and command layers through their layers'
// RegisterUnits_ functions, as a program does, and makes the calling thread the GUI thread. Called from
// a suite's RegisterSuiteUnits.
//
// The master pool's unit ends without its pre-finalisation (peJoinThreads): that step raises the
// application's shutdown flag, after which the pool no longer frees (and joins) its resting threads,
// which the thread checker would report as leaked threads. The suites let the pool free every thread it
// holds at the end.
void RegisterCommandUnits();

}  // namespace zp::test
