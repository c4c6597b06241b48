// The growable byte block that holds one KVNX packet in memory. Every value is written ("poked") and read
// ("peeked") at an explicit byte position, little-endian; a negative position stands for the write
// position. Pokes grow the block in powers of two, peeks are checked against the data length. The block
// comes from malloc, so a block handed over with AssignBuffer must come from malloc as well.
#pragma once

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

  void PokeByte(Byte b, Int64 pos);
  void PokeBoolean(bool b, Int64 pos);
  void PokeShort(SmallInt v, Int64 pos);
  void PokeLong(Int64 v, Int64 pos);  // the low 32 bits
  void PokeLongLong(Int64 v, Int64 pos);
  void PokeDouble(Double v, Int64 pos);
  void PokeDateTime(TDateTime v, Int64 pos);
  void PokeRawString(UnicodeStringView s, Int64 pos);
  void PokeFmtString(UnicodeStringView s, Int64 pos);
  void PokeBytes(const void* p, Int64 pos, Int64 len);

  Byte PeekByte(Int64 pos) const;
  bool PeekBoolean(Int64 pos) const;
  SmallInt PeekShort(Int64 pos) const;
  Int64 PeekLong(Int64 pos) const;  // 0 .. 4294967295
  Int64 PeekLongLong(Int64 pos) const;
  Double PeekDouble(Int64 pos) const;
  TDateTime PeekDateTime(Int64 pos) const;
  UnicodeString PeekRawString(Int64 pos, Int64 n) const;
  UnicodeString PeekFmtString(Int64 pos) const;
  TBytes PeekFmtBytesDyn(Int64 pos) const;
  // A malloc'd block the caller frees (std::free), or nullptr when the count is 0.
  Byte* PeekFmtBytes(Int64 pos, Int64& len) const;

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
  // Grows for a write of size bytes at position pos (resolved) and returns the target address.
  Byte* PrepareWrite(Int64 pos, Int64 size);
  void RawPoke(const void* p, Int64 pos, Int64 size);
  void RawPeek(void* p, Int64 pos, Int64 size) const;

  Byte* FData = nullptr;
  Int64 FCapacity = 0;
  Int64 FDataLength = 0;
  Int64 FWritePosition = 0;
  std::unique_ptr<std::vector<UnicodeString>> FLog;
};

}  // namespace zp
