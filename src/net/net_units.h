// Every unit of the network layer, registered with the start-up orderer in order: "FatMessage" (the
// main message queue), "Balancer" and "RingBuffer" (the byte ring's self-test, run by "unittest").
#pragma once

namespace zp {

void RegisterUnits_Net();

}  // namespace zp
