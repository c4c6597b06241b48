/*
 * Registers a start procedure that raises a global flag, together with the names of the units it
 * depends on, which the start-up order has to respect.
 */
#include "data/sql/application_layer.h"

#include "foundation/objects/orderly_init.h"

namespace zp {

std::atomic<bool> GGotHere{false};

namespace {

void ApplicationLayer_Start() {
  GGotHere.store(true);
}

}  // namespace

void RegisterUnit_ApplicationLayer() {
  Init().RegisterProcs(u"ApplicationLayer", &ApplicationLayer_Start, nullptr,
                       u"AnonCommand,CommandProcessor,ManagedThread,GlobalMultiQueue,RingStats,Balancer,"
                       u"Backgroundthreads,skill");
}

}  // namespace zp
