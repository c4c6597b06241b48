// Track-file requests: a peer fetches a deck's servable file one chunk per request. The chunk size
// follows how the peer asks (repeats shrink it, long in-order runs grow it), each request gets one answer
// or none, and the answers to one peer are limited to the server's chunk rate so that a forged request
// stream cannot turn the player into an amplifier.
#include <vector>

#include "video/video_sync_server.h"

namespace zp {

void TVideoSyncServer::HandleTrackFileRequest(const Byte* data, NativeInt length, LongWord addrNet,
                                              Word port) {
  TsrvPacket_TrackFileReq rq;
  if (!ReadLinkRecord(data, static_cast<size_t>(length), rq)) return;
  if (rq.Offset < 0 || rq.Deck > 3) return;
  TLinkServeState state;
  if (!FSource->ServeState(rq.Deck, state)) return;
  // The budget is checked for a whole chunk before the state adapts, so a refused request changes nothing.
  if (!TakeChunkAllowance(addrNet, port, static_cast<Int64>(sizeof(TVideoFilePacket)) + VSyncMaxChunkData))
    return;
  const Int64 size = AdaptChunkSize(state, rq.Offset);
  std::vector<Byte> datagram(sizeof(TVideoFilePacket) + static_cast<size_t>(size));
  Int64 fileSize = 0;
  const Int64 n = FSource->ReadServableChunk(rq.Deck, datagram.data() + sizeof(TVideoFilePacket),
                                             rq.FileIndex, rq.Offset, size, fileSize);
  if (n < 0) return;
  auto head = ZeroLinkRecord<TVideoFilePacket>();
  head.Header.Kind = VSyncKindFileChunk;
  head.Deck = rq.Deck;
  head.FileIndex = rq.FileIndex;
  head.Offset = rq.Offset;
  head.FileSize = fileSize;
  head.Count = static_cast<Word>(n);
  head.Header.Sequence = NextSequenceNumber();
  head.Header.SetChecksum();
  head.SetCS();
  std::memcpy(datagram.data(), &head, sizeof head);
  *state.LastOffset = rq.Offset;
  *state.LastLength = n;
  // Give back the part of the budget this chunk did not use.
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    for (TVideoServerInfo& p : FPeers)
      if (p.AddrNet == addrNet && p.Port == port)
        p.ChunkAllowance += static_cast<double>(VSyncMaxChunkData - n);
  }
  FSender.SendTo(datagram.data(), static_cast<Int64>(sizeof(TVideoFilePacket)) + n, addrNet, port);
}

}  // namespace zp
