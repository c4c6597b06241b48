/*
 * Switches a packet's single buffer between plain and wire form on demand, and builds the
 * composite writes (error replies, variants, object headers, smallest-fit integers) out of simpler
 * virtual operations. A flag records which form the buffer holds, so each conversion runs only
 * when the other form is asked for. The composite writes check their input before they append. The
 * remaining virtuals have bodies that raise, so an operation a derived class leaves out fails when
 * it is called, not when it is compiled.
 */
#include "net/kvnx/packet_abstract.h"

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

// Being noreturn, it lets the value-returning bodies below end without a return statement.
[[noreturn]] void Abstract() {
  throw EAbstractError(u"Abstract Error");
}

// Raises when a variant (or an element of a variant array) cannot be written, before anything is
// appended.
void CheckVariant(const Variant& v) {
  // An empty array passes and later appends nothing, while an array inside an array is refused
  // even when it is empty.
  if (v.IsArray()) {
    // The wire has no array marker: only one level of elements can be flattened into it.
    for (const Variant& item : v.Items()) {
      if (item.IsArray()) throw EPacketError(u"KVNX can only flatten one-dimensional variant arrays.");
      CheckVariant(item);
    }
    return;
  }
  // This list must match the cases of AppendVariant. A type accepted here without a case of its
  // own there falls into the default branch and is written as an integer.
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varUInt32:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDecimal:
    case varDate:
    case varOleStr:
    case varString:
    case varUString:
    case varBoolean:
      return;
    case varUInt64:
      // The variant keeps the 64 bits; a value above High(Int64) reads back negative.
      if (v.AsInt64() < 0) throw EPacketError(u"KVNX cannot represent UInt64 values above High(Int64).");
      return;
    default:
      throw EPacketError(u"Variant type not supported. Type " + IntToStr(v.VarType()));
  }
}

// Tests the upper limit only, so the caller must have refused negative values already; 65535
// passes and 65536 raises.
void CheckObjectValue(Int64 v, const char16_t* what) {
  if (v > 65535) throw EPacketError(UnicodeString(what) + u" out of range.  Value: " + IntToStr(v));
}

}  // namespace

// Reserves room but writes no data. Initialize cannot usefully be called from here: during this
// constructor a virtual call reaches this class's own version, which raises.
TKVNXPacketAbstract::TKVNXPacketAbstract() : FBuffer(std::make_unique<TNetworkBuffer>(65536)) {}

TKVNXPacketAbstract::~TKVNXPacketAbstract() = default;

// Both getters return the same buffer object, so asking for one form changes the bytes seen
// through a pointer obtained earlier for the other.
TNetworkBuffer* TKVNXPacketAbstract::GetEncryptedBuffer() {
  if (!FWireForm) {
    Encrypt();
    // Set only after Encrypt returns: if it raises, the packet still counts as plain.
    FWireForm = true;
  }
  return FBuffer.get();
}

TNetworkBuffer* TKVNXPacketAbstract::GetDecryptedBuffer() {
  if (FWireForm) {
    Decrypt();
    FWireForm = false;
  }
  return FBuffer.get();
}

void TKVNXPacketAbstract::AssignBuffer(Byte* block, Int64 length) {
  FBuffer->AssignBuffer(block, length, length);
  // The flag is set before the hook runs, so an override of BodyReplaced already sees the new
  // bytes as wire form. If the buffer refuses the block, neither step happens.
  FWireForm = true;
  BodyReplaced();
}

void TKVNXPacketAbstract::ReturnError(UnicodeStringView message) {
  // The ids are copied out before Clear, since the reply is built in the same packet. If one of
  // these reads raises, the request has not been cleared.
  const Int64 functionId = GetData(0).AsInt64();
  const Int64 sessionId = GetData(1).AsInt64();
  (void)GetData(2).AsString();  // a request without its service name is refused before anything changes
  Clear();
  AddShort(static_cast<SmallInt>(functionId));
  AddLong(static_cast<LongInt>(sessionId));
  AddBoolean(false);
  AddShort(0);
  AddString(message);
}

// The value alone decides the kind: 32767 goes out as a short, 32768 as a long and 2147483648 as a
// long long. A reader must therefore accept all three.
void TKVNXPacketAbstract::AddFlexInt(Int64 v) {
  if (v < -2147483648LL || v > 2147483647LL)
    AddLongLong(v);
  else if (v < -32768 || v > 32767)
    AddLong(static_cast<LongInt>(v));
  else
    AddShort(static_cast<SmallInt>(v));
}

void TKVNXPacketAbstract::AddObject(Int64 objectConstant, Int64 keyCount, Int64 fieldCount,
                                    Int64 associateCount, Int64 fifth) {
  if (objectConstant < 0 || keyCount < 0 || fieldCount < 0 || associateCount < 0 || fifth < 0)
    throw EPacketError(u"Negative value passed to TKVNXPacket.AddObject");
  CheckObjectValue(objectConstant, u"Object constant");
  CheckObjectValue(keyCount, u"Key count");
  CheckObjectValue(fieldCount, u"Field count");
  CheckObjectValue(associateCount, u"Associate count");
  // The long form keeps the fifth value in four bytes; a larger one would be cut silently.
  if (fifth > 0xFFFFFFFFLL) throw EPacketError(u"Fifth value out of range.  Value: " + IntToStr(fifth));
  // The object constant plays no part in the choice, as up to 65535 is allowed in either form. A
  // key count of 255 can still go short, while 256 forces the long form for all five values.
  if (keyCount > 255 || fieldCount > 255 || associateCount > 255 || fifth > 65535)
    AddLongObject(objectConstant, keyCount, fieldCount, associateCount, fifth);
  else
    AddShortObject(objectConstant, keyCount, fieldCount, associateCount, fifth);
}

bool TKVNXPacketAbstract::AddVariant(const Variant& v) {
  // Checking the whole variant first keeps an array from being half written: with an unsupported
  // second item, the first would otherwise already be in the packet.
  CheckVariant(v);
  AppendVariant(v);
  return true;
}

void TKVNXPacketAbstract::AppendVariant(const Variant& v) {
  // Items are written one after another without a count, so an array of three becomes three plain
  // elements and the reader has to know how many to expect.
  if (v.IsArray()) {
    for (const Variant& item : v.Items()) AppendVariant(item);
    return;
  }
  switch (v.VarType()) {
    // Both become the null element, so the difference between empty and null is lost on the wire.
    case varEmpty:
    case varNull:
      AddNull();
      break;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDecimal:
      AddDouble(v.AsDouble());
      break;
    case varDate:
      AddDateTime(v.AsDouble());
      break;
    case varOleStr:
    case varString:
    case varUString:
      AddString(v.AsString());
      break;
    case varBoolean:
      AddBoolean(v.AsBoolean());
      break;
    default:  // every integer type, checked by CheckVariant
      // The declared type is not kept: a varInt64 holding 5 is written as a short.
      AddFlexInt(v.AsInt64());
      break;
  }
}

// ---- what the concrete packet provides ----
Byte TKVNXPacketAbstract::GetEncryption() {
  Abstract();
}
void TKVNXPacketAbstract::SetEncryption(Byte) {
  Abstract();
}
Int64 TKVNXPacketAbstract::GetDataCount() {
  Abstract();
}
SmallInt TKVNXPacketAbstract::GetResponseType() {
  Abstract();
}
bool TKVNXPacketAbstract::GetResult() {
  Abstract();
}
SmallInt TKVNXPacketAbstract::GetErrorCode() {
  Abstract();
}
UnicodeString TKVNXPacketAbstract::GetMessage() {
  Abstract();
}
LongWord TKVNXPacketAbstract::GetMarker() {
  Abstract();
}
void TKVNXPacketAbstract::SetMarker(LongWord) {
  Abstract();
}
Int64 TKVNXPacketAbstract::GetPackedLength() {
  Abstract();
}
Int64 TKVNXPacketAbstract::GetUnpackedLength() {
  Abstract();
}
Byte TKVNXPacketAbstract::GetPacketType() {
  Abstract();
}
void TKVNXPacketAbstract::SetPacketType(Byte) {
  Abstract();
}
Byte TKVNXPacketAbstract::GetDataType(Int64) {
  Abstract();
}
Byte TKVNXPacketAbstract::GetNextDataType() {
  Abstract();
}
Int64 TKVNXPacketAbstract::GetSessionID() {
  Abstract();
}
LongWord TKVNXPacketAbstract::GetCRC() {
  Abstract();
}
Variant TKVNXPacketAbstract::GetData(Int64) {
  Abstract();
}
void TKVNXPacketAbstract::Initialize() {
  Abstract();
}
// ReturnError appends its reply right after this call, so an override must leave the packet ready
// for new elements.
void TKVNXPacketAbstract::Clear() {
  Abstract();
}
// GetEncryptedBuffer sets the flag only afterwards, so an override should work on GetBuffer();
// calling GetEncryptedBuffer while the flag still says plain would recurse without end. The same
// holds for Decrypt and GetDecryptedBuffer.
void TKVNXPacketAbstract::Encrypt() {
  Abstract();
}
void TKVNXPacketAbstract::Decrypt() {
  Abstract();
}
bool TKVNXPacketAbstract::IsMarkerValid() {
  Abstract();
}
bool TKVNXPacketAbstract::IsCRCValid() {
  Abstract();
}
bool TKVNXPacketAbstract::IsValid() {
  Abstract();
}
void TKVNXPacketAbstract::AddBeginFunction(Int64) {
  Abstract();
}
void TKVNXPacketAbstract::AddEndFunction() {
  Abstract();
}
void TKVNXPacketAbstract::AddError(UnicodeStringView, UnicodeStringView) {
  Abstract();
}
void TKVNXPacketAbstract::AddLong(LongInt) {
  Abstract();
}
void TKVNXPacketAbstract::AddShort(SmallInt) {
  Abstract();
}
void TKVNXPacketAbstract::AddDouble(Double) {
  Abstract();
}
void TKVNXPacketAbstract::AddNull() {
  Abstract();
}
void TKVNXPacketAbstract::AddBoolean(bool) {
  Abstract();
}
void TKVNXPacketAbstract::AddString(UnicodeStringView) {
  Abstract();
}
void TKVNXPacketAbstract::AddDateTime(TDateTime) {
  Abstract();
}
void TKVNXPacketAbstract::AddBytes(const Byte*, Int64) {
  Abstract();
}
// A direct call bypasses the range checks of AddObject.
void TKVNXPacketAbstract::AddShortObject(Int64, Int64, Int64, Int64, Int64) {
  Abstract();
}
void TKVNXPacketAbstract::AddLongObject(Int64, Int64, Int64, Int64, Int64) {
  Abstract();
}
void TKVNXPacketAbstract::UpdateLongObject(Int64, Int64, Int64, Int64, Int64, Int64) {
  Abstract();
}
void TKVNXPacketAbstract::AddLongLong(Int64) {
  Abstract();
}
void TKVNXPacketAbstract::AddInt(Int64) {
  Abstract();
}
void TKVNXPacketAbstract::SeqDecodeObjectHeader(LongWord&, LongWord&, LongWord&, LongWord&, LongWord&) {
  Abstract();
}
Variant TKVNXPacketAbstract::SeqRead() {
  Abstract();
}
void TKVNXPacketAbstract::SeqSeek(Int64) {
  Abstract();
}
Byte* TKVNXPacketAbstract::SeqReadBytes(Int64&) {
  Abstract();
}
TBytes TKVNXPacketAbstract::SeqReadBytes() {
  Abstract();
}
// The underscore keeps the name clear of the C library's EOF macro.
bool TKVNXPacketAbstract::EOF_() {
  Abstract();
}
// TKVNXPacket calls this while composing an error text, so raising here would replace the error
// being reported.
UnicodeString TKVNXPacketAbstract::GetDebugMessage() {
  Abstract();
}

}  // namespace zp
