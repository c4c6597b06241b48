// The start-up milestone "ApplicationLayer": units that name it among their needs start only after the
// command processor, the managed threads, the multi-queue, the ring statistics, the balancer, the
// background threads and the skill unit are up.
#pragma once

#include <atomic>

namespace zp {

// True once the milestone has started.
extern std::atomic<bool> GGotHere;

void RegisterUnit_ApplicationLayer();

}  // namespace zp
