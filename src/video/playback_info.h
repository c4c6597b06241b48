// TPlaybackInfo, the playback state a display reports through the video display service, and how it
// travels in KVNX: one byte-array element of exactly its 26 bytes, in a packet or in a streamed call.
// The meaning of the six fields belongs to that service; the client only carries them.
#pragma once

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

class TKVNXPacket;
class TKVNXSenderReceiver;

#pragma pack(push, 1)
struct TPlaybackInfo {
  Double Value1;
  Double Value2;
  Byte Flag1;  // Boolean, 0 or 1
  Byte Flag2;  // Boolean, 0 or 1
  LongInt Number1;
  LongInt Number2;
};
#pragma pack(pop)
static_assert(sizeof(TPlaybackInfo) == 26);

ZP_EXCEPTION(EPlaybackInfoSize, Exception);

void WriteTPlaybackInfoToPacket(TKVNXPacket& packet, const TPlaybackInfo& info);
// Raises "TPlaybackinfo size does not match size in packet" for an element of another length.
void GetTPlaybackInfoFromPacket(TKVNXPacket& packet, TPlaybackInfo& info);
void WriteTPlaybackInfoToPacketStream(TKVNXSenderReceiver& stream, const TPlaybackInfo& info);
void GetTPlaybackInfoFromPacketStream(TKVNXSenderReceiver& stream, TPlaybackInfo& info);

}  // namespace zp
