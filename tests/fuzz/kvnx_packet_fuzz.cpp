// Feeds arbitrary bytes to a KVNX packet as if they had arrived from a peer: the packet decodes them
// (checking the header, unscrambling and inflating a compressed body up to its declared size), counts
// and walks every element through the value, typed and sequential readers, and reads the answer fields.
// Every failure must be one of our exceptions; nothing may crash, leak or allocate past the declared
// packet size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "net/kvnx/kvnx_packet.h"

namespace {

using namespace zp;

void WalkElements(TKVNXPacket& p) {
  const Int64 count = p.GetDataCount();
  for (Int64 i = 0; i < count; ++i) {
    try {
      (void)p.GetData(i);
    } catch (const Exception&) {
    }
    try {
      switch (p.GetDataType(i)) {
        case PDT_SHORT:
        case PDT_LONG:
        case PDT_LONG_LONG:
          (void)p.GetData_Integer(i);
          break;
        case PDT_STRING:
          (void)p.GetData_PDT_STRING(i);
          break;
        case PDT_BYTES:
          (void)p.GetData_PDT_BYTES(i);
          break;
        case PDT_SHORT_OBJECT:
        case PDT_LONG_OBJECT: {
          LongWord c, k, f, a, x;
          p.DecodeObjectHeader(i, c, k, f, a, x);
          break;
        }
        default:
          (void)p.GetData_PDT_BOOLEAN(i);
          break;
      }
    } catch (const Exception&) {
    }
  }
  // The sequential walk, bytes elements copied out.
  p.SeqSeek(0);
  while (!p.EOF_()) {
    try {
      if (p.GetNextType() == PDT_BYTES) {
        Int64 n = 0;
        std::free(p.SeqReadBytes(n));
      } else {
        (void)p.SeqRead();
      }
    } catch (const Exception&) {
      p.SeqSeek(p.GetSeqIndex() + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  auto* block = static_cast<Byte*>(std::malloc(size + 1));
  if (size > 0) std::memcpy(block, data, size);
  p->AssignBuffer(block, static_cast<Int64>(size));
  p->SetIsResponse(true);
  try {
    WalkElements(*p);
  } catch (const Exception&) {
  }
  try {
    (void)p->GetResponseType();
    (void)p->GetSessionID();
    (void)p->GetResult();
    (void)p->GetErrorCode();
    (void)p->GetMessage();
  } catch (const Exception&) {
  }
  try {
    (void)p->GetDebugMessage2();
    (void)p->IsValid();
    // A change after decoding, and the wire form again (compressed when the body shrinks).
    p->SetPlatformOptions(1);
    p->AddString(u"appended");
    (void)p->GetEncryptedBuffer();
  } catch (const Exception&) {
  }
  return 0;
}
