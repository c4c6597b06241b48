#include "net/kvnx/kvnx_packet.h"

#include <cstdlib>
#include <cstring>

#include "foundation/base/sysutils.h"

// TKVNXPacket's sequential readers: the typed reads at the sequential index, the byte-array reads and the
// in-place value read of the row readers.
namespace zp {

namespace {
// The little-endian value at p (the wire's order is the machine's).
template <class T>
T LoadAt(const Byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

void TKVNXPacket::SeqSeek(Int64 index) {
  FSeqIndex = index;
}

// A typed read at the sequential index passes its element only once it has been read: an element of
// another kind (the end of a call whose argument is missing) stays where it is, so the call's end is
// still found and the stream stays in step. An error element from the peer is passed, as SeqRead passes
// every element it meets.
template <class Read>
auto TKVNXPacket::SeqTake(Read&& read) -> decltype(read(Int64())) {
  const Int64 at = FSeqIndex;
  try {
    auto v = read(at);
    FSeqIndex = at + 1;
    return v;
  } catch (...) {
    if (PassesErrorAt(at)) FSeqIndex = at + 1;
    throw;
  }
}

bool TKVNXPacket::PassesErrorAt(Int64 index) {
  try {
    return index < GetDataCount() && GetDataType(index) == PDT_ERROR;
  } catch (const std::exception&) {
    return false;
  }
}

void TKVNXPacket::SeqSkip() {
  const Int64 count = GetDataCount();
  if (FSeqIndex >= count)
    throw EPacketError(u"Sequential skip past end of packet. @" + IntToStr(FSeqIndex) +
                       u" where data count is " + IntToStr(count));
  FPreviousType = GetDataType(FSeqIndex);
  ++FSeqIndex;
}

Variant TKVNXPacket::SeqRead() {
  const Int64 count = GetDataCount();
  if (FSeqIndex >= count)
    throw EPacketError(u"Sequential read past end of packet. @" + IntToStr(FSeqIndex) +
                       u" where data count is " + IntToStr(count));
  // The element is passed also when reading it raises (an error element from the peer), so the next
  // read does not meet the same element again.
  return GetData(FSeqIndex++);
}

SmallInt TKVNXPacket::SeqGetData_PDT_SHORT() {
  return SeqTake([this](Int64 i) { return GetData_PDT_SHORT(i); });
}
LongInt TKVNXPacket::SeqGetData_PDT_LONG() {
  return SeqTake([this](Int64 i) { return GetData_PDT_LONG(i); });
}
Int64 TKVNXPacket::SeqGetData_PDT_LONG_LONG() {
  return SeqTake([this](Int64 i) { return GetData_PDT_LONG_LONG(i); });
}
Int64 TKVNXPacket::SeqGetData_Integer() {
  return SeqTake([this](Int64 i) { return GetData_Integer(i); });
}
UnicodeString TKVNXPacket::SeqGetData_PDT_STRING() {
  return SeqTake([this](Int64 i) { return GetData_PDT_STRING(i); });
}
TBytes TKVNXPacket::SeqGetData_PDT_BYTES() {
  return SeqTake([this](Int64 i) { return GetData_PDT_BYTES(i); });
}
Double TKVNXPacket::SeqGetData_PDT_DOUBLE() {
  return SeqTake([this](Int64 i) { return GetData_PDT_DOUBLE(i); });
}
TDateTime TKVNXPacket::SeqGetData_PDT_DATETIME() {
  return SeqTake([this](Int64 i) { return GetData_PDT_DATETIME(i); });
}
bool TKVNXPacket::SeqGetData_PDT_BOOLEAN() {
  return SeqTake([this](Int64 i) { return GetData_PDT_BOOLEAN(i); });
}
bool TKVNXPacket::SeqGetData_PDT_NULL() {
  return SeqTake([this](Int64 i) { return GetData_PDT_NULL(i); });
}
bool TKVNXPacket::SeqGetData_PDT_END_FUNCTION() {
  return SeqTake([this](Int64 i) { return GetData_PDT_END_FUNCTION(i); });
}

Int64 TKVNXPacket::CheckedSeqBytes(Int64& length) {
  const Int64 pos = Locate(FSeqIndex);
  TNetworkBuffer* b = Buf();
  const Byte t = b->PeekByte(pos);
  if (t != PDT_BYTES)
    throw EPacketError(u"expected bytes type in packet, but found type:" + IntToStr(t) + u"\r\n" +
                       GetDebugMessage());
  const Int64 n = b->PeekLongLong(pos + 1);
  if (n < 0) throw EPacketError(u"invalid byte-array length in packet");
  if (n > GetUnpackedLength() - (pos + 9)) throw EPacketError(u"byte-array payload extends past packet end");
  length = n;
  return pos + 9;
}

Int64 TKVNXPacket::SeqPeekBytesLength() {
  Int64 n = 0;
  CheckedSeqBytes(n);
  return n;
}

Int64 TKVNXPacket::SeqReadBytesTo(Byte* dest) {
  Int64 n = 0;
  const Int64 at = CheckedSeqBytes(n);
  if (n > 0) std::memcpy(dest, Buf()->GetData() + at, static_cast<size_t>(n));
  ++FSeqIndex;
  return n;
}

const Byte* TKVNXPacket::SeqReadBytesInPlace(Int64& length) {
  const Int64 at = CheckedSeqBytes(length);
  ++FSeqIndex;
  return Buf()->GetData() + at;
}

Byte* TKVNXPacket::SeqReadBytes(Int64& length) {
  Int64 n = 0;
  const Int64 at = CheckedSeqBytes(n);
  Byte* block = nullptr;
  if (n > 0) {
    block = static_cast<Byte*>(std::malloc(static_cast<size_t>(n)));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, Buf()->GetData() + at, static_cast<size_t>(n));
  }
  length = n;
  ++FSeqIndex;
  return block;
}

TBytes TKVNXPacket::SeqReadBytes() {
  Int64 n = 0;
  const Int64 at = CheckedSeqBytes(n);
  const Byte* d = Buf()->GetData() + at;
  TBytes r(d, d + n);
  ++FSeqIndex;
  return r;
}

// Inline: they run once per cell of every row read.
inline Int64 TKVNXPacket::SeqInPlacePosition() {
  // The row readers' fast path: once the decoded packet's count is known, its scan has checked every
  // element to end inside the packet, so the next element is read straight from the bytes.
  if (GetWireForm() || FCountStale || FSeqIndex >= FCachedCount) return -1;
  return FSeqIndex == FCachedIndex ? FCachedPosition : Locate(FSeqIndex);
}

inline void TKVNXPacket::SeqPassInPlace(Byte type, Int64 end) {
  FPreviousType = type;
  // The next element starts where this one ends: the next read needs no walk.
  ++FSeqIndex;
  FCachedIndex = FSeqIndex;
  FCachedPosition = static_cast<LongInt>(end);
}

bool TKVNXPacket::SeqTryAppendValue(std::vector<Variant>& out) {
  const Int64 pos = SeqInPlacePosition();
  if (pos < 0) return false;
  const Byte* d = Buf()->GetData() + pos;
  const Byte t = d[0];
  Int64 size;  // the element's bytes, type byte included
  // Each value is made in its place at the end of out (no temporary to move).
  switch (t) {
    case PDT_SHORT:
      out.emplace_back(LoadAt<SmallInt>(d + 1));
      size = 3;
      break;
    case PDT_LONG:
      out.emplace_back(static_cast<Int64>(LoadAt<LongInt>(d + 1)));
      size = 5;
      break;
    case PDT_LONG_LONG:
      out.emplace_back(LoadAt<Int64>(d + 1));
      size = 9;
      break;
    case PDT_DOUBLE:
      out.emplace_back(LoadAt<Double>(d + 1));
      size = 9;
      break;
    case PDT_DATETIME:
      out.push_back(Variant::FromDate(LoadAt<Double>(d + 1)));
      size = 9;
      break;
    case PDT_BOOLEAN:
      out.emplace_back(d[1] != 0);
      size = 2;
      break;
    case PDT_NULL:
      out.push_back(Variant::Null());
      size = 1;
      break;
    case PDT_STRING: {
      const auto n = LoadAt<Int64>(d + 1);
      // UTF-16 little-endian on the wire, as in memory.
      UnicodeString s(static_cast<size_t>(n), u'\0');
      if (n > 0) std::memcpy(s.data(), d + 9, static_cast<size_t>(2 * n));
      out.emplace_back(std::move(s));
      size = 9 + 2 * n;
      break;
    }
    default:
      return false;
  }
  SeqPassInPlace(t, pos + size);
  return true;
}

bool TKVNXPacket::SeqTryReadBoolean(bool& b) {
  const Int64 pos = SeqInPlacePosition();
  if (pos < 0) return false;
  const Byte* d = Buf()->GetData() + pos;
  if (d[0] != PDT_BOOLEAN) return false;
  b = d[1] != 0;
  SeqPassInPlace(PDT_BOOLEAN, pos + 2);
  return true;
}

Byte TKVNXPacket::GetNextDataType() {
  return GetDataType(FSeqIndex);
}
Byte TKVNXPacket::GetNextType() {
  return GetDataType(FSeqIndex);
}
bool TKVNXPacket::EOF_() {
  return FSeqIndex >= GetDataCount();
}

void TKVNXPacket::SeqDecodeObjectHeader(LongWord& c, LongWord& k, LongWord& f, LongWord& a, LongWord& x) {
  DecodeObjectHeader(FSeqIndex, c, k, f, a, x);
  ++FSeqIndex;
}

void TKVNXPacket::SkipLegacyHeaders() {
  for (int i = 0; i < 4; ++i) SeqRead();
}

}  // namespace zp
