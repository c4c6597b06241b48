#include "net/net_units.h"

#include "net/balancer.h"
#include "net/fat_messages.h"
#include "net/ring_buffer_self_test.h"

namespace zp {

void RegisterUnits_Net() {
  RegisterUnit_FatMessage();
  RegisterUnit_Balancer();
  RegisterUnit_RingBuffer();
}

}  // namespace zp
