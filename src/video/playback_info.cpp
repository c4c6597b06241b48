/*
 * Copies the packed struct byte for byte into one byte-array element and back, for packets and
 * streams alike, so both ends must agree on field layout and byte order.
 */
#include "video/playback_info.h"

#include <cstring>

#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/sender_receiver.h"

namespace zp {

namespace {

// The size test comes before the copy, so after a mismatch info still holds its old contents.
void FromBytes(const TBytes& bytes, TPlaybackInfo& info) {
  if (bytes.size() != sizeof(TPlaybackInfo))
    throw EPlaybackInfoSize(u"TPlaybackinfo size does not match size in packet");
  std::memcpy(&info, bytes.data(), sizeof(TPlaybackInfo));
}

}  // namespace

void WriteTPlaybackInfoToPacket(TKVNXPacket& packet, const TPlaybackInfo& info) {
  packet.AddBytes(reinterpret_cast<const Byte*>(&info), sizeof(TPlaybackInfo));
}

void GetTPlaybackInfoFromPacket(TKVNXPacket& packet, TPlaybackInfo& info) {
  FromBytes(packet.SeqReadBytes(), info);
}

void WriteTPlaybackInfoToPacketStream(TKVNXSenderReceiver& stream, const TPlaybackInfo& info) {
  stream.AddBytes(reinterpret_cast<const Byte*>(&info), sizeof(TPlaybackInfo));
}

void GetTPlaybackInfoFromPacketStream(TKVNXSenderReceiver& stream, TPlaybackInfo& info) {
  FromBytes(stream.ReadBytes(), info);
}

}  // namespace zp
