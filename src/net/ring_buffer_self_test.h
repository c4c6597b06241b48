// The byte ring's self-test for the program's own test framework: tiny rings that pin down the wrap
// rules (variations 10-30 report the ring's contents, 40-60 run round-robin checks).
#pragma once

#include "foundation/console/unit_test.h"

namespace zp {

class TUT_RingBuffer : public TUnitTest {
  ZP_CLASS(TUT_RingBuffer, TUnitTest)
 public:
  void DoExecute() override;
};

// Registers the self-test with the test factory when the units start.
void RegisterUnit_RingBuffer();

}  // namespace zp
