// TKVNXPacket: the KVNX packet. An 18-byte little-endian header (marker, packed length, unpacked length,
// encryption, packet type, checksum) followed by typed elements, all kept in the packet's one network
// buffer. The buffer holds either the plain form (header and elements) or the wire form (header and the
// element area verbatim, or compressed and scrambled); the packet switches lazily: asking for the wire
// bytes encodes it, any read or change of its content decodes it first.
//
// Elements are read by index or sequentially. The element count is computed once per change by a scan
// that checks every element against the unpacked length, and the last located element is cached, so a
// walk in index order is linear. A packet belongs to one thread at a time.
#pragma once

#include <vector>

#include "net/kvnx/packet_abstract.h"
#include "net/kvnx/packet_codec.h"

namespace zp {

// Packet types.
enum : Byte {
  KVNX_PACKET_NORMAL = 1,
  KVNX_PACKET_PROGRESS = 0x45,
  KVNX_PACKET_CALLBACK = 0x46,
  KVNX_PACKET_CALLBACK_ANSWER = 0x47,
  KVNX_PACKET_STREAMING = 0x48,
};

inline constexpr Int64 KVNX_HEADER_SIZE = 18;
// The largest unpacked length a packet may declare.
inline constexpr Int64 KVNX_MAX_UNPACKED = 0x20000000;

class TKVNXPacket : public TKVNXPacketAbstract {
  ZP_CLASS(TKVNXPacket, TKVNXPacketAbstract)
 public:
  TKVNXPacket();
  void Init() override;

  // ---- header ----
  Byte GetEncryption() override;
  void SetEncryption(Byte b) override;
  LongWord GetMarker() override;
  void SetMarker(LongWord v) override;
  Int64 GetPackedLength() override;
  Int64 GetUnpackedLength() override;
  Byte GetPacketType() override;
  void SetPacketType(Byte b) override;
  LongWord GetCRC() override;
  bool IsMarkerValid() override;
  bool IsCRCValid() override;
  bool IsValid() override;
  Int64 GetBufferLength();
  UnicodeString GetBufferAsString();
  Int64 GetLengthFromDataPointer(Int64 pos);
  [[noreturn]] void ShowDebugMessage();

  // ---- life between the two forms ----
  void Initialize() override;
  // Starts the packet over as a received packet of packed bytes (at least the header's 18) whose header
  // is given: returns the block the rest of its wire bytes are to be read into after the header (the
  // packet's own block when it has room, else a new one the packet owns from now on). The packet then
  // reads as one just received, in wire form.
  Byte* ReuseForReceived(const Byte* header, Int64 packed);
  // Makes a packet that was sent an empty new one (Initialize) that keeps its block for the next
  // elements; the caller sets the platform options again.
  void ReuseForWriting();
  void Clear() override;
  // For a packet that goes verbatim and ends with a byte array whose payload its sender writes to the
  // connection from the caller's memory: appends the array's type and length (not its bytes) and gives
  // the packet the wire form it would have with the payload in it, so that the block's bytes followed
  // by the payload are exactly the wire bytes AddBytes and encoding give. Returns the count of the
  // block's bytes. The packet then has no plain form to read or change: it is sent, then reused.
  Int64 EncodeVerbatimWithTrailingBytes(Int64 length);
  void Encrypt() override;
  void Decrypt() override;
  void BodyReplaced() override { ++FBodyGeneration; }
  bool BeginPacketRead();
  bool BeginPacketChange();
  bool EndPacketChange();
  void RecalcLength();
  void CalcCRC();
  LongWord ComputeCRC();

  // ---- writers ----
  void AddBeginFunction(Int64 id) override;
  void AddEndFunction() override;
  void AddError(UnicodeStringView className, UnicodeStringView message) override;
  void AddLong(LongInt v) override;
  void AddShort(SmallInt v) override;
  void AddDouble(Double v) override;
  void AddNull() override;
  void AddBoolean(bool b) override;
  void AddString(UnicodeStringView s) override;
  void AddDateTime(TDateTime v) override;
  void AddBytes(const Byte* block, Int64 length) override;
  void AddShortObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount, Int64 associateCount,
                      Int64 fifth) override;
  void AddLongObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount, Int64 associateCount,
                     Int64 fifth) override;
  void UpdateLongObject(Int64 bytePosition, Int64 objectConstant, Int64 keyCount, Int64 fieldCount,
                        Int64 associateCount, Int64 fifth) override;
  void AddLongLong(Int64 v) override;
  void AddInt(Int64 v) override;

  // ---- indexed readers ----
  Int64 GetDataCount() override;
  Byte GetDataType(Int64 index) override;
  Variant GetData(Int64 index) override;
  SmallInt GetData_PDT_SHORT(Int64 index);
  LongInt GetData_PDT_LONG(Int64 index);
  Int64 GetData_PDT_LONG_LONG(Int64 index);
  Int64 GetData_Integer(Int64 index);
  UnicodeString GetData_PDT_STRING(Int64 index);
  TBytes GetData_PDT_BYTES(Int64 index);
  Double GetData_PDT_DOUBLE(Int64 index);
  TDateTime GetData_PDT_DATETIME(Int64 index);
  bool GetData_PDT_BOOLEAN(Int64 index);
  bool GetData_PDT_NULL(Int64 index);
  bool GetData_PDT_EOF(Int64 index);
  bool GetData_PDT_NOTEOF(Int64 index);
  bool GetData_PDT_BEGIN_FUNCTION(Int64 index);
  bool GetData_PDT_END_FUNCTION(Int64 index);
  void DecodeObjectHeader(Int64 index, LongWord& objectConstant, LongWord& keyCount, LongWord& fieldCount,
                          LongWord& associateCount, LongWord& fifth);

  // ---- sequential readers ----
  void SeqSeek(Int64 index) override;
  Int64 GetSeqIndex() const { return FSeqIndex; }
  Variant SeqRead() override;
  SmallInt SeqGetData_PDT_SHORT();
  LongInt SeqGetData_PDT_LONG();
  Int64 SeqGetData_PDT_LONG_LONG();
  Int64 SeqGetData_Integer();
  UnicodeString SeqGetData_PDT_STRING();
  TBytes SeqGetData_PDT_BYTES();
  Double SeqGetData_PDT_DOUBLE();
  TDateTime SeqGetData_PDT_DATETIME();
  bool SeqGetData_PDT_BOOLEAN();
  bool SeqGetData_PDT_NULL();
  bool SeqGetData_PDT_END_FUNCTION();
  // Passes the element at the sequential index whatever its kind (bytes, objects, markers, errors too),
  // without reading its value.
  void SeqSkip();
  Byte* SeqReadBytes(Int64& length) override;
  TBytes SeqReadBytes() override;
  // The byte count of the bytes element at the sequential index, checked as SeqReadBytes checks it.
  Int64 SeqPeekBytesLength();
  // Copies the bytes element at the sequential index to dest (room for its length) and advances.
  Int64 SeqReadBytesTo(Byte* dest);
  // The bytes element at the sequential index where it lies in this packet's buffer (valid while the
  // packet lives unchanged), its length in length; advances.
  const Byte* SeqReadBytesInPlace(Int64& length);
  // For a received packet not read yet whose element area arrived compressed and, in the plain form, is
  // one byte array of at least InflateToFrom and at most room bytes (a long array's chunk): inflates the
  // area so that the array's bytes land at dest, without a copy through the packet's block, and gives their
  // count; the packet is then used up. The nine bytes before dest are written over during the inflate and
  // put back, so they must be the caller's. -1 for any other packet, which then reads as usual: nothing
  // at dest changed when its header already says so (not compressed, started, too small or too large);
  // when only the inflated form shows it (other elements), the packet takes its plain form as a usual
  // read would give it and the room bytes at dest are undefined. A failed inflate raises what the usual
  // read raises and leaves the packet as it arrived.
  static constexpr Int64 InflateToFrom = 0x8000;
  Int64 InflateSoleBytesTo(Byte* dest, Int64 room);
  // Appends the element at the sequential index to out as the variant SeqRead gives and advances, when
  // it is a value of one of the plain kinds (integers, reals, date-times, Booleans, texts, null) in a
  // decoded packet; false, with nothing moved or appended, for anything else (the packet used up or not
  // decoded yet, bytes, objects, markers, errors), which the general readers then take with their checks
  // and messages.
  bool SeqTryAppendValue(std::vector<Variant>& out);
  // The same for a Boolean element alone, into b.
  bool SeqTryReadBoolean(bool& b);
  Byte GetNextDataType() override;
  Byte GetNextType();
  bool EOF_() override;
  bool EOP() { return EOF_(); }
  void SeqDecodeObjectHeader(LongWord& objectConstant, LongWord& keyCount, LongWord& fieldCount,
                             LongWord& associateCount, LongWord& fifth) override;
  void SkipLegacyHeaders();

  // ---- answer fields ----
  SmallInt GetResponseType() override;
  Int64 GetSessionID() override;
  bool GetResult() override;
  SmallInt GetErrorCode() override;
  UnicodeString GetMessage() override;

  UnicodeString GetDebugMessage() override;
  UnicodeString GetDebugMessage2();
  // Raises the error whose two strings start at byte offset pos (just after a PDT_ERROR type byte).
  [[noreturn]] void RaiseErrorFromPacket(Int64 pos);

 private:
  TNetworkBuffer* Buf() const { return GetBuffer(); }
  // The byte offset of element index's type byte (the end of the element area for index = count).
  Int64 Locate(Int64 index);
  // Offset just past an element whose type byte stands at pos, for the walk of Locate.
  Int64 SkipElement(Int64 pos, Byte type);
  Int64 ScanCount();
  // Locates element index, checks its type and returns the offset just past the type byte; an error
  // element raises its error, another type ECritical "expecting <name> got <code>".
  Int64 Expect(Int64 index, Byte type, const char16_t* name);
  Int64 CheckedSeqBytes(Int64& length);
  // Runs read on the element at the sequential index and passes it when the read succeeds (or the
  // element is an error from the peer).
  template <class Read>
  auto SeqTake(Read&& read) -> decltype(read(Int64()));
  bool PassesErrorAt(Int64 index);
  // The offset of the element at the sequential index when the in-place reads may take it, else -1.
  Int64 SeqInPlacePosition();
  // Passes the element just read in place, which ends at offset end.
  void SeqPassInPlace(Byte type, Int64 end);
  void WriteFixed(Byte type, const void* p, Int64 n);
  // Decodes the packet when needed and makes room for an element of size bytes at the write position:
  // where its bytes go.
  Byte* BeginAppend(Int64 size);
  // Passes the element just written and keeps the header's length and checksum current.
  void EndAppend(Int64 size);
  void ResetCaches();

  Int64 FSeqIndex = 0;
  Int64 FCachedIndex = 0;
  LongInt FCachedPosition = 18;
  bool FCountStale = true;
  Int64 FCachedCount = 0;
  Byte FPreviousType = 0;
  Byte FPreviousScannedType = 0;
  Int64 FWritePosition = 18;
  // Counts the changes of the body; Encrypt notes the count at which the body did not shrink.
  UInt64 FBodyGeneration = 1;
  UInt64 FIncompressibleGeneration = 0;
};

// Raises the error a server reported: the foundation's ETransportError for an EPacketError (the server
// could not read the request), EServerError for every other class.
[[noreturn]] void RaiseServerException(UnicodeStringView className, UnicodeStringView message);

namespace kvnx {
// XORs count bytes with the low bytes of the key's characters, cycling through the key.
void XorCrypt(Byte* buffer, Int64 count, UnicodeStringView key);
UnicodeString VerbBool(bool b);
UnicodeString BoolToStr(bool b);
UnicodeString VArBoolToStr(const Variant& v);
}  // namespace kvnx

}  // namespace zp
