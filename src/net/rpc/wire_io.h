// The two read sides of the packet helpers behind one shape, so a record's reader is written once:
// TPacketIn reads a packet's sequential elements, TStreamIn a sender/receiver's. Converted reads
// (Read*) convert whatever element comes; typed reads (Typed*) are the packet's converted reads and the
// stream's kind-checked reads. Left() bounds what a reader may reserve for a count from the wire.
#pragma once

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "net/rpc/packet_helpers.h"

namespace zp::wire {

struct TPacketIn {
  TKVNXPacketAbstract* P;
  Variant Read() { return P->SeqRead(); }
  // A packet takes every element through the general reads.
  bool TryAppend(std::vector<Variant>&) { return false; }
  Byte Next() { return P->GetNextDataType(); }
  TBytes Bytes() { return P->SeqReadBytes(); }
  // The next byte array in a malloc'd block the caller frees (none when it is empty).
  Byte* BytesBlock(Int64& n) {
    const TBytes b = Bytes();
    n = static_cast<Int64>(b.size());
    if (n == 0) return nullptr;
    auto* block = static_cast<Byte*>(std::malloc(b.size()));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, b.data(), b.size());
    return block;
  }
  Int64 Left() { return packet_conv::ElementsLeft(P); }
  Int64 ReadInt() { return packet_conv::Int(Read()); }
  UnicodeString ReadText() { return packet_conv::Text(Read()); }
  Double ReadReal() { return packet_conv::Real(Read()); }
  bool ReadBool() { return packet_conv::Bool(Read()); }
  Int64 TypedInt() { return ReadInt(); }
  UnicodeString TypedText() { return ReadText(); }
  TDateTime TypedDate() { return ReadReal(); }
  bool TypedBool() { return ReadBool(); }
};

struct TStreamIn {
  TKVNXSenderReceiver* S;
  Variant Read() { return S->SeqRead(); }
  // The plain values that lie in the current packet, without the general read's per-element checks;
  // false leaves the element to the general reads.
  bool TryAppend(std::vector<Variant>& out) { return S->SeqTryAppendValue(out); }
  Byte Next() { return S->GetNextType(); }
  TBytes Bytes() { return S->ReadBytes(); }
  // The next byte array in a malloc'd block the caller frees (none when it is empty), copied once.
  Byte* BytesBlock(Int64& n) { return S->ReadBytesLL(n); }
  // A stream has no end to count against: readers grow as they read.
  Int64 Left() { return 0; }
  Int64 ReadInt() { return packet_conv::Int(Read()); }
  UnicodeString ReadText() { return packet_conv::Text(Read()); }
  Double ReadReal() { return packet_conv::Real(Read()); }
  // A Boolean element in the current packet is read in place (the row readers' end-of-rows marker).
  bool ReadBool() {
    bool b;
    return S->SeqTryReadBoolean(b) ? b : packet_conv::Bool(Read());
  }
  Int64 TypedInt() { return S->SeqReadInteger(); }
  UnicodeString TypedText() { return S->SeqReadString(); }
  TDateTime TypedDate() { return S->SeqReadDateTime(); }
  bool TypedBool() { return S->SeqReadBoolean(); }
};

inline TKVNXSenderReceiver* StreamOf(const IPacketStream& h) {
  if (!h || !h->o()) throw EArgumentNilException(u"sender/receiver");
  return h->o();
}

inline LongInt Low32(Int64 v) {
  return static_cast<LongInt>(static_cast<LongWord>(static_cast<UInt64>(v)));
}

// A count of items that take at least perItem elements each; a negative count reads none, and a count
// the packet cannot hold is refused before anything is sized for it.
template <class In>
Int64 ReadItemCount(In& in, Int64 perItem) {
  const Int64 n = in.ReadInt();
  if (n <= 0) return 0;
  if (in.Left() > 0 ? n > in.Left() / perItem : n > 0x7FFFFFFF)
    throw ERangeError(u"Count " + IntToStr(n) + u" exceeds the elements that follow.");
  return n;
}

}  // namespace zp::wire

// Defines the four entry points of a type whose packet and stream forms share one writer and one reader:
// Write<Name>ToPacket, Get<Name>FromPacket, Write<Name>ToPacketStream, Get<Name>FromPacketStream.
// WRITE(w, v) writes v on a packet or a sender/receiver; READ_INTO_V is a statement that reads from `in`
// (a TPacketIn or TStreamIn) into `v` (wrap it in parentheses when it holds a comma). The stream forms
// keep the holder alive for the whole call. Used inside namespace zp.
#define ZP_WIRE_PACKET_FORMS(NAME, IN_T, OUT_T, WRITE, READ_INTO_V)   \
  void Write##NAME##ToPacket(TKVNXPacketAbstract* p, IN_T v) {        \
    WRITE(p, v);                                                      \
  }                                                                   \
  void Get##NAME##FromPacket(TKVNXPacketAbstract* p, OUT_T v) {       \
    ::zp::wire::TPacketIn in{p};                                      \
    READ_INTO_V;                                                      \
  }                                                                   \
  void Write##NAME##ToPacketStream(const IPacketStream& h, IN_T v) {  \
    IPacketStream keep = h;                                           \
    WRITE(::zp::wire::StreamOf(keep), v);                             \
  }                                                                   \
  void Get##NAME##FromPacketStream(const IPacketStream& h, OUT_T v) { \
    IPacketStream keep = h;                                           \
    ::zp::wire::TStreamIn in{::zp::wire::StreamOf(keep)};             \
    READ_INTO_V;                                                      \
  }
