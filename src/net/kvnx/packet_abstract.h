// The abstract KVNX packet: the operations through which clients, servers and marshalling routines
// build, send, receive and read packets. It owns the packet's network buffer and knows whether the buffer
// holds the wire form (after Encrypt, before Decrypt) and whether the packet is a response. The concrete
// packet defines the byte format; an operation it does not provide raises EAbstractError.
#pragma once

#include <memory>

#include "foundation/base/exceptions.h"
#include "foundation/objects/better_object.h"
#include "foundation/objects/variant.h"
#include "net/kvnx/network_buffer.h"

namespace zp {

ZP_EXCEPTION(EAbstractError, Exception);
ZP_EXCEPTION(EPacketError, Exception);

// Element kind codes.
enum : Byte {
  PDT_SHORT = 1,
  PDT_LONG = 2,
  PDT_STRING = 3,
  PDT_BYTES = 4,
  PDT_DOUBLE = 5,
  PDT_DATETIME = 6,
  PDT_SHORT_OBJECT = 7,
  PDT_LONG_OBJECT = 8,
  PDT_LONG_LONG = 9,
  PDT_BOOLEAN = 10,
  PDT_NULL = 11,
  PDT_EOF = 12,
  PDT_NOTEOF = 13,
  PDT_BEGIN_FUNCTION = 14,
  PDT_END_FUNCTION = 15,
  PDT_ERROR = 16,
};

// The marker a valid packet carries.
inline constexpr LongWord KVNX_PACKET_MARKER = 0x119B92A8;

class TKVNXPacketAbstract : public TBetterObject {
  ZP_CLASS(TKVNXPacketAbstract, TBetterObject)
 public:
  TKVNXPacketAbstract();
  ~TKVNXPacketAbstract() override;

  bool GetIsResponse() const { return FResponse == 1; }
  void SetIsResponse(bool response) { FResponse = response ? 1 : 0; }
  LongWord GetPlatformOptions() const { return FPlatformOptions; }
  void SetPlatformOptions(LongWord options) { FPlatformOptions = options; }
  bool GetWireForm() const { return FWireForm; }

  // The buffer in wire form (encrypting first when it holds the plain form) or in plain form (decrypting
  // first when it holds the wire form).
  TNetworkBuffer* GetEncryptedBuffer();
  TNetworkBuffer* GetDecryptedBuffer();
  TNetworkBuffer* GetBuffer() const { return FBuffer.get(); }
  // Adopts a malloc'd block holding a packet exactly as it arrived; the packet owns it from now on.
  void AssignBuffer(Byte* block, Int64 length);
  // Turns a received request into an error response in place: function id, session id, false, 0, message.
  void ReturnError(UnicodeStringView message);

  virtual Byte GetEncryption();
  virtual void SetEncryption(Byte b);
  virtual Int64 GetDataCount();
  virtual SmallInt GetResponseType();
  virtual bool GetResult();
  virtual SmallInt GetErrorCode();
  virtual UnicodeString GetMessage();
  virtual LongWord GetMarker();
  virtual void SetMarker(LongWord v);
  virtual Int64 GetPackedLength();
  virtual Int64 GetUnpackedLength();
  virtual Byte GetPacketType();
  virtual void SetPacketType(Byte b);
  virtual Byte GetDataType(Int64 index);
  virtual Byte GetNextDataType();
  virtual Int64 GetSessionID();
  virtual LongWord GetCRC();
  virtual Variant GetData(Int64 index);
  virtual void Initialize();
  virtual void Clear();
  virtual void Encrypt();
  virtual void Decrypt();
  virtual bool IsMarkerValid();
  virtual bool IsCRCValid();
  virtual bool IsValid();
  virtual void AddBeginFunction(Int64 id);
  virtual void AddEndFunction();
  virtual void AddError(UnicodeStringView className, UnicodeStringView message);
  virtual void AddLong(LongInt v);
  virtual void AddShort(SmallInt v);
  virtual void AddDouble(Double v);
  virtual void AddNull();
  virtual void AddBoolean(bool b);
  virtual void AddString(UnicodeStringView s);
  virtual void AddDateTime(TDateTime v);
  virtual void AddBytes(const Byte* block, Int64 length);
  // Checks the five values and writes the short form when they fit, else the long form.
  virtual void AddObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount, Int64 associateCount,
                         Int64 fifth);
  virtual void AddShortObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount, Int64 associateCount,
                              Int64 fifth);
  virtual void AddLongObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount, Int64 associateCount,
                             Int64 fifth);
  virtual void UpdateLongObject(Int64 bytePosition, Int64 objectConstant, Int64 keyCount, Int64 fieldCount,
                                Int64 associateCount, Int64 fifth);
  virtual void AddLongLong(Int64 v);
  // The narrowest integer kind that holds v.
  virtual void AddFlexInt(Int64 v);
  virtual void AddInt(Int64 v);
  // Appends a variant by its type; a variant that cannot be written raises EPacketError and appends
  // nothing. Always true otherwise.
  virtual bool AddVariant(const Variant& v);
  virtual void SeqDecodeObjectHeader(LongWord& objectConstant, LongWord& keyCount, LongWord& fieldCount,
                                     LongWord& associateCount, LongWord& fifth);
  virtual Variant SeqRead();
  virtual void SeqSeek(Int64 index);
  // A malloc'd copy the caller frees (std::free).
  virtual Byte* SeqReadBytes(Int64& length);
  virtual TBytes SeqReadBytes();
  virtual bool EOF_();
  virtual UnicodeString GetDebugMessage();

 protected:
  void SetWireForm(bool wire) { FWireForm = wire; }
  // Called when AssignBuffer puts other bytes in place of the packet's.
  virtual void BodyReplaced() {}

 private:
  void AppendVariant(const Variant& v);

  Byte FResponse = 0;
  LongWord FPlatformOptions = 0;
  std::unique_ptr<TNetworkBuffer> FBuffer;
  bool FWireForm = false;
};

}  // namespace zp
