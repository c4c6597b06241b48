// The growable byte block that holds one KVNX packet in memory. Every value is written ("poked") and read
// ("peeked") at an explicit byte position, little-endian; a negative position stands for the write
// position. Pokes grow the block in powers of two, peeks are checked against the data length. The block
// comes from malloc, so a block handed over with AssignBuffer must come from malloc as well.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EArgumentNilException, EArgumentException);

class TNetworkBuffer {
 public:
  // The largest block a buffer holds; a write that would need more raises ERangeError.
  static constexpr Int64 MaxCapacity = Int64(1) << 30;

  explicit TNetworkBuffer(Int64 initialSize);
  ~TNetworkBuffer();
  TNetworkBuffer(const TNetworkBuffer&) = delete;
  TNetworkBuffer& operator=(const TNetworkBuffer&) = delete;

  Byte* GetData() const { return FData; }
  Int64 GetCapacity() const { return FCapacity; }
  Int64 GetDataLength() const { return FDataLength; }
  Int64 GetWritePosition() const { return FWritePosition; }

  void PokeByte(Byte b, Int64 pos) { PokeFixed<1>(&b, pos); }
  void PokeBoolean(bool b, Int64 pos) { PokeByte(b ? 1 : 0, pos); }
  void PokeShort(SmallInt v, Int64 pos) { PokeFixed<2>(&v, pos); }
  void PokeLong(Int64 v, Int64 pos) {  // the low 32 bits
    const auto low = static_cast<LongWord>(static_cast<UInt64>(v) & 0xFFFFFFFFu);
    PokeFixed<4>(&low, pos);
  }
  void PokeLongLong(Int64 v, Int64 pos) { PokeFixed<8>(&v, pos); }
  void PokeDouble(Double v, Int64 pos) { PokeFixed<8>(&v, pos); }
  void PokeDateTime(TDateTime v, Int64 pos) { PokeDouble(v, pos); }
  void PokeRawString(UnicodeStringView s, Int64 pos);
  void PokeFmtString(UnicodeStringView s, Int64 pos);
  void PokeBytes(const void* p, Int64 pos, Int64 len);

  Byte PeekByte(Int64 pos) const {
    Byte b = 0;
    PeekFixed<1>(&b, pos);
    return b;
  }
  bool PeekBoolean(Int64 pos) const { return PeekByte(pos) != 0; }
  SmallInt PeekShort(Int64 pos) const {
    SmallInt v = 0;
    PeekFixed<2>(&v, pos);
    return v;
  }
  Int64 PeekLong(Int64 pos) const {  // 0 .. 4294967295
    LongWord v = 0;
    PeekFixed<4>(&v, pos);
    return static_cast<Int64>(v);
  }
  Int64 PeekLongLong(Int64 pos) const {
    Int64 v = 0;
    PeekFixed<8>(&v, pos);
    return v;
  }
  // Copying eight bytes into a double cannot fail: every bit pattern is a double (NaNs included).
  Double PeekDouble(Int64 pos) const {
    Double v = 0;
    PeekFixed<8>(&v, pos);
    return v;
  }
  TDateTime PeekDateTime(Int64 pos) const { return PeekDouble(pos); }
  UnicodeString PeekRawString(Int64 pos, Int64 n) const;
  UnicodeString PeekFmtString(Int64 pos) const;
  TBytes PeekFmtBytesDyn(Int64 pos) const;
  // A malloc'd block the caller frees (std::free), or nullptr when the count is 0.
  Byte* PeekFmtBytes(Int64 pos, Int64& len) const;

  // Room for size bytes at position pos (not the write position): the address to write them to, with the
  // data length taken to their end. Grows as a poke of those bytes would; a refused size changes nothing.
  // Inline while the block has room: the packet writes every element it appends through it.
  Byte* Extend(Int64 pos, Int64 size) {
    if (pos >= 0 && size >= 0 && pos < FCapacity - size) {
      if (FDataLength < pos + size) FDataLength = pos + size;
      return FData + pos;
    }
    return ExtendSlow(pos, size);
  }
  // Makes room for a write whose first byte after it is n - 1.
  void GrowBuffer(Int64 n);
  void CheckReadRange(Int64 pos, Int64 len) const;
  // Adopts a malloc'd block; allocated < 0 counts as length.
  void AssignBuffer(Byte* block, Int64 length, Int64 allocated);
  void Reset();

  void PrivateLog(UnicodeStringView text);
  const std::vector<UnicodeString>& GetPrivateLog() const { return *FLog; }
  // Writes <app data>/PacketErrors/<name>_<ticker>.txt (name, a rule and the log) and .bin (the data).
  void SaveDebugPacket(UnicodeStringView name) const;

 private:
  Int64 Resolve(Int64 pos) const { return pos < 0 ? FWritePosition : pos; }
  // Fixed-size values take an inline path while the block has room (or the data holds the read); the
  // out-of-line path grows, checks and raises.
  template <size_t N>
  void PokeFixed(const void* p, Int64 pos) {
    const Int64 at = Resolve(pos);
    if (at >= 0 && at < FCapacity - static_cast<Int64>(N)) {
      std::memcpy(FData + at, p, N);
      if (FDataLength < at + static_cast<Int64>(N)) FDataLength = at + static_cast<Int64>(N);
      FWritePosition += static_cast<Int64>(N);
    } else {
      RawPoke(p, pos, static_cast<Int64>(N));
    }
  }
  template <size_t N>
  void PeekFixed(void* p, Int64 pos) const {
    const Int64 at = Resolve(pos);
    if (at >= 0 && at <= FDataLength - static_cast<Int64>(N))
      std::memcpy(p, FData + at, N);
    else
      RawPeek(p, at, static_cast<Int64>(N));
  }
  // Grows for a write of size bytes at position pos (resolved) and returns the target address.
  Byte* PrepareWrite(Int64 pos, Int64 size);
  Byte* ExtendSlow(Int64 pos, Int64 size);
  void RawPoke(const void* p, Int64 pos, Int64 size);
  void RawPeek(void* p, Int64 pos, Int64 size) const;

  Byte* FData = nullptr;
  Int64 FCapacity = 0;
  Int64 FDataLength = 0;
  Int64 FWritePosition = 0;
  std::unique_ptr<std::vector<UnicodeString>> FLog;
};

}  // namespace zp
