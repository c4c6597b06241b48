// TKVNXSenderReceiver: KVNX calls in streaming form. Both directions are one continuous run of typed
// elements cut into packets of type 0x48: a call is begin-function, the function number, the parameters
// and end-function; an answer is the bare result values or one error element. Writes go into a rolling
// out packet that is sent when it passes 64 KiB or when a call ends; reads draw elements from the current
// in packet and fetch the next one from the connection when it is used up, so a value may span packets.
// Byte arrays travel as chunks of at most 256 KiB followed by a null element. Idle clients send heartbeat
// calls (function 0x9002) that get no answer.
//
// Packets that are to be compressed and large enough to be worth it are encoded ahead of their send on
// a crew of encoding threads the process shares, several at once, and sent strictly in the order they were
// written: a long answer of compressible data costs about the compression of one packet rather than of
// all of them. Every packet's wire bytes are exactly what encoding it on the writing thread gives. The
// writer never depends on the crew: a packet no crew thread has begun by the time it is due is encoded
// by the writer itself.
//
// One thread writes calls and reads answers. The heartbeat pinger and an asynchronous command (a
// progressive download that reads through this object) are the only other users; the object's lock
// guards the open-call flag and the release of that command, and neither of them ever waits for it.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/shared_object.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/simple_connection.h"

namespace zp {

class TKVNXSenderReceiver : public TSharedObject {
  ZP_CLASS(TKVNXSenderReceiver, TSharedObject)
 public:
  static constexpr Int64 HeartbeatFunction = 0x9002;
  static constexpr Int64 MaxChunk = 0x40000;
  static constexpr Int64 PacketFlushSize = 0x10000;
  // The largest byte array a reader accepts from the stream.
  static constexpr Int64 MaxStreamedBytes = 0x20000000;
  // A packet to be compressed whose element area has at least this many bytes is encoded ahead by the
  // crew while the last such packet shrank; a smaller one, or one after a packet that did not shrink, is
  // encoded when it is sent (the hand-over would cost more than it saves).
  static constexpr Int64 EncodeAheadFrom = 0x8000;
  // A byte-array chunk of at least this many bytes that fills a packet going verbatim is written to the
  // connection from the caller's memory, behind the packet's other bytes, rather than copied into it.
  static constexpr Int64 DirectSendFrom = 0x8000;
  // At most this many packets wait for their send at a time (they hold their plain bytes meanwhile).
  static constexpr Int64 MaxPendingSends = 4;
  // Between calls each direction keeps the blocks of its spare packets up to this many bytes in all
  // (at least one packet's): the four chunks of a 1 MiB array, so that the next such call writes and
  // reads into pages it has used before instead of fresh ones.
  static constexpr Int64 KeptBetweenCalls = 0x140000;

  TKVNXSenderReceiver();
  explicit TKVNXSenderReceiver(IConnectionHolder connection);
  ~TKVNXSenderReceiver() override;
  void Init() override;
  void Detach() override;

  // ---- writing a call ----
  void AddBeginFunction(Int64 id);
  void AddShort(SmallInt v);
  void AddLong(LongInt v);
  void AddLongLong(Int64 v);
  void AddInt(Int64 v);
  void AddFlexInt(Int64 v);
  void AddDouble(Double v);
  void AddDateTime(TDateTime v);
  void AddBoolean(bool b);
  void AddNull();
  void AddString(UnicodeStringView s);
  bool AddVariant(const Variant& v);
  void AddObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x);
  void AddShortObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x);
  void AddLongObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x);
  [[noreturn]] void UpdateLongObject();
  void AddBytes(const Byte* p, Int64 n);
  void AddEndFunction();
  void SendError(UnicodeStringView className, UnicodeStringView message);

  // ---- packets ----
  // The out packet; one that passed the flush size is handed to the send pipeline first.
  TKVNXPacket* NeedOutPacket();
  bool ShouldSendPacket();
  // Sends the out packet after every packet still waiting for its send: when it returns, all that was
  // written is on the connection.
  void SendOutPacket();
  // Sends packet at once, after the packets waiting for their send.
  void SendPacket(TKVNXPacket* packet);
  // Packets handed to the pipeline and not yet sent.
  Int64 GetPendingSends() const { return static_cast<Int64>(FPending.size()); }
  void SealPacket(TKVNXPacket* packet);

  // ---- reading ----
  void BeginReadNewVar();
  TKVNXPacket* NeedInPacket(bool raise, Int64 ms);
  // A packet the caller owns (the kept used-up one, refilled, or a new one), or none (nothing arrived
  // and raise was clear).
  TKVNXPacket* ReadPacket(Int64 ms, bool raise);
  Variant SeqRead();
  // The current packet's TKVNXPacket::SeqTryAppendValue and SeqTryReadBoolean: false when there is no
  // current packet or it cannot take the element (the general readers then fetch and check).
  bool SeqTryAppendValue(std::vector<Variant>& out) { return FIn && FIn->SeqTryAppendValue(out); }
  bool SeqTryReadBoolean(bool& b) { return FIn && FIn->SeqTryReadBoolean(b); }
  bool SeqReadBoolean();
  TDateTime SeqReadDateTime();
  Double SeqReadDouble();
  Int64 SeqReadInteger();
  UnicodeString SeqReadString();
  Byte GetNextType();
  // Passes the next element whatever its kind (a byte array too) and gives its kind.
  Byte SkipNext();
  void DecodeObjectHeader(Int64 index, LongWord& c, LongWord& k, LongWord& f, LongWord& a, LongWord& x);
  void SeqDecodeObjectHeader(LongWord& c, LongWord& k, LongWord& f, LongWord& a, LongWord& x);
  bool ReadBoolean();
  Single ReadSingle();
  TBytes ReadBytes();
  Int64 ReadBytes(Byte* p, Int64 size);
  // A malloc'd block the caller frees (std::free), or none when n is 0.
  Byte* ReadBytesLL(Int64& n);
  // The chunks of one streamed byte array where they arrived (their used-up packets kept alive in
  // kept until the caller has copied them), and their total length.
  Int64 ReadPieces(std::vector<std::pair<const Byte*, Int64>>& pieces,
                   std::vector<TOwned<TKVNXPacket>>& kept);
  [[noreturn]] void SeqSeek(Int64 index);
  bool GetBeginFunction(Int64 ms);
  bool GetEndFunction();

  // ---- asynchronous work and keep-alive ----
  void SetAsyncCommand(TCommand* cmd);
  bool WaitForAsyncCommand(Int64 ms);
  // Set by a pending command that failed part-way through the stream (a row-set download): the
  // stream's read position is then unknown to the next call.
  std::atomic<bool> AsyncFailed{false};
  bool TrySendHeartbeat(Int64 minimumIdleMs);
  TSimpleAbstractConnection* GetConnection() const;
  void SetConnection(IConnectionHolder connection);
  bool GetFunctionOpen() const { return FFunctionOpen.load(); }
  Int64 GetLastSend() const { return FLastSend.load(); }

  LongWord PlatformOptions = 0;
  bool Seal = false;
  Int64 TotalReadTimeout = 0;
  // Off: every packet is encoded on the writing thread when it is sent (the same wire bytes).
  bool EncodeAhead = true;

 private:
  struct TPendingSend;
  TKVNXPacket* InPacket();
  // Hands the out packet to the pipeline (encoded ahead by the crew when it qualifies), then sends
  // the packets that are ready; waits only when the pipeline is full.
  void QueueOutPacket();
  // Sends the pipeline's packets in order: all of them, or (all false) those already encoded and as
  // many more as bring the pipeline below its bound.
  void SendPending(bool all);
  // Writes one encoded packet's wire bytes to the connection.
  void WriteWire(TKVNXPacket* packet);
  // Writes headBytes at head, then tailBytes at tail, as one packet's wire bytes.
  void WriteBlocks(const Byte* head, Int64 headBytes, const Byte* tail, Int64 tailBytes);
  // Sends the out packet at once with a byte array of n bytes at p appended, its payload written from
  // p (the packet goes verbatim and nothing waits for its send).
  void SendOutPacketWithBytes(const Byte* p, Int64 n);
  // Keeps a sent packet's block for the next out packet when there is room.
  void KeepSent(TOwned<TKVNXPacket> p);
  // Walks the byte chunks of one array, handing each chunk's packet and length to take; direct is
  // offered each packet first and takes a chunk whole when it returns true.
  template <class Take, class Direct>
  void ReadChunks(Take&& take, Direct&& direct);

  IConnectionHolder FConnection;
  TOwned<TKVNXPacket> FOut;
  TOwned<TKVNXPacket> FIn;
  // Used-up in packets, kept so the next ones are read into their blocks (no new packet and block per
  // packet; a byte array read whole gives back the packets of its chunks).
  std::vector<TOwned<TKVNXPacket>> FSpareIn;
  void KeepReceived(TOwned<TKVNXPacket> p);
  // Cuts spares down to the packets whose blocks fit into KeptBetweenCalls bytes (keeps one at least).
  static void TrimSpares(std::vector<TOwned<TKVNXPacket>>& spares);
  // Sent out packets, kept so the next ones are written into their blocks (as many as can wait for
  // their send, so that a long answer writes into blocks it has used before: no fresh pages).
  std::vector<TOwned<TKVNXPacket>> FSpareOut;
  // The packets waiting for their send, oldest first (the writer's alone).
  std::deque<std::shared_ptr<TPendingSend>> FPending;
  // Whether the last large packet to be compressed shrank: a stream of data that does not shrink (media
  // files) encodes its packets as it sends them, since finding that out costs only a small first piece.
  bool FLastLargeShrank = true;
  void NoteEncoded(TKVNXPacket* p);
  std::atomic<TCommand*> FAsyncCommand{nullptr};
  std::atomic<bool> FFunctionOpen{false};
  // Mirrors whether an out packet exists or packets wait for their send, for the heartbeat's check from
  // another thread.
  std::atomic<bool> FOutPending{false};
  std::atomic<Int64> FLastSend{0};
};

using ISenderReceiverHolder = IPtr<IHolder<TKVNXSenderReceiver>>;

}  // namespace zp
