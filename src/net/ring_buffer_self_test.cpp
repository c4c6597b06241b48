#include "net/ring_buffer_self_test.h"

#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"
#include "net/byte_ring.h"

namespace zp {

namespace {

TOwned<net::TRingBuffer> SmallRing(Int64 size) {
  auto r = NewOwned<net::TRingBuffer>();
  r->SetSize(size);
  r->WipeBuffer();
  return r;
}

void WriteCount(net::TRingBuffer& r, int n) {
  Byte b[8];
  for (int i = 0; i < n; ++i) b[i] = static_cast<Byte>(i);
  r.BufferData(b, n);
}

UnicodeString ReadCount(net::TRingBuffer& r, int n) {
  Byte b[8] = {};
  const Int64 got = r.GetData(b, n);
  UnicodeString s;
  for (Int64 i = 0; i < got; ++i) s += (i ? u" " : u"") + IntToHex(b[i], 2);
  return s;
}

// Writes and reads 5 bytes per round (batch rounds of writes, then as many reads); "pass" when every
// byte comes back in order.
UnicodeString RoundRobin(Int64 size, int rounds, int batch) {
  auto r = SmallRing(size);
  Byte next = 0, expect = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int w = 0; w < batch; ++w) {
      Byte in[5];
      for (auto& x : in) x = next++;
      r->BufferData(in, 5);
    }
    for (int w = 0; w < batch; ++w) {
      Byte out[5];
      if (r->GetAvailableChunk(out, 5) < 5) return u"GetAvailableChunk returned < 5";
      for (Byte x : out)
        if (x != expect++) return u"fail at " + IntToStr(round);
    }
  }
  return u"pass";
}

}  // namespace

void TUT_RingBuffer::DoExecute() {
  switch (Variation) {
    case 10: {
      VariationName = u"create small ringbuffer, check initial state";
      ResultText = SmallRing(7)->DebugContents();
      break;
    }
    case 11: {
      VariationName = u"create small ringbuffer, list contents 00 01 02 03 04 00 00";
      auto r = SmallRing(7);
      WriteCount(*r, 5);
      ResultText = r->DebugContents();
      break;
    }
    case 20:
    case 30: {
      VariationName = u"write 5, read 4, write 5" + UnicodeString(Variation == 30 ? u", read 4" : u"");
      auto r = SmallRing(7);
      WriteCount(*r, 5);
      UnicodeString read = ReadCount(*r, 4);
      WriteCount(*r, 5);
      if (Variation == 30) read = ReadCount(*r, 4);
      ResultText = u"read " + read + u"\n" + r->DebugContents();
      break;
    }
    case 40:
      VariationName = u"round robin self-check";
      ResultText = RoundRobin(7, 77777, 1);
      break;
    case 50:
      VariationName = u"round robin self-check, whole capacity";
      ResultText = RoundRobin(6, 77777, 1);
      break;
    case 60:
      VariationName = u"round robin self-check, large ring";
      ResultText = RoundRobin(466662, 9, 77777);
      break;
    default:
      break;
  }
}

namespace {
void RingBufferStart() {
  UTF()->RegisterClass(TUT_RingBuffer::StaticClass());
}
}  // namespace

void RegisterUnit_RingBuffer() {
  Init().RegisterProcs(u"RingBuffer", &RingBufferStart, nullptr, u"unittest");
}

}  // namespace zp
