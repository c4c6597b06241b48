#include "net/kvnx/kvnx_packet.h"

#include <cstdlib>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/remote_exceptions.h"

namespace zp {

namespace {

// Every string or byte array must end at or below this offset.
constexpr Int64 kMaxElementEnd = 0x7FFFFFF7;

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

bool SameTextAscii(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] [[gnu::noinline]] void RaiseTruncated(const char16_t* name, Int64 off, Int64 end) {
  throw EPacketError(u"Truncated " + UnicodeString(name) + u" at packet offset " + I(off) + u" (packet end " +
                     I(end) + u").");
}

[[noreturn]] [[gnu::noinline]] void RaiseBadTextLength(const char16_t* name, Int64 n) {
  throw EPacketError(u"Invalid " + UnicodeString(name) + u" UTF-16 length " + I(n) + u".");
}

[[noreturn]] [[gnu::noinline]] void RaiseBadType(Int64 off, Byte t, Byte previous) {
  throw EPacketError(u"GetDataCount() packet format error at " + I(off) + u": type " + I(t) + u" (previous " +
                     I(previous) + u").");
}

[[noreturn]] [[gnu::noinline]] void RaiseBadBytesLength(Int64 n) {
  throw EPacketError(u"Invalid byte-array length " + I(n) + u".");
}

// Payload sizes of the fixed-size elements (0 for the elements without payload); -1 for the elements
// with a length field and for invalid codes.
constexpr int kFixedSize[17] = {-1, 2, 4, -1, -1, 8, 8, 7, 12, 8, 1, 0, 0, 0, 0, 0, -1};

}  // namespace

[[noreturn]] void RaiseServerException(UnicodeStringView className, UnicodeStringView message) {
  if (SameTextAscii(className, u"EPacketError"))
    throw wyx::ETransportError(u"server could not read the request (connection dropped): " +
                               UnicodeString(className) + u" - " + UnicodeString(message));
  throw wyx::EServerError(u"server exception: " + UnicodeString(className) + u" - " + UnicodeString(message));
}

TKVNXPacket::TKVNXPacket() = default;

void TKVNXPacket::Init() {
  inherited::Init();
  FCountStale = true;
  Initialize();
}

// ---- header ----

Byte TKVNXPacket::GetEncryption() {
  return Buf()->PeekByte(12);
}
void TKVNXPacket::SetEncryption(Byte b) {
  Buf()->PokeByte(b, 12);
}
LongWord TKVNXPacket::GetMarker() {
  return static_cast<LongWord>(Buf()->PeekLong(0));
}
void TKVNXPacket::SetMarker(LongWord v) {
  Buf()->PokeLong(v, 0);
}
Int64 TKVNXPacket::GetPackedLength() {
  if (!Buf()) throw ECritical(u"packet has no Fbuffer");
  return Buf()->PeekLong(4);
}
Int64 TKVNXPacket::GetUnpackedLength() {
  if (!Buf()) throw ECritical(u"packet has no Fbuffer");
  return Buf()->PeekLong(8);
}
Byte TKVNXPacket::GetPacketType() {
  return Buf()->PeekByte(13);
}
void TKVNXPacket::SetPacketType(Byte b) {
  BeginPacketChange();
  Buf()->PokeByte(b, 13);
  EndPacketChange();
}
LongWord TKVNXPacket::GetCRC() {
  return static_cast<LongWord>(Buf()->PeekLong(14));
}
bool TKVNXPacket::IsMarkerValid() {
  return GetMarker() == KVNX_PACKET_MARKER;
}
bool TKVNXPacket::IsCRCValid() {
  return ComputeCRC() == GetCRC();
}
bool TKVNXPacket::IsValid() {
  return IsMarkerValid() && IsCRCValid();
}
Int64 TKVNXPacket::GetBufferLength() {
  return Buf()->GetCapacity();
}
UnicodeString TKVNXPacket::GetBufferAsString() {
  BeginPacketRead();
  const Int64 u = GetUnpackedLength();
  Buf()->CheckReadRange(0, u);
  const Byte* d = Buf()->GetData();
  return UnicodeString(d, d + u);
}
Int64 TKVNXPacket::GetLengthFromDataPointer(Int64 pos) {
  BeginPacketRead();
  return Buf()->PeekLongLong(pos + 1);
}
void TKVNXPacket::ShowDebugMessage() {
  throw Exception(u"unimplemented");
}

// ---- the two forms ----

void TKVNXPacket::ResetCaches() {
  FCachedIndex = 0;
  FCachedPosition = 18;
  FCachedCount = 0;
  FCountStale = true;
}

void TKVNXPacket::Initialize() {
  TNetworkBuffer* b = Buf();
  b->Reset();
  b->PokeLong(KVNX_PACKET_MARKER, 0);
  b->PokeLong(0, 4);
  b->PokeLong(KVNX_HEADER_SIZE, 8);
  b->PokeByte(KVNX_PACKET_NORMAL, 13);
  b->PokeLong(0, 14);
  b->PokeByte(0, 12);
  FWritePosition = KVNX_HEADER_SIZE;
  ++FBodyGeneration;
  ResetCaches();
  SeqSeek(0);
}

Byte* TKVNXPacket::ReuseForReceived(const Byte* header, Int64 packed) {
  if (packed < KVNX_HEADER_SIZE) throw EPacketError(u"Invalid packed packet length " + I(packed) + u".");
  TNetworkBuffer* b = Buf();
  Byte* block = b->GetData();
  Int64 capacity = b->GetCapacity();
  if (capacity < packed) {
    block = static_cast<Byte*>(std::malloc(static_cast<size_t>(packed)));
    if (!block) throw std::bad_alloc();
    capacity = packed;
  }
  std::memcpy(block, header, KVNX_HEADER_SIZE);
  b->AssignBuffer(block, packed, capacity);
  SetWireForm(true);
  ++FBodyGeneration;
  FWritePosition = KVNX_HEADER_SIZE;
  ResetCaches();
  FSeqIndex = 0;
  FPreviousType = 0;
  FPreviousScannedType = 0;
  return block;
}

void TKVNXPacket::ReuseForWriting() {
  // The block may hold the compressed wire form: its bytes are written over from the header on.
  SetWireForm(false);
  SetIsResponse(false);
  Initialize();
}

void TKVNXPacket::Clear() {
  BeginPacketChange();
  Locate(0);
  FWritePosition = KVNX_HEADER_SIZE;
  FCachedIndex = 0;
  FCachedPosition = 18;
  // The old elements go: a read past the new end must not find them.
  Buf()->AssignBuffer(Buf()->GetData(), KVNX_HEADER_SIZE, Buf()->GetCapacity());
  EndPacketChange();
}

bool TKVNXPacket::BeginPacketRead() {
  GetDecryptedBuffer();
  return true;
}

bool TKVNXPacket::BeginPacketChange() {
  GetDecryptedBuffer();
  ++FBodyGeneration;
  return true;
}

void TKVNXPacket::RecalcLength() {
  Buf()->PokeLong(FWritePosition, 8);
  FCountStale = true;
}

void TKVNXPacket::CalcCRC() {
  BeginPacketRead();
  Buf()->PokeLong(ComputeCRC(), 14);
}

bool TKVNXPacket::EndPacketChange() {
  RecalcLength();
  CalcCRC();
  return true;
}

LongWord TKVNXPacket::ComputeCRC() {
  BeginPacketRead();
  TNetworkBuffer* b = Buf();
  Int64 n = b->PeekLong(4);
  if (n == 0) return 0;
  if (n > b->GetDataLength()) n = b->GetDataLength();
  const LongWord saved = GetCRC();
  b->PokeLong(0, 14);
  const Byte* d = b->GetData();
  UInt64 acc = 0;
  Int64 i = 0;
  while (i < n) {
    // Bytes that cannot set the top bit are summed in one run; the fold is checked byte by byte only
    // when the sum comes near it.
    const Int64 safe = static_cast<Int64>((0x7FFFFFFFu - acc) / 255);
    if (safe > 0) {
      const Int64 run = safe < n - i ? safe : n - i;
      UInt64 s = 0;
      for (Int64 j = 0; j < run; ++j) s += d[i + j];
      acc += s;
      i += run;
    } else {
      acc += d[i++];
      if (acc & 0x80000000u) acc = (acc & 0xFFFF) + (acc >> 16);
    }
  }
  b->PokeLong(saved, 14);
  return static_cast<LongWord>(acc);
}

void TKVNXPacket::Encrypt() {
  TNetworkBuffer* b = Buf();
  const Int64 u = GetUnpackedLength();
  if (u == 0 || GetWireForm()) return;
  const Int64 body = u - KVNX_HEADER_SIZE;
  // A body found not to shrink is not compressed again while it stays the same (a packet encoded,
  // decoded for a look and encoded again costs one attempt).
  if ((GetPlatformOptions() & 1) != 0 && body > 0 && FIncompressibleGeneration != FBodyGeneration) {
    // The stream takes the place of the element area in the packet's own block (the compressor works
    // in its own area and copies the stream out once it is complete): the block keeps its pages for the
    // next packet written into it, where a new block per packet would be fresh pages to fault in.
    Byte* area = b->GetData() + KVNX_HEADER_SIZE;
    const Int64 c = DeflateCapped(area, body, area, body);
    if (c >= 0) {
      ScrambleBytes(area, c, GetPacketScrambleKey());
      b->AssignBuffer(b->GetData(), c + KVNX_HEADER_SIZE, b->GetCapacity());
      b->PokeLong(c + KVNX_HEADER_SIZE, 4);
      b->PokeByte(1, 12);
      return;
    }
    FIncompressibleGeneration = FBodyGeneration;
  }
  // Verbatim: the plain bytes are the wire bytes.
  b->PokeLong(u, 4);
  b->PokeByte(0, 12);
  b->AssignBuffer(b->GetData(), u, b->GetCapacity());
}

Int64 TKVNXPacket::EncodeVerbatimWithTrailingBytes(Int64 length) {
  if (length < 0) throw ERangeError(u"Byte-array length cannot be negative.");
  Byte* d = BeginAppend(9);
  d[0] = PDT_BYTES;
  std::memcpy(d + 1, &length, 8);
  FWritePosition += 9;
  ++FBodyGeneration;
  FCountStale = true;
  const Int64 u = FWritePosition + length;
  if (u > KVNX_MAX_UNPACKED) throw EPacketError(u"Packet would pass " + I(KVNX_MAX_UNPACKED) + u" bytes.");
  TNetworkBuffer* b = Buf();
  // The header as verbatim encoding leaves it: both lengths the whole packet's, no encryption, and the
  // checksum of a packet being built (0) untouched.
  b->PokeLong(u, 8);
  b->PokeLong(u, 4);
  b->PokeByte(0, 12);
  b->AssignBuffer(b->GetData(), FWritePosition, b->GetCapacity());
  SetWireForm(true);
  return FWritePosition;
}

void TKVNXPacket::Decrypt() {
  TNetworkBuffer* b = Buf();
  const Int64 received = b->GetDataLength();
  const Int64 p = received >= 8 ? b->PeekLong(4) : 0;
  if (p < KVNX_HEADER_SIZE || p != received)
    throw EPacketError(u"Invalid packed packet length " + I(p) + u" (received " + I(received) + u").");
  const Int64 u = b->PeekLong(8);
  if (u < KVNX_HEADER_SIZE || u > KVNX_MAX_UNPACKED)
    throw EPacketError(u"Invalid unpacked packet length " + I(u) + u".");
  const Byte enc = b->PeekByte(12);
  if (enc == 0) {
    if (p != u)
      throw EPacketError(u"Verbatim packet length mismatch (packed=" + I(p) + u", unpacked=" + I(u) + u").");
  } else if (enc == 1) {
    if (u < p) throw EPacketError(u"Compressed packet is larger than its unpacked buffer.");
    Int64 d = 0, capacity = 0;
    // Inflated in the packet's own block when it has room (no new block per received packet).
    Byte* out =
        InflateScrambledInBlock(b->GetData(), b->GetCapacity(), p - KVNX_HEADER_SIZE, GetPacketScrambleKey(),
                                KVNX_HEADER_SIZE, u - KVNX_HEADER_SIZE, d, capacity);
    b->AssignBuffer(out, d + KVNX_HEADER_SIZE, capacity);
    b->PokeByte(0, 12);
  } else {
    throw EPacketError(u"Unknown encryption 0x" + IntToHex(enc, 4));
  }
  // New elements go after the bytes really there (a body that inflated short of its declared size
  // fails the count until then, and never exposes bytes that were not received).
  FWritePosition = b->GetDataLength();
  ResetCaches();
}

Int64 TKVNXPacket::InflateSoleBytesTo(Byte* dest, Int64 room) {
  TNetworkBuffer* b = Buf();
  const Int64 received = b->GetDataLength();
  if (!GetWireForm() || FSeqIndex != 0 || received < KVNX_HEADER_SIZE) return -1;
  const Int64 p = b->PeekLong(4);
  const Int64 u = b->PeekLong(8);
  // Anything the usual decode would refuse is left to it and its message.
  if (b->PeekByte(12) != 1 || p != received || u < p || u > KVNX_MAX_UNPACKED) return -1;
  constexpr Int64 kHead = 9;  // the array's type byte and length
  const Int64 area = u - KVNX_HEADER_SIZE;
  const Int64 payload = area - kHead;
  if (payload < InflateToFrom || payload > room) return -1;
  Byte* at = dest - kHead;
  Byte saved[kHead];
  std::memcpy(saved, at, kHead);
  Int64 produced = 0;
  try {
    produced = InflateScrambledTo(b->GetData() + KVNX_HEADER_SIZE, p - KVNX_HEADER_SIZE,
                                  GetPacketScrambleKey(), at, area);
  } catch (...) {
    std::memcpy(at, saved, kHead);
    throw;
  }
  Int64 length = -1;
  if (produced >= kHead && at[0] == PDT_BYTES) std::memcpy(&length, at + 1, 8);
  if (produced == area && length == payload) {
    std::memcpy(at, saved, kHead);
    // Used up: the plain form would hold this one element, which has been read.
    b->AssignBuffer(b->GetData(), KVNX_HEADER_SIZE, b->GetCapacity());
    b->PokeLong(KVNX_HEADER_SIZE, 8);
    b->PokeByte(0, 12);
    SetWireForm(false);
    FWritePosition = KVNX_HEADER_SIZE;
    ResetCaches();
    return payload;
  }
  // Not one array alone: the packet takes the plain form the usual decode gives (in its own block when
  // that has room, as there), and the nine bytes go back.
  Byte* block = b->GetData();
  Int64 capacity = b->GetCapacity();
  if (capacity < KVNX_HEADER_SIZE + produced) {
    capacity = KVNX_HEADER_SIZE + produced;
    block = static_cast<Byte*>(std::malloc(static_cast<size_t>(capacity)));
    if (!block) {
      std::memcpy(at, saved, kHead);
      throw std::bad_alloc();
    }
    std::memcpy(block, b->GetData(), KVNX_HEADER_SIZE);
  }
  std::memcpy(block + KVNX_HEADER_SIZE, at, static_cast<size_t>(produced));
  std::memcpy(at, saved, kHead);
  b->AssignBuffer(block, KVNX_HEADER_SIZE + produced, capacity);
  b->PokeByte(0, 12);
  SetWireForm(false);
  FWritePosition = b->GetDataLength();
  ResetCaches();
  return -1;
}

// ---- writers ----

// Appending an element is the path of every value sent, so it is kept short: the element's bytes go
// straight into the buffer (grown once, geometrically), and the header is brought up to date in place with
// what EndPacketChange would write.
inline Byte* TKVNXPacket::BeginAppend(Int64 size) {
  if (GetWireForm()) GetDecryptedBuffer();
  return Buf()->Extend(FWritePosition, size);
}

inline void TKVNXPacket::EndAppend(Int64 size) {
  FWritePosition += size;
  ++FBodyGeneration;
  FCountStale = true;
  Byte* d = Buf()->GetData();  // the header is there: a decoded packet holds at least its 18 bytes
  const auto length = static_cast<LongWord>(FWritePosition);
  std::memcpy(d + 8, &length, 4);
  LongWord packed;
  std::memcpy(&packed, d + 4, 4);
  if (packed == 0) {
    // A packet being built has no packed length yet, and its checksum covers that many bytes: it is 0.
    const LongWord zero = 0;
    std::memcpy(d + 14, &zero, 4);
  } else {
    CalcCRC();  // a received packet being changed: its checksum is summed again as before
  }
}

inline void TKVNXPacket::WriteFixed(Byte type, const void* p, Int64 n) {
  Byte* d = BeginAppend(1 + n);
  d[0] = type;
  if (n > 0) std::memcpy(d + 1, p, static_cast<size_t>(n));
  EndAppend(1 + n);
}

void TKVNXPacket::AddBeginFunction(Int64) {
  WriteFixed(PDT_BEGIN_FUNCTION, nullptr, 0);
}
void TKVNXPacket::AddEndFunction() {
  WriteFixed(PDT_END_FUNCTION, nullptr, 0);
}
void TKVNXPacket::AddNull() {
  WriteFixed(PDT_NULL, nullptr, 0);
}
void TKVNXPacket::AddShort(SmallInt v) {
  WriteFixed(PDT_SHORT, &v, 2);
}
void TKVNXPacket::AddLong(LongInt v) {
  WriteFixed(PDT_LONG, &v, 4);
}
void TKVNXPacket::AddLongLong(Int64 v) {
  WriteFixed(PDT_LONG_LONG, &v, 8);
}
void TKVNXPacket::AddInt(Int64 v) {
  AddLongLong(v);
}
void TKVNXPacket::AddDouble(Double v) {
  WriteFixed(PDT_DOUBLE, &v, 8);
}
void TKVNXPacket::AddDateTime(TDateTime v) {
  WriteFixed(PDT_DATETIME, &v, 8);
}
void TKVNXPacket::AddBoolean(bool b) {
  const Byte v = b ? 1 : 0;
  WriteFixed(PDT_BOOLEAN, &v, 1);
}

void TKVNXPacket::AddString(UnicodeStringView s) {
  const auto n = static_cast<Int64>(s.size());
  const Int64 size = 1 + 8 + 2 * n;
  Byte* d = BeginAppend(size);  // grows once; a refused size changes nothing
  d[0] = PDT_STRING;
  std::memcpy(d + 1, &n, 8);
  // UTF-16 little-endian on the wire, as in memory.
  if (n > 0) std::memcpy(d + 9, s.data(), static_cast<size_t>(2 * n));
  EndAppend(size);
}

void TKVNXPacket::AddBytes(const Byte* block, Int64 length) {
  if (length < 0) throw ERangeError(u"Byte-array length cannot be negative.");
  if (length > 0 && !block) throw EArgumentNilException(u"pc");
  const Int64 size = 1 + 8 + length;
  Byte* d = BeginAppend(size);  // grows once; a refused size changes nothing
  d[0] = PDT_BYTES;
  std::memcpy(d + 1, &length, 8);
  if (length > 0) std::memcpy(d + 9, block, static_cast<size_t>(length));
  EndAppend(size);
}

void TKVNXPacket::AddError(UnicodeStringView className, UnicodeStringView message) {
  const auto c = static_cast<Int64>(className.size());
  const auto m = static_cast<Int64>(message.size());
  const Int64 size = 1 + 8 + 2 * c + 8 + 2 * m;
  Byte* d = BeginAppend(size);
  d[0] = PDT_ERROR;
  std::memcpy(d + 1, &c, 8);
  if (c > 0) std::memcpy(d + 9, className.data(), static_cast<size_t>(2 * c));
  Byte* second = d + 9 + 2 * c;
  std::memcpy(second, &m, 8);
  if (m > 0) std::memcpy(second + 8, message.data(), static_cast<size_t>(2 * m));
  EndAppend(size);
}

void TKVNXPacket::AddShortObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  Byte p[7];
  const Word cw = static_cast<Word>(c), xw = static_cast<Word>(x);
  std::memcpy(p, &cw, 2);
  p[2] = static_cast<Byte>(k);
  p[3] = static_cast<Byte>(f);
  p[4] = static_cast<Byte>(a);
  std::memcpy(p + 5, &xw, 2);
  WriteFixed(PDT_SHORT_OBJECT, p, 7);
}

void TKVNXPacket::AddLongObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  Byte p[12];
  const Word w[4] = {static_cast<Word>(c), static_cast<Word>(k), static_cast<Word>(f), static_cast<Word>(a)};
  const LongWord xl = static_cast<LongWord>(x);
  std::memcpy(p, w, 8);
  std::memcpy(p + 8, &xl, 4);
  WriteFixed(PDT_LONG_OBJECT, p, 12);
}

void TKVNXPacket::UpdateLongObject(Int64 pos, Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  BeginPacketChange();
  // Only a header inside the element area may be rewritten; anything else would corrupt the packet.
  if (pos < KVNX_HEADER_SIZE || pos + 13 > FWritePosition)
    throw ERangeError(u"Long object header position " + I(pos) + u" is outside the element area.");
  TNetworkBuffer* b = Buf();
  b->PokeByte(PDT_LONG_OBJECT, pos);
  b->PokeShort(static_cast<SmallInt>(static_cast<Word>(c)), pos + 1);
  b->PokeShort(static_cast<SmallInt>(static_cast<Word>(k)), pos + 3);
  b->PokeShort(static_cast<SmallInt>(static_cast<Word>(f)), pos + 5);
  b->PokeShort(static_cast<SmallInt>(static_cast<Word>(a)), pos + 7);
  b->PokeLong(x, pos + 9);
  EndPacketChange();
}

// ---- counting and locating ----

Int64 TKVNXPacket::ScanCount() {
  TNetworkBuffer* b = Buf();
  const Int64 u = GetUnpackedLength();
  if (u < KVNX_HEADER_SIZE || b->GetDataLength() < u)
    throw EPacketError(u"Invalid unpacked packet length " + I(u) + u" (buffer data size " +
                       I(b->GetDataLength()) + u").");
  const Byte* d = b->GetData();
  Int64 off = KVNX_HEADER_SIZE;
  Int64 count = 0;
  // Every packet is scanned once when it arrives: the checks stay small enough to inline, the messages
  // are made out of line.
  auto need = [&](Int64 n, const char16_t* name) {
    if (u - off < n) [[unlikely]]
      RaiseTruncated(name, off, u);
  };
  auto readLength = [&](const char16_t* name) {
    need(8, name);
    Int64 n;
    std::memcpy(&n, d + off, 8);
    off += 8;
    return n;
  };
  auto skipString = [&](const char16_t* lengthName, const char16_t* name) {
    const Int64 n = readLength(lengthName);
    if (n < 0 || n > (u - off) / 2) [[unlikely]]
      RaiseBadTextLength(name, n);
    off += 2 * n;
  };
  FPreviousScannedType = 0;
  while (off < u) {
    const Byte t = d[off];
    if (t < 1 || t > 16) [[unlikely]]
      RaiseBadType(off, t, FPreviousScannedType);
    ++off;
    switch (t) {
      case PDT_SHORT:
        need(2, u"short");
        off += 2;
        break;
      case PDT_LONG:
        need(4, u"long");
        off += 4;
        break;
      case PDT_DOUBLE:
        need(8, u"double");
        off += 8;
        break;
      case PDT_DATETIME:
        need(8, u"datetime");
        off += 8;
        break;
      case PDT_SHORT_OBJECT:
        need(7, u"short object");
        off += 7;
        break;
      case PDT_LONG_OBJECT:
        need(12, u"long object");
        off += 12;
        break;
      case PDT_LONG_LONG:
        need(8, u"int64");
        off += 8;
        break;
      case PDT_BOOLEAN:
        need(1, u"boolean");
        off += 1;
        break;
      case PDT_STRING:
        skipString(u"string length", u"string");
        break;
      case PDT_BYTES: {
        const Int64 n = readLength(u"byte-array length");
        if (n < 0 || n > u - off) [[unlikely]]
          RaiseBadBytesLength(n);
        off += n;
        break;
      }
      case PDT_ERROR:
        skipString(u"error class length", u"error class");
        skipString(u"error message length", u"error message");
        break;
      default:
        break;  // no payload
    }
    FPreviousScannedType = t;
    ++count;
  }
  if (off != u) throw EPacketError(u"Packet scan ended at " + I(off) + u" instead of " + I(u) + u".");
  return count;
}

Int64 TKVNXPacket::GetDataCount() {
  BeginPacketRead();
  if (FCountStale) {
    FCachedCount = ScanCount();
    FCountStale = false;
  }
  return FCachedCount;
}

Int64 TKVNXPacket::SkipElement(Int64 pos, Byte type) {
  TNetworkBuffer* b = Buf();
  Int64 p = pos + 1;
  auto skipText = [&](const char16_t* message) {
    const Int64 n = b->PeekLongLong(p);
    if (n < 0 || n > (kMaxElementEnd - p - 8) / 2) throw EPacketError(message);
    p += 8 + 2 * n;
  };
  if (type == 0 || type > 16)
    throw EPacketError(u"GetInsertionpoint() Packet format error, unrecognized type byte at " + I(p) +
                       u".  Value: " + I(type));
  switch (type) {
    case PDT_STRING:
      skipText(u"invalid string length in packet");
      break;
    case PDT_BYTES: {
      const Int64 n = b->PeekLongLong(p);
      if (n < 0 || n > kMaxElementEnd - p - 8) throw EPacketError(u"invalid byte-array length in packet");
      p += 8 + n;
      break;
    }
    case PDT_ERROR:
      skipText(u"invalid error-class length in packet");
      skipText(u"invalid error-message length in packet");
      break;
    default:
      p += kFixedSize[type];
      break;
  }
  return p;
}

Int64 TKVNXPacket::Locate(Int64 index) {
  // Reading in order from a decoded packet whose count is known: the cached element is where to start.
  if (!GetWireForm() && !FCountStale && index >= FCachedIndex && index <= FCachedCount) {
    if (index == FCachedIndex) return FCachedPosition;
    if (index == FCachedIndex + 1) {
      const Int64 pos = SkipElement(FCachedPosition, Buf()->PeekByte(FCachedPosition));
      FCachedIndex = index;
      FCachedPosition = static_cast<LongInt>(pos);
      return pos;
    }
  }
  BeginPacketRead();
  const Int64 count = GetDataCount();
  if (index < 0 || index > count)
    throw EPacketError(u"Packet data index " + I(index) + u" is outside 0.." + I(count) + u".");
  Int64 i = 0;
  Int64 pos = KVNX_HEADER_SIZE;
  if (FCachedIndex <= index) {
    i = FCachedIndex;
    pos = FCachedPosition;
  }
  TNetworkBuffer* b = Buf();
  while (i < index) {
    pos = SkipElement(pos, b->PeekByte(pos));
    ++i;
  }
  FCachedIndex = i;
  FCachedPosition = static_cast<LongInt>(pos);
  return pos;
}

Byte TKVNXPacket::GetDataType(Int64 index) {
  return Buf()->PeekByte(Locate(index));
}

// ---- values ----

Variant TKVNXPacket::GetData(Int64 index) {
  const Int64 pos = Locate(index);
  TNetworkBuffer* b = Buf();
  const Byte t = b->PeekByte(pos);
  const Int64 p = pos + 1;
  Variant v;
  try {
    switch (t) {
      case PDT_SHORT:
        v = Variant(b->PeekShort(p));
        break;
      case PDT_LONG:
        v = Variant(static_cast<Int64>(static_cast<LongInt>(b->PeekLong(p))));
        break;
      case PDT_STRING:
        v = Variant(b->PeekFmtString(p));
        break;
      case PDT_BYTES:
        throw Exception(u"bytes found... cannot read variant");
      case PDT_DOUBLE:
        v = Variant(b->PeekDouble(p));
        break;
      case PDT_DATETIME:
        v = Variant::FromDate(b->PeekDateTime(p));
        break;
      case PDT_SHORT_OBJECT:
        v = Variant(u"(short object)");
        break;
      case PDT_LONG_OBJECT:
        v = Variant(u"(long object)");
        break;
      case PDT_LONG_LONG:
        v = Variant(b->PeekLongLong(p));
        break;
      case PDT_BOOLEAN:
        v = Variant(b->PeekBoolean(p));
        break;
      case PDT_NULL:
      case PDT_BEGIN_FUNCTION:
      case PDT_END_FUNCTION:
        v = Variant::Null();
        break;
      case PDT_ERROR:
        RaiseErrorFromPacket(p);
      default:
        throw EPacketError(u"GetData() Packet format error, unrecognized type byte at " + I(p) +
                           u".  Value: " + I(t) + u" ... Previous Data Type was " + I(FPreviousType) + u" " +
                           u"\r\n" + GetDebugMessage());
    }
  } catch (wyx::EServerError& e) {
    Log(this, e.Message());
    throw;
  } catch (Exception& e) {
    e.SetMessage(u"Packet format error, value type at " + I(p) + u" could not be converted to type " + I(t) +
                 u" ** " + e.Message());
    throw;
  }
  FPreviousType = t;
  return v;
}

Int64 TKVNXPacket::Expect(Int64 index, Byte type, const char16_t* name) {
  const Int64 pos = Locate(index);
  const Byte t = Buf()->PeekByte(pos);
  if (t == type) {
    FPreviousType = t;
    return pos + 1;
  }
  if (t == PDT_ERROR) RaiseErrorFromPacket(pos + 1);
  throw ECritical(u"expecting " + UnicodeString(name) + u" got " + I(t));
}

SmallInt TKVNXPacket::GetData_PDT_SHORT(Int64 index) {
  return Buf()->PeekShort(Expect(index, PDT_SHORT, u"PDT_SHORT"));
}
LongInt TKVNXPacket::GetData_PDT_LONG(Int64 index) {
  return static_cast<LongInt>(Buf()->PeekLong(Expect(index, PDT_LONG, u"PDT_LONG")));
}
Int64 TKVNXPacket::GetData_PDT_LONG_LONG(Int64 index) {
  return Buf()->PeekLongLong(Expect(index, PDT_LONG_LONG, u"PDT_LONG_LONG"));
}
Int64 TKVNXPacket::GetData_Integer(Int64 index) {
  const Int64 pos = Locate(index);
  TNetworkBuffer* b = Buf();
  const Byte t = b->PeekByte(pos);
  Int64 v;
  switch (t) {
    case PDT_SHORT:
      v = b->PeekShort(pos + 1);
      break;
    case PDT_LONG:
      v = static_cast<LongInt>(b->PeekLong(pos + 1));
      break;
    case PDT_LONG_LONG:
      v = b->PeekLongLong(pos + 1);
      break;
    case PDT_ERROR:
      RaiseErrorFromPacket(pos + 1);
    default:
      throw ECritical(u"expecting PDT_SHORT got " + I(t));
  }
  FPreviousType = t;
  return v;
}
UnicodeString TKVNXPacket::GetData_PDT_STRING(Int64 index) {
  return Buf()->PeekFmtString(Expect(index, PDT_STRING, u"PDT_STRING"));
}
TBytes TKVNXPacket::GetData_PDT_BYTES(Int64 index) {
  return Buf()->PeekFmtBytesDyn(Expect(index, PDT_BYTES, u"PDT_BYTES"));
}
Double TKVNXPacket::GetData_PDT_DOUBLE(Int64 index) {
  return Buf()->PeekDouble(Expect(index, PDT_DOUBLE, u"PDT_DOUBLE"));
}
TDateTime TKVNXPacket::GetData_PDT_DATETIME(Int64 index) {
  return Buf()->PeekDateTime(Expect(index, PDT_DATETIME, u"PDT_DATETIME"));
}
bool TKVNXPacket::GetData_PDT_BOOLEAN(Int64 index) {
  return Buf()->PeekBoolean(Expect(index, PDT_BOOLEAN, u"PDT_BOOLEAN"));
}
bool TKVNXPacket::GetData_PDT_NULL(Int64 index) {
  Expect(index, PDT_NULL, u"PDT_NULL");
  return true;
}
bool TKVNXPacket::GetData_PDT_EOF(Int64 index) {
  Expect(index, PDT_EOF, u"PDT_EOF");
  return true;
}
bool TKVNXPacket::GetData_PDT_NOTEOF(Int64 index) {
  Expect(index, PDT_NOTEOF, u"PDT_NOTEOF");
  return true;
}
bool TKVNXPacket::GetData_PDT_BEGIN_FUNCTION(Int64 index) {
  Expect(index, PDT_BEGIN_FUNCTION, u"PDT_BEGIN_FUNCTION");
  return true;
}
bool TKVNXPacket::GetData_PDT_END_FUNCTION(Int64 index) {
  Expect(index, PDT_END_FUNCTION, u"PDT_END_FUNCTION");
  return true;
}

void TKVNXPacket::DecodeObjectHeader(Int64 index, LongWord& c, LongWord& k, LongWord& f, LongWord& a,
                                     LongWord& x) {
  const Int64 pos = Locate(index);
  TNetworkBuffer* b = Buf();
  const Byte t = b->PeekByte(pos);
  auto w = [&](Int64 at) { return static_cast<LongWord>(static_cast<Word>(b->PeekShort(at))); };
  if (t == PDT_SHORT_OBJECT) {
    c = w(pos + 1);
    k = b->PeekByte(pos + 3);
    f = b->PeekByte(pos + 4);
    a = b->PeekByte(pos + 5);
    x = w(pos + 6);
  } else if (t == PDT_LONG_OBJECT) {
    c = w(pos + 1);
    k = w(pos + 3);
    f = w(pos + 5);
    a = w(pos + 7);
    x = static_cast<LongWord>(b->PeekLong(pos + 9));
  } else {
    throw EPacketError(u"Object header not found when attempting to read object from packet. Type found " +
                       I(t) + u" at index " + I(index));
  }
}

// ---- answer fields ----

namespace {
constexpr char16_t kNotResponse[] =
    u"Attempting to read a response property from a packet that is not a response.";
}

SmallInt TKVNXPacket::GetResponseType() {
  if (!GetIsResponse()) throw EPacketError(kNotResponse);
  return static_cast<SmallInt>(GetData(0).AsInt64());
}
Int64 TKVNXPacket::GetSessionID() {
  if (!GetIsResponse()) throw EPacketError(u"Cannot read SessionID from a packet during construction.");
  return GetData(1).AsInt64();
}
bool TKVNXPacket::GetResult() {
  if (!GetIsResponse()) throw EPacketError(kNotResponse);
  const Variant v = GetData(2);
  return v.VarType() == varBoolean ? v.AsBoolean() : v.AsDouble() != 0;
}
SmallInt TKVNXPacket::GetErrorCode() {
  if (!GetIsResponse()) throw EPacketError(kNotResponse);
  return static_cast<SmallInt>(GetData(3).AsInt64());
}
UnicodeString TKVNXPacket::GetMessage() {
  if (!GetIsResponse()) throw Exception(kNotResponse);
  return GetData(4).AsString();
}

UnicodeString TKVNXPacket::GetDebugMessage() {
  return {};
}

UnicodeString TKVNXPacket::GetDebugMessage2() {
  UnicodeString s;
  const Int64 count = GetDataCount();
  for (Int64 i = 0; i < count; ++i) {
    try {
      s += VarToStr(GetData(i)) + u"\r\n";
    } catch (const Exception& e) {
      throw Exception(u"Exception getting debug message while reading data element " + I(i) + u": " +
                      e.Message());
    }
  }
  return s;
}

void TKVNXPacket::RaiseErrorFromPacket(Int64 pos) {
  TNetworkBuffer* b = Buf();
  const UnicodeString cls = b->PeekFmtString(pos);
  const UnicodeString msg = b->PeekFmtString(pos + 8 + 2 * static_cast<Int64>(cls.size()));
  RaiseServerException(cls, msg);
}

// ---- unit routines ----

namespace kvnx {

void XorCrypt(Byte* buffer, Int64 count, UnicodeStringView key) {
  if (key.empty()) return;
  size_t k = 0;
  for (Int64 i = 0; i < count; ++i) {
    buffer[i] ^= static_cast<Byte>(key[k] & 0xFF);
    if (++k == key.size()) k = 0;
  }
}

UnicodeString VerbBool(bool b) {
  return b ? u"VALID" : u"INVALID";
}

UnicodeString BoolToStr(bool b) {
  return b ? u"TRUE" : u"FALSE";
}

UnicodeString VArBoolToStr(const Variant& v) {
  if (v.VarType() != varBoolean) return u"**NOT A BOOL**";
  return BoolToStr(v.AsBoolean());
}

}  // namespace kvnx

}  // namespace zp
